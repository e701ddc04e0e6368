// One inbox mail analysed into a radar item by the back end's mail source: the mail is observed (which
// keeps secret-bearing mail on the device), its result acquired, the acquire's answer recorded in the
// store's observation map, and the item built from the result.
//
// Two outcomes are no failures and carry no text: the mail source will not analyse the mail now
// (skipped: secret-bearing, or not selected) or has not finished (pending; nothing is recorded). A result
// of the wrong shape is a RadarAnalysisTypeError and an unknown priority or category name an ArgumentError,
// both raised after the acquire's answer was recorded. UI thread only.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/radar/mail_radar_item.h"
#include "app/mail/radar/mail_source_store.h"

#include <QCoroTask>
#include <QString>

#include <variant>

namespace zota {

class ImapMailService;

// The mail source answered a result of the wrong shape: a fault of the answer, which asking again only
// repeats (the stored result comes back as it is).
class RadarAnalysisTypeError : public FormatError {
 public:
  RadarAnalysisTypeError() : FormatError(QStringLiteral("Invalid radar analysis result")) {}
};

struct MailRadarAnalysisSkipped {
  friend bool operator==(const MailRadarAnalysisSkipped&, const MailRadarAnalysisSkipped&) = default;
};
struct MailRadarAnalysisPending {
  friend bool operator==(const MailRadarAnalysisPending&, const MailRadarAnalysisPending&) = default;
};
using MailRadarAnalysisOutcome = std::variant<MailRadarItem, MailRadarAnalysisSkipped, MailRadarAnalysisPending>;

// manual: the user added the mail to the radar; a recent "not selected" then does not keep it from asking.
QCoro::Task<MailRadarAnalysisOutcome> acquireRadarAnalysis(MailSourceStore& store, QString account,
                                                           MailCredentials credentials, MailMessageSummary candidate,
                                                           MailMessageDetail detail, ImapMailService& mail,
                                                           AssistantValidityCheck isCurrent, bool manual = false);

// The action lines of a result: its "action_items" each formatted, or else its "actions" texts, joined by
// line breaks. RadarAnalysisTypeError when neither is a list.
QString radarActionText(const Json& result, QStringView language);
// "<obligation label> · <action>", then applies_to, condition and deadline_text where not empty, all
// joined by " · "; an unknown obligation is labelled as "unknown" ("待确认" in simplified Chinese).
QString formatRadarActionItem(const Json& entry, QStringView language);

}  // namespace zota

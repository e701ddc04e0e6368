// Observing inbox mail for the back end's mail source: one mail (a header-only preflight, then the bounded
// material: clipped body, up to three attachment texts, source links), and one observation pass over
// recent inbox mail.
//
// Secret-bearing mail never leaves the device: when the subject, the plain body or any collected link
// (the HTML body's link targets included) looks like it holds a secret, the mail is recorded
// "blocked_secret" before any request; when an attachment text does, after the header-only preflight and
// before any upload. Every entry is saved at once, so a pass cut off between two mails leaves a record
// that reads back whole. Mail details and attachment parts are read without marking anything seen.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/radar/mail_source_store.h"

#include <QCoroTask>
#include <QString>

namespace zota {

class ImapMailService;

inline constexpr int kMailSourcePassLimit = 12;
inline constexpr int kMailSourcePageSize = 50;
inline constexpr int kMailSourcePageLimit = 100;

// The "headers" object of a preflight and an observation, every text cut to its limit.
Json mailSourceHeaders(const MailMessageSummary& row, const MailMessageDetail& detail);

// The mail's entry of the current epoch: the one already held, or a new one (blocked, or the back end's
// answer to the observation). MailSourceException "invalid_request" for a held "invalid_input" entry or a
// refused upload; FormatError "邮件身份或时间无效。" for a detail without UID validity or date.
QCoro::Task<Json> observeMessage(MailSourceStore& store, QString account, MailCredentials credentials,
                                 MailMessageSummary row, MailMessageDetail detail, ImapMailService& mail,
                                 AssistantValidityCheck isCurrent);

// One pass: at most 12 mails of the last "source_days" days that hold no entry of the current epoch, from
// at most 100 pages of 50. Mails the back end refused are skipped for 24 hours under the same policy and
// epoch. Answers how many mails this pass observed; ends quietly once the check answers false.
QCoro::Task<int> observeInboxForRadar(MailSourceStore& store, AssistantValidityCheck isCurrent,
                                      MailCredentials credentials, ImapMailService& mail, QString account);

}  // namespace zota

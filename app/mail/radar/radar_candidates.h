// Which listed inbox mails a radar run analyses, and in which order: mails the radar has no item for,
// items still waiting for their analysis or analysed in another language, and items whose observation
// should be checked again (a new policy version, or a pending flag checked more than 300 s ago). Items
// the user excluded are never analysed again.
#pragma once

#include "app/base/instant.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/radar/mail_radar_item.h"
#include "app/mail/radar/mail_source_store.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

// The item list with a pending placeholder for every candidate whose key it does not hold yet, sorted;
// none when nothing is new. Candidates without a UID validity are passed over.
std::optional<QList<MailRadarItem>> withPendingRadarItems(const QList<MailRadarItem>& items,
                                                          const QList<MailMessageSummary>& candidates,
                                                          QStringView account, QStringView radarLanguage, Instant now);

bool needsRadarAnalysis(const MailMessageSummary& candidate, const QHash<QString, MailRadarItem>& itemsByKey,
                        QStringView radarLanguage, const MailSourceStore& store, Instant now);
bool observationNeedsRecheck(const MailSourceStore& store, const MailRadarItem& item, Instant now);

// 0 for a recall notice, else 1 without attachments and 2 with them.
int candidateRank(const MailMessageSummary& candidate);
// Newer date first (no date counts as local midnight of 1 January 1970), then lower rank, then higher uid.
int compareRadarCandidates(const MailMessageSummary& a, const MailMessageSummary& b);

}  // namespace zota

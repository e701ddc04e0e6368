// Saving a compose draft into the drafts folder, replacing the draft it was made from where the server can
// delete safely, and telling the caller when the older copy had to stay.
#pragma once

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/sending/compose_draft.h"

#include <QCoroTask>

#include <optional>

namespace zota {

struct DraftSaveResult {
  qint64 uid = 0;
  qint64 uidValidity = 0;
  bool previousDraftKept = false;  // a previous draft was named and is still in the drafts folder
  friend bool operator==(const DraftSaveResult&, const DraftSaveResult&) = default;
};

inline const QString kDraftsIdentityUnknown = QStringLiteral("草稿箱身份不可用，请刷新草稿箱后重试。");

// APPEND with \Draft \Seen. None when the server named no new UID (the previous draft is then left alone).
// A failed removal of the previous draft only leaves previousDraftKept true.
QCoro::Task<std::optional<DraftSaveResult>> saveDraftSerialized(ImapMailService& service, MailCredentials credentials,
                                                                ComposeDraft draft,
                                                                std::optional<qint64> previousUid = std::nullopt,
                                                                std::optional<qint64> previousValidity = std::nullopt);

}  // namespace zota

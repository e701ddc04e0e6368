// PendingMailMutation: the one holder through which the assistant's action runner hands a confirmed delete
// or restore of a mail to the mailbox page. The page takes it, checks it against the server and asks the
// user again before it acts; nothing here acts on mail. One per app (the root state owns it). UI thread only.
#pragma once

#include "app/mail/access/mail_folder.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zota {

enum class AssistantMailMutationKind { restore, remove };

struct AssistantMailMutation {
  AssistantMailMutationKind kind = AssistantMailMutationKind::remove;
  MailFolder folder = MailFolder::inbox;
  qint64 uid = 0;
  qint64 uidValidity = 0;
  QString referenceHash;

  friend bool operator==(const AssistantMailMutation&, const AssistantMailMutation&) = default;
};

class PendingMailMutation : public QObject {
  Q_OBJECT

 public:
  explicit PendingMailMutation(QObject* parent = nullptr) : QObject(parent) {}

  // Replaces any earlier mutation and notifies.
  void setPendingMailMutation(AssistantMailMutation mutation) {
    pending_ = std::move(mutation);
    emit changed();
  }
  // The stored mutation, cleared without notifying.
  std::optional<AssistantMailMutation> takePendingMailMutation() { return std::exchange(pending_, std::nullopt); }
  const std::optional<AssistantMailMutation>& pending() const { return pending_; }

 signals:
  void changed();

 private:
  std::optional<AssistantMailMutation> pending_;
};

}  // namespace zota

// What the compose page hands the mail engine, and the strict reading of its recipient texts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct ComposeAttachment {
  QString fileName;
  QByteArray bytes;
};

struct ComposeDraft {
  QString to;
  std::optional<QString> cc;
  std::optional<QString> bcc;
  QString subject;
  QString plainText;
  std::optional<QString> html;
  QList<ComposeAttachment> attachments;  // in the order the user added them
  std::optional<QString> inReplyTo;
  std::optional<QString> references;
};

struct RecipientAddress {
  std::optional<QString> displayName;
  QString address;  // as written, case kept
  friend bool operator==(const RecipientAddress&, const RecipientAddress&) = default;
};

inline const QString kInvalidAddressText = QStringLiteral("邮件地址格式无效");

// Strict: the whole text yields clean addresses, or it fails with a FormatError "邮件地址格式无效". A blank
// text gives none. Separators "," ";" "，" "；" outside quotes and angle brackets; duplicates (by address,
// any case) keep their first occurrence.
QList<RecipientAddress> parseAddressList(const QString& text);

}  // namespace zota

// The corpus of real-world-shaped messages in testing/mail_corpus and its table of expected results, read
// by the tests that parse each message whole and by those that read it through Dovecot.
#pragma once

#include "app/base/json_helpers.h"
#include "app/mail/engine/mail_records.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

namespace zota::corpus {

struct ExpectedAttachment {
  QString name;
  QString mimeType;
  QString partId;
};

struct CorpusRow {
  QString file;
  QString subject;
  QString sender;
  QString recipients;
  std::optional<QString> cc;
  QString body;
  bool html = false;
  QString date;
  QList<ExpectedAttachment> whole;       // read without a body structure
  QList<ExpectedAttachment> structured;  // read through IMAP
};

inline QByteArray corpusFile(const QString& name) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/testing/mail_corpus/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline QList<CorpusRow> corpusRows() {
  const Json table = Json::parse(corpusFile(QStringLiteral("expected.json")).toStdString());
  auto text = [](const Json& value) { return QString::fromStdString(value.get<std::string>()); };
  auto attachments = [&](const Json& list) {
    QList<ExpectedAttachment> out;
    for (const Json& entry : list) out.append({text(entry[0]), text(entry[1]), text(entry[2])});
    return out;
  };
  QList<CorpusRow> rows;
  for (const Json& entry : table) {
    CorpusRow row;
    row.file = text(entry["file"]);
    row.subject = text(entry["subject"]);
    row.sender = text(entry["sender"]);
    row.recipients = text(entry["recipients"]);
    if (!entry["cc"].is_null()) row.cc = text(entry["cc"]);
    row.body = text(entry["body"]);
    row.html = entry["html"].get<bool>();
    row.date = text(entry["date"]);
    row.whole = attachments(entry["whole"]);
    row.structured = attachments(entry["structured"]);
    rows.append(row);
  }
  return rows;
}

inline QList<ExpectedAttachment> attachmentRows(const MailMessageDetail& detail) {
  QList<ExpectedAttachment> out;
  for (const MailAttachmentInfo& attachment : detail.attachments) {
    out.append({attachment.name, attachment.mimeType, attachment.partId.value_or(QString())});
  }
  return out;
}

inline bool operator==(const ExpectedAttachment& a, const ExpectedAttachment& b) {
  return a.name == b.name && a.mimeType == b.mimeType && a.partId == b.partId;
}

inline std::ostream& operator<<(std::ostream& out, const ExpectedAttachment& a) {
  return out << "[" << a.name.toStdString() << ", " << a.mimeType.toStdString() << ", " << a.partId.toStdString()
             << "]";
}

}  // namespace zota::corpus

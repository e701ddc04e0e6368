// Reading picked files into compose attachments and inline images: each file against its byte limit, the
// batch against the 20 MiB total, and the one toast that says what was left out. A file is read from disk
// only when it is a regular file, in chunks, and the read stops as soon as it passes its limit; a FIFO or a
// device never blocks the page. UI thread (the reads are small and bounded).
#pragma once

#include "app/base/errors.h"
#include "app/mail/sending/compose_draft.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

inline constexpr qint64 kComposeAttachmentByteLimit = 10 * 1024 * 1024;
inline constexpr qint64 kComposeAttachmentsTotalLimit = 20 * 1024 * 1024;
inline constexpr qint64 kComposeInlineImageByteLimit = 2 * 1024 * 1024;

// One file as the picker gives it: a name, the size it reports (0: unknown), and its content or a path.
struct PickedComposeFile {
  QString name;
  QString path;
  qint64 reportedSize = 0;
  std::optional<QByteArray> bytes;
};

// The picked paths, each with its name and the size the file system reports.
QList<PickedComposeFile> pickedComposeFilesOf(const QStringList& paths);

enum class MailComposeAttachmentReadFailure { empty, tooLarge, unavailable };

class MailComposeAttachmentReadException : public Error {
 public:
  MailComposeAttachmentReadException(MailComposeAttachmentReadFailure kind, QString fileName);
  MailComposeAttachmentReadFailure kind() const { return kind_; }
  const QString& fileName() const { return fileName_; }

 private:
  MailComposeAttachmentReadFailure kind_;
  QString fileName_;
};

QByteArray readPickedFileBytes(const PickedComposeFile& file, qint64 limit);

struct ComposeIntakeResult {
  QList<ComposeAttachment> added;
  int tooLarge = 0;
  int empty = 0;
  int unavailable = 0;
  int overTotal = 0;
};
// The batch that fits beside `alreadyAttachedBytes`; names through sanitizeFileName. An error that is not
// a read failure passes on, and nothing of the batch is added.
ComposeIntakeResult takeComposeAttachments(const QList<PickedComposeFile>& files, qint64 alreadyAttachedBytes);
// The toast after an intake; empty when every file was added.
QString composeIntakeToastText(const ComposeIntakeResult& result);

// The warning for an inline image that could not be taken.
QString inlineImageFailureText(MailComposeAttachmentReadFailure kind);

}  // namespace zota

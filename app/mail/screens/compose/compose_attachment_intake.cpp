#include "app/mail/screens/compose/compose_attachment_intake.h"

#include "app/base/sanitize_file_name.h"

#include <QFile>
#include <QFileInfo>

namespace zota {

namespace {

constexpr qint64 kReadChunk = 256 * 1024;

[[noreturn]] void fail(MailComposeAttachmentReadFailure kind, const PickedComposeFile& file) {
  throw MailComposeAttachmentReadException(kind, file.name);
}

}  // namespace

MailComposeAttachmentReadException::MailComposeAttachmentReadException(MailComposeAttachmentReadFailure kind,
                                                                       QString fileName)
    : Error(QStringLiteral("无法读取附件：") + fileName), kind_(kind), fileName_(std::move(fileName)) {}

QList<PickedComposeFile> pickedComposeFilesOf(const QStringList& paths) {
  QList<PickedComposeFile> files;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    files.append({info.fileName(), path, info.isFile() ? info.size() : 0, std::nullopt});
  }
  return files;
}

QByteArray readPickedFileBytes(const PickedComposeFile& file, qint64 limit) {
  if (file.reportedSize > limit) fail(MailComposeAttachmentReadFailure::tooLarge, file);
  QByteArray bytes;
  if (file.bytes) {
    bytes = *file.bytes;
  } else {
    if (file.path.trimmed().isEmpty()) fail(MailComposeAttachmentReadFailure::unavailable, file);
    // Only regular files: opening a FIFO would wait for a writer, a device would never end.
    if (!QFileInfo(file.path).isFile()) fail(MailComposeAttachmentReadFailure::unavailable, file);
    QFile stream(file.path);
    if (!stream.open(QIODevice::ReadOnly)) fail(MailComposeAttachmentReadFailure::unavailable, file);
    while (true) {
      const QByteArray chunk = stream.read(kReadChunk);
      if (chunk.isEmpty()) {
        if (stream.error() != QFileDevice::NoError) fail(MailComposeAttachmentReadFailure::unavailable, file);
        break;
      }
      bytes += chunk;
      if (bytes.size() > limit) fail(MailComposeAttachmentReadFailure::tooLarge, file);
    }
  }
  if (bytes.isEmpty()) fail(MailComposeAttachmentReadFailure::empty, file);
  if (bytes.size() > limit) fail(MailComposeAttachmentReadFailure::tooLarge, file);
  return bytes;
}

ComposeIntakeResult takeComposeAttachments(const QList<PickedComposeFile>& files, qint64 alreadyAttachedBytes) {
  ComposeIntakeResult result;
  qint64 budget = kComposeAttachmentsTotalLimit - alreadyAttachedBytes;
  for (const PickedComposeFile& file : files) {
    if (budget <= 0 || (file.reportedSize > 0 && file.reportedSize > budget)) {
      ++result.overTotal;
      continue;
    }
    QByteArray bytes;
    try {
      bytes = readPickedFileBytes(file, kComposeAttachmentByteLimit);
    } catch (const MailComposeAttachmentReadException& failure) {
      switch (failure.kind()) {
        case MailComposeAttachmentReadFailure::empty: ++result.empty; break;
        case MailComposeAttachmentReadFailure::tooLarge: ++result.tooLarge; break;
        case MailComposeAttachmentReadFailure::unavailable: ++result.unavailable; break;
      }
      continue;
    }
    if (bytes.size() > budget) {
      ++result.overTotal;
      continue;
    }
    budget -= bytes.size();
    result.added.append({sanitizeFileName(file.name), std::move(bytes)});
  }
  return result;
}

QString composeIntakeToastText(const ComposeIntakeResult& result) {
  QStringList parts;
  if (result.tooLarge > 0) parts << QString::number(result.tooLarge) + QStringLiteral(" 个超过 10 MB");
  if (result.empty > 0) parts << QString::number(result.empty) + QStringLiteral(" 个为空文件");
  if (result.unavailable > 0) parts << QString::number(result.unavailable) + QStringLiteral(" 个无法读取");
  if (result.overTotal > 0) parts << QString::number(result.overTotal) + QStringLiteral(" 个超出 20 MB 总量");
  if (parts.isEmpty()) return {};
  const QString list = parts.join(QStringLiteral("、"));
  if (result.added.isEmpty()) return QStringLiteral("未能添加附件：") + list;
  return QStringLiteral("已添加 ") + QString::number(result.added.size()) + QStringLiteral(" 个附件；") + list +
         QStringLiteral("未添加");
}

QString inlineImageFailureText(MailComposeAttachmentReadFailure kind) {
  switch (kind) {
    case MailComposeAttachmentReadFailure::tooLarge: return QStringLiteral("内嵌图片不能超过 2 MB");
    case MailComposeAttachmentReadFailure::empty: return QStringLiteral("所选图片为空文件");
    case MailComposeAttachmentReadFailure::unavailable: break;
  }
  return QStringLiteral("无法读取所选图片");
}

}  // namespace zota

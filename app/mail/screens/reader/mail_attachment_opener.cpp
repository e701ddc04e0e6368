#include "app/mail/screens/reader/mail_attachment_opener.h"

#include "app/base/enum_text.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/reader/mail_attachment_files.h"
#include "app/mail/screens/reader/mail_reader_values.h"

#include <QPointer>

namespace zota {

namespace {

QString presentationFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FilePresentationError& error) {
    if (error.code() == QStringLiteral("no_app")) return QStringLiteral("附件已下载，设备没有可打开此类型文件的应用。");
    if (error.code() == QStringLiteral("presentation_in_progress")) {
      return QStringLiteral("附件已下载，请先关闭当前文件或分享菜单后重试。");
    }
  } catch (...) {
  }
  return QStringLiteral("附件已下载，暂时无法打开。请回到邮件页面后重试。");
}

// Part ids repeat across messages: the reading pane moves from one message to the next.
QString runningKey(const MailMessageDetail& message, const QString& partId) {
  return enumValueName(message.folder) + u':' + QString::number(message.uidValidity.value_or(0)) + u':' +
         QString::number(message.uid) + u'|' + partId;
}

}  // namespace

MailAttachmentOpener::MailAttachmentOpener(ImapMailService& service, MailAttachmentFiles* files,
                                           MailAttachmentHost& host, QObject* parent)
    : QObject(parent), reader_(std::make_unique<MailMessageReader>(service)), files_(files), host_(host) {}

MailAttachmentOpener::~MailAttachmentOpener() = default;

MailAttachmentFiles& MailAttachmentOpener::files() const { return files_ ? *files_ : deviceAttachmentFiles(); }

QString MailAttachmentOpener::attachmentPath(const QString& accountAddress, const MailMessageDetail& message,
                                             const MailAttachmentInfo& attachment) const {
  return files().attachmentFolder() + u'/' +
         attachmentFileName(accountAddress, message.folder, message.uidValidity, message.messageId, message.uid,
                            attachment.name, attachment.partId.value_or(QString()));
}

QSet<QString> MailAttachmentOpener::downloadingPartIds(const MailMessageDetail& message) const {
  QSet<QString> ids;
  const QString prefix = runningKey(message, QString());
  for (const QString& key : running_) {
    if (key.startsWith(prefix)) ids.insert(key.mid(prefix.size()));
  }
  return ids;
}

QCoro::Task<void> MailAttachmentOpener::downloadAndOpen(MailCredentials account, MailMessageDetail message,
                                                        MailAttachmentInfo attachment,
                                                        std::function<void(QString)> onOpened) {
  const QString partId = attachment.partId.value_or(QString());
  const QString key = runningKey(message, partId);
  if (partId.isEmpty() || running_.contains(key)) co_return;
  QPointer<MailAttachmentOpener> alive(this);
  running_.insert(key);
  emit downloadsChanged();
  bool onDisk = false;
  std::exception_ptr failure;
  try {
    const QString path = attachmentPath(account.address, message, attachment);
    bool wanted = true;
    if (!files().fileExists(path)) {
      if (!host_.isCurrentRoute()) {
        wanted = false;
      } else {
        QCoro::Task<QByteArray> downloading =
            reader_->downloadPartBytes(account, message.uidValidity, message.folder, partId, message.uid);
        const QByteArray bytes = co_await std::move(downloading);
        if (!alive) co_return;
        files().writeFileAtomically(bytes, path);
      }
    }
    onDisk = wanted;
    if (wanted && host_.isCurrentRoute()) {
      if (onOpened) onOpened(partId);
      QCoro::Task<void> previewing = host_.openFilePreview(path, attachment.name, previewMimeType(attachment.mimeType));
      co_await std::move(previewing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure && host_.isCurrentRoute()) {
    host_.showToast(onDisk ? presentationFailureText(failure) : QStringLiteral("附件下载失败，请稍后重试。"));
  }
  running_.remove(key);
  emit downloadsChanged();
}

}  // namespace zota

#include "moc_mail_attachment_opener.cpp"

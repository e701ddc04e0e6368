// MailAttachmentOpener: the download and preview of a shown message's attachments, shared by the reader
// page and the reading pane of wide windows.
//
// One download per message and part id at a time into the attachment folder (MailAttachmentFiles); a
// file already there opens without a download; nothing is fetched once the screen is no longer current,
// and the preview opens only while it still is. Failures become the host's toasts: "附件下载失败，请稍后重试。"
// before the file was on disk, the preview's reasons after. No download leaves its part id set behind.
// UI thread only; the host must outlive the opener.
#pragma once

#include "app/base/errors.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace zota {

class ImapMailService;
class MailAttachmentFiles;
class MailMessageReader;

// Why opening a downloaded file failed, as the preview reports it.
class FilePresentationError : public Error {
 public:
  FilePresentationError(QString code, QString text) : Error(std::move(text)), code_(std::move(code)) {}
  const QString& code() const { return code_; }

 private:
  QString code_;
};

// What the opener needs of the screen that shows the message.
class MailAttachmentHost {
 public:
  virtual ~MailAttachmentHost() = default;
  virtual void showToast(const QString& text) = 0;  // 4 s
  // The screen is the top route of its navigator.
  virtual bool isCurrentRoute() const = 0;
  // Completes when the preview closes; raises FilePresentationError when the file cannot be shown.
  virtual QCoro::Task<void> openFilePreview(QString path, QString name, QString mimeType) = 0;
};

class MailAttachmentOpener : public QObject {
  Q_OBJECT

 public:
  // `files` none: the device's file system.
  MailAttachmentOpener(ImapMailService& service, MailAttachmentFiles* files, MailAttachmentHost& host,
                       QObject* parent = nullptr);
  ~MailAttachmentOpener() override;

  // `onOpened` gets the part id once the file is on disk, just before the preview opens.
  QCoro::Task<void> downloadAndOpen(MailCredentials account, MailMessageDetail message, MailAttachmentInfo attachment,
                                    std::function<void(QString)> onOpened = {});
  // The path the attachment of the message is kept at.
  QString attachmentPath(const QString& accountAddress, const MailMessageDetail& message,
                         const MailAttachmentInfo& attachment) const;
  // The part ids of the message whose download or preview runs.
  QSet<QString> downloadingPartIds(const MailMessageDetail& message) const;

 signals:
  void downloadsChanged();

 private:
  MailAttachmentFiles& files() const;

  std::unique_ptr<MailMessageReader> reader_;
  MailAttachmentFiles* files_;
  MailAttachmentHost& host_;
  QSet<QString> running_;  // message identity and part id
};

}  // namespace zota

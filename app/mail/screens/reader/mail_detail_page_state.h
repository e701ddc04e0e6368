// MailDetailPageState: what the reader page "MailDetailPage" shows of one message and its operations.
//
// Loading: a given detail shows at once; otherwise reloadMessageDetail shows the cached detail of the
// summary's key first, then the server's, both checked against the summary's uid, folder and uid validity
// (another message fails the load with "邮件引用已失效，请返回邮箱刷新后重试。"). Each reload raises
// loadGeneration and a result of an older one, or one arriving after disposal, is dropped. A failure is
// shown only while no message is; a shown message stays. Inline images load afterwards; their failure
// leaves the message as it is.
//
// Attachments go through MailAttachmentOpener, which the reading pane shares: one download per part id at
// a time into the attachment folder; a file already there opens without a download; the preview opens
// only while the page's route is current.
// Delete and restore ask first, set `busy` (which blocks reply, forward, delete and restore) and pop the
// page on success. No operation leaves `busy` or a part id set behind.
//
// Everything the page shows of the outside world goes through MailDetailPageHost, so the state is tested
// without the widget. UI thread only; the host must outlive the state or dispose it first.
#pragma once

#include "app/assistant/service/assistant_references.h"
#include "app/base/errors.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/screens/reader/mail_attachment_opener.h"
#include "app/mail/screens/reader/mail_reader_values.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/mail_date_format.h"

#include <QCoroTask>
#include <QSet>

#include <functional>
#include <optional>

namespace zota {

class ImapMailService;
class MailAttachmentFiles;
class MailMessageReader;
class TeacherAvatarCache;

class MailDetailPageHost : public MailAttachmentHost {
 public:
  virtual QCoro::Task<bool> ask(ConfirmQuestion question) = 0;
  virtual void popPage() = 0;
  // Runs the callback after the next frame (never after the host is gone).
  virtual void afterFrame(std::function<void()> callback) = 0;
  // The assistant scope's ask-about-a-mail operation; none when there is no assistant above the page.
  virtual std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const = 0;
};

// What the assistant gets for a message: kind message, folder, uid, validity, sender, subject and the date
// (now without one); none without a uid validity.
std::optional<AssistantMailReference> mailMessageReference(const MailMessageDetail& message, Instant now);

struct MailDetailPageInputs {
  std::function<void(QString partId)> onAttachmentOpened;
  std::optional<MailMessageDetail> initialDetail;
  std::optional<MailMessageSummary> summary;
  std::function<QCoro::Task<MailMessageDetail>()> loadDetail;
  AppDateFormat dateFormat;  // required: mailDateFormat with full month names
  std::function<void()> onReplyFallback;
  std::function<void(MailMessageDetail)> onReply;
  std::function<void()> onPrevious;
  std::function<void()> onNext;
  std::function<void()> onMessageChanged;
  ImapMailService* mailService = nullptr;  // required
  MailCredentials account;                 // required
  MailAttachmentFiles* attachmentFiles = nullptr;  // none: the device's file system
  TeacherAvatarCache* photoCache = nullptr;
  QString senderName;
  QString openAttachmentPartId;
  QString openAttachmentName;
  // Opens the compose page for a forward (the compose page builds its request from the opening, with
  // this page's service, account, photo cache and sender name).
  std::function<void(MailComposeOpening)> openCompose;
  MailDetailPageHost* host = nullptr;  // required
};

class MailDetailPageState : public ScreenState {
  Q_OBJECT

 public:
  static constexpr int kHeaderCollapseOffset = 18;

  explicit MailDetailPageState(MailDetailPageInputs inputs, QObject* parent = nullptr);
  ~MailDetailPageState() override;

  // The page's start: the given detail (with its inline images) or a reload, then the requested
  // attachment after a frame. Call once.
  void start();

  QCoro::Task<void> reloadMessageDetail();
  QCoro::Task<void> downloadAndOpenAttachment(MailAttachmentInfo attachment);
  QCoro::Task<void> askAssistantAboutMail();
  void replyToMessage();
  void forwardMessage();
  QCoro::Task<void> confirmDeleteOrRestore();
  void showTranslationUnavailable();
  void setHeaderCollapsed(bool collapsed);
  // The plain body's scroll offset: above 18 px the header collapses.
  void onBodyScrolled(int offset) { setHeaderCollapsed(offset > kHeaderCollapseOffset); }
  void setShowOriginalStyle(bool on);

  // The reference the assistant gets for the shown message; none without one or its uid validity.
  std::optional<AssistantMailReference> mailReference(Instant now) const;
  // The path the attachment of the shown message is kept at.
  QString attachmentPath(const MailAttachmentInfo& attachment) const;

  const MailDetailPageInputs& inputs() const { return inputs_; }
  const std::optional<MailMessageDetail>& detail() const { return detail_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool showOriginalStyle() const { return showOriginalStyle_; }
  bool headerCollapsed() const { return headerCollapsed_; }
  int loadGeneration() const { return loadGeneration_; }
  // The part ids of the shown message whose download or preview runs.
  QSet<QString> downloadingPartIds() const;
  bool autoOpenHandled() const { return autoOpenHandled_; }
  bool inTrash() const { return detail_ && detail_->folder == MailFolder::trash; }
  // The top bar's title: the shown subject, else the summary's, else "邮件".
  QString title() const;
  QString dateText() const;

 private:
  QCoro::Task<void> loadInlineImages(MailMessageDetail message, int generation);
  void openRequestedAttachment();
  MailDetailPageHost& host() const { return *inputs_.host; }

  MailDetailPageInputs inputs_;
  std::unique_ptr<MailMessageReader> reader_;
  std::optional<MailMessageDetail> detail_;
  std::optional<QString> loadError_;
  bool loading_ = false;
  bool busy_ = false;
  bool showOriginalStyle_ = false;
  bool headerCollapsed_ = false;
  int loadGeneration_ = 0;
  std::unique_ptr<MailAttachmentOpener> attachments_;
  bool autoOpenHandled_ = false;
  bool started_ = false;
};

}  // namespace zota

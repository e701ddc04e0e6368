// MailDetailPage: the full-screen reader of one message, the route "MailDetailPage" (key
// "mail-detail-page"), over MailDetailPageState.
//
// Top to bottom: the top bar (back, the subject once the header collapsed, previous and next), the
// loading or failure view until a message is shown, then the reading view in a column at most 1180 px
// wide (the expanded header while the body is scrolled 18 px or less, the attachment strip, a hairline,
// the body: the mail content view for HTML, selectable plain text otherwise), and the bottom action bar.
// While shown it gives the assistant its screen context ("mail_detail", the shown message as the selected
// mail) through the registry above it, and removes it when it goes. UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/mail/screens/reader/mail_detail_page_state.h"
#include "app/ui/app_state/screen_context_host.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTextBrowser;

namespace zota {

class AnimatedHeightBox;
class MailAttachmentStrip;
class MailContentView;
class MailDetailActionBar;
class MailDetailPlaceholder;
class MailDetailTopBar;

inline constexpr char kMailDetailRouteName[] = "MailDetailPage";

// What the page borrows from the screens that open it: the mailbox's sender avatar and its list time
// label (the reader sits below the mailbox), the document services of the preview, the text scale and
// the assistant's operation for a mail.
struct MailReaderLook {
  std::function<QWidget*(const QString& sender, int size, QWidget* parent)> makeSenderAvatar;
  std::function<QString(const std::optional<Instant>& date)> shortTimeText;
  DownloadServices downloads;
  qreal textScale = 1;
  // The assistant's ask-about-a-mail operation; none: "Kiwo当前不可用。".
  std::function<QCoro::Task<void>(AssistantMailReference)> askAssistantAboutMail;
  // The shell's opener of outside links, for web links clicked in the mail; none: they open nothing.
  std::function<bool(const QUrl&)> openExternally;
};

// The page background: #18191B on a dark theme, #FFFFFF on a light one (the adapted mail document's).
QColor mailDetailBackground(const QWidget* context);
// The build's web mail site, checked as an https base address.
QString mailWebBaseUrl();

class MailDetailPage : public QWidget, public MailDetailPageHost {
  Q_OBJECT

 public:
  // `inputs.host` is set to the page.
  MailDetailPage(MailDetailPageInputs inputs, MailReaderLook look, QWidget* parent = nullptr);
  ~MailDetailPage() override;

  MailDetailPageState& state() const { return *state_; }
  MailDetailTopBar* topBar() const { return topBar_; }
  MailDetailActionBar* actionBar() const { return actionBar_; }
  MailContentView* contentView() const { return content_; }
  AnimatedHeightBox* headerBox() const { return headerBox_; }
  const ScreenContextRegistration* registration() const { return registration_.get(); }
  bool recipientsExpanded() const { return recipientsExpanded_; }
  void setRecipientsExpanded(bool expanded);
  // The address dialog with the text and "复制".
  void showAddressDialog(const QString& text);
  ScreenContextProvider screenContextProvider() const;

  // MailDetailPageHost
  void showToast(const QString& text) override;
  QCoro::Task<bool> ask(ConfirmQuestion question) override;
  bool isCurrentRoute() const override;
  void popPage() override;
  QCoro::Task<void> openFilePreview(QString path, QString name, QString mimeType) override;
  void afterFrame(std::function<void()> callback) override;
  std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderHeader();
  void renderAttachments();
  void renderBody();
  QWidget* buildExpandedHeader();

  MailReaderLook look_;
  MailDetailPageState* state_;
  MailDetailTopBar* topBar_;
  QStackedWidget* stack_;
  MailDetailPlaceholder* placeholder_;
  QWidget* reading_;
  QWidget* header_;
  AnimatedHeightBox* headerBox_;
  MailAttachmentStrip* attachments_;
  QWidget* bodyHolder_;
  MailContentView* content_ = nullptr;
  QTextBrowser* plain_ = nullptr;
  QLabel* emptyBody_ = nullptr;
  MailDetailActionBar* actionBar_;
  std::unique_ptr<ScreenContextRegistration> registration_;
  std::optional<MailMessageDetail> renderedDetail_;
  bool renderedCollapsed_ = false;
  bool renderedExpanded_ = false;
  QColor renderedTextColor_;
  bool renderedOriginalStyle_ = false;
  bool recipientsExpanded_ = false;
  bool started_ = false;
};

// The ask-about-an-item operation of the assistant host above the widget, for a mail; empty without a host.
std::function<QCoro::Task<void>(AssistantMailReference)> mailAssistantLauncherOf(const QWidget* context);

}  // namespace zota

// ComposeMailPageState: what the compose page shows and does — the field texts, the editor controller and
// its latest snapshot, the attachments, the signature choice, the baseline that tells whether anything
// changed, the stored draft this page replaces, and the flags sending, savingDraft and exiting.
//
// Every operation that waits checks afterwards that the state is still there and stops quietly when it is
// not, except that onSent and onOutcome are always called once a send or a store has an outcome. The draft
// store, the send and the removal of the stored draft go through the mail service's serial queue. A
// drafts copy that the page could not carry whole (an attachment or an inline image that did not load) is
// never removed by a save or by the send. UI thread only.
#pragma once

#include "app/mail/screens/compose/compose_attachment_intake.h"
#include "app/mail/screens/compose/compose_mail_values.h"
#include "app/mail/screens/compose/compose_request.h"
#include "app/mail/screens/compose/mail_editor_controller.h"
#include "app/mail/screens/compose/recipient_field_state.h"
#include "app/ui/app_state/assistant_panel_host.h"
#include "app/ui/text/app_enumerations.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace zota {

namespace detail {
class AsyncLatch;
}

enum class ComposeExitChoice { save, keepEditing, discard };

// What the state needs of its view; tests answer it themselves.
class ComposeMailPageHost {
 public:
  virtual ~ComposeMailPageHost() = default;
  virtual void showToast(const QString& text, ZotaToastKind kind) = 0;
  // Through the toast messenger: the kind follows the words of the text.
  virtual void showMessengerText(const QString& text) = 0;
  // The "保存草稿？" dialog; none when it was closed otherwise.
  virtual QCoro::Task<std::optional<ComposeExitChoice>> askExit() = 0;
  // The "插入链接" sheet's text; none when dismissed.
  virtual QCoro::Task<std::optional<QString>> askLink() = 0;
  // The "邮件预览" modal.
  virtual void showPreview(const QString& subject, const QString& to, const QString& html) = 0;
  // closeComposePage without onClose: the route goes.
  virtual void closeRoute() = 0;
  // The assistant host's ask-about-an-item operation above the page; none without a host.
  virtual std::optional<AssistantAskAboutItem> assistantLauncher() const { return std::nullopt; }
};

class ComposeMailPageState : public QObject {
  Q_OBJECT

 public:
  ComposeMailPageState(ComposeRequest request, ComposeMailPageHost& host, QObject* parent = nullptr);
  ~ComposeMailPageState() override;

  const ComposeRequest& request() const { return request_; }
  RecipientsTextController& toText() { return *to_; }
  RecipientsTextController& ccText() { return *cc_; }
  RecipientsTextController& bccText() { return *bcc_; }
  RecipientsTextController& subjectText() { return *subject_; }
  const QString& plainText() const { return plainText_; }
  MailEditorController& editor() { return *editor_; }
  RecipientSuggester& suggester() { return *suggester_; }
  const MailEditorSnapshot& snapshot() const { return snapshot_; }
  const QList<ComposeAttachment>& attachments() const { return attachments_; }
  ComposeSignature signature() const { return signature_; }
  const ComposeBaseline& baseline() const { return baseline_; }
  std::optional<qint64> draftUid() const { return draftUid_; }
  std::optional<qint64> draftUidValidity() const { return draftUidValidity_; }
  bool keepsPreviousDraft() const { return keepPreviousDraft_; }
  bool isSending() const { return sending_; }
  bool isSavingDraft() const { return savingDraft_; }
  bool isExiting() const { return exiting_; }
  bool showCcBcc() const { return showCcBcc_; }
  bool reviewFrame() const { return reviewFrame_; }
  bool isPeriodicSaveActive() const { return timer_.isActive(); }
  QString title() const { return composeTitleOf(request_); }
  QString displayName() const;
  ComposeFields fields() const;

  // Start steps 5 to 7 and, for a draft, the attachments and inline images it holds. Once.
  void start();
  QCoro::Task<void> loadDraftContent();

  bool hasValidRecipients() const;
  bool hasChanges() const;
  void setShowCcBcc(bool shown);
  void applyEditorContent(const MailEditorSnapshot& snapshot);
  QCoro::Task<void> flushEditorSnapshot();
  void removeAttachment(int index);
  void addAttachments(QList<ComposeAttachment> attachments);
  void changeComposeSignature(ComposeSignature signature);
  void stopPeriodicSave();
  ComposeDraft buildDraft() const;
  // The account's new credentials when they are the same account's (a password change); another
  // account's make a changed page store its draft quietly with its own account.
  void takeNewCredentials(const MailCredentials& credentials);

  QCoro::Task<void> pickComposeAttachments();
  QCoro::Task<std::optional<QByteArray>> pickInlineImage();
  QCoro::Task<void> insertLink();
  QCoro::Task<void> showComposePreview();
  // "询问Kiwo": the draft handed to the assistant as a draft reference, on a new conversation.
  QCoro::Task<void> attachDraftToAssistant();
  // Throws the store's error unless quiet.
  QCoro::Task<void> saveComposeDraft(bool quiet = true);
  QCoro::Task<void> saveDraftManually();
  QCoro::Task<void> periodicDraftSave();
  QCoro::Task<void> sendComposedMail();
  QCoro::Task<void> confirmComposeExit();
  void closeComposePage();
  // Before the window closes or the account goes: a page with content and changes stores its draft
  // through its own save, asking nothing; a failure shows "草稿保存失败：" on the page. A page that is
  // sending lets its send finish instead.
  QCoro::Task<void> storeDraftQuietly();

 signals:
  // Anything the page shows changed.
  void changed();
  void recipientsChanged();

 private:
  QCoro::Task<ComposeSignature> loadSignatureChoice();
  QCoro::Task<void> storeSignatureChoice(ComposeSignature signature);
  QCoro::Task<void> takeStoredSignature();
  // Waits for the periodic save and for any other save under way (a "保存" that runs).
  QCoro::Task<void> waitForRunningSaves();
  // saveComposeDraft with its errors reported, then "草稿已保存"; true when stored and still shown.
  QCoro::Task<bool> saveDraftReported();
  void notify();

  ComposeRequest request_;
  ComposeMailPageHost& host_;
  std::shared_ptr<ImapMailService> service_;
  RecipientsTextController* to_;
  RecipientsTextController* cc_;
  RecipientsTextController* bcc_;
  RecipientsTextController* subject_;
  QString plainText_;
  MailEditorController* editor_;
  std::unique_ptr<RecipientSuggester> ownSuggester_;
  RecipientSuggester* suggester_;
  MailEditorSnapshot snapshot_;
  QList<ComposeAttachment> attachments_;
  ComposeSignature signature_ = ComposeSignature::none;
  bool signatureTouched_ = false;
  ComposeBaseline baseline_;
  std::optional<qint64> draftUid_;
  std::optional<qint64> draftUidValidity_;
  bool keepPreviousDraft_ = false;
  bool sending_ = false;
  bool savingDraft_ = false;
  bool exiting_ = false;
  bool showCcBcc_ = false;
  bool reviewFrame_ = false;
  bool started_ = false;
  QTimer timer_;
  std::shared_ptr<detail::AsyncLatch> periodicSave_;
  // The latest saveComposeDraft, open once it ended: a send after it deletes the copy it stored.
  std::shared_ptr<detail::AsyncLatch> runningSave_;
};

// The compose pages open in this process.
QList<ComposeMailPageState*> openComposePages();
// Whether one of them holds content that differs from what it last stored (no editor round trip).
bool hasChangedOpenComposePages();
// storeDraftQuietly on each open page in turn; the sign-out and a closing window wait for it.
QCoro::Task<void> storeOpenComposeDraftsQuietly();

}  // namespace zota

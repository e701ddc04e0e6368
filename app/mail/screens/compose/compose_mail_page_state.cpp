#include "app/mail/screens/compose/compose_mail_page_state.h"

#include "app/base/async_latch.h"
#include "app/base/sanitize_file_name.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/changes/mail_message_changes.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/compose/editor_html_sanitizer.h"
#include "app/mail/sending/mail_drafts.h"
#include "app/mail/sending/mail_send.h"
#include "app/settings/account_habit_store.h"
#include "app/base/preferences_store.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QSet>

namespace zota {

namespace {

QList<QPointer<ComposeMailPageState>>& livePages() {
  static QList<QPointer<ComposeMailPageState>> pages;
  return pages;
}

bool holdsContent(const ComposeFields& fields, bool hasAttachments) {
  return !fields.to.trimmed().isEmpty() || !fields.cc.trimmed().isEmpty() || !fields.bcc.trimmed().isEmpty() ||
         !fields.subject.trimmed().isEmpty() || !fields.plainText.trimmed().isEmpty() || hasAttachments;
}

constexpr auto kPeriodicSaveInterval = std::chrono::seconds(60);
const QString kSignatureHabit = QStringLiteral("mail.compose.signature");

// Keeps the owned service until its connection is closed; every coroutine that uses the service holds a
// copy, so the last of them deletes it.
QCoro::Task<void> retireMailService(std::shared_ptr<ImapMailService> service) {
  try {
    QCoro::Task<void> closing = service->disconnect();
    co_await std::move(closing);
  } catch (...) {
    // The connection is gone either way.
  }
}

// Clears a flag however the flow that set it ends, while its owner is still there.
struct ExitingReset {
  QPointer<ComposeMailPageState> state;
  bool* flag;
  ~ExitingReset() {
    if (state) *flag = false;
  }
};

struct PickedPaths {
  bool failed = false;  // no picker, or the picker failed
  std::optional<QStringList> paths;  // none: cancelled
};

QCoro::Task<PickedPaths> pickPaths(plugins::FileSelectorService* picker, QString title) {
  PickedPaths picked;
  if (!picker) {
    picked.failed = true;
    co_return picked;
  }
  try {
    QCoro::Task<std::optional<QStringList>> picking = picker->getOpenFilePaths(title);
    picked.paths = co_await std::move(picking);
  } catch (...) {
    picked.failed = true;
  }
  co_return picked;
}

bool hasCidImage(const QString& html) { return html.contains(QStringLiteral("cid:"), Qt::CaseInsensitive); }

}  // namespace

ComposeMailPageState::ComposeMailPageState(ComposeRequest request, ComposeMailPageHost& host, QObject* parent)
    : QObject(parent),
      request_(std::move(request)),
      host_(host),
      to_(new RecipientsTextController(this)),
      cc_(new RecipientsTextController(this)),
      bcc_(new RecipientsTextController(this)),
      subject_(new RecipientsTextController(this)) {
  if (request_.ownsMailService)
    service_ = std::shared_ptr<ImapMailService>(request_.mailService);
  else
    service_ = std::shared_ptr<ImapMailService>(request_.mailService, [](ImapMailService*) {});
  if (request_.suggester) {
    suggester_ = request_.suggester;
  } else {
    ownSuggester_ = std::make_unique<DirectoryRecipientSuggester>();
    suggester_ = ownSuggester_.get();
  }
  reviewFrame_ = request_.assistantReview;
  const ComposeStart begin = composeStartOf(request_);
  to_->setText(begin.fields.to);
  cc_->setText(begin.fields.cc);
  bcc_->setText(begin.fields.bcc);
  subject_->setText(begin.fields.subject);
  plainText_ = begin.fields.plainText;
  showCcBcc_ = begin.showCcBcc;
  draftUid_ = begin.draftUid;
  draftUidValidity_ = begin.draftUidValidity;
  snapshot_ = begin.snapshot;
  editor_ = new MailEditorController(snapshot_, this);
  baseline_ = {fields(), snapshot_.html, attachmentFingerprint(attachments_), signature_};
  for (RecipientsTextController* text : {to_, cc_, bcc_})
    connect(text, &RecipientsTextController::textChanged, this, &ComposeMailPageState::recipientsChanged);
  timer_.setInterval(kPeriodicSaveInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { periodicDraftSave(); });
  livePages().append(QPointer<ComposeMailPageState>(this));
}

ComposeMailPageState::~ComposeMailPageState() {
  livePages().removeAll(QPointer<ComposeMailPageState>(this));
  timer_.stop();
  editor_->release();
  if (request_.ownsMailService && service_) retireMailService(std::exchange(service_, nullptr));
}

QString ComposeMailPageState::displayName() const {
  return signatureDisplayName(request_.senderName, request_.account.address);
}

ComposeFields ComposeMailPageState::fields() const {
  return {to_->text(), cc_->text(), bcc_->text(), subject_->text(), plainText_};
}

void ComposeMailPageState::notify() { Q_EMIT changed(); }

void ComposeMailPageState::start() {
  if (started_) return;
  started_ = true;
  takeStoredSignature();
  if (request_.habits)
    connect(request_.habits, &AccountHabitStore::changed, this, [this] {
      if (!signatureTouched_) takeStoredSignature();
    });
  if (request_.access)
    connect(request_.access, &MailAccessController::accessChanged, this, [this] {
      if (const std::optional<MailCredentials>& next = request_.access->currentCredentials()) takeNewCredentials(*next);
    });
  if (request_.autosaveDrafts) timer_.start();
  if (request_.draft) loadDraftContent();
}

QCoro::Task<void> ComposeMailPageState::loadDraftContent() {
  QPointer<ComposeMailPageState> self(this);
  const MailMessageDetail draft = *request_.draft;
  const std::shared_ptr<ImapMailService> service = service_;
  const MailCredentials account = request_.account;
  MailMessageReader reader(*service);
  const QString originalHtml = draft.htmlBody.value_or(QString());
  // Parts named by a cid: in the body are its inline images, not attachments of their own.
  QList<MailAttachmentInfo> files;
  for (const MailAttachmentInfo& part : draft.attachments)
    if (!part.contentId || !originalHtml.contains(QStringLiteral("cid:") + *part.contentId, Qt::CaseInsensitive))
      files.append(part);

  int unreadable = 0;
  std::optional<QString> html;
  if (!draft.inlineImagesLoaded && hasCidImage(originalHtml)) {
    try {
      QCoro::Task<MailMessageDetail> loading = reader.loadInlineImages(account, draft);
      const MailMessageDetail loaded = co_await std::move(loading);
      if (loaded.htmlBody) html = *loaded.htmlBody;
    } catch (...) {
      // Counted below: the cid: images are still there.
    }
    if (!self) co_return;
    if (!html || hasCidImage(*html)) ++unreadable;
  }

  QList<ComposeAttachment> loaded;
  qint64 total = 0;
  for (const MailAttachmentInfo& part : files) {
    if (!part.partId || part.size > kComposeAttachmentByteLimit || total + part.size > kComposeAttachmentsTotalLimit) {
      ++unreadable;
      continue;
    }
    QByteArray bytes;
    try {
      QCoro::Task<QByteArray> downloading =
          reader.downloadPartBytes(account, draft.uidValidity, MailFolder::drafts, *part.partId, draft.uid);
      bytes = co_await std::move(downloading);
    } catch (...) {
    }
    if (!self) co_return;
    if (bytes.isEmpty() || bytes.size() > kComposeAttachmentByteLimit ||
        total + bytes.size() > kComposeAttachmentsTotalLimit) {
      ++unreadable;
      continue;
    }
    total += bytes.size();
    loaded.append({sanitizeFileName(part.name), std::move(bytes)});
  }

  // What came from the server is the draft as it stands: it enters the baseline.
  const bool untouched = !hasChanges();
  if (html && !request_.assistantReview) {
    const QString clean = sanitizeEditorHtml(stripSignatureBlock(*html));
    if (!clean.isEmpty()) {
      snapshot_.html = clean;
      editor_->storeSnapshot(snapshot_);
    }
  }
  attachments_ += loaded;
  if (untouched) {
    baseline_.html = snapshot_.html;
    baseline_.attachmentFingerprint = attachmentFingerprint(attachments_);
  }
  if (unreadable > 0) {
    keepPreviousDraft_ = true;
    host_.showMessengerText(QStringLiteral("草稿中有 ") + QString::number(unreadable) +
                            QStringLiteral(" 个无法读取，旧草稿会保留在草稿箱。"));
  }
  notify();
}

bool ComposeMailPageState::hasValidRecipients() const {
  return !sending_ && zota::hasValidRecipients(to_->text(), cc_->text(), bcc_->text());
}

bool ComposeMailPageState::hasChanges() const {
  return composeHasChanges(baseline_, fields(), snapshot_.html, attachments_, signature_);
}

void ComposeMailPageState::setShowCcBcc(bool shown) {
  if (shown == showCcBcc_) return;
  showCcBcc_ = shown;
  notify();
}

void ComposeMailPageState::applyEditorContent(const MailEditorSnapshot& snapshot) {
  snapshot_ = {sanitizeEditorHtml(snapshot.html), snapshot.json, snapshot.text};
  plainText_ = snapshot.text;
}

QCoro::Task<void> ComposeMailPageState::flushEditorSnapshot() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<MailEditorSnapshot> reading = readEditorSnapshot(editor_);
  const MailEditorSnapshot snapshot = co_await std::move(reading);
  if (self) applyEditorContent(snapshot);
}

void ComposeMailPageState::removeAttachment(int index) {
  if (sending_ || index < 0 || index >= attachments_.size()) return;
  attachments_.removeAt(index);
  notify();
}

void ComposeMailPageState::addAttachments(QList<ComposeAttachment> attachments) {
  if (attachments.isEmpty()) return;
  attachments_ += attachments;
  notify();
}

void ComposeMailPageState::changeComposeSignature(ComposeSignature signature) {
  signatureTouched_ = true;
  if (signature == signature_) return;
  signature_ = signature;
  notify();
  storeSignatureChoice(signature);
}

void ComposeMailPageState::stopPeriodicSave() { timer_.stop(); }

void ComposeMailPageState::takeNewCredentials(const MailCredentials& credentials) {
  if (credentials.address == request_.account.address && credentials.userName == request_.account.userName) {
    request_.account = credentials;
    return;
  }
  // Another account took the mailbox: what was typed goes to this page's own account's drafts now.
  storeDraftQuietly();
}

ComposeDraft ComposeMailPageState::buildDraft() const {
  ComposeDraftInputs inputs;
  inputs.fields = fields();
  inputs.editorHtml = snapshot_.html;
  inputs.attachments = attachments_;
  inputs.signature = signature_;
  inputs.displayName = displayName();
  inputs.replyTo = request_.replyTo ? &*request_.replyTo : nullptr;
  return buildComposeDraft(inputs);
}

QCoro::Task<ComposeSignature> ComposeMailPageState::loadSignatureChoice() {
  const QString& address = request_.account.address;
  if (request_.habits && request_.habits->habitsBelongToAccount(address))
    co_return signatureChoiceOf(request_.habits->habitText(kSignatureHabit));
  if (request_.preferences) co_return signatureChoiceOf(request_.preferences->readText(signaturePreferenceKey(address)));
  co_return ComposeSignature::none;
}

QCoro::Task<void> ComposeMailPageState::storeSignatureChoice(ComposeSignature signature) {
  const QString address = request_.account.address;
  AccountHabitStore* habits = request_.habits;
  PreferencesStore* preferences = request_.preferences;
  try {
    if (habits && habits->habitsBelongToAccount(address)) {
      QCoro::Task<void> writing = habits->setHabit(kSignatureHabit, Json(signatureChoiceText(signature).toStdString()));
      co_await std::move(writing);
    } else if (preferences) {
      QCoro::Task<void> writing = preferences->setText(signaturePreferenceKey(address), signatureChoiceText(signature));
      co_await std::move(writing);
    }
  } catch (...) {
    // The choice stays for this page; it is only not remembered.
  }
}

QCoro::Task<void> ComposeMailPageState::takeStoredSignature() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<ComposeSignature> loading = loadSignatureChoice();
  const ComposeSignature stored = co_await std::move(loading);
  if (!self || signatureTouched_ || stored == signature_) co_return;
  // Arriving before any edit, the stored choice is where the page starts: an untouched mail stays unchanged.
  const bool untouched = !hasChanges();
  signature_ = stored;
  if (untouched) baseline_.signature = stored;
  notify();
}

QCoro::Task<void> ComposeMailPageState::pickComposeAttachments() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<PickedPaths> picking = pickPaths(request_.fileSelector, QStringLiteral("添加附件"));
  const PickedPaths picked = co_await std::move(picking);
  const std::optional<QStringList>& paths = picked.paths;
  if (!self) co_return;
  if (picked.failed) {
    host_.showMessengerText(QStringLiteral("无法打开或读取所选附件，请重新选择"));
    co_return;
  }
  if (!paths || paths->isEmpty()) co_return;
  qint64 attached = 0;
  for (const ComposeAttachment& attachment : attachments_) attached += attachment.bytes.size();
  ComposeIntakeResult result;
  try {
    result = takeComposeAttachments(pickedComposeFilesOf(*paths), attached);
  } catch (...) {
    co_return;  // not a read failure of one file: the batch is dropped
  }
  addAttachments(result.added);
  const QString toast = composeIntakeToastText(result);
  if (!toast.isEmpty()) host_.showMessengerText(toast);
}

QCoro::Task<std::optional<QByteArray>> ComposeMailPageState::pickInlineImage() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<PickedPaths> picking = pickPaths(request_.fileSelector, QStringLiteral("插入图片"));
  const PickedPaths picked = co_await std::move(picking);
  const std::optional<QStringList>& paths = picked.paths;
  if (!self) co_return std::nullopt;
  if (picked.failed) {
    host_.showToast(QStringLiteral("无法读取所选图片"), ZotaToastKind::danger);
    co_return std::nullopt;
  }
  if (!paths || paths->isEmpty()) co_return std::nullopt;
  try {
    QByteArray bytes = readPickedFileBytes(pickedComposeFilesOf({paths->first()}).first(), kComposeInlineImageByteLimit);
    co_return bytes;
  } catch (const MailComposeAttachmentReadException& failure) {
    host_.showToast(inlineImageFailureText(failure.kind()), ZotaToastKind::warning);
  }
  co_return std::nullopt;
}

QCoro::Task<void> ComposeMailPageState::insertLink() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<std::optional<QString>> asking = host_.askLink();
  const std::optional<QString> text = co_await std::move(asking);
  if (!self || !text) co_return;
  const QString link = text->trimmed();
  // Only what the body's sanitiser keeps as a link: a javascript: or data: target changes nothing.
  if (link.isEmpty() || !isEditorHtmlAttributeKept(u"a", u"href", link)) co_return;
  sendEditorCommand(*editor_, QStringLiteral("setLink"), Json(link.toStdString()));
}

QCoro::Task<void> ComposeMailPageState::showComposePreview() {
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self) co_return;
  const QString subject = subject_->text().trimmed();
  host_.showPreview(subject.isEmpty() ? QStringLiteral("无主题") : subject, to_->text().trimmed(),
                    snapshot_.html.isEmpty() ? QStringLiteral("<p></p>") : snapshot_.html);
}

QCoro::Task<void> ComposeMailPageState::attachDraftToAssistant() {
  const std::optional<AssistantAskAboutItem> launcher = host_.assistantLauncher();
  if (!launcher) {
    host_.showToast(QStringLiteral("Kiwo当前不可用。"), ZotaToastKind::warning);
    co_return;
  }
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self) co_return;
  std::optional<AssistantMailReference> reference = composeDraftReference(fields(), signature_, displayName());
  if (!reference) {
    host_.showToast(QStringLiteral("草稿内容过长，暂时无法作为Kiwo附件。"), ZotaToastKind::warning);
    co_return;
  }
  bool failed = false;
  try {
    QCoro::Task<void> asking = (*launcher)(assistantMailItem(std::move(*reference)));
    co_await std::move(asking);
  } catch (...) {
    failed = true;
  }
  if (failed && self) host_.showToast(QStringLiteral("暂时无法创建Kiwo对话。"), ZotaToastKind::danger);
}

QCoro::Task<void> ComposeMailPageState::saveComposeDraft(bool quiet) {
  QPointer<ComposeMailPageState> self(this);
  auto running = std::make_shared<detail::AsyncLatch>();
  runningSave_ = running;
  detail::LatchOpener runningOpener{running};
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self) co_return;
  const ComposeFields captured = fields();
  const QString capturedHtml = snapshot_.html;
  const ComposeSignature capturedSignature = signature_;
  const ComposeDraft draft = buildDraft();
  const std::shared_ptr<ImapMailService> service = service_;
  const auto onOutcome = request_.onOutcome;
  // A drafts copy the page could not carry whole stays: the store then names no previous copy.
  const bool keepPrevious = keepPreviousDraft_;
  const std::optional<qint64> previousUid = keepPrevious ? std::nullopt : draftUid_;
  const std::optional<qint64> previousValidity = keepPrevious ? std::nullopt : draftUidValidity_;
  savingDraft_ = true;
  notify();

  std::exception_ptr failure;
  std::optional<DraftSaveResult> result;
  try {
    QCoro::Task<std::optional<DraftSaveResult>> saving =
        saveDraftSerialized(*service, request_.account, draft, previousUid, previousValidity);
    result = co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self) {
      savingDraft_ = false;
      notify();
    }
    if (!quiet) std::rethrow_exception(failure);
    co_return;
  }
  if (onOutcome) onOutcome(QStringLiteral("draft_saved"));
  if (!self) co_return;
  draftUid_ = result ? std::optional<qint64>(result->uid) : std::nullopt;
  draftUidValidity_ = result ? std::optional<qint64>(result->uidValidity) : std::nullopt;
  baseline_ = {captured, capturedHtml, attachmentFingerprint(attachments_), capturedSignature};
  savingDraft_ = false;
  if (keepPrevious) keepPreviousDraft_ = false;  // the copy named from now on is this page's own, whole
  notify();
  if (keepPrevious || (result && result->previousDraftKept))
    host_.showToast(QStringLiteral("新草稿已保存，旧草稿暂时保留在草稿箱。"), ZotaToastKind::warning);
}

QCoro::Task<void> ComposeMailPageState::saveDraftManually() {
  if (sending_ || savingDraft_) co_return;
  QCoro::Task<bool> saving = saveDraftReported();
  co_await std::move(saving);
}

QCoro::Task<bool> ComposeMailPageState::saveDraftReported() {
  QPointer<ComposeMailPageState> self(this);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> saving = saveComposeDraft(false);
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (failure) {
    host_.showToast(QStringLiteral("草稿保存失败：") + errorTextOf(failure), ZotaToastKind::danger);
    co_return false;
  }
  host_.showToast(QStringLiteral("草稿已保存"), ZotaToastKind::success);
  co_return true;
}

QCoro::Task<void> ComposeMailPageState::periodicDraftSave() {
  if (savingDraft_ || sending_) co_return;
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self || !hasChanges() || savingDraft_ || sending_) co_return;
  auto latch = std::make_shared<detail::AsyncLatch>();
  periodicSave_ = latch;
  detail::LatchOpener opener{latch};
  QCoro::Task<void> saving = saveComposeDraft(true);
  co_await std::move(saving);
  if (self && periodicSave_ == latch) periodicSave_.reset();
}

QCoro::Task<void> ComposeMailPageState::waitForRunningSaves() {
  const std::shared_ptr<detail::AsyncLatch> periodic = periodicSave_;
  const std::shared_ptr<detail::AsyncLatch> running = runningSave_;
  if (periodic) co_await periodic->wait();
  if (running) co_await running->wait();
}

QCoro::Task<void> ComposeMailPageState::sendComposedMail() {
  if (!hasValidRecipients()) co_return;
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self) co_return;
  stopPeriodicSave();
  sending_ = true;
  reviewFrame_ = false;
  notify();
  QCoro::Task<void> waiting = waitForRunningSaves();
  co_await std::move(waiting);
  if (!self) co_return;

  const ComposeDraft draft = buildDraft();
  const std::shared_ptr<ImapMailService> service = service_;
  const MailCredentials account = request_.account;
  const auto onSent = request_.onSent;
  const auto onOutcome = request_.onOutcome;
  const std::optional<qint64> draftUid = keepPreviousDraft_ ? std::nullopt : draftUid_;
  const std::optional<qint64> draftValidity = draftUidValidity_;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> sendingMail = sendDraft(*service, account, draft);
    co_await std::move(sendingMail);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (onOutcome) onOutcome(QStringLiteral("failed"));
    if (!self) co_return;
    sending_ = false;
    notify();
    host_.showMessengerText(QStringLiteral("发送失败：") + errorTextOf(failure));
    co_return;
  }
  if (draftUid) {
    try {
      QCoro::Task<void> removing =
          deleteMessagesInFolder(*service, account, draftValidity, MailFolder::drafts, {*draftUid});
      co_await std::move(removing);
    } catch (...) {
      // The sent mail's draft then stays in the drafts folder.
    }
  }
  if (onSent) onSent();
  if (!self) co_return;
  host_.showToast(QStringLiteral("邮件已发送"), ZotaToastKind::success);
  closeComposePage();
}

QCoro::Task<void> ComposeMailPageState::confirmComposeExit() {
  if (exiting_) co_return;
  exiting_ = true;
  QPointer<ComposeMailPageState> self(this);
  ExitingReset reset{self, &exiting_};
  if (reviewFrame_) {
    reviewFrame_ = false;
    notify();
  }
  stopPeriodicSave();
  QCoro::Task<void> waiting = waitForRunningSaves();
  co_await std::move(waiting);
  if (!self) co_return;
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self) co_return;
  if (!hasChanges() || !holdsContent(fields(), !attachments_.isEmpty())) {
    closeComposePage();
    co_return;
  }
  QCoro::Task<std::optional<ComposeExitChoice>> asking = host_.askExit();
  const std::optional<ComposeExitChoice> choice = co_await std::move(asking);
  if (!self || !choice || *choice == ComposeExitChoice::keepEditing) co_return;
  if (*choice == ComposeExitChoice::save) {
    QCoro::Task<bool> saving = saveDraftReported();
    const bool saved = co_await std::move(saving);
    if (!self || !saved) co_return;
  }
  closeComposePage();
}

QCoro::Task<void> ComposeMailPageState::storeDraftQuietly() {
  if (sending_) co_return;
  QPointer<ComposeMailPageState> self(this);
  QCoro::Task<void> waiting = waitForRunningSaves();
  co_await std::move(waiting);
  if (!self) co_return;
  QCoro::Task<void> flushing = flushEditorSnapshot();
  co_await std::move(flushing);
  if (!self || sending_ || !hasChanges() || !holdsContent(fields(), !attachments_.isEmpty())) co_return;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> saving = saveComposeDraft(false);
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && self) host_.showToast(QStringLiteral("草稿保存失败：") + errorTextOf(failure), ZotaToastKind::danger);
}

QList<ComposeMailPageState*> openComposePages() {
  QList<ComposeMailPageState*> pages;
  for (const QPointer<ComposeMailPageState>& page : livePages()) {
    if (page) pages.append(page.data());
  }
  return pages;
}

bool hasChangedOpenComposePages() {
  for (ComposeMailPageState* page : openComposePages()) {
    if (!page->isSending() && page->hasChanges() && holdsContent(page->fields(), !page->attachments().isEmpty()))
      return true;
  }
  return false;
}

QCoro::Task<void> storeOpenComposeDraftsQuietly() {
  QList<QPointer<ComposeMailPageState>> pages;
  for (ComposeMailPageState* page : openComposePages()) pages.append(QPointer<ComposeMailPageState>(page));
  for (const QPointer<ComposeMailPageState>& page : pages) {
    if (!page) continue;
    QCoro::Task<void> storing = page->storeDraftQuietly();
    co_await std::move(storing);
  }
}

void ComposeMailPageState::closeComposePage() {
  if (request_.onClose)
    request_.onClose();
  else
    host_.closeRoute();
}

}  // namespace zota

#include "moc_compose_mail_page_state.cpp"

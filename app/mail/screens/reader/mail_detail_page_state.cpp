/*
 * Runs the reader page's work as coroutines around one optional message, detail_. start() takes
 * the given message or begins a reload; the cached copy, the server's copy and the copy with
 * inline images then replace detail_ in turn, and notifyChanged() announces each. A load that
 * resumes checks that the state still lives and that loadGeneration_ is still its own before it
 * writes members. Attachments, assistant, reply, forward and delete all work on whatever detail_
 * holds when they are called, and busy_ marks a running delete or restore.
 */
#include "app/mail/screens/reader/mail_detail_page_state.h"

#include "app/base/clock.h"
#include "app/base/enum_text.h"
#include "app/base/errors.h"
#include "app/mail/access/mail_exception.h"
#include "app/mail/changes/mail_message_changes.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/ui/state/alive_guard.h"

namespace zota {

namespace {

// The verb of the delete or restore: "恢复" in the trash, else "删除".
QString deleteOrRestoreVerb(bool restore) { return restore ? QStringLiteral("恢复") : QStringLiteral("删除"); }

// The message's own folder picks the wording: a message "周报" in the trash asks 恢复“周报”？, in another
// folder 删除“周报”？. Trimming only decides whether the subject counts as blank; a subject with text
// is shown untrimmed.
ConfirmQuestion deleteOrRestoreQuestion(const MailMessageDetail& message) {
  const bool restore = message.folder == MailFolder::trash;
  const QString verb = deleteOrRestoreVerb(restore);
  const QString subject = message.subject.trimmed().isEmpty() ? QStringLiteral("无主题邮件") : message.subject;
  ConfirmQuestion question;
  question.title = restore ? QStringLiteral("恢复邮件") : QStringLiteral("删除邮件");
  question.body = verb + QStringLiteral("“") + subject + QStringLiteral("”？");
  question.confirmLabel = verb;
  question.accent = restore;
  question.objectPrefix = QStringLiteral("mail-detail-delete");
  return question;
}

QString deleteOrRestoreFailure(bool restore, const std::exception_ptr& failure) {
  return deleteOrRestoreVerb(restore) + QStringLiteral("失败：") + mailFailureText(failure);
}

// Uid and folder must agree, but uid validity counts only when the summary has one. A summary
// 42/inbox/7 rejects a detail 42/inbox/8, while 42/inbox without a validity accepts it. IMAP uids
// are unique only within one folder and one validity, so the same uid can later name another
// message.
bool matchesSummary(const MailMessageDetail& detail, const MailMessageSummary& summary) {
  if (detail.uid != summary.uid || detail.folder != summary.folder) return false;
  return !summary.uidValidity || detail.uidValidity == summary.uidValidity;
}

}  // namespace

// The parameter is moved into inputs_, so detail_ is copied from inputs_ instead. That relies on
// inputs_ being declared before detail_ in the class, since members are initialised in declaration
// order.
MailDetailPageState::MailDetailPageState(MailDetailPageInputs inputs, QObject* parent)
    : ScreenState(parent), inputs_(std::move(inputs)), detail_(inputs_.initialDetail) {
  // Without a service both pointers stay null, and the methods that use them test for that: no
  // cached read, no inline images, no attachment path or download. loadDetail can still bring a
  // message.
  if (inputs_.mailService) {
    reader_ = std::make_unique<MailMessageReader>(*inputs_.mailService);
    attachments_ = std::make_unique<MailAttachmentOpener>(*inputs_.mailService, inputs_.attachmentFiles, *inputs_.host);
    connect(attachments_.get(), &MailAttachmentOpener::downloadsChanged, this, [this] {
      if (!isDisposed()) notifyChanged();
    });
    // Downloads still running find their opener gone and never reach the host again.
    addRelease([this] { attachments_.reset(); });
  }
}

// The releases reach this state's own members: they run while those are still there.
MailDetailPageState::~MailDetailPageState() { dispose(); }

void MailDetailPageState::start() {
  if (started_) return;
  started_ = true;
  if (!detail_) {
    // The returned task is dropped here. A QCoro task starts at once and runs on unawaited, so the
    // reload has to catch its own failures.
    reloadMessageDetail();
  } else {
    // Passes the current generation, so a reload begun before the pictures arrive makes this
    // result stale.
    loadInlineImages(*detail_, loadGeneration_);
  }
  QPointer<MailDetailPageState> self(this);
  // On the reload path detail_ may still be empty after this frame. openRequestedAttachment then
  // returns without marking the request handled, and the reload schedules another try once the
  // message is there.
  host().afterFrame([self] {
    if (self && !self->isDisposed()) self->openRequestedAttachment();
  });
}

QCoro::Task<void> MailDetailPageState::reloadMessageDetail() {
  if (!inputs_.summary || !inputs_.loadDetail) co_return;
  AliveGuard alive(this);
  const MailMessageSummary summary = *inputs_.summary;
  // The newest reload owns the page. If run 1 is suspended when run 2 raises the counter to 2, run
  // 1 resumes, finds 1 != 2 and leaves without touching detail_, loading_ or loadError_.
  const int generation = ++loadGeneration_;
  loading_ = true;
  loadError_.reset();
  notifyChanged();
  std::exception_ptr failure;
  try {
    // The cache key needs a uid validity, so a summary without one goes straight to the server.
    if (summary.uidValidity && reader_) {
      const MailMessageKey key{summary.folder, summary.uid, *summary.uidValidity};
      const std::optional<MailMessageDetail> cached = co_await reader_->readCachedDetail(inputs_.account, key);
      if (!alive || generation != loadGeneration_) co_return;
      if (cached && matchesSummary(*cached, summary) && cached->uidValidity == summary.uidValidity) {
        // Shown while loading_ is still true. If the server load then fails, this copy stays up
        // and loadError_ remains empty.
        detail_ = *cached;
        notifyChanged();
      }
    }
    // The local copy keeps the function object alive while its coroutine is suspended; a lambda's
    // captures live in the closure, not in the coroutine's frame.
    const std::function<QCoro::Task<MailMessageDetail>()> load = inputs_.loadDetail;
    const MailMessageDetail loaded = co_await load();
    if (!alive || generation != loadGeneration_) co_return;
    // The throw lands in the catch below, so a mismatch is reported like any other failed load.
    if (!matchesSummary(loaded, summary)) {
      throw MailException(QStringLiteral("邮件引用已失效，请返回邮箱刷新后重试。"));
    }
    detail_ = loaded;
    notifyChanged();
    loadInlineImages(loaded, generation);
    QPointer<MailDetailPageState> self(this);
    host().afterFrame([self] {
      if (self && !self->isDisposed()) self->openRequestedAttachment();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // alive is tested first because loadGeneration_ may no longer exist once the state is gone.
  if (!alive || generation != loadGeneration_) co_return;
  if (failure && !detail_) loadError_ = mailFailureText(failure);
  loading_ = false;
  notifyChanged();
}

// The message is taken by value: detail_ can be replaced while this coroutine is suspended, and a
// reference to it would then change underneath or dangle.
QCoro::Task<void> MailDetailPageState::loadInlineImages(MailMessageDetail message, int generation) {
  if (message.inlineImagesLoaded || !reader_) co_return;
  AliveGuard alive(this);
  try {
    const MailMessageDetail withImages = co_await reader_->loadInlineImages(inputs_.account, message);
    if (!alive || generation != loadGeneration_) co_return;
    detail_ = withImages;
    notifyChanged();
  } catch (...) {
    // The message without its pictures is still readable.
  }
}

void MailDetailPageState::openRequestedAttachment() {
  if (autoOpenHandled_ || !detail_) return;
  // Set before the lookup, so the request is tried once per state, found or not, and a later
  // reload does not open the attachment again.
  autoOpenHandled_ = true;
  const RequestedAttachment requested =
      findRequestedAttachment(detail_->attachments, inputs_.openAttachmentPartId, inputs_.openAttachmentName);
  if (!requested.asked) return;
  if (!requested.attachment) {
    host().showToast(QStringLiteral("附件已变化，请重新打开邮件后再试。"));
    return;
  }
  downloadAndOpenAttachment(*requested.attachment);
}

QString MailDetailPageState::attachmentPath(const MailAttachmentInfo& attachment) const {
  if (!detail_ || !attachments_) return {};
  return attachments_->attachmentPath(inputs_.account.address, *detail_, attachment);
}

QSet<QString> MailDetailPageState::downloadingPartIds() const {
  if (!detail_ || !attachments_) return {};
  return attachments_->downloadingPartIds(*detail_);
}

QCoro::Task<void> MailDetailPageState::downloadAndOpenAttachment(MailAttachmentInfo attachment) {
  if (!detail_ || !attachments_) co_return;
  QCoro::Task<void> opening = attachments_->downloadAndOpen(inputs_.account, *detail_, std::move(attachment),
                                                            inputs_.onAttachmentOpened);
  co_await std::move(opening);
}

std::optional<AssistantMailReference> mailMessageReference(const MailMessageDetail& message, Instant now) {
  if (!message.uidValidity) return std::nullopt;
  AssistantMailReference reference;
  reference.kind = AssistantMailReferenceKind::message;
  reference.folder = enumValueName(message.folder);
  reference.uid = message.uid;
  reference.mailboxUidValidity = *message.uidValidity;
  reference.sender = message.sender;
  reference.subject = message.subject;
  reference.receivedAt = message.date.value_or(now);
  return reference;
}

std::optional<AssistantMailReference> MailDetailPageState::mailReference(Instant now) const {
  if (!detail_) return std::nullopt;
  return mailMessageReference(*detail_, now);
}

QCoro::Task<void> MailDetailPageState::askAssistantAboutMail() {
  // Held in a local for the whole co_await, so the launcher's captures last as long as the
  // coroutine it starts.
  const std::function<QCoro::Task<void>(AssistantMailReference)> launcher = host().assistantLauncher();
  if (!launcher || !detail_) {
    host().showToast(QStringLiteral("Kiwo当前不可用。"));
    co_return;
  }
  const std::optional<AssistantMailReference> reference = mailReference(systemClock().now());
  if (!reference) {
    host().showToast(QStringLiteral("这封邮件缺少稳定引用，请返回邮箱刷新后重试。"));
    co_return;
  }
  co_await launcher(*reference);
}

// onReply wins and receives the message; the fallback runs only without it and receives nothing.
void MailDetailPageState::replyToMessage() {
  if (!detail_ || busy_) return;
  if (inputs_.onReply) {
    inputs_.onReply(*detail_);
  } else if (inputs_.onReplyFallback) {
    inputs_.onReplyFallback();
  }
}

void MailDetailPageState::forwardMessage() {
  if (!detail_ || busy_ || !inputs_.openCompose) return;
  inputs_.openCompose(mailComposeOpening(std::nullopt, false, *detail_, inputs_.dateFormat));
}

QCoro::Task<void> MailDetailPageState::confirmDeleteOrRestore() {
  if (!detail_ || busy_ || !inputs_.mailService) co_return;
  AliveGuard alive(this);
  // A copy, because detail_ may be replaced while the question or the server call is pending. The
  // folder, uid and validity acted on stay those the user was asked about.
  const MailMessageDetail message = *detail_;
  const bool restore = message.folder == MailFolder::trash;
  const ConfirmQuestion question = deleteOrRestoreQuestion(message);
  const bool confirmed = co_await host().ask(question);
  // The page may have been destroyed or left while the question was open. alive comes first since
  // host() reads a member.
  if (!alive || !confirmed || !host().isCurrentRoute()) co_return;
  busy_ = true;
  notifyChanged();
  std::exception_ptr failure;
  try {
    const QList<qint64> uids{message.uid};
    if (restore) {
      co_await restoreFromTrash(*inputs_.mailService, inputs_.account, message.uidValidity, uids,
                                inputs_.account.address);
    } else {
      co_await deleteMessagesInFolder(*inputs_.mailService, inputs_.account, message.uidValidity, message.folder,
                                      uids);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  // Lowered on success and failure alike, and before the route check, so a page that is covered
  // when the server answers does not stay blocked.
  busy_ = false;
  notifyChanged();
  if (!host().isCurrentRoute()) co_return;
  if (failure) {
    host().showToast(deleteOrRestoreFailure(restore, failure));
    co_return;
  }
  // The callback runs before the pop, and nothing touches a member after popPage, which may take
  // the page down.
  if (inputs_.onMessageChanged) inputs_.onMessageChanged();
  host().popPage();
}

void MailDetailPageState::showTranslationUnavailable() { host().showToast(QStringLiteral("智能翻译暂未开放。")); }

void MailDetailPageState::setHeaderCollapsed(bool collapsed) {
  if (isDisposed()) return;
  // Scrolling calls this for each offset, but only a crossing notifies: 18 to 19 collapses, 19 to
  // 300 changes nothing.
  if (assignIfChanged(headerCollapsed_, collapsed)) notifyChanged();
}

void MailDetailPageState::setShowOriginalStyle(bool on) {
  if (assignIfChanged(showOriginalStyle_, on)) notifyChanged();
}

QString MailDetailPageState::title() const {
  if (detail_) return detail_->subject;
  if (inputs_.summary) return inputs_.summary->subject;
  return QStringLiteral("邮件");
}

// Until a message is there the text is made from an empty date, even if a summary is known.
QString MailDetailPageState::dateText() const {
  return mailDetailDateText(detail_ ? detail_->date : std::nullopt, inputs_.dateFormat);
}

}  // namespace zota

#include "moc_mail_detail_page_state.cpp"

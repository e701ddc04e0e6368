/*
 * Shows a course page or a course file in two layers. The outer page keeps its state in members
 * and picks bar and body from them in rebuild(), which runs again after each change of that state.
 * For web pages the body is a frame that asks the session for a web policy and swaps between
 * spinner, failure text and web view. Both layers number their requests: an answer counts only
 * while its widget lives and its number is still the latest. Replaced widgets are deleted later,
 * since the click that replaces them may come from inside them.
 */
#include "app/schoolweb/screens/lernio_web_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/base/errors.h"
#include "app/base/private_work_folder.h"
#include "app/documents/downloads.h"
#include "app/documents/file_preview_page.h"
#include "app/documents/platform_action_error.h"
#include "app/schoolweb/screens/course_page_links.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/theme/surrounding_theme.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/translated_text.h"

#include <QEvent>
#include <QFileInfo>
#include <QVBoxLayout>

namespace zota {

namespace {

const QString kSignedOutText = QStringLiteral("登录状态已变化，请重新打开课程页面。");
const QString kSessionFailedText = QStringLiteral("官网页面加载失败");

QWidget* centredText(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* label = new TranslatedText(text, box);
  label->setObjectName(QStringLiteral("lernio-web-page-message"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addStretch(1);
  return box;
}

QWidget* centredSpinner(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(new ProgressSpinner(20, box), 0, Qt::AlignCenter);
  layout->addStretch(1);
  return box;
}

// Tells which addresses go to the view unchanged. "data:text/html,hi" does, while
// "/course/view.php?id=3" is first resolved against the session's base URL.
bool isAbsoluteOrInline(const QString& text) {
  return text.startsWith(u"http://") || text.startsWith(u"https://") || text.startsWith(u"data:") ||
         text.startsWith(u"about:");
}

}  // namespace

// --- CourseWebFrame ---

CourseWebFrame::CourseWebFrame(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("course-web-frame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Has to come before openSession(), which starts running at once and, without a session, shows
  // the failure before it returns.
  showPending();
  // The task is dropped on purpose of flow, not of result: a QCoro task runs on without its
  // handle, and openSession() puts its outcome on screen itself.
  openSession(++generation_);
}

QCoro::Task<void> CourseWebFrame::reopenCourseFrame() {
  ++reloadCounter_;
  // Makes an opening still under way stale. If number 1 is waiting and the user reloads,
  // generation_ becomes 2 and the answer to 1 is dropped in openSession().
  const quint64 generation = ++generation_;
  showPending();
  QCoro::Task<void> opening = openSession(generation);
  co_await std::move(opening);
}

QCoro::Task<void> CourseWebFrame::openSession(quint64 generation) {
  // The frame can be deleted while the session is being asked, so after the wait members are
  // reached through self and not through this.
  QPointer<CourseWebFrame> self(this);
  QPointer<SchoolSessionController> session = options_.session;
  if (!session) {
    showFailure(QStringLiteral("请先登录后再加载官网页面。"));
    co_return;
  }
  QString failure;
  std::optional<WebViewPolicy> policy;
  try {
    QCoro::Task<WebViewPolicy> asking = session->openLernioWebSession();
    WebViewPolicy delivered = co_await std::move(asking);
    policy = std::move(delivered);
  } catch (const Error& error) {
    failure = error.text();
  }
  // Tests self first, because reading generation_ through a null pointer would crash. A stale
  // answer must not replace the spinner or page of a newer opening.
  if (!self || self->generation_ != generation) co_return;
  // A policy without a base URL counts as a failure too, as relative addresses could not be
  // resolved. There is no error text in that case, so the general one is shown.
  if (!policy || policy->baseUrl.trimmed().isEmpty()) {
    self->showFailure(failure.isEmpty() ? kSessionFailedText : failure);
    co_return;
  }
  self->showPage(std::make_shared<const WebViewPolicy>(std::move(*policy)));
}

void CourseWebFrame::showPending() {
  failureText_.clear();
  // The old view lives on until the event loop deletes it, but webView() must no longer hand it
  // out.
  view_ = nullptr;
  auto* pending = centredSpinner(this);
  pending->setObjectName(QStringLiteral("course-web-frame-pending"));
  setBody(pending);
}

void CourseWebFrame::showFailure(const QString& text) {
  failureText_ = text;
  view_ = nullptr;
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("course-web-frame-failure"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);
  layout->addStretch(1);
  auto* label = new TranslatedText(text, box);
  label->setObjectName(QStringLiteral("course-web-frame-failure-text"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addSpacing(10);
  auto* retry = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("重试加载"), [this] { reopenCourseFrame(); }, box);
  retry->setObjectName(QStringLiteral("course-web-frame-retry"));
  layout->addWidget(retry, 0, Qt::AlignCenter);
  layout->addStretch(1);
  setBody(box);
}

void CourseWebFrame::showPage(std::shared_ptr<const WebViewPolicy> policy) {
  failureText_.clear();
  QString url = options_.url.trimmed();
  if (!isAbsoluteOrInline(url)) url = resolveCoursePageUrl(url, policy->baseUrl);
  ZotaWebViewParameters parameters;
  parameters.content = WebViewContent{url, false};
  parameters.policy = std::move(policy);
  // Each new view gets the same controller, so whoever took controller() earlier keeps a valid one
  // across reloads.
  parameters.controller = controller_;
  parameters.onReload = [this] { reopenCourseFrame(); };
  QPointer<CourseWebFrame> self(this);
  // This lambda is not a coroutine itself; it only returns a task. What the download needs is
  // passed as arguments, so the task does not depend on captures that go away with the view.
  parameters.onDownloadRequested = [self](QString url, std::optional<QString> name,
                                          std::optional<QString> mime) -> QCoro::Task<void> {
    // The frame has gone: a task that ends at once.
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    // The shared downloading_ flag goes along, so the download can still write to it after the
    // frame is deleted.
    return downloadLinkedFile(QPointer<QWidget>(self.data()), QPointer<SessionAccess>(self->options_.session.data()),
                              self->options_.services, self->downloading_, std::move(url), name.value_or(QString()),
                              mime.value_or(QString()));
  };
  parameters.failureTitle = QStringLiteral("学校页面加载失败");
  parameters.failureMessage = QStringLiteral("请检查网络后重新建立登录会话。");
  parameters.allowExternalHttpsNavigation = true;
  parameters.allowScriptedWindowNavigation = false;
  parameters.acceptsLeaveSubmissions = false;
  parameters.showsProgress = true;
  parameters.extraAuthorities = options_.extraAuthorities;
  view_ = new ZotaWebView(std::move(parameters), this);
  view_->setObjectName(QStringLiteral("course-web-frame-view"));
  setBody(view_);
}

void CourseWebFrame::setBody(QWidget* body) {
  // The retry button sits in the body being replaced, and deleting that at once would destroy the
  // button during its own click.
  if (body_) body_->deleteLater();
  body_ = body;
  layout()->addWidget(body_);
}

// --- LernioWebPage ---

LernioWebPage::LernioWebPage(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("lernio-web-page"));
  setAttribute(Qt::WA_StyledBackground);
  // The course platform's pages sit on the grey web page theme of the app's brightness.
  followSurroundingTheme(this, neutralThemeData);
  setAutoFillBackground(true);  // the theme's page colour behind every view, not the shell's
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The first build, which takes the ticket the page is bound to from then on.
  rebuild();
}

LernioWebPage::~LernioWebPage() {
  // Done while the members are still whole: the QPointer in the registered callback turns null
  // only later, in the base class's destructor.
  if (registration_) registration_->unregister();
}

// Empty without a session, and also when the client can't be had.
QString LernioWebPage::baseUrl() const {
  if (!options_.session) return QString();
  try {
    return options_.session->moodleClient().baseUrl();
  } catch (const Error&) {
    return QString();
  }
}

QString LernioWebPage::coursePageInitialUrl() const {
  // The zota:: is needed here and in the next two methods: inside the class the plain name finds
  // the member, which hides the free function of the same name.
  return zota::coursePageInitialUrl(options_.path, options_.explicitUrl, baseUrl());
}

bool LernioWebPage::isDirectFileLink() const { return zota::isDirectFileLink(options_.title, coursePageInitialUrl()); }

bool LernioWebPage::looksLikeCourseDocument() const {
  return zota::looksLikeCourseDocument(options_.isResource, options_.title, coursePageInitialUrl());
}

bool LernioWebPage::ticketCurrent() const {
  // Also false when no school session existed at the first build, since ticket_ then stays empty
  // for good.
  return ticket_ && options_.session && options_.session->isSchoolSessionCurrent(*ticket_);
}

bool LernioWebPage::stillWanted() const { return ticketCurrent(); }

void LernioWebPage::retryPreview() {
  // Only with this flag cleared does rebuild() start another fetch.
  previewStarted_ = false;
  previewFailed_ = false;
  rebuild();
}

void LernioWebPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after another account signed in: the test below turns the page into the signed-out text.
  if (built_ && mode_ != Mode::signedOut && !ticketCurrent()) rebuild();
}

bool LernioWebPage::event(QEvent* event) {
  // The page may be built before it is placed under the widget that offers the registry, so the
  // search is repeated at each new parent.
  if (event->type() == QEvent::ParentChange) takeRegistry();
  return QWidget::event(event);
}

void LernioWebPage::takeRegistry() {
  if (registration_) return;  // made once, when the page first finds the registry
  AssistantScreenContextRegistry* registry = serviceScopeOf<AssistantScreenContextRegistry>(this);
  if (!registry) return;
  QPointer<LernioWebPage> self(this);
  // The callback runs whenever the registry asks, so it looks up title and address at that moment
  // and gives nothing once the page has gone.
  registration_ = registry->registerScreenContext({.page = [self]() -> std::optional<AssistantPageContext> {
    if (!self) return std::nullopt;
    return AssistantPageContext{QStringLiteral("course"), self->options_.title, self->coursePageInitialUrl(),
                                self->options_.title};
  }});
}

void LernioWebPage::setContent(QWidget* bar, QWidget* body) {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // Replaced parts go with the next turn of the loop: a button of theirs may be the caller.
  if (bar_ && bar_ != bar) {
    // The caller's extra actions outlive the bar they were put in: the next bar takes them again.
    for (QWidget* action : options_.extraActions) {
      // The actions are plain pointers in options_. Left inside the old bar they would be deleted
      // with it, and the next bar would be given dangling ones.
      if (action && bar_->isAncestorOf(action)) {
        action->hide();
        action->setParent(this);
      }
    }
    bar_->hide();
    bar_->deleteLater();
  }
  if (content_ && content_ != body) {
    // The frame is on its way out, so the next web build has to make a new one. When the body
    // passed in is the frame itself, this block is skipped and it stays.
    if (content_ == frame_) frame_ = nullptr;
    content_->hide();
    content_->deleteLater();
  }
  bar_ = qobject_cast<ZotaMorePageBar*>(bar);
  // Emptying the layout below deletes only its items and not the widgets, so a frame that is kept
  // can be put back in.
  content_ = body;
  while (layout->count() > 0) delete layout->takeAt(0);
  if (bar) layout->addWidget(bar);
  if (body) layout->addWidget(body, 1);
}

void LernioWebPage::rebuild() {
  // The ticket is taken once only. Taking it again later would bind the page to whichever account
  // is signed in by then.
  if (!built_) {
    built_ = true;
    if (options_.session) {
      if (const std::optional<SchoolSessionTicket> ticket = options_.session->currentSchoolSession()) {
        ticket_ = std::make_shared<const SchoolSessionTicket>(*ticket);
      }
    }
  }
  takeRegistry();
  ZotaMorePageBarOptions bar;
  bar.title = options_.title;
  // Comes before the other choices, so that a preview or web page of the former account is
  // replaced whatever mode the page was in.
  if (!ticketCurrent()) {
    mode_ = Mode::signedOut;
    setContent(new ZotaMorePageBar(std::move(bar), this), centredText(kSignedOutText, this));
    return;
  }
  if (isDirectFileLink()) {
    // previewCourseFile() ends by calling rebuild(); without this flag each result would start the
    // next fetch. The flags are set before the call because the task starts running at once.
    if (!previewStarted_) {
      previewStarted_ = true;
      previewFailed_ = false;
      previewPath_.clear();
      previewCourseFile(++previewGeneration_);
    }
    // The three states of a file link: a path means delivered, previewFailed_ means failed, and
    // neither means the fetch is still running.
    if (!previewPath_.isEmpty()) {
      mode_ = Mode::preview;
      FilePreviewOptions preview;
      preview.path = previewPath_;
      preview.title = options_.title;
      preview.mimeType = QStringLiteral("application/octet-stream");
      preview.embedded = true;
      QPointer<LernioWebPage> self(this);
      // Lets the preview find out that the page has gone or the account has changed while it is
      // open.
      preview.isActive = [self] { return self && self->ticketCurrent(); };
      // No bar in this mode, so pageBar() gives null.
      setContent(nullptr, new FilePreviewPage(std::move(preview), options_.services, this));
      return;
    }
    if (previewFailed_) {
      mode_ = Mode::previewFailed;
      auto* box = new QWidget(this);
      box->setObjectName(QStringLiteral("lernio-web-page-preview-failed"));
      auto* column = new QVBoxLayout(box);
      column->setSpacing(12);
      column->addStretch(1);
      auto* retry = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("文件读取失败，重试"),
                                   [this] { retryPreview(); }, box);
      retry->setObjectName(QStringLiteral("lernio-web-page-preview-retry"));
      auto* download = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("下载此文件"),
                                      [this] { downloadCoursePageFile(); }, box);
      download->setObjectName(QStringLiteral("lernio-web-page-download"));
      // A download rebuilds the page when it starts and when it ends, which is what turns this
      // button off and on again.
      download->setEnabled(!downloading_);
      column->addWidget(retry, 0, Qt::AlignCenter);
      column->addWidget(download, 0, Qt::AlignCenter);
      column->addStretch(1);
      setContent(new ZotaMorePageBar(std::move(bar), this), box);
      return;
    }
    mode_ = Mode::previewPending;
    setContent(new ZotaMorePageBar(std::move(bar), this), centredSpinner(this));
    return;
  }
  mode_ = Mode::web;
  bar.actions = options_.extraActions;
  // The save action is missing from the bar while a download runs, and comes back with the rebuild
  // at its end.
  if (looksLikeCourseDocument() && !downloading_) bar.onSaveOrShare = [this] { downloadCoursePageFile(); };
  bar.onReload = [this] {
    // Looks at frame_ at the time of the click, as this lambda is made before the frame on the
    // first web build.
    if (frame_) frame_->reopenCourseFrame();
  };
  // The frame is kept from build to build, so a download that starts or ends renews the bar
  // without loading the page again.
  if (!frame_) {
    CourseWebFrame::Options frame;
    frame.session = options_.session;
    // The frame opens path even when explicitUrl is set; that one goes into
    // coursePageInitialUrl(), used for file detection, preview and download.
    frame.url = resolveCoursePageUrl(options_.path, baseUrl());
    frame.services = options_.services;
    frame.extraAuthorities = options_.extraAuthorities;
    frame_ = new CourseWebFrame(std::move(frame), this);
  }
  setContent(new ZotaMorePageBar(std::move(bar), this), frame_);
}

QCoro::Task<void> LernioWebPage::previewCourseFile(quint64 generation) {
  QPointer<LernioWebPage> self(this);
  QPointer<SchoolSessionController> session = options_.session;
  // Asked between the steps here and also handed to the fetch. It turns false when the page goes,
  // when a retry raises previewGeneration_, or when the account changes.
  const std::function<bool()> wanted = [self, generation] {
    return self && self->previewGeneration_ == generation && self->stillWanted();
  };
  QString path;
  bool failed = false;
  try {
    if (!session) throw StateError(QStringLiteral("Preview cancelled"));
    QCoro::Task<WebViewPolicy> asking = session->openLernioWebSession();
    const WebViewPolicy policy = co_await std::move(asking);
    // Also proves that self is not null, which the next lines rely on.
    if (!wanted()) throw StateError(QStringLiteral("Preview cancelled"));
    const QString url = forceDownloadUrl(self->coursePageInitialUrl());
    const QString name = inferDownloadFileName(url, self->options_.title);
    // The fetch carries the cookies of the web session just opened, as it runs outside any web
    // view.
    QCoro::Task<QString> fetching =
        fetchForPreview(self->options_.services, url, webCookieHeader(policy.cookies), policy.baseUrl, name, wanted);
    QString fetched = co_await std::move(fetching);
    path = std::move(fetched);
    // What gets removed is the folder around the file: for /c/p1/a.pdf that is /c/p1. The fetch
    // must therefore give each file a folder of its own.
    if (!wanted()) {
      // Arrived after the page went or the account changed: nothing of it stays on disk.
      removeFolderTree(QFileInfo(path).absolutePath());
      path.clear();
      failed = true;
    }
  } catch (const Error&) {
    failed = true;
  }
  // After a retry the newer fetch owns the result members. After a mere change of account the
  // number still matches, so rebuild() runs and shows the signed-out text.
  if (!self || self->previewGeneration_ != generation) co_return;
  self->previewFailed_ = failed;
  self->previewPath_ = path;
  self->rebuild();
}

QCoro::Task<void> LernioWebPage::downloadCoursePageFile() {
  // A second press while one download runs does nothing.
  if (downloading_) co_return;
  const QString url = forceDownloadUrl(coursePageInitialUrl());
  if (url.isEmpty()) co_return;
  QPointer<LernioWebPage> self(this);
  // Set before rebuild(), which reads it to take the save action away or to disable the download
  // button.
  downloading_ = true;
  rebuild();
  const QString name = inferDownloadFileName(url, options_.title);
  const std::function<bool()> mounted = [self] { return bool(self); };
  try {
    QCoro::Task<void> saving = downloadToDownloadFolder(
        QPointer<QWidget>(this), QPointer<SessionAccess>(options_.session.data()), options_.services, name, mounted, url);
    co_await std::move(saving);
  } catch (const PlatformActionError&) {
    // Without the page there is no place for the toast, so the failure stays silent.
    if (self) showToast(self, QStringLiteral("分享文件失败，请稍后重试。"), ZotaToastKind::warning, std::chrono::seconds(4));
  }
  // The members below may be touched only if the page outlived the download.
  if (!self) co_return;
  downloading_ = false;
  // Brings the save action back, or shows the signed-out text if the account changed in the
  // meantime.
  rebuild();
}

}  // namespace zota

#include "moc_lernio_web_page.cpp"

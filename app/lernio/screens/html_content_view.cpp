/*
 * Shows a course-platform address or HTML text in an embedded web view, once a signed-in web
 * session has been obtained. The first show starts reloadSession(), which awaits the session and
 * either stores an error text or has showWebView() build a new view; render() then shows the
 * spinner, the web view or the retry column from obtaining_ and sessionError_. Sources are adapted
 * to the session's base address before loading: addresses are resolved, and file links in HTML are
 * rewritten. Two free helpers build a themed HTML page and the retry column.
 */
#include "app/lernio/screens/html_content_view.h"

#include "app/ui/theme/app_theme_tokens.h"

#include "app/base/html/html_node.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_data/course_files.h"
#include "app/net/session_access.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"

#include <QVBoxLayout>

namespace zota {

QString resolveLernioAddress(const QString& source, const QString& siteBaseUrl) {
  const QString trimmed = source.trimmed();
  for (const char* scheme : {"http://", "https://", "data:", "about:"}) {
    if (trimmed.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return trimmed;
  }
  QUrl base(siteBaseUrl.trimmed());
  // URL resolution replaces the last path segment unless the base ends in a slash; without this,
  // "moodle" in the example would be lost.
  if (!base.path().endsWith(QLatin1Char('/'))) base.setPath(base.path() + QLatin1Char('/'));
  // A leading slash would resolve from the root of the host, and two would name another host, so
  // all of them are stripped to keep the path below the base.
  QString path = trimmed;
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  return base.resolved(QUrl(path)).toString(QUrl::FullyEncoded);
}

QString withCookieFileLinks(const QString& html, const QString& siteBaseUrl) {
  HtmlDocument document = HtmlDocument::parse(html);
  for (HtmlNode* element : document.root().querySelectorAll(u"[href], [src]")) {
    for (const QString name : {QStringLiteral("href"), QStringLiteral("src")}) {
      const std::optional<QString> value = element->attribute(name);
      // Links that do not name pluginfile.php stay exactly as they were, and the name is matched
      // in either letter case.
      if (!value || !value->contains(u"pluginfile.php", Qt::CaseInsensitive)) continue;
      const std::optional<QUrl> cookie = cookieDownloadUrl(*value, siteBaseUrl);
      if (cookie) {
        element->setAttribute(name, cookie->toString(QUrl::FullyEncoded));
      } else {
        // Only the attribute goes; the element and its text remain, so the reader still sees a
        // link's words. An element with both href and src has each one judged separately.
        element->removeAttributesIf([&name](const HtmlAttribute& attribute) { return attribute.name == name; });
      }
    }
  }
  return document.root().innerHtml();
}

QString folderIntroDocument(const QString& descriptionHtml, const AppThemeTokens& tokens) {
  // "#rrggbb" has no place for alpha, so a translucent theme colour is written as its opaque red,
  // green and blue.
  const auto hex = [](const QColor& colour) { return QColor(colour.red(), colour.green(), colour.blue()).name(QColor::HexRgb); };
  // Concatenated, not formatted: a description may itself hold "%1".
  return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>"
                        "body { margin: 0; padding: 10px 4px; color: ") +
         hex(tokens.textPrimary) +
         QStringLiteral("; font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", \"PingFang SC\", "
                        "\"Hiragino Sans GB\", \"Microsoft YaHei\", sans-serif; font-size: 16px; line-height: 1.5; "
                        "background-color: ") +
         hex(tokens.background) +
         QStringLiteral("; }\nimg, video, iframe { max-width: 100%; height: auto; }\n"
                        "table { width: 100%; max-width: 100%; border-collapse: collapse; }\na { color: ") +
         hex(tokens.primary) +
         QStringLiteral("; }\npre, code { white-space: pre-wrap; }\n</style></head><body>") + descriptionHtml +
         QStringLiteral("</body></html>");
}

// The equal stretches above and below centre the pair vertically. The returned pointers are owned
// by `view`, so they are valid only as long as it lives.
RetryColumn makeRetryColumn(const QString& text, const QString& buttonLabel, std::function<void()> onRetry, int gap,
                            QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(gap);
  column->addStretch(1);
  auto* shown = new ToneText(text, 14, 400, tone::of(&AppThemeTokens::dangerForeground), view);
  shown->setWordWrap(true);
  shown->setAlignment(Qt::AlignCenter);
  column->addWidget(shown);
  auto* button = new ZotaButton(ZotaButtonStyle::filled, buttonLabel, std::move(onRetry), view);
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return {view, shown, button};
}

HtmlContentView::HtmlContentView(HtmlContentViewInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("html-content-view"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  spinner_ = new CenteredSpinner(this);
  layout->addWidget(spinner_, 1);
  render();
}

HtmlContentView::~HtmlContentView() { *alive_ = false; }

void HtmlContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the widget again keeps the page already loaded; a fresh session takes an explicit
  // reloadSession().
  if (started_) return;
  started_ = true;
  reloadSession();
}

QCoro::Task<void> HtmlContentView::reloadSession() {
  // Numbers each run so that only the latest one counts. If run 1 is still waiting when run 2
  // starts, attempt_ is 2 when run 1 resumes, and run 1 leaves without touching the state.
  const quint64 attempt = ++attempt_;
  const std::shared_ptr<bool> alive = alive_;
  obtaining_ = true;
  sessionError_.reset();
  render();
  std::optional<WebViewPolicy> session;
  std::optional<QString> failure;
  QPointer<SessionAccess> access = inputs_.session;
  if (!access) {
    // An empty text stands for a failure without wording of its own and becomes the general
    // message below. A platform error whose text is blank after trimming ends the same way.
    failure = QString();
  } else {
    try {
      WebViewPolicy opened = co_await access->openLernioWebSession();
      session = std::move(opened);
    } catch (const MoodleApiException& error) {
      failure = error.text().trimmed();
    } catch (const std::exception&) {
      failure = QString();
    }
  }
  // The alive flag has to be tested first: attempt_ is a member and must not be read once the
  // widget is gone.
  if (!*alive || attempt != attempt_) co_return;
  obtaining_ = false;
  if (failure) {
    sessionError_ = failure->isEmpty() ? QStringLiteral("官网页面加载失败") : *failure;
  } else {
    showWebView(*session);
  }
  render();
}

// Builds a new web view for each session obtained, since the policy and the content's base address
// come from that session. Only address mode gets a reload action and a progress display.
void HtmlContentView::showWebView(const WebViewPolicy& session) {
  auto policy = std::make_shared<WebViewPolicy>(session);
  ZotaWebViewParameters parameters;
  if (inputs_.isHtml) {
    parameters.content = WebViewContent{withCookieFileLinks(inputs_.source, session.baseUrl), true};
  } else {
    parameters.content = WebViewContent{resolveLernioAddress(inputs_.source, session.baseUrl), false};
    // Looks up web_ when called, not when created, so it acts on whichever view is current.
    parameters.onReload = [this] { if (web_) web_->reloadContent(); };
    parameters.showsProgress = true;
  }
  parameters.policy = policy;
  parameters.failureTitle = QStringLiteral("学校页面加载失败");
  parameters.failureMessage = QStringLiteral("请检查网络后重新建立登录会话。");
  const auto open = [this](QString url) {
    if (inputs_.onOpenLink) inputs_.onOpenLink(std::move(url));
  };
  parameters.onBlockedNavigation = open;
  parameters.onExternalLink = open;
  parameters.extraAuthorities = inputs_.extraAuthorities;
  // The old view was hidden by render() when the reload began, so it does not show beside the new
  // one while it waits for deletion.
  if (web_) web_->deleteLater();
  web_ = new ZotaWebView(std::move(parameters), this);
  web_->setObjectName(QStringLiteral("html-content-web-view"));
  layout()->addWidget(web_);
}

void HtmlContentView::render() {
  spinner_->setVisible(obtaining_);
  if (failure_) {
    // The reload may have been started by the button inside this column, whose click is then still
    // being handled, so the deletion is left to the event loop.
    failure_->deleteLater();
    failure_ = nullptr;
  }
  // A view from an earlier session is kept but hidden while a reload runs or after it fails.
  if (web_) web_->setVisible(!obtaining_ && !sessionError_);
  if (!sessionError_) return;
  const RetryColumn failure = makeRetryColumn(*sessionError_, QStringLiteral("重试加载"), [this] { reloadSession(); }, 12, this);
  failure_ = failure.view;
  failure_->setObjectName(QStringLiteral("html-content-session-failure"));
  failure.button->setObjectName(QStringLiteral("html-content-retry"));
  layout()->addWidget(failure_);
}

}  // namespace zota

#include "moc_html_content_view.cpp"

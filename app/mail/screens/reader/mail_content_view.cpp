#include "app/mail/screens/reader/mail_content_view.h"

#include "app/base/base_url.h"
#include "app/base/errors.h"
#include "app/mail/screens/reader/mail_document.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_profile.h"
#include "app/ui/webengine/web_engine_schemes.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

namespace zota {
namespace {

constexpr double kScrolledPastTop = 18;

// The base URL when it is a valid https site; none otherwise, and relative links then open nothing.
QUrl checkedBaseUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  try {
    requireHttpsBaseUrl(trimmed, QStringLiteral("baseUrl"));
  } catch (const FormatError&) {
    return {};
  }
  return QUrl(trimmed);
}

}  // namespace

MailDocumentSchemeHandler::MailDocumentSchemeHandler(QUrl documentUrl, QByteArray document, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), documentUrl_(std::move(documentUrl)), document_(std::move(document)) {}

void MailDocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestUrl() != documentUrl_ || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(document_);
  buffer->open(QIODevice::ReadOnly);
  job->reply("text/html", buffer);
}

MailRequestGuard::MailRequestGuard(QUrl documentUrl, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), documentUrl_(std::move(documentUrl)) {}

void MailRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  if (url.scheme() == u"data") return;
  {
    QMutexLocker lock(&mutex_);
    seen_.append(url.toString());
  }
  if (url != documentUrl_) info.block(true);
}

QStringList MailRequestGuard::seenRequests() const {
  QMutexLocker lock(&mutex_);
  return seen_;
}

MailWebViewHolder::MailWebViewHolder(MailDocumentKey key, Parameters parameters, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), parameters_(std::move(parameters)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

MailWebViewHolder::~MailWebViewHolder() {
  // The page must go before its profile, and the view before the page.
  delete view_;
  delete page_;
  delete profile_;
}

void MailWebViewHolder::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!view_) createWebView();
}

void MailWebViewHolder::createWebView() {
  const QUrl& documentUrl = parameters_.place.documentUrl;
  profile_ = createOffTheRecordProfile(nullptr);
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  profile_->installUrlSchemeHandler(mailDocumentScheme,
                                    new MailDocumentSchemeHandler(documentUrl, parameters_.document, profile_));
  guard_ = new MailRequestGuard(documentUrl, profile_);
  profile_->setUrlRequestInterceptor(guard_);

  // The mail view loads nothing over the network: no authority is ever trusted beyond the engine's own.
  page_ = new WebEnginePage(profile_, {}, nullptr);
  page_->setNavigationHandler(openMailLinkExternally(parameters_.place, parameters_.openExternally));
  // A link with a target asks for a window: it opens nothing in the app, but a web link still reaches
  // the browser.
  page_->setWindowHandler([this](QWebEnginePage::WebWindowType) -> QWebEnginePage* {
    return createMailLinkCatcher(profile_, parameters_.place, parameters_.openExternally, page_);
  });
  connect(page_, &QWebEnginePage::scrollPositionChanged, this,
          [this](const QPointF& position) { emit scrollPositionChanged(position.y() > kScrolledPastTop); });

  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("mail-content-web-view"));
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &MailWebViewHolder::showContextMenu);
  layout()->addWidget(view_);
  view_->setUrl(documentUrl);
}

void MailWebViewHolder::showContextMenu(const QPoint& position) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("mail-content-context-menu"));
  QPointer<WebEnginePage> page = page_;
  menu->addAction(translateAppText(this, QStringLiteral("复制")), this, [page] {
    if (page) page->triggerAction(QWebEnginePage::Copy);
  });
  menu->addAction(translateAppText(this, QStringLiteral("全选")), this, [page] {
    if (page) page->triggerAction(QWebEnginePage::SelectAll);
  });
  menu->popup(view_->mapToGlobal(position));
}

MailContentView::MailContentView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("mail-content-view"));
  place_.baseUrl = checkedBaseUrl(options_.baseUrl);
  place_.documentUrl = mailDocumentUrlFor(place_.baseUrl);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void MailContentView::setContent(const QString& html, bool showOriginalStyle) {
  html_ = html;
  showOriginalStyle_ = showOriginalStyle;
  hasContent_ = true;
  refresh();
}

void MailContentView::setShowOriginalStyle(bool showOriginalStyle) {
  showOriginalStyle_ = showOriginalStyle;
  refresh();
}

void MailContentView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

void MailContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void MailContentView::refresh() {
  if (!hasContent_) return;
  const MailDocumentKey key{html_, appBrightnessOf(this) == AppBrightness::dark, showOriginalStyle_};
  if (documentKey_ != key) {
    document_ = buildMailDocument(key.html, key.dark, key.showOriginalStyle);
    documentKey_ = key;
  }
  if (holder_ && holder_->key() == key) return;
  delete holder_.data();
  MailWebViewHolder::Parameters parameters{document_.toUtf8(), place_, options_.openExternally};
  holder_ = new MailWebViewHolder(key, std::move(parameters), this);
  connect(holder_, &MailWebViewHolder::scrollPositionChanged, this, &MailContentView::scrollPositionChanged);
  layout()->addWidget(holder_);
  if (isVisible()) holder_->show();
}

}  // namespace zota

#include "moc_mail_content_view.cpp"

#include "app/lernio/screens/page_module_view.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/course_data/page_sides.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/page_module_download.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

constexpr char32_t kAttachmentGlyph = 0xE12D;  // paperclip
constexpr char32_t kLinkGlyph = 0xE102;        // link
constexpr char32_t kFileGlyph = 0xE0C0;        // file
constexpr char32_t kDownloadGlyph = 0xE0B2;    // download

QString siteBaseOf(const QPointer<SchoolSessionController>& controller) {
  return controller ? controller->moodleClient().baseUrl() : QString();
}

QSet<QString> fileUrls(const QList<PageOutlineLink>& links) {
  QSet<QString> urls;
  for (const PageOutlineLink& link : links) {
    if (link.isFile) urls.insert(link.url);
  }
  return urls;
}

}  // namespace

QString pageModuleUrl(const MoodleModule& module) {
  MoodleModule page = module;
  page.modName = QStringLiteral("page");
  return moduleUrl(page);
}

QSet<QString> pageGroupFileUrls(const QList<PageOutlineLink>& links, const QString& label) {
  const QString below = label + QStringLiteral(" / ");
  QSet<QString> urls;
  for (const PageOutlineLink& link : links) {
    if (link.isFile && (link.label == label || link.label.startsWith(below))) urls.insert(link.url);
  }
  return urls;
}

PageModuleView::PageModuleView(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), state_(std::make_shared<PageModuleViewState>()) {
  setObjectName(QStringLiteral("page-module-view"));
  state_->controller = options_.controller;
  state_->courseId = options_.course.id;
  state_->module = options_.module;
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  if (options_.controller) {
    connect(options_.controller.data(), &SessionAccess::changed, this, &PageModuleView::onSessionChanged);
  }
  render();
}

PageModuleView::~PageModuleView() { state_->mounted = false; }

std::optional<QString> PageModuleView::busyUrl() const { return state_->downloadingLink; }

LernioWebPage* PageModuleView::sitePage() const { return qobject_cast<LernioWebPage*>(content_); }

QList<PageOutlineLink> PageModuleView::shownLinks() const {
  if (!outline_) return {};
  if (!showAttachments_) return outline_->links;
  QList<PageOutlineLink> files;
  for (const PageOutlineLink& link : outline_->links) {
    if (link.isFile) files.append(link);
  }
  return files;
}

void PageModuleView::onSessionChanged() {
  if (shown_ != Shown::empty && !pageViewSessionValid(*state_)) render();
}

QCoro::Task<void> PageModuleView::loadOutline() {
  QPointer<PageModuleView> self(this);
  std::shared_ptr<PageModuleViewState> state = state_;
  std::optional<PageOutline> outline;
  try {
    QCoro::Task<PageOutline> loading = loadPageModuleOutline(state);
    outline = co_await std::move(loading);
  } catch (...) {
    // Any failure shows the site page instead.
  }
  if (!self) co_return;
  self->outline_ = std::move(outline);
  self->outlineDone_ = true;
  self->render();
}

void PageModuleView::showPageAttachments() {
  if (showAttachments_ || !outline_) return;
  showAttachments_ = true;
  render();
}

QCoro::Task<void> PageModuleView::downloadPageFile(QString url) {
  QPointer<PageModuleView> self(this);
  std::shared_ptr<PageModuleViewState> state = state_;
  QCoro::Task<void> downloading = downloadPageLinkedFile(this, options_.downloads, state, std::move(url));
  refreshBusy();
  co_await std::move(downloading);
  if (self) self->refreshBusy();
}

void PageModuleView::render() {
  Shown next = Shown::empty;
  if (pageViewSessionValid(*state_)) {
    if (!outlineStarted_) {
      outlineStarted_ = true;
      QCoro::Task<void> loading = loadOutline();
      Q_UNUSED(loading);
    }
    if (!outlineDone_) {
      next = Shown::loading;
    } else if (!outline_ || (!outline_->simple && !showAttachments_)) {
      next = Shown::sitePage;
    } else {
      next = Shown::nativeList;
    }
  }
  // The site page keeps its web view; the list is rebuilt only when what it shows changed.
  if (next == shown_ && content_ && next != Shown::nativeList) return;
  shown_ = next;
  if (content_) {
    content_->hide();
    content_->deleteLater();
    content_ = nullptr;
  }
  busyBar_ = nullptr;
  downloadButtons_.clear();
  switch (next) {
    case Shown::empty: content_ = new QWidget(this); break;
    case Shown::loading: content_ = buildLoading(); break;
    case Shown::sitePage: content_ = buildSitePage(); break;
    case Shown::nativeList: content_ = buildNativeList(); break;
  }
  layout_->addWidget(content_);
  emit stateChanged();
}

QWidget* PageModuleView::buildLoading() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ZotaAppBarOptions bar;
  bar.title = options_.module.name;
  layout->addWidget(new ZotaAppBar(bar, column));
  auto* spinner = new CenteredSpinner(column);
  spinner->setObjectName(QStringLiteral("page-module-loading"));
  layout->addWidget(spinner, 1);
  return column;
}

QWidget* PageModuleView::buildSitePage() {
  LernioWebPage::Options page;
  page.session = options_.controller;
  page.title = options_.module.name;
  page.path = coursePageAddress(siteBaseOf(options_.controller), pageModuleUrl(options_.module));
  page.services = options_.downloads;
  page.extraAuthorities = options_.extraAuthorities;
  const bool hasFiles = outline_ && !fileUrls(outline_->links).isEmpty();
  if (hasFiles) {
    auto* attachments = new KitIconButton(kAttachmentGlyph, 22, QStringLiteral("附件"));
    attachments->setObjectName(QStringLiteral("page-module-attachments"));
    attachments->setAction([this] { showPageAttachments(); });
    page.extraActions = {attachments};
  }
  auto* site = new LernioWebPage(std::move(page), this);
  site->setObjectName(QStringLiteral("page-module-site-page"));
  return site;
}

QWidget* PageModuleView::buildNativeList() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* original = new KitIconButton(kLinkGlyph, 22, QStringLiteral("查看原页面"));
  original->setObjectName(QStringLiteral("page-module-original"));
  original->setAction([this] {
    pushSitePage(options_.module.name,
                 coursePageAddress(siteBaseOf(options_.controller), pageModuleUrl(options_.module)), false);
  });
  ZotaAppBarOptions bar;
  bar.title = options_.module.name;
  bar.actions = {original};
  layout->addWidget(new ZotaAppBar(bar, column));
  busyBar_ = new LoadingBar(column, 2);
  busyBar_->setObjectName(QStringLiteral("page-module-busy"));
  layout->addWidget(busyBar_);

  const PageScrollArea scroll = makePageScrollArea(QStringLiteral("page-module-list"));
  auto* body = new QWidget();
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(4);
  const QList<PageOutlineLink> links = shownLinks();

  auto* all = new CourseDownloadAllButton(options_.controller, options_.course, true, QStringLiteral("下载本页文件"), false,
                                          options_.downloads, body);
  all->setSelection(fileUrls(links));
  all->setObjectName(QStringLiteral("page-module-download-page"));
  rows->addWidget(all, 0, Qt::AlignRight);

  if (!outline_->text.isEmpty() && !showAttachments_) {
    auto* text = new ToneText(outline_->text, 15, 400, tone::of(&AppThemeTokens::textPrimary), body);
    text->setTranslated(false);
    text->setObjectName(QStringLiteral("page-module-text"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(text);
    rows->addSpacing(8);
  }

  for (qsizetype i = 0; i < links.size(); ++i) {
    const PageOutlineLink& link = links[i];
    if (!link.label.isEmpty() && (i == 0 || link.label != links[i - 1].label)) {
      auto* header = new QWidget(body);
      header->setObjectName(QStringLiteral("page-module-group"));
      auto* line = new QHBoxLayout(header);
      line->setContentsMargins(4, 8, 0, 0);
      auto* label = new ToneText(link.label, 14, 600, tone::of(&AppThemeTokens::primary), header);
      label->setTranslated(false);
      label->setWordWrap(true);
      line->addWidget(label, 1);
      auto* group = new CourseDownloadAllButton(options_.controller, options_.course, true, QStringLiteral("下载本组"),
                                                false, options_.downloads, header);
      group->setSelection(pageGroupFileUrls(links, link.label));
      line->addWidget(group);
      rows->addWidget(header);
    }
    auto* row = new TapSurface(body);
    row->setObjectName(QStringLiteral("page-module-link"));
    row->setProperty("linkUrl", link.url);
    row->setTappable(true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 4, 8);
    line->setSpacing(12);
    line->addWidget(new LucideIconView(link.isFile ? kFileGlyph : kLinkGlyph, 20, tone::of(&AppThemeTokens::primary), row),
                    0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ToneText(link.text, 15, 500, tone::of(&AppThemeTokens::textPrimary), row);
    title->setTranslated(false);
    title->setWordWrap(true);
    title->setMaximumLines(3);
    texts->addWidget(title);
    const QString segment = pageLinkFileName(link.url);
    if (link.isFile && !segment.isEmpty() && segment != link.text) {
      auto* subtitle = new ToneText(segment, 12, 400, tone::of(&AppThemeTokens::textTertiary), row);
      subtitle->setTranslated(false);
      subtitle->setObjectName(QStringLiteral("page-module-link-file"));
      subtitle->setWordWrap(true);
      subtitle->setMaximumLines(2);
      texts->addWidget(subtitle);
    }
    line->addLayout(texts, 1);
    if (link.isFile) {
      auto* download = new KitIconButton(kDownloadGlyph, 20, QStringLiteral("下载"), row);
      download->setObjectName(QStringLiteral("page-module-download"));
      const QString url = link.url;
      download->setProperty("linkUrl", url);
      download->setAction([this, url] { downloadPageFile(url); });
      line->addWidget(download, 0, Qt::AlignVCenter);
      downloadButtons_.append(download);
    }
    const PageOutlineLink copy = link;
    connect(row, &TapSurface::tapped, this, [this, copy] { openLink(copy); });
    rows->addWidget(row);
  }
  rows->addStretch(1);
  scroll.layout->addWidget(new ZotaPageWidth(body, 1440));
  layout->addWidget(scroll.area, 1);
  refreshBusy();
  return column;
}

void PageModuleView::refreshBusy() {
  const bool busy = state_->downloadingLink.has_value();
  if (busyBar_) busyBar_->setLoading(busy);
  for (const QPointer<KitIconButton>& button : downloadButtons_) {
    if (!button) continue;
    const QString url = button->property("linkUrl").toString();
    button->setAction(busy ? std::function<void()>() : [this, url] { downloadPageFile(url); });
  }
  emit stateChanged();
}

void PageModuleView::openLink(const PageOutlineLink& link) {
  pushSitePage(link.text, link.url, link.isFile);
}

void PageModuleView::pushSitePage(QString title, QString url, bool isFile) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator || !options_.controller || url.isEmpty()) return;
  LernioWebPage::Options page;
  page.session = options_.controller;
  page.title = std::move(title);
  page.path = url;
  page.isResource = isFile;
  page.services = options_.downloads;
  page.extraAuthorities = options_.extraAuthorities;
  navigator->pushPage(new LernioWebPage(std::move(page)));
}

}  // namespace zota

#include "moc_page_module_view.cpp"

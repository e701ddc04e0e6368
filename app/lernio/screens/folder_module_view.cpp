#include "app/lernio/screens/folder_module_view.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/documents/downloads.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

const QString kLoadFailed = QStringLiteral("Folder 内容加载失败，请稍后重试。");
constexpr int kSplitWidth = 880;
constexpr char32_t kDownloadGlyph = 0xE0B2;  // download

QScrollArea* folderScroll(const QString& key, QWidget* content) {
  const PageScrollArea page = makePageScrollArea(key);
  page.layout->addWidget(content);
  return page.area;
}

}  // namespace

QList<MoodleModuleFile> sortFolderFiles(const QList<MoodleModuleFile>& files) {
  QList<MoodleModuleFile> kept;
  for (const MoodleModuleFile& file : files) {
    if (!file.fileName.trimmed().isEmpty()) kept.append(file);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const MoodleModuleFile& a, const MoodleModuleFile& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    return a.fileName.toLower() < b.fileName.toLower();
  });
  return kept;
}

QString folderArchiveUrl(const QString& siteBase, const MoodleModule& module) {
  qint64 number = module.id;
  const QUrl url(module.url.trimmed());
  if (url.isValid() && url.hasQuery()) {
    bool isNumber = false;
    const qint64 id = QUrlQuery(url).queryItemValue(QStringLiteral("id")).trimmed().toLongLong(&isNumber);
    if (isNumber) number = id;
  }
  if (number < 1) return QString();
  QString base = siteBase;
  while (base.endsWith(u'/')) base.chop(1);
  return base + QStringLiteral("/mod/folder/download_folder.php?id=") + QString::number(number);
}

QString sanitizeFolderFileName(const QString& name) {
  QString cleaned = name.trimmed();
  if (cleaned.isEmpty()) return QStringLiteral("folder");
  for (QChar& c : cleaned) {
    if (QStringView(u"\\/:*?\"<>|").contains(c)) c = u'_';
  }
  return cleaned;
}

QString formatFileSize(qint64 bytes) {
  if (bytes < 1) return QStringLiteral("0 B");
  static const char* const units[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int divisions = 0;
  while (value >= 1024 && divisions < 3) {
    value /= 1024;
    ++divisions;
  }
  const QString number = divisions > 0 && value < 10 ? QString::number(value, 'f', 1) : QString::number(value, 'f', 0);
  return number + QLatin1Char(' ') + QLatin1String(units[divisions]);
}

QString folderFileSubtitle(const MoodleModuleFile& file, const QWidget* context) {
  QStringList parts;
  if (file.fileSize > 0) parts.append(formatFileSize(file.fileSize));
  if (file.timeModified > 0) parts.append(formatDateTimeLocalized(file.timeModified, context));
  if (!file.mimeType.trimmed().isEmpty()) parts.append(file.mimeType.trimmed());
  if (parts.isEmpty()) return translateAppText(appTextOf(context), QStringLiteral("点击预览"));
  return parts.join(QStringLiteral(" · "));
}

FolderFileIcon folderFileIcon(const MoodleModuleFile& file) {
  const QString n = file.fileName.toLower();
  const QString m = file.mimeType.toLower();
  auto endsWithAny = [&n](std::initializer_list<const char*> tails) {
    return std::any_of(tails.begin(), tails.end(), [&n](const char* tail) { return n.endsWith(QLatin1String(tail)); });
  };
  if (m.startsWith(u"image/") || endsWithAny({".jpg", ".jpeg", ".png", ".gif", ".webp"})) return FolderFileIcon::image;
  if (n.endsWith(u".pdf") || m.contains(u"pdf")) return FolderFileIcon::document;
  if (endsWithAny({".ppt", ".pptx"})) return FolderFileIcon::presentation;
  if (endsWithAny({".doc", ".docx"}) || m.contains(u"word")) return FolderFileIcon::document;
  if (endsWithAny({".xls", ".xlsx"}) || m.contains(u"excel") || m.contains(u"spreadsheet")) {
    return FolderFileIcon::spreadsheet;
  }
  if (endsWithAny({".zip", ".rar"}) || m.contains(u"zip")) return FolderFileIcon::archive;
  return FolderFileIcon::file;
}

char32_t folderFileGlyph(FolderFileIcon icon) {
  switch (icon) {
    case FolderFileIcon::image: return 0xE0F6;         // image
    case FolderFileIcon::document: return 0xE0CC;      // file-text
    case FolderFileIcon::presentation: return 0xE4AE;  // presentation
    case FolderFileIcon::spreadsheet: return 0xE326;   // file-spreadsheet
    case FolderFileIcon::archive: return 0xE30D;       // file-archive
    case FolderFileIcon::file: return 0xE0C0;          // file
  }
  return 0xE0C0;
}

std::optional<int> folderOverviewPaneWidth(int bodyWidth) {
  if (bodyWidth < kSplitWidth) return std::nullopt;
  return std::clamp(int(bodyWidth * 0.36), 320, 380);
}

// --- FolderModuleView ---

FolderModuleView::FolderModuleView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("folder-module-view"));
  intro_ = options_.module.description.trimmed();
  files_ = sortFolderFiles(options_.module.contents);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QList<QWidget*> actions;
  if (!archiveUrl().isEmpty()) {
    auto* slot = new QWidget(this);
    downloadSlot_ = new QStackedLayout(slot);
    auto* download = new KitIconButton(kDownloadGlyph, 24, QStringLiteral("下载文件夹"), slot);
    download->setObjectName(QStringLiteral("folder-download-action"));
    download->setAction([this] { downloadWholeFolder(); });
    auto* spinner = new ProgressSpinner(20, slot);
    spinner->setToolTip(translateAppText(appTextOf(this), QStringLiteral("正在下载文件夹")));
    downloadSlot_->addWidget(download);
    downloadSlot_->addWidget(spinner);
    actions.append(slot);
  }
  refresh_ = new KitIconButton(lucide::refresh, 24, QStringLiteral("刷新"), this);
  refresh_->setObjectName(QStringLiteral("folder-refresh"));
  actions.append(refresh_);
  ZotaAppBarOptions bar;
  bar.title = options_.module.name;
  bar.actions = actions;
  layout->addWidget(new ZotaAppBar(bar, this));

  body_ = new QWidget();
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ZotaPageWidth(body_, 1440, this), 1);
  render();
  if (files_.isEmpty() || intro_.isEmpty()) {
    QCoro::Task<void> loading = loadFolderFiles();
    Q_UNUSED(loading);
  }
}

FolderModuleView::~FolderModuleView() { *alive_ = false; }

QString FolderModuleView::siteBase() const {
  return options_.controller ? options_.controller->moodleClient().baseUrl() : QString();
}

QString FolderModuleView::archiveUrl() const { return folderArchiveUrl(siteBase(), options_.module); }

std::optional<MoodleModule> FolderModuleView::findFolderModule(const QList<MoodleSection>& sections) const {
  const MoodleModule& mine = options_.module;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      if (!module.modName.toLower().contains(QLatin1String("folder"))) continue;
      if ((mine.id > 0 && mine.id == module.id) || (mine.instance > 0 && mine.instance == module.instance)) return module;
      if (!mine.url.trimmed().isEmpty() && !module.url.trimmed().isEmpty() && module.url.trimmed() == mine.url.trimmed()) {
        return module;
      }
    }
  }
  return std::nullopt;
}

QCoro::Task<void> FolderModuleView::loadFolderFiles() {
  if (loading_) co_return;
  QPointer<FolderModuleView> self(this);
  loading_ = true;
  error_.reset();
  render();
  std::optional<MoodleModule> found;
  bool failed = false;
  try {
    if (!options_.controller) throw std::runtime_error("no session");
    QCoro::Task<QList<MoodleSection>> reading = options_.controller->fetchCourseContents(options_.course.id);
    const QList<MoodleSection> sections = co_await std::move(reading);
    if (!self) co_return;
    found = self->findFolderModule(sections);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed || !found) {
    self->error_ = kLoadFailed;
  } else {
    self->intro_ = found->description.trimmed();
    self->files_ = sortFolderFiles(found->contents);
  }
  self->loading_ = false;
  self->render();
}

QCoro::Task<void> FolderModuleView::downloadWholeFolder() {
  const QString url = archiveUrl();
  if (url.isEmpty() || downloading_ || !options_.controller) co_return;
  QPointer<FolderModuleView> self(this);
  downloading_ = true;
  render();
  std::shared_ptr<bool> alive = alive_;
  std::function<bool()> wanted = [alive] { return *alive; };
  QCoro::Task<void> downloading =
      downloadToDownloadFolder(this, options_.controller.data(), options_.downloads,
                               sanitizeFolderFileName(options_.module.name) + QStringLiteral(".zip"), std::move(wanted), url);
  co_await std::move(downloading);
  if (!self) co_return;
  self->downloading_ = false;
  self->render();
}

void FolderModuleView::openFolderFile(const MoodleModuleFile& file) {
  const QString url = pluginFileDownloadUrl(siteBase(), file.fileUrl);
  Navigator* navigator = Navigator::of(this);
  if (url.isEmpty() || !navigator || !options_.controller) return;
  LernioWebPage::Options page;
  page.session = options_.controller;
  page.title = file.fileName;
  page.path = url;
  page.isResource = true;
  page.services = options_.downloads;
  navigator->pushPage(new LernioWebPage(std::move(page)));
}

void FolderModuleView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (folderOverviewPaneWidth(std::min(width(), 1440)) != shownPaneWidth_) render();
}

QWidget* FolderModuleView::buildOverview() {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  auto* header = new QWidget();
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(6);
  auto* courseName = new ToneText(options_.course.fullName, 13, 400, tone::of(&AppThemeTokens::textSecondary), header);
  courseName->setWordWrap(true);
  headerLayout->addWidget(courseName);
  auto* count = new ToneText(QStringLiteral("共 %1 个文件").arg(files_.size()), 17, 600,
                             tone::of(&AppThemeTokens::textPrimary), header);
  count->setObjectName(QStringLiteral("folder-file-count"));
  headerLayout->addWidget(count);
  auto* download = new ZotaButton(ZotaButtonStyle::tonal,
                                  downloading_ ? QStringLiteral("正在准备下载…") : QStringLiteral("下载整个文件夹"),
                                  [this] { downloadWholeFolder(); }, header);
  download->setObjectName(QStringLiteral("folder-download-all"));
  download->setEnabled(!archiveUrl().isEmpty() && !downloading_);
  if (!downloading_) download->setIcon(lucideIcon(folderFileGlyph(FolderFileIcon::archive), appThemeTokensOf(this).primary));
  auto* downloadRow = new QHBoxLayout();
  downloadRow->setSpacing(8);
  if (downloading_) downloadRow->addWidget(new ProgressSpinner(18, header));
  downloadRow->addWidget(download);
  downloadRow->addStretch(1);
  headerLayout->addLayout(downloadRow);
  auto* headerCard = new ZotaCard(header);
  headerCard->setObjectName(QStringLiteral("folder-header-card"));
  headerCard->setPadding(QMargins(16, 14, 16, 14));
  layout->addWidget(headerCard);

  auto* bar = new LoadingBar(nullptr, 2);
  bar->setLoading(loading_ && !files_.isEmpty());
  layout->addWidget(bar);

  if (error_) {
    auto* text = new ToneText(*error_, 14, 400, tone::of(&AppThemeTokens::dangerForeground));
    text->setObjectName(QStringLiteral("folder-error"));
    text->setWordWrap(true);
    auto* card = new ZotaCard(text);
    card->setPadding(QMargins(16, 12, 16, 12));
    layout->addWidget(card);
  }
  if (!intro_.isEmpty()) {
    HtmlContentViewInputs inputs;
    inputs.session = options_.controller.data();
    inputs.source = folderIntroDocument(intro_, appThemeTokensOf(this));
    inputs.isHtml = true;
    auto* view = new HtmlContentView(std::move(inputs));
    view->setObjectName(QStringLiteral("folder-intro"));
    auto* card = new ZotaCard(view);
    card->setFixedHeight(260);
    layout->addWidget(card);
  }
  layout->addStretch(1);
  return column;
}

QWidget* FolderModuleView::buildFilesCard() {
  auto* list = new QWidget();
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(0);
  if (files_.isEmpty()) {
    if (loading_) {
      auto* spinner = new CenteredSpinner();
      spinner->setObjectName(QStringLiteral("folder-loading"));
      spinner->setMinimumHeight(80);
      layout->addWidget(spinner);
    } else {
      auto* empty = new ToneText(QStringLiteral("当前 Folder 暂无可展示文件。"), 14, 400,
                                 tone::of(&AppThemeTokens::textTertiary));
      empty->setObjectName(QStringLiteral("folder-empty"));
      empty->setAlignment(Qt::AlignCenter);
      empty->setMinimumHeight(80);
      layout->addWidget(empty);
    }
  }
  for (qsizetype index = 0; index < files_.size(); ++index) {
    const MoodleModuleFile& file = files_[index];
    if (index > 0) {
      auto* divider = new QFrame();
      divider->setFrameShape(QFrame::HLine);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("color: %1; margin: 0 14px;").arg(appThemeTokensOf(this).border.name()));
      layout->addWidget(divider);
    }
    auto* row = new TapSurface();
    row->setObjectName(QStringLiteral("folder-file-row"));
    row->setProperty("fileName", file.fileName);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(14, 10, 14, 10);
    rowLayout->setSpacing(12);
    auto* tile = new ZotaCard(new LucideIconView(folderFileGlyph(folderFileIcon(file)), 18,
                                                 tone::of(&AppThemeTokens::primary)));
    tile->setObjectName(QStringLiteral("folder-file-icon"));
    tile->setColor(tone::of(&AppThemeTokens::surfaceMuted));
    tile->setBorderColor([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    tile->setPadding(QMargins(8, 8, 8, 8));
    tile->setFixedSize(34, 34);
    rowLayout->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new ToneText(file.fileName, 15, 500, tone::of(&AppThemeTokens::textPrimary), row);
    name->setWordWrap(true);
    name->setMaximumLines(4);
    texts->addWidget(name);
    auto* subtitle = new ToneText(folderFileSubtitle(file, this), 12, 400, tone::of(&AppThemeTokens::textTertiary), row);
    subtitle->setObjectName(QStringLiteral("folder-file-subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setMaximumLines(2);
    texts->addWidget(subtitle);
    rowLayout->addLayout(texts, 1);
    rowLayout->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary), row), 0,
                         Qt::AlignVCenter);
    const bool tappable = !file.fileUrl.trimmed().isEmpty();
    row->setEnabled(tappable);
    row->setTappable(tappable);
    if (tappable) {
      const MoodleModuleFile copy = file;
      connect(row, &TapSurface::tapped, this, [this, copy] { openFolderFile(copy); });
    }
    layout->addWidget(row);
  }
  auto* card = new ZotaCard(list);
  card->setObjectName(QStringLiteral("folder-files-card"));
  card->setPadding(QMargins(0, 0, 0, 0));
  return card;
}

void FolderModuleView::render() {
  if (downloadSlot_) downloadSlot_->setCurrentIndex(downloading_ ? 1 : 0);
  refresh_->setAction(loading_ ? std::function<void()>() : [this] { loadFolderFiles(); });
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // The body is this view's width up to the page's 1440 px; its own size lags behind a resize.
  shownPaneWidth_ = folderOverviewPaneWidth(std::min(width(), 1440));
  if (shownPaneWidth_) {
    auto* split = new QWidget();
    split->setObjectName(QStringLiteral("folder-tablet-split-layout"));
    auto* row = new QHBoxLayout(split);
    row->setContentsMargins(16, 16, 16, 0);
    row->setSpacing(16);
    QScrollArea* overview = folderScroll(QStringLiteral("folder-tablet-overview-pane"), buildOverview());
    overview->setFixedWidth(*shownPaneWidth_);
    row->addWidget(overview, 0);
    auto* filesColumn = new QWidget();
    auto* filesLayout = new QVBoxLayout(filesColumn);
    filesLayout->setContentsMargins(0, 0, 0, 16);
    filesLayout->addWidget(buildFilesCard());
    filesLayout->addStretch(1);
    row->addWidget(folderScroll(QStringLiteral("folder-tablet-files-pane"), filesColumn), 1);
    bodyLayout_->addWidget(split);
  } else {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(buildOverview());
    layout->addWidget(buildFilesCard());
    layout->addStretch(1);
    bodyLayout_->addWidget(folderScroll(QStringLiteral("folder-single-column"), column));
  }
  emit stateChanged();
}

}  // namespace zota

#include "moc_folder_module_view.cpp"

#include "app/schedule/screens/academic_calendar_page.h"

#include "app/documents/file_preview_page.h"
#include "app/documents/pdf_viewer.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zota {

namespace {

using Kind = AcademicCalendarDocumentKind;

const QString kTitle = QStringLiteral("校历");
const QString kLoadingText = QStringLiteral("正在加载校历");
const QString kFailedTitle = QStringLiteral("校历加载失败");
const QString kFailedMessage = QStringLiteral("请检查网络后重试。");
const QString kRetryText = QStringLiteral("重试");
const QString kSaveFailedToast = QStringLiteral("文件操作未完成，请重试。");

// The page's own notifier: renders follow language and theme changes through bindScreenState.
class PageScreen : public ScreenState {
 public:
  using ScreenState::ScreenState;
  void changedNow() { notifyChanged(); }
};

QString entryText(Kind kind) { return kind == Kind::academicCalendar ? QStringLiteral("本学期校历") : QStringLiteral("课程计划"); }

// One entry of the selector: its text above a short bar, accented while selected.
TapSurface* selectorEntry(QWidget* context, Kind kind, bool selected, std::function<void()> press) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  auto* entry = new TapSurface;
  entry->setObjectName(QStringLiteral("academic-calendar-selector-") + documentKindWireName(kind));
  entry->setRadius(tokens.radiusS);
  entry->setBorder({});
  entry->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  entry->setTappable(true);
  QObject::connect(entry, &TapSurface::tapped, entry, press);
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(tokens.spaceM, tokens.spaceS, tokens.spaceM, tokens.spaceXs);
  column->setSpacing(6);
  const QString text = translateAppText(context, entryText(kind));
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = label->font();
  font.setPixelSize(15);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  label->setFont(font);
  const QColor color = selected ? tokens.primary : tokens.textSecondary;
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  column->addWidget(label, 0, Qt::AlignHCenter);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("academic-calendar-selector-bar"));
  bar->setFixedSize(24, 3);
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QColor barColor = selected ? tokens.primary : QColor(Qt::transparent);
  bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(barColor.name(QColor::HexArgb)));
  column->addWidget(bar, 0, Qt::AlignHCenter);
  setAccessibleNode(entry, {.role = QAccessible::PageTab, .name = text, .press = press, .selected = selected});
  return entry;
}

}  // namespace

AcademicCalendarPage::AcademicCalendarPage(AcademicCalendarPageOptions options, QWidget* parent)
    : QWidget(parent), downloads_(std::move(options.downloads)), screen_(new PageScreen(this)) {
  setObjectName(QStringLiteral("academic-calendar-page"));
  setAutoFillBackground(true);
  QPointer<AcademicCalendarPage> self(this);
  AcademicCalendarPageState::Steps steps = std::move(options.steps);
  if (!steps.isShown) steps.isShown = [self] { return !self.isNull(); };
  if (!steps.showSaveFailure) {
    steps.showSaveFailure = [self] {
      if (self) showToast(self, kSaveFailedToast, ZotaToastKind::warning);
    };
  }
  if (!steps.saveAs) {
    steps.saveAs = [self](QString path, QString fileName, QString mimeType) -> QCoro::Task<void> {
      if (!self) co_return;
      QCoro::Task<void> saving = saveBytesAs(self, self->downloads_, std::move(mimeType), std::move(path), std::move(fileName));
      co_await std::move(saving);
    };
  }
  std::function<void()> replaced = std::move(steps.documentsReplaced);
  steps.documentsReplaced = [self, replaced] {
    if (replaced) replaced();
    if (self) self->documentsReplaced();
  };
  const Kind initial = options.initialIndex == 1 ? Kind::classSchedule : Kind::academicCalendar;
  state_ = std::make_unique<AcademicCalendarPageState>(initial, std::move(steps));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ZotaMorePageBarOptions bar;
  bar.title = kTitle;
  bar.onSaveOrShare = [self] {
    if (self) QCoro::Task<void> saving = self->saveOrShare();
  };
  bar.onReload = [self] {
    if (self) self->reload();
  };
  bar_ = new ZotaMorePageBar(std::move(bar), this);
  column->addWidget(bar_);

  bindScreenState(this, screen_, [this] { render(); });
  state_->opened();
  // The first load, unless the catalog check above already started one.
  if (load_ == 0) state_->reloadDocuments();
}

AcademicCalendarPage::~AcademicCalendarPage() {
  state_->closed();
  screen_->dispose();
}

void AcademicCalendarPage::select(Kind kind) {
  if (state_->kind() == kind) return;
  state_->setKind(kind);
  render();
}

void AcademicCalendarPage::reload() {
  QCoro::Task<void> refreshing = state_->refresh();
  Q_UNUSED(refreshing);
}

QCoro::Task<void> AcademicCalendarPage::saveOrShare() {
  // The state outlives neither the page nor its own save: it holds itself while the save runs.
  QCoro::Task<void> saving = state_->saveOfficialDocument();
  co_await std::move(saving);
}

void AcademicCalendarPage::documentsReplaced() {
  const int load = ++load_;
  loaded_.reset();
  failed_ = false;
  render();
  QCoro::Task<void> watching = watch(load);
  Q_UNUSED(watching);
}

QCoro::Task<void> AcademicCalendarPage::watch(int load) {
  QPointer<AcademicCalendarPage> self(this);
  QCoro::Task<LoadedOfficialDocuments> pending = state_->documents();
  std::optional<LoadedOfficialDocuments> loaded;
  try {
    LoadedOfficialDocuments value = co_await std::move(pending);
    loaded.emplace(std::move(value));
  } catch (...) {
  }
  // A newer load took its place while this one ran: only the newest is shown.
  if (!self || load != load_) co_return;
  failed_ = !loaded;
  loaded_ = std::move(loaded);
  static_cast<PageScreen*>(screen_)->changedNow();
}

void AcademicCalendarPage::setBody(QWidget* body) {
  if (body_ == body) return;
  if (body_) {
    if (viewer_ && body_->isAncestorOf(viewer_)) viewer_ = nullptr;
    // Hidden at once: the deletion waits for the event loop.
    body_->hide();
    layout()->removeWidget(body_);
    body_->deleteLater();
  }
  body_ = body;
  static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
}

QWidget* AcademicCalendarPage::failureView() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* retry = new QPushButton;
  retry->setObjectName(QStringLiteral("academic-calendar-retry"));
  retry->setProperty("zotaButton", QStringLiteral("tonal"));
  retry->setText(translateAppText(this, kRetryText));
  retry->setIcon(lucideIcon(lucide::refresh, tokens.textPrimary));
  QPointer<AcademicCalendarPage> self(this);
  connect(retry, &QPushButton::clicked, this, [self] {
    if (self) self->reload();
  });
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("academic-calendar-failure"));
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(tokens.spaceXl, tokens.spaceXl, tokens.spaceXl, tokens.spaceXl);
  box->addStretch(1);
  box->addWidget(new StatusMessageView(kFailedTitle, kFailedMessage, retry), 0, Qt::AlignHCenter);
  box->addStretch(1);
  return holder;
}

QWidget* AcademicCalendarPage::documentsView() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("academic-calendar-documents"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(tokens.spaceXs);
  auto* selector = new QWidget;
  selector->setObjectName(QStringLiteral("academic-calendar-selector"));
  auto* row = new QHBoxLayout(selector);
  const int side = ZotaPagePadding::sidePaddingFor(width()) - tokens.spaceM;
  row->setContentsMargins(side, 0, side, 0);
  row->setSpacing(tokens.spaceXs);
  column->addWidget(selector);
  return holder;
}

void AcademicCalendarPage::render() {
  const bool finished = loaded_ || failed_;
  const bool noData = loaded_ && (loaded_->academicCalendar.isEmpty() || loaded_->classSchedule.isEmpty());
  if (!finished) {
    if (!body_ || body_->objectName() != QLatin1String("academic-calendar-loading")) {
      auto* holder = new QWidget;
      holder->setObjectName(QStringLiteral("academic-calendar-loading"));
      auto* box = new QVBoxLayout(holder);
      box->addStretch(1);
      box->addWidget(new LoadingStateView(kLoadingText), 0, Qt::AlignHCenter);
      box->addStretch(1);
      setBody(holder);
    }
    return;
  }
  if (failed_ || noData) {
    // Rebuilt on every render, so the button's text and icon follow language and theme.
    setBody(failureView());
    return;
  }
  if (!body_ || body_->objectName() != QLatin1String("academic-calendar-documents")) {
    setBody(documentsView());
    viewer_ = nullptr;
  }
  // The selector's entries follow the selection, the language and the theme.
  auto* selector = body_->findChild<QWidget*>(QStringLiteral("academic-calendar-selector"));
  auto* row = static_cast<QHBoxLayout*>(selector->layout());
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QPointer<AcademicCalendarPage> self(this);
  for (const Kind kind : {Kind::academicCalendar, Kind::classSchedule}) {
    row->addWidget(selectorEntry(this, kind, state_->kind() == kind, [self, kind] {
      if (self) self->select(kind);
    }));
  }
  row->addStretch(1);

  const OfficialDocumentLink& link = loaded_->link(state_->kind());
  const QByteArray& bytes = loaded_->bytes(state_->kind());
  if (viewer_ && viewerTitle_ == link.title && viewerBytes_ == bytes) return;
  if (viewer_) {
    viewer_->hide();
    viewer_->deleteLater();
  }
  viewer_ = new PdfViewer(PdfViewerStyle::calendar());
  viewer_->setObjectName(QStringLiteral("academic-calendar-viewer"));
  viewer_->setAccessibleName(link.title);
  viewer_->openBytes(bytes);
  viewerTitle_ = link.title;
  viewerBytes_ = bytes;
  static_cast<QVBoxLayout*>(body_->layout())->addWidget(viewer_, 1);
}

}  // namespace zota

#include "moc_academic_calendar_page.cpp"

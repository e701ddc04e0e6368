/*
 * Builds the narrow hub's widgets once in the constructor and refills them in render() from the
 * catalog service, the selection and the search text. Category taps change selection_ and call
 * render(), which rebuilds the category rows, hands the cards to the grid and picks the waiting,
 * empty or list page. Search edits, service changes, a new language and a window width that gives
 * another scale lead to the same method. The flag rendering_ drops a render asked for during
 * another one, and the destructor sets it for good.
 */
#include "app/campus/catalog/screens/campus_landmarks_compact_view.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/catalog_display_pieces.h"
#include "app/campus/catalog/screens/life_hub_parts.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/artwork/page_header_fade.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/page_header_layout.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/search_dismiss_barrier.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/text/app_text_scope.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace zota {

namespace {


// Rounds to the nearest whole pixel: 10 at a scale of 0.75 is 7.5 and becomes 8.
int scaled(qreal value, qreal scale) { return int(std::lround(value * scale)); }

}  // namespace

CampusLandmarksCompactView::CampusLandmarksCompactView(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("campus-landmarks-compact"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("qx-life-header"));
  auto* layers = new QStackedLayout(header);
  // Artwork and controls must be visible together; the default mode would show only one of the two
  // layers.
  layers->setStackingMode(QStackedLayout::StackAll);
  auto* column = new QWidget;
  auto* lines = new QVBoxLayout(column);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  ZotaAppBarOptions bar;
  bar.title = QStringLiteral("QX生活");
  appBar_ = new ZotaAppBar(bar);
  // render() sets a title already picked for the language, so it is not to be translated again.
  appBar_->titleText()->setTranslated(false);
  lines->addWidget(appBar_);
  search_ = makeLifeHubSearchField();
  // Focus changes of the field reach eventFilter() this way and switch the barrier over the
  // entries.
  search_->lineEdit()->installEventFilter(this);
  connect(search_, &ZotaRevealSearchField::textChanged, this, [this] { render(); });
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 0, 16, 0);
  searchRow->addWidget(search_, 1);
  lines->addLayout(searchRow);
  categoryArea_ = new QVBoxLayout;
  categoryArea_->setContentsMargins(0, 0, 0, 0);
  categoryArea_->setSpacing(4);
  lines->addLayout(categoryArea_);
  strip_ = new LoadingBar(nullptr, 2);
  strip_->setObjectName(QStringLiteral("qx-life-progress"));
  lines->addWidget(strip_);
  gap_ = new QWidget;
  lines->addWidget(gap_);
  auto* fade = new PageHeaderFade(QStringLiteral("qx-life"), 24);
  layers->addWidget(fade);
  layers->addWidget(column);
  // The layer added first is the current one and lies on top in this mode. Without this the
  // artwork would cover the title and the search field.
  column->raise();

  auto* entries = new QWidget;
  entryStack_ = new QStackedLayout(entries);
  waiting_ = new QWidget;
  waiting_->setObjectName(QStringLiteral("qx-life-waiting"));
  auto* waitingLayout = new QVBoxLayout(waiting_);
  waitingLayout->setAlignment(Qt::AlignCenter);
  entryStack_->addWidget(waiting_);
  const PageScrollArea scroll = makePageScrollArea(QStringLiteral("qx-life-unit-list"));
  list_ = scroll.area;
  grid_ = new LifeUnitCardGrid;
  scroll.layout->addWidget(grid_);
  scroll.layout->addStretch(1);
  entryStack_->addWidget(list_);
  auto* emptyText = new ToneText(QString(), 14, 400, tone::of(&AppThemeTokens::textSecondary));
  emptyText->setObjectName(QStringLiteral("qx-life-empty"));
  emptyText->setAlignment(Qt::AlignCenter);
  empty_ = emptyText;
  entryStack_->addWidget(empty_);
  barrier_ = new SearchDismissBarrier(entries);
  // Dropping the focus is all that is needed here: the focus event then comes back through
  // eventFilter(), which updates the barrier.
  connect(barrier_, &SearchDismissBarrier::dismissRequested, this, [this] { search_->lineEdit()->clearFocus(); });

  layout_ = new PageHeaderLayout(header, barrier_, 0);
  root->addWidget(layout_);
  // The service may be null. The view then has no catalog and keeps showing the spinner.
  if (options_.service) connect(options_.service, &CampusCatalogService::changed, this, [this] { render(); });
  render();
}

CampusLandmarksCompactView::~CampusLandmarksCompactView() {
  // Hiding the closing view drops the field's focus, which would render a view half gone.
  rendering_ = true;
  // The child widgets are destroyed later, by the base class, when this class's own part is
  // already gone. Cutting the signal and the filter here keeps them from calling into it.
  disconnect(search_, nullptr, this, nullptr);
  search_->lineEdit()->removeEventFilter(this);
}

// The selection is changed before the search is cleared, because clearing can already cause a
// render through textChanged. The render() below is still needed for the case where the field was
// empty and nothing changed in it.
void CampusLandmarksCompactView::chooseTile(const QString& id) {
  selection_.topCategory = id;
  selection_.subcategory.reset();
  search_->lineEdit()->clear();
  search_->lineEdit()->clearFocus();
  render();
  if (options_.service) {
    // Nobody waits for the task: its outcome arrives through the service's changed signal, which
    // renders again.
    QCoro::Task<void> loading = options_.service->loadCampusCatalog();
    Q_UNUSED(loading);
  }
}

bool CampusLandmarksCompactView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_->lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The filter runs before the field has handled the event, so the check is queued and reads the
    // focus after the change has settled.
    QMetaObject::invokeMethod(this, [this] { updateBarrier(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void CampusLandmarksCompactView::updateBarrier() {
  // Spaces alone count as no text, so the barrier stays on for them; the first real character
  // turns it off.
  barrier_->setActive(search_->lineEdit()->hasFocus() && search_->lineEdit()->text().trimmed().isEmpty());
}

void CampusLandmarksCompactView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QWidget* shown = window();
  // scale_ is set in render() alone, so comparing with it tells whether the shown sizes are out of
  // date. Other width changes are left to the layouts.
  if (compactLifeHubScale(shown ? shown->width() : width()) != scale_) render();
}

QWidget* CampusLandmarksCompactView::tileRow(const LifeHubView& view) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("qx-life-category-tiles"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(scaled(12, scale_), 0, scaled(12, scale_), 0);
  line->setSpacing(scaled(4, scale_));
  // Points into the service's own catalog, so it is for use within this call only and must not be
  // kept by the tiles.
  const CampusCatalog* held = options_.service && options_.service->catalog() ? &*options_.service->catalog() : nullptr;
  const AppText appText = appTextOf(this);
  // At most five tiles share the width equally; render() puts the categories from the sixth on
  // into a button row.
  for (int index = 0; index < std::min<qsizetype>(5, view.topCategories.size()); ++index) {
    const LandmarkCategory& category = view.topCategories[index];
    // The mark follows the top category the view settled on, which need not be the one stored in
    // selection_.
    const bool current = view.effectiveTop && *view.effectiveTop == category.id;
    auto* tile = new TapSurface;
    tile->setObjectName(QStringLiteral("life-category-") + category.id);
    tile->setProperty("selected", current);
    tile->setTappable(true);
    tile->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    tile->setRadius(scaled(10, scale_));
    auto* inner = new QVBoxLayout(tile);
    inner->setContentsMargins(2, scaled(4, scale_), 2, scaled(4, scale_));
    inner->setSpacing(scaled(4, scale_));
    auto* icon = new LifeCategoryIcon(category, current, options_.service, options_.assetsFolder);
    icon->setFixedSize(scaled(48, scale_), scaled(48, scale_));
    inner->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new ToneText(localizedField(category.names, appText, held ? held->defaultLanguage : QString()), 12 * scale_,
                              current ? 700 : 500,
                              tone::of(current ? &AppThemeTokens::primary : &AppThemeTokens::textPrimary));
    name->setTranslated(false);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setWordWrap(true);
    name->setMaximumLines(2);
    inner->addWidget(name);
    // The id is copied because category refers into a view that is gone once render() returns,
    // long before a tap.
    connect(tile, &TapSurface::tapped, this, [this, id = category.id] { chooseTile(id); });
    line->addWidget(tile, 1);
  }
  return row;
}

QWidget* CampusLandmarksCompactView::buttonRow(const QString& key,
                                               const QList<std::pair<QString, std::function<void()>>>& buttons,
                                               bool translateFirst) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(key);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(scaled(12, scale_), 0, scaled(12, scale_), 0);
  line->setSpacing(2);
  for (int index = 0; index < buttons.size(); ++index) {
    auto* button = new ZotaButton(ZotaButtonStyle::text, buttons[index].first, buttons[index].second);
    // Only the first button can hold a fixed text that needs translation, such as "全部"; the
    // catalog's names come in already localized.
    button->setProperty("translated", translateFirst && index == 0);
    line->addWidget(button);
  }
  // Takes up the spare width, so a few buttons stay at the left instead of spreading out.
  line->addStretch(1);
  scroll->setWidget(row);
  scroll->setWidgetResizable(true);
  // The height is taken after the buttons are in, so the area is exactly one row high. With both
  // scroll bars off, nothing else needs room.
  scroll->setFixedHeight(row->sizeHint().height());
  return scroll;
}

void CampusLandmarksCompactView::render() {
  // A nested call is dropped, not queued: changing the widgets below can set off signals and
  // events that ask for a render again.
  if (rendering_) return;
  rendering_ = true;
  const QWidget* shown = window();
  scale_ = compactLifeHubScale(shown ? shown->width() : width());
  CampusCatalogService* service = options_.service;
  const CampusCatalog* held = service && service->catalog() ? &*service->catalog() : nullptr;
  const AppText appText = appTextOf(this);
  appBar_->titleText()->setSourceText(held ? localizedField(held->title, appText, held->defaultLanguage)
                                           : QStringLiteral("QX生活"));
  const LifeHubView view = lifeHubView(held, selection_, search_->lineEdit()->text());

  // The rows are built anew each time, since the scale, language, selection and catalog may all
  // have changed their content.
  clearLifeHubLayout(categoryArea_);
  if (!view.topCategories.isEmpty()) categoryArea_->addWidget(tileRow(view));
  // With seven top categories, indexes 0 to 4 are tiles and 5 and 6 become buttons here. The
  // catalog is read without a null check, which relies on the view having no categories when there
  // is no catalog.
  if (view.topCategories.size() > 5) {
    QList<std::pair<QString, std::function<void()>>> more;
    for (qsizetype index = 5; index < view.topCategories.size(); ++index) {
      const LandmarkCategory& category = view.topCategories[index];
      more.push_back({localizedField(category.names, appText, held->defaultLanguage), [this, id = category.id] {
                        // Unlike chooseTile(), this keeps the search text and starts no load.
                        selection_.topCategory = id;
                        selection_.subcategory.reset();
                        render();
                      }});
    }
    categoryArea_->addWidget(buttonRow(QStringLiteral("qx-life-more-categories"), more, false));
  }
  // During a search the subcategory row is left out; the stored subcategory stays and applies
  // again once the field is empty.
  if (view.query.isEmpty() && !view.subcategories.isEmpty()) {
    QList<std::pair<QString, std::function<void()>>> subs;
    subs.push_back({QStringLiteral("全部"), [this] {
                      selection_.subcategory.reset();
                      render();
                    }});
    for (const LandmarkCategory& category : view.subcategories) {
      subs.push_back({localizedField(category.names, appText, held->defaultLanguage), [this, id = category.id] {
                        selection_.subcategory = id;
                        render();
                      }});
    }
    categoryArea_->addWidget(buttonRow(QStringLiteral("qx-life-subcategories"), subs, true));
  }
  // The strip marks a refresh behind a shown catalog. During a first load the spinner below does
  // that job.
  strip_->setLoading(service && service->isLoading() && held);
  gap_->setFixedHeight(scaled(8, scale_));

  if (!held) {
    clearLifeHubLayout(waiting_->layout());
    // The retry button appears only after a failure with no load running; as soon as a new attempt
    // starts, the spinner takes its place.
    if (service && service->lastRefreshFailed() && !service->isLoading()) {
      waiting_->layout()->addWidget(makeLifeHubRetryButton(service, QStringLiteral("campus-landmarks-retry"), this));
    } else {
      waiting_->layout()->addWidget(new ProgressSpinner(28));
    }
    entryStack_->setCurrentWidget(waiting_);
    // The list is hidden now, but its old cards would otherwise live on without a catalog.
    grid_->setCards({}, 1, 0);
  } else {
    const QList<CampusLandmark> visible = visibleLandmarks(held, service->rankingIds(), view);
    // The service cannot be null here, as the catalog came from it. The cards share one copy of
    // the catalog, which is reused while its version stays the same.
    grid_->setCards(lifeUnitCardConfigs(visible, catalogCopy_.of(*service), service, scale_, options_.ticker,
                                        options_.openEntry),
                    1, scaled(10, scale_));
    list_->widget()->layout()->setContentsMargins(scaled(12, scale_), scaled(4, scale_), scaled(12, scale_), 24);
    if (visible.isEmpty()) {
      // The cast holds because the constructor stores a ToneText in empty_.
      static_cast<ToneText*>(empty_)->setSourceText(view.query.isEmpty() ? QStringLiteral("暂无内容")
                                                                         : QStringLiteral("暂无搜索结果"));
      entryStack_->setCurrentWidget(empty_);
    } else {
      entryStack_->setCurrentWidget(list_);
    }
  }
  // Focus or search text may have changed while nested calls were being dropped, so the barrier is
  // set from their present state.
  updateBarrier();
  rendering_ = false;
}

void CampusLandmarksCompactView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Catalog texts are picked for the language when rendering. With a catalog shown, a theme changes only
  // colours, which the tiles, buttons and cards take themselves (rebuilding the tiles decoded their
  // pictures again).
  const bool shown = options_.service && options_.service->catalog();
  if (event->type() == QEvent::LanguageChange || (event->type() == QEvent::StyleChange && !shown)) render();
}

}  // namespace zota

#include "moc_campus_landmarks_compact_view.cpp"

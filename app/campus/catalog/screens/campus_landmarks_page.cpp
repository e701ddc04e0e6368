/*
 * Shows the campus-life hub in a wide layout built once by the constructor, or in a
 * CampusLandmarksCompactView made when the window gets narrow. render() passes on to the compact
 * view while there is one and otherwise runs renderWide(), which fills the page from the service's
 * catalog, selection_ and the search text. Taps, search edits and the service's changed signal all
 * end there. chooseLayout() picks the layout on show, reparenting and resizing. Filters on the
 * window, the list and the search field bring in events from outside the page, and the destructor
 * must detach it from what outlives it.
 */
#include "app/campus/catalog/screens/campus_landmarks_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/campus_landmarks_compact_view.h"
#include "app/campus/catalog/screens/life_hub_parts.h"
#include "app/campus/catalog/screens/life_unit_card_grid.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/text/app_text_scope.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

namespace {

// A top category's text: the brand colour for the current one. Through the button's own style sheet too,
// which the theme's sheet would otherwise override.
void colourTopCategory(ZotaButton& button, const AppThemeTokens& tokens) {
  // Reads the "selected" property, so that must be set before the call. A theme change can then
  // recolour a button without knowing the selection.
  const QColor color = button.property("selected").toBool() ? tokens.primary : tokens.textPrimary;
  QPalette palette = button.palette();
  palette.setColor(QPalette::ButtonText, color);
  button.setPalette(palette);
  // The name includes the alpha channel, so a partly transparent theme colour is kept.
  button.setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

// A flowing row of buttons, filled by width: a box layout cannot wrap.
class WrapRow : public QWidget {
 public:
  explicit WrapRow(int spacing) : spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the parent layout ask heightForWidth(). Without it, a row that wraps would not get the
    // height of its further lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void addItem(QWidget* item) {
    item->setParent(this);
    items_ << item;
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    item->show();
    // Adding a child causes no resize of the row, so the new item is placed at once.
    arrange(width(), true);
    updateGeometry();
  }
  void clear() {
    for (QWidget* item : std::as_const(items_)) discardLifeHubWidget(item);
    // The list is emptied together with the discarding, so a later arrange() cannot touch a widget
    // that is going away.
    items_.clear();
    updateGeometry();
  }
  const QList<QWidget*>& items() const { return items_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  // Measured for at least 200 pixels: a row not laid out yet may be very narrow and would
  // otherwise ask for a line per button.
  QSize sizeHint() const override { return {200, heightForWidth(std::max(200, width()))}; }
  // A minimum width of 0 lets the page shrink below a button's width.
  QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(200, width()))}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  // Places the items from left to right and returns the height used; with apply false it only
  // measures. Example with width 200, spacing 8 and items 90, 90 and 60 wide, each 34 high: the
  // second starts at 98 and ends at 188, the third would end at 256, so it moves to y = 42 and the
  // result is 76. No items give 0.
  int arrange(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* child : items_) {
      const QSize size = child->sizeHint();
      // The test for x > 0 keeps an item wider than the whole row on its line; it would otherwise
      // leave an empty line above itself.
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += line + spacing_;
        line = 0;
      }
      if (apply) child->setGeometry(QRect(QPoint(x, y), size));
      x += size.width() + spacing_;
      line = std::max(line, size.height());
    }
    return y + line;
  }

  int spacing_;
  QList<QWidget*> items_;
};


}  // namespace

// Gives out a shared copy that stays valid for its holders even after the service takes in another
// catalog. The same version returns the same pointer, so repeated renders do not copy the catalog;
// a new version makes a new copy and leaves the old one to whoever still holds it.
std::shared_ptr<const CampusCatalog> LifeHubCatalogCopy::of(const CampusCatalogService& service) {
  const std::optional<CampusCatalog>& held = service.catalog();
  if (!held) {
    copy_.reset();
  } else if (!copy_ || copy_->version != held->version) {
    copy_ = std::make_shared<const CampusCatalog>(*held);
  }
  return copy_;
}

CampusLandmarksPage::CampusLandmarksPage(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      service_(options_.service ? options_.service : &CampusCatalogService::shared()) {
  // Without a service in the options the shared one is used, so the code below calls service_
  // directly.
  setObjectName(QStringLiteral("campus-landmarks-page"));
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);

  wide_ = new QWidget;
  wide_->setObjectName(QStringLiteral("campus-landmarks-wide"));
  auto* column = new QVBoxLayout(wide_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  refresh_ = new KitIconButton(lucide::refresh, 20, QStringLiteral("刷新"));
  refresh_->setObjectName(QStringLiteral("campus-landmarks-refresh"));
  ZotaAppBarOptions bar;
  bar.title = QStringLiteral("QX生活");
  bar.actions = {refresh_};
  appBar_ = new ZotaAppBar(bar);
  column->addWidget(appBar_);
  strip_ = new LoadingBar(nullptr, 2);
  strip_->setObjectName(QStringLiteral("campus-landmarks-progress"));
  column->addWidget(strip_);

  auto* body = new QWidget;
  auto* stack = new QStackedLayout(body);
  waiting_ = new QWidget;
  waiting_->setObjectName(QStringLiteral("campus-landmarks-waiting"));
  auto* waitingLayout = new QVBoxLayout(waiting_);
  waitingLayout->setAlignment(Qt::AlignCenter);
  stack->addWidget(waiting_);

  const PageScrollArea scroll = makePageScrollArea(QStringLiteral("campus-landmark-list"));
  list_ = scroll.area;
  scroll.layout->setContentsMargins(16, 4, 16, 24);
  auto* inner = new QWidget;
  inner->setMaximumWidth(kCampusLandmarksMaxListWidth);
  // The column fills the width up to its maximum; past that the two stretches centre it.
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  centre->addWidget(inner, 1000);
  centre->addStretch(1);
  scroll.layout->addLayout(centre, 1);
  auto* lines = new QVBoxLayout(inner);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(12);

  search_ = makeLifeHubSearchField();
  search_->lineEdit()->installEventFilter(this);
  connect(search_, &ZotaRevealSearchField::textChanged, this, [this] { render(); });
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(search_, 1);
  lines->addLayout(searchRow);

  topRow_ = new WrapRow(4);
  topRow_->setObjectName(QStringLiteral("campus-landmarks-categories"));
  lines->addWidget(topRow_);
  chipRow_ = new WrapRow(8);
  chipRow_->setObjectName(QStringLiteral("campus-landmarks-subcategories"));
  lines->addWidget(chipRow_);
  retryRow_ = new QWidget;
  auto* retryLine = new QHBoxLayout(retryRow_);
  retryLine->setContentsMargins(0, 0, 0, 0);
  retryLine->addStretch(1);
  // Built once, unlike the retry button of the waiting page; renderWide() only shows or hides its
  // row.
  retryLine->addWidget(makeLifeHubRetryButton(service_, QStringLiteral("campus-landmarks-list-retry"), this));
  lines->addWidget(retryRow_);
  grid_ = new LifeUnitCardGrid;
  grid_->setObjectName(QStringLiteral("campus-landmarks-grid"));
  lines->addWidget(grid_);
  auto* emptyText = new ToneText(QStringLiteral("暂无内容"), 14, 400, tone::of(&AppThemeTokens::textSecondary));
  emptyText->setObjectName(QStringLiteral("campus-landmarks-empty"));
  emptyText->setAlignment(Qt::AlignCenter);
  emptyText->setMinimumHeight(240);
  empty_ = emptyText;
  lines->addWidget(empty_, 1);
  lines->addStretch(0);
  // The list's width decides the number of card columns, so its resizes are watched apart from the
  // window's.
  list_->viewport()->installEventFilter(this);
  // The lambda is not a coroutine itself: it hands on the service's task, or one that finishes at
  // once when there is no service. Its captures therefore need not outlive the wait.
  pull_ = new PullToRefreshArea([service = service_]() -> QCoro::Task<void> {
    if (service) return service->loadCampusCatalog();
    return []() -> QCoro::Task<void> { co_return; }();
  }, list_);
  stack->addWidget(pull_);
  column->addWidget(body, 1);
  root_->addWidget(wide_);

  refresh_->setAction([this] {
    QCoro::Task<void> loading = service_->loadCampusCatalog();
    Q_UNUSED(loading);
  });
  // Connected before the load below starts, so no change it reports is missed. The render in
  // between shows what the service already holds, or the waiting page.
  connect(service_, &CampusCatalogService::changed, this, [this] { render(); });
  render();
  QCoro::Task<void> loading = service_->loadCampusCatalog();
  Q_UNUSED(loading);
}

CampusLandmarksPage::~CampusLandmarksPage() {
  // Hiding the closing page drops the field's focus, which would render a page half gone.
  rendering_ = true;
  // Deleted here by hand, while the page's members still exist, and not later by the base class
  // along with the other children.
  delete compact_;
  compact_ = nullptr;
  // The application-wide filter is still installed if the page closes with the focus in the field.
  // Removing one that is not there does no harm.
  qApp->removeEventFilter(this);
  disconnect(search_, nullptr, this, nullptr);
  search_->lineEdit()->removeEventFilter(this);
  // The window can outlive the page, so the filter must come off. A page that is its own window
  // never installed one.
  if (watchedWindow_ && watchedWindow_ != this) watchedWindow_->removeEventFilter(this);
}

QString CampusLandmarksPage::searchText() const { return search_->lineEdit()->text(); }

void CampusLandmarksPage::selectTopCategory(const QString& id) {
  selection_.topCategory = id;
  // A subcategory belongs to its top category, so it cannot be carried over to another.
  selection_.subcategory.reset();
  render();
}

// An empty optional stands for the "全部" chip, meaning no subcategory.
void CampusLandmarksPage::selectSubcategory(const std::optional<QString>& id) {
  selection_.subcategory = id;
  render();
}

void CampusLandmarksPage::openEntry(const CampusLandmark& entry) {
  // The entry page is not there yet: without an opener a tap does nothing.
  if (options_.openEntry) options_.openEntry(this, entry);
}

std::optional<AssistantPageContext> CampusLandmarksPage::pageContext() const {
  // Stays empty until a catalog is held, while selections not made are passed as empty strings.
  std::optional<qint64> version;
  if (service_ && service_->catalog()) version = service_->catalog()->version;
  return campusLifeHubScreenContext(selection_.topCategory.value_or(QString()), selection_.subcategory.value_or(QString()),
                                    version);
}

int CampusLandmarksPage::listWidth() const {
  // The list's content is padded by 16 on each side and at most 1440 wide.
  return std::min(list_->viewport()->width() - 32, kCampusLandmarksMaxListWidth);
}

int CampusLandmarksPage::windowWidth() const {
  const QWidget* shown = window();
  return shown ? shown->width() : width();
}

bool CampusLandmarksPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Both events can put the page into another window, so the registration, the watched window and
  // the layout are brought up to date together.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    // The callback may be asked after the page is gone; it then gives no context.
    QPointer<CampusLandmarksPage> self(this);
    followScreenContextRegistry(this, registration_, {.page = [self]() -> std::optional<AssistantPageContext> {
                                  if (!self) return std::nullopt;
                                  return self->pageContext();
                                }});
    if (window() != watchedWindow_) {
      if (watchedWindow_ && watchedWindow_ != this) watchedWindow_->removeEventFilter(this);
      watchedWindow_ = window();
      // When the page is the window itself, its own resizeEvent() already covers the resizing.
      if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    chooseLayout();
  }
  return handled;
}

void CampusLandmarksPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  chooseLayout();
}

bool CampusLandmarksPage::eventFilter(QObject* watched, QEvent* event) {
  // The layout depends on the window's width, not the page's, so a window resize counts even when
  // the page keeps its size.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) chooseLayout();
  if (watched == list_->viewport() && event->type() == QEvent::Resize && isWideLayout()) {
    // Most steps of a resize keep the number of columns, and the cards are rebuilt only when it
    // changes.
    if (lifeHubColumns(listWidth()) != grid_->columns()) render();
  }
  if (watched == search_->lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // While the field has the focus, a press anywhere else on the page closes it.
    if (event->type() == QEvent::FocusIn) {
      // A press goes to whichever widget is under the pointer, so only a filter on the application
      // sees them all. It is installed just while the field has the focus, as every event then
      // passes through here.
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
    }
  }
  if (event->type() == QEvent::MouseButtonPress && isWideLayout() && search_->lineEdit()->hasFocus()) {
    auto* pressed = qobject_cast<QWidget*>(watched);
    // Presses inside the search field are left out, so using it does not close it, and so are
    // presses outside the page.
    if (pressed && isAncestorOf(pressed) && pressed != search_ && !search_->isAncestorOf(pressed)) {
      search_->lineEdit()->clearFocus();
    }
  }
  // Nothing is swallowed: the press that closes the search also reaches the widget it was meant
  // for.
  return QWidget::eventFilter(watched, event);
}

void CampusLandmarksPage::chooseLayout() {
  const bool wide = windowWidth() >= kCampusLandmarksWideWidth;
  // Returns early when the layout already fits, so this can be called for each resize event.
  if (wide == isWideLayout()) return;
  if (wide) {
    // The compact view's own search text and selection go with it; the wide layout still has those
    // it had when it was hidden.
    delete compact_;
    compact_ = nullptr;
    wide_->show();
    // While the compact view existed, render() went there alone, so the wide widgets may show an
    // older state.
    render();
    return;
  }
  // The wide layout is only hidden, never destroyed, which lets other methods use its search field
  // and list at any time.
  wide_->hide();
  CampusLandmarksCompactView::Options compact;
  compact.service = service_;
  compact.ticker = options_.ticker;
  compact.assetsFolder = options_.assetsFolder;
  compact.openEntry = [self = QPointer<CampusLandmarksPage>(this)](const CampusLandmark& entry) {
    if (self) self->openEntry(entry);
  };
  // The new view renders itself in its constructor, so no render() follows here.
  compact_ = new CampusLandmarksCompactView(std::move(compact));
  root_->addWidget(compact_);
  compact_->show();
}


void CampusLandmarksPage::render() {
  // Widget changes during a render can ask for another, which is dropped. The flag also stays set
  // once the destructor has begun.
  if (rendering_ || !service_) return;
  rendering_ = true;
  if (compact_) {
    compact_->render();
  } else {
    renderWide();
  }
  rendering_ = false;
}

void CampusLandmarksPage::renderWide() {
  const AppText appText = appTextOf(this);
  const std::optional<CampusCatalog>& catalog = service_->catalog();
  const CampusCatalog* held = catalog ? &*catalog : nullptr;
  if (held) {
    // The catalog's title is already picked for the language, whereas the fallback below is a
    // source text to be translated. The flag has to follow each switch between the two.
    appBar_->titleText()->setTranslated(false);
    appBar_->titleText()->setSourceText(localizedField(held->title, appText, held->defaultLanguage));
  } else {
    appBar_->titleText()->setTranslated(true);
    appBar_->titleText()->setSourceText(QStringLiteral("QX生活"));
  }
  refresh_->setEnabled(!service_->isLoading());
  strip_->setLoading(service_->isLoading() && held);

  // The stack is not kept as a member: it is found as the layout of the widget that holds the
  // pull-to-refresh area, so that area must stay directly inside it.
  auto* stack = static_cast<QStackedLayout*>(pull_->parentWidget()->layout());
  if (!held) {
    clearLifeHubLayout(waiting_->layout());
    // A failed first load offers a retry, but not while another attempt is running.
    if (service_->lastRefreshFailed() && !service_->isLoading()) {
      waiting_->layout()->addWidget(makeLifeHubRetryButton(service_, QStringLiteral("campus-landmarks-retry"), this));
    } else {
      waiting_->layout()->addWidget(new ProgressSpinner(28));
    }
    stack->setCurrentWidget(waiting_);
    // Drops the cards of a catalog that is no longer held before leaving; nothing below can work
    // without one.
    grid_->setCards({}, 1, 12);
    return;
  }
  stack->setCurrentWidget(pull_);

  const LifeHubView view = lifeHubView(held, selection_, searchText());
  static_cast<WrapRow*>(topRow_)->clear();
  static_cast<WrapRow*>(chipRow_)->clear();
  // A search hides both category rows, and since they were just cleared, no buttons are built for
  // them until the field is empty again.
  topRow_->setVisible(view.query.isEmpty() && !view.topCategories.isEmpty());
  chipRow_->setVisible(view.query.isEmpty() && !view.subcategories.isEmpty());
  if (view.query.isEmpty()) {
    for (const LandmarkCategory& category : view.topCategories) {
      const bool current = view.effectiveTop && *view.effectiveTop == category.id;
      auto* button = new ZotaButton(ZotaButtonStyle::text, localizedField(category.names, appText, held->defaultLanguage),
                                    [this, id = category.id] { selectTopCategory(id); });
      button->setObjectName(QStringLiteral("campus-landmarks-category-") + category.id);
      // Must come before colourTopCategory(), which chooses the colour by this property.
      button->setProperty("selected", current);
      QFont font = button->font();
      font.setPixelSize(15);
      font.setWeight(current ? QFont::DemiBold : QFont::Normal);
      button->setFont(font);
      colourTopCategory(*button, appThemeTokensOf(this));
      static_cast<WrapRow*>(topRow_)->addItem(button);
    }
    if (!view.subcategories.isEmpty()) {
      // Captures by reference because it is used only within this call. The press actions outlive
      // it, so those copy the id instead.
      auto chip = [&](const QString& key, const QString& label, bool selected, bool translated, std::function<void()> press) {
        auto* button = new ZotaButton(selected ? ZotaButtonStyle::tonal : ZotaButtonStyle::outlined, label, std::move(press));
        button->setObjectName(key);
        button->setProperty("selected", selected);
        button->setProperty("translated", translated);
        button->setCheckable(true);
        button->setChecked(selected);
        button->setFixedHeight(34);
        static_cast<WrapRow*>(chipRow_)->addItem(button);
      };
      // Selected when the view settled on no subcategory. It is the one chip with a fixed text,
      // hence the one marked for translation.
      chip(QStringLiteral("campus-landmarks-subcategory-all"), QStringLiteral("全部"), !view.effectiveSub, true,
           [this] { selectSubcategory(std::nullopt); });
      for (const LandmarkCategory& category : view.subcategories) {
        chip(QStringLiteral("campus-landmarks-subcategory-") + category.id,
             localizedField(category.names, appText, held->defaultLanguage),
             view.effectiveSub && *view.effectiveSub == category.id, false,
             [this, id = category.id] { selectSubcategory(id); });
      }
    }
  }
  topRow_->updateGeometry();
  chipRow_->updateGeometry();
  // A failed refresh leaves the held catalog on screen and adds the retry row above the cards.
  retryRow_->setVisible(service_->lastRefreshFailed());

  const QList<CampusLandmark> visible = visibleLandmarks(held, service_->rankingIds(), view);
  // A card may report a tap after the page is gone; the guarded pointer turns that into nothing.
  const auto open = [self = QPointer<CampusLandmarksPage>(this)](const CampusLandmark& tapped) {
    if (self) self->openEntry(tapped);
  };
  // The column count given here is the one eventFilter() compares with when the list is resized.
  // The scale is fixed, unlike in the compact view, where it follows the window.
  grid_->setCards(lifeUnitCardConfigs(visible, catalogCopy_.of(*service_), service_, 1.1, options_.ticker, open),
                  lifeHubColumns(listWidth()), 12);
  // Exactly one of the grid and the empty text is shown.
  grid_->setVisible(!visible.isEmpty());
  empty_->setVisible(visible.isEmpty());
}

void CampusLandmarksPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Catalog texts are picked for the language when rendering.
  if (event->type() == QEvent::LanguageChange) render();
  if (event->type() != QEvent::StyleChange) return;
  // A theme changes colours only: the shown catalog's widgets take theirs themselves, but for the top
  // categories' text. Rebuilding the categories and cards would only repeat what is there.
  if (!service_ || !service_->catalog()) {
    // Without a catalog there is little to rebuild: the spinner or the retry button.
    render();
  } else if (!compact_) {
    // Skipped while the compact view is shown: chooseLayout() renders on the way back to the wide
    // layout, which builds these buttons in the new colours.
    for (QWidget* item : static_cast<WrapRow*>(topRow_)->items()) {
      if (auto* button = qobject_cast<ZotaButton*>(item)) colourTopCategory(*button, appThemeTokensOf(this));
    }
  }
}

}  // namespace zota

#include "moc_campus_landmarks_page.cpp"

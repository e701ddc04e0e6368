/*
 * Presents one landmark of the campus catalog as a scrolling page, with a blurred backdrop behind
 * the content and a navigation bar that fades in over it. render() is the path from catalog to
 * widgets: it looks the landmark up by id, keeps a copy in shown_, and either fills the page or
 * switches to the empty one. It runs at construction and again when the catalog, text scale,
 * language, theme text colour or a width breakpoint changes. Head, tags, description and facts are
 * rebuilt on a render, while the reviews section is kept and only given new inputs. That section
 * passes its toolbar to the page, which owns it in the bottom bar and keeps it clear of the
 * floating launcher.
 */
#include "app/campus/catalog/detail/campus_landmark_detail_page.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/detail/landmark_backdrop.h"
#include "app/campus/catalog/detail/landmark_detail_rules.h"
#include "app/campus/catalog/screens/catalog_display_pieces.h"
#include "app/campus/catalog/screens/expandable_tag_wrap.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/campus/catalog/screens/landmark_photo_viewer.h"
#include "app/campus/catalog/screens/landmark_tag_chips.h"
#include "app/campus/catalog/screens/life_hub_parts.h"
#include "app/campus/map/screens/campus_navigation_page.h"
#include "app/community/landmark/landmark_reviews_section.h"
#include "app/ui/app_state/floating_launcher_cover.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text.h"
#include "app/ui/text/app_text_scope.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

// The sheet's page-coloured ground with rounded top corners, starting where the image tile's overlap ends.
class DetailSheet : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal r = kLandmarkSheetRadius;
    // The rectangle reaches r below the widget, so its lower rounded corners are clipped away and
    // only the top ones show. The strip above kLandmarkTileOverlap stays unpainted, which lets the
    // backdrop show beside the tile.
    const QRectF ground(0, kLandmarkTileOverlap, width(), height() - kLandmarkTileOverlap + r);
    QPainterPath path;
    path.addRoundedRect(ground, r, r);
    const QColor colour = appThemeTokensOf(this).background;
    painter.fillPath(path, colour);
    // Below the corners the sides are straight: painted whole, so no half-covered edge lets the backdrop through.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, kLandmarkTileOverlap + kLandmarkSheetRadius, width(), height()), colour);
  }
};

// The navigation bar's ground: the page colour at the fade's opacity.
class FadingBar : public QWidget {
 public:
  using QWidget::QWidget;
  // updateNavBar() calls this on every scroll step; once the fade has reached an end the value
  // stops changing and no repaint is asked for.
  void setProgress(qreal progress) {
    if (progress == progress_) return;
    progress_ = progress;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor ground = appThemeTokensOf(this).background;
    // The progress replaces the token's own alpha and has to lie in 0 to 1; at 0 the bar is
    // invisible although it still lies over the content.
    ground.setAlphaF(float(progress_));
    QPainter(this).fillRect(rect(), ground);
  }

 private:
  qreal progress_ = 0;
};

char32_t backArrowGlyph() { return lucideCodePoint(QStringLiteral("arrow-left")).value_or(lucide::back); }

// For catalog text that localizedField() has already put into the user's language, hence
// translation is switched off. The colour is passed as a token member, not as a value, and key
// becomes the object name.
ToneText* plainText(const QString& text, qreal size, int weight, QColor AppThemeTokens::*color, const QString& key) {
  auto* label = new ToneText(text, size, weight, tone::of(color));
  label->setTranslated(false);
  label->setWordWrap(true);
  label->setObjectName(key);
  return label;
}

}  // namespace

// service_ is initialised from options_, not from the moved-from parameter, so options_ must be
// declared before service_ in the class.
CampusLandmarkDetailPage::CampusLandmarkDetailPage(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      service_(options_.catalogService ? options_.catalogService : &CampusCatalogService::shared()) {
  setObjectName(QStringLiteral("campus-landmark-detail-page"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget;
  root->addWidget(pages_);

  found_ = new QWidget;
  auto* column = new QVBoxLayout(found_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  body_ = new QWidget;
  body_->installEventFilter(this);
  column->addWidget(body_, 1);
  bottomHost_ = new QWidget;
  bottomHost_->setObjectName(QStringLiteral("landmark-bottom-bar"));
  auto* bottom = new QVBoxLayout(bottomHost_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottomHost_->hide();
  column->addWidget(bottomHost_);

  // The backdrop, the scroll area and the navigation bar are children of body_ without a layout.
  // placeOverlays() gives them their geometry and stacking order, so it has to run whenever body_
  // changes size.
  backdrop_ = new LandmarkBlurredBackdrop(service_, body_);
  scroll_ = new QScrollArea(body_);
  scroll_->setObjectName(QStringLiteral("landmark-detail-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea#landmark-detail-scroll { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("landmark-detail-content"));
  content->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget;
  inner->setMaximumWidth(kLandmarkDetailMaxWidth);
  centre->addStretch(1);
  // With stretches of 1, 1000 and 1 the column takes practically the whole width of a narrow
  // window: at 400 px each side gets less than 1 px. Once the column reaches its maximum width,
  // the two side stretches share the rest and centre it.
  centre->addWidget(inner, 1000);
  centre->addStretch(1);
  auto* stack = new QVBoxLayout(inner);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // An empty stretch at the top of the scrolled content through which the backdrop is seen;
  // render() sets its height.
  spacer_ = new QWidget;
  stack->addWidget(spacer_);
  sheet_ = new DetailSheet;
  sheet_->setObjectName(QStringLiteral("landmark-detail-sheet"));
  stack->addWidget(sheet_, 1);
  sheetLayout_ = new QVBoxLayout(sheet_);
  // The bottom margin is only a starting value; keepActionsClearOfLauncher() replaces it and uses
  // the same 24 as its minimum.
  sheetLayout_->setContentsMargins(0, 0, 0, 24);
  sheetLayout_->setSpacing(0);
  auto* partsHost = new QWidget;
  parts_ = new QVBoxLayout(partsHost);
  parts_->setContentsMargins(0, 0, 0, 0);
  parts_->setSpacing(0);
  // The parts host must stay at index 0 with the stretch last, because ensureSection() inserts the
  // reviews at index 1, between the two.
  sheetLayout_->addWidget(partsHost);
  sheetLayout_->addStretch(1);
  scroll_->setWidget(content);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateNavBar(); });

  auto* bar = new FadingBar(body_);
  navBar_ = bar;
  navBar_->setObjectName(QStringLiteral("landmark-navbar"));
  auto* line = new QHBoxLayout(navBar_);
  line->setContentsMargins(4, options_.topInset, 16, 0);
  line->setSpacing(4);
  back_ = new KitIconButton(backArrowGlyph(), 24, QStringLiteral("返回"));
  back_->setObjectName(QStringLiteral("landmark-navbar-back"));
  // The navigator is looked up at the tap, since during construction the page need not be inside
  // one yet.
  back_->setAction([this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
  });
  line->addWidget(back_);
  navTitle_ = new ToneText(QString(), 18, 500, tone::of(&AppThemeTokens::textPrimary));
  navTitle_->setObjectName(QStringLiteral("landmark-navbar-title"));
  navTitle_->setTranslated(false);
  navTitle_->setElideMode(Qt::ElideRight);
  navTitle_->setMaximumLines(1);
  // updateNavBar() fetches this effect back with a static_cast, so another effect type here would
  // need a change there too.
  navTitle_->setGraphicsEffect(new QGraphicsOpacityEffect(navTitle_));
  line->addWidget(navTitle_, 1);
  pages_->addWidget(found_);

  empty_ = new QWidget;
  empty_->setObjectName(QStringLiteral("landmark-detail-empty"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, options_.topInset, 0, 0);
  ZotaAppBarOptions appBar;
  appBar.title = QStringLiteral("QX生活");
  emptyColumn->addWidget(new ZotaAppBar(appBar));
  auto* nothing = new ToneText(QStringLiteral("暂无内容"), 14, 400, tone::of(&AppThemeTokens::textSecondary));
  nothing->setObjectName(QStringLiteral("landmark-detail-nothing"));
  nothing->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(nothing, 1);
  pages_->addWidget(empty_);

  scroll_->viewport()->installEventFilter(this);
  connect(service_, &CampusCatalogService::changed, this, [this] { render(); });
  // The first render comes last because it uses the widgets of both pages built above.
  render();
}

CampusLandmarkDetailPage::~CampusLandmarkDetailPage() {
  // The section's toolbar lives in the bottom bar; the section goes first, so it cannot publish into a
  // half-destroyed page.
  rendering_ = true;
  // Deleting the section can resize the remaining widgets; without the filters such a resize no
  // longer reaches placeOverlays(). The raised rendering_ flag likewise turns a late render() into
  // a no-op.
  scroll_->viewport()->removeEventFilter(this);
  body_->removeEventFilter(this);
  delete section_;
  section_ = nullptr;
}

int CampusLandmarkDetailPage::headerHeight() const { return landmarkHeaderHeight(options_.topInset, wide_); }

// render() and eventFilter() both judge the breakpoints by this width, so they cannot disagree
// about the layout. The page's own width stands in while body_ has none.
int CampusLandmarkDetailPage::availableWidth() const { return body_->width() > 0 ? body_->width() : width(); }

QString CampusLandmarkDetailPage::titleOf(const CampusLandmark& entry, const CampusCatalog& catalog) const {
  return localizedField(entry.names, appTextOf(this), catalog.defaultLanguage);
}

QString CampusLandmarkDetailPage::placeOf(const CampusLandmark& entry, const CampusCatalog& catalog) const {
  return localizedField(entry.locations, appTextOf(this), catalog.defaultLanguage);
}

AssistantPageContext CampusLandmarkDetailPage::pageContext() const {
  // There are two ways to have no catalog: no service, or a service whose optional is still empty.
  // Both end up as a null catalog, and the context is then built from the landmark id alone.
  const std::optional<CampusCatalog>* catalog = service_ ? &service_->catalog() : nullptr;
  return landmarkDetailScreenContext(options_.landmarkId, catalog && *catalog ? &**catalog : nullptr);
}

// An existing section has to be told directly, because ensureSection() passes the scale on only
// when it creates one. The render that follows is needed since the scale also decides whether the
// head block is compact.
void CampusLandmarkDetailPage::setTextScale(qreal scale) {
  if (scale == textScale_) return;
  textScale_ = scale;
  if (section_) section_->setTextScale(scale);
  render();
}

// rendering_ blocks re-entry: switching pages or adding widgets can resize body_, and
// eventFilter() would then start a second render inside the first. A blocked call is dropped, not
// queued, and each way out must lower the flag again.
void CampusLandmarkDetailPage::render() {
  if (rendering_) return;
  rendering_ = true;
  const std::optional<CampusCatalog>* held = service_ ? &service_->catalog() : nullptr;
  const CampusCatalog* catalog = held && *held ? &**held : nullptr;
  const CampusLandmark* entry = catalog ? catalog->landmarkById(options_.landmarkId) : nullptr;
  if (!entry) {
    // Left open: the user goes back when they like.
    shown_.reset();
    dropSection();
    clearLifeHubLayout(parts_);
    // tile_ belonged to the head block that was just cleared, so the pointer goes with it.
    tile_ = nullptr;
    pages_->setCurrentWidget(empty_);
    rendering_ = false;
    return;
  }
  // A copy, not a pointer into the catalog: taps and sharing use it later, when the service may
  // hold a different catalog.
  shown_ = *entry;
  defaultLanguage_ = catalog->defaultLanguage;
  // These two flags and title_ must be set before the calls below, since headerHeight(),
  // makeHeadBlock() and updateNavBar() read them.
  wide_ = landmarkDetailIsWide(availableWidth());
  headCompact_ = landmarkHeadIsCompact(availableWidth(), textScale_);
  title_ = titleOf(*entry, *catalog);
  // Remembered so that event() can tell a real change of text colour from a palette or style event
  // that leaves it alone.
  renderedText_ = appThemeTokensOf(this).textPrimary;
  pages_->setCurrentWidget(found_);
  placeOverlays();
  backdrop_->setPhoto(entry->cover);
  // The sheet widget starts one overlap early so that its painted ground starts exactly at the
  // header's end. With a header of 300 and an overlap of 40, the spacer is 260 high and the ground
  // begins at 260 + 40 = 300.
  spacer_->setFixedHeight(headerHeight() - kLandmarkTileOverlap);
  navTitle_->setSourceText(title_);
  renderParts(*entry, *catalog);
  ensureSection(*entry, title_);
  // Placed a second time because the new content can bring up the scroll bar, which narrows the
  // column the backdrop is centred on.
  placeOverlays();
  updateNavBar();
  rendering_ = false;
}

// Clears parts_ and builds it anew from the entry. The reviews section sits beside the parts host
// in sheetLayout_, not inside it, and so survives this.
void CampusLandmarkDetailPage::renderParts(const CampusLandmark& entry, const CampusCatalog& catalog) {
  clearLifeHubLayout(parts_);
  parts_->addWidget(makeHeadBlock(entry, catalog));

  const QList<QWidget*> chips = buildLandmarkTagChips(this, entry, catalog, true);
  // Without chips no row is added at all, as its margins would leave a gap.
  if (!chips.isEmpty()) {
    auto* tags = new QWidget;
    tags->setObjectName(QStringLiteral("detail-tags-") + entry.id);
    auto* row = new QVBoxLayout(tags);
    row->setContentsMargins(16, 0, 16, 12);
    auto* wrap = new ExpandableTagWrap(chips, false, 4);
    wrap->setExpanded(true);
    row->addWidget(wrap);
    parts_->addWidget(tags);
  }

  const QString description = localizedField(entry.descriptions, appTextOf(this), catalog.defaultLanguage);
  // A description of nothing but white space counts as missing.
  if (!description.trimmed().isEmpty()) {
    auto* text = new QLabel(styledLineText(description, 13, 1.5, 400, appThemeTokensOf(this).textPrimary));
    text->setObjectName(QStringLiteral("landmark-full-description"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setContentsMargins(16, 0, 16, 18);
    parts_->addWidget(text);
  }

  auto* evidence = new LandmarkFactList(entry, catalog.defaultLanguage);
  evidence->setObjectName(QStringLiteral("evidence-") + entry.id);
  evidence->setContentsMargins(16, 0, 16, 6);
  parts_->addWidget(evidence);
}

// Builds the photo tile and the text beside it, or below it when compact. It relies on wide_,
// headCompact_ and title_ being set by render() beforehand, and replaces tile_ with the new tile.
QWidget* CampusLandmarkDetailPage::makeHeadBlock(const CampusLandmark& entry, const CampusCatalog& catalog) {
  const int side = landmarkTileSide(wide_);
  // avatarRatio is width over height: a side of 96 with a ratio of 1.5 gives a tile 144 wide and
  // 96 high.
  const int tileWidth = int(std::lround(side * entry.avatarRatio));
  const qreal radius = landmarkTileRadius(entry.avatarRatio);
  auto* head = new QWidget;
  head->setObjectName(QStringLiteral("landmark-head-block"));

  tile_ = new TapSurface;
  tile_->setObjectName(QStringLiteral("landmark-open-gallery"));
  tile_->setAccessibleName(title_);
  tile_->setRadius(radius);
  tile_->setFill(tone::of(&AppThemeTokens::surfaceMuted));
  tile_->setFixedSize(tileWidth, side);
  tile_->setTappable(true);
  // The tile stays tappable without photos; openGallery() then returns at once, and the plain
  // arrow tells the user that there is nothing to open.
  tile_->setCursor(entry.photos.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  connect(tile_, &TapSurface::tapped, this, [this] { openGallery(); });
  auto* tileLayout = new QVBoxLayout(tile_);
  tileLayout->setContentsMargins(0, 0, 0, 0);
  LandmarkPhotoImage::Options photo;
  photo.service = service_;
  photo.photo = landmarkHeaderPhoto(entry);
  photo.full = true;
  photo.fit = LandmarkPhotoFit::cover;
  photo.label = title_;
  photo.radius = radius;
  auto* image = new LandmarkPhotoImage(photo);
  // The image covers the whole tile, so it has to let the mouse through for the tap to reach the
  // TapSurface.
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  tileLayout->addWidget(image);

  auto* text = new QWidget;
  text->setObjectName(QStringLiteral("landmark-head-text"));
  auto* lines = new QVBoxLayout(text);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  lines->addWidget(plainText(title_, 20, 600, &AppThemeTokens::textPrimary, QStringLiteral("landmark-detail-title")));
  auto* rows = new LandmarkIconRowList(entry, catalog.defaultLanguage, 1, true);
  rows->setObjectName(QStringLiteral("landmark-detail-info"));
  if (!rows->rows().isEmpty()) {
    lines->addSpacing(6);
    lines->addWidget(rows);
  } else {
    // The list had to be built to learn that it has no rows. It was never put into a layout and
    // has no parent, so nothing else would free it.
    delete rows;
  }
  const QString hours = localizedField(entry.openingHours, appTextOf(this), catalog.defaultLanguage);
  if (landmarkShowsHoursLine(entry, hours)) {
    lines->addSpacing(7);
    lines->addWidget(plainText(hours, 12, 400, &AppThemeTokens::textSecondary, QStringLiteral("landmark-detail-hours")));
  }
  // A position needs both coordinates; openMap() applies the same test to shown_ before it opens
  // the map.
  if (entry.longitude && entry.latitude) {
    lines->addSpacing(10);
    auto* map = new TapSurface;
    map->setObjectName(QStringLiteral("landmark-open-map"));
    map->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
    map->setRadius(4);
    map->setTappable(true);
    map->setCursor(Qt::PointingHandCursor);
    auto* mapLine = new QHBoxLayout(map);
    mapLine->setContentsMargins(0, 2, 4, 2);
    mapLine->setSpacing(5);
    mapLine->addWidget(new LucideIconView(landmarkRowIcon(QStringLiteral("location")), 15, tone::of(&AppThemeTokens::primary)));
    auto* label = new ToneText(QStringLiteral("查看位置"), 13, 500, tone::of(&AppThemeTokens::primary));
    mapLine->addWidget(label);
    map->setAccessibleName(label->text());
    connect(map, &TapSurface::tapped, this, [this] { openMap(); });
    auto* mapRow = new QHBoxLayout;
    mapRow->setContentsMargins(0, 0, 0, 0);
    mapRow->addWidget(map);
    // The stretch keeps the tappable surface as wide as its icon and label, instead of the whole
    // line.
    mapRow->addStretch(1);
    lines->addLayout(mapRow);
  }

  // The tile stands kLandmarkTileOverlap above the sheet's edge, where the head block begins.
  const int edge = kLandmarkTileOverlap;
  if (headCompact_) {
    auto* layout = new QVBoxLayout(head);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(0);
    layout->addWidget(tile_, 0, Qt::AlignLeft);
    layout->addSpacing(edge + 2);
    layout->addWidget(text);
  } else {
    auto* layout = new QHBoxLayout(head);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(tile_, 0, Qt::AlignTop);
    auto* textColumn = new QVBoxLayout;
    // The head block starts one overlap above the painted ground, so this margin puts the first
    // line of text 14 px below the sheet's visible edge.
    textColumn->setContentsMargins(0, edge + 14, 0, 0);
    textColumn->addWidget(text);
    textColumn->addStretch(1);
    layout->addLayout(textColumn, 1);
  }
  // Keeps the block taller than the tile when there is little text: with an overlap of 40 and a
  // side of 96 it is at least 140 high.
  head->setMinimumHeight(edge + side + 4);
  return head;
}

// Creates the reviews section on the first render that can have one; later renders only hand it
// the current id, title and account, so the widget and its toolbar stay in place.
void CampusLandmarkDetailPage::ensureSection(const CampusLandmark& entry, const QString& title) {
  // An empty owner and the owner "local" both mean that no account is passed to the reviews.
  const std::optional<QString> account =
      options_.owner == u"local" || options_.owner.isEmpty() ? std::nullopt : std::optional<QString>(options_.owner);
  if (section_) {
    section_->setInputs(entry.id, title, account);
    return;
  }
  // Without the store of the community token there is no way to the reviews (as for teachers).
  if (!options_.reviews.storage) return;
  LandmarkReviewsServices services = options_.reviews;
  services.catalog = service_;
  if (!services.schoolSession) services.schoolSession = options_.session;
  // The callbacks are kept by the section, so they reach the page through a guarded pointer and
  // check it before use.
  const QPointer<CampusLandmarkDetailPage> self(this);
  section_ = new LandmarkReviewsSection(
      std::move(services), entry.id, title, account,
      [self](QWidget* toolbar) {
        if (self) {
          self->setToolbar(toolbar);
        } else {
          // The toolbar is handed over with its ownership; with the page gone nobody else would
          // take it, so it is deleted here.
          delete toolbar;
        }
      },
      [self](const LandmarkReviewPage&, std::optional<LandmarkReview> review) {
        if (!self) return;
        // A QCoro task starts running at once and carries on after its Task object is destroyed,
        // so the callback can return without waiting for the sharing to end.
        QCoro::Task<void> sharing = self->share(std::move(review));
        Q_UNUSED(sharing);
      },
      nullptr, options_.ticker);
  section_->setObjectName(QStringLiteral("reviews-") + options_.landmarkId);
  section_->setTextScale(textScale_);
  if (const std::optional<LandmarkPhoto> header = landmarkHeaderPhoto(entry)) {
    // The loader runs after this call has ended, so it holds its own copy of the photo and the
    // service pointer instead of referring to entry.
    section_->state()->setPhotoLoader([service = service_, photo = *header]() -> QWidget* {
      LandmarkPhotoImage::Options options;
      options.service = service;
      options.photo = photo;
      options.fit = LandmarkPhotoFit::cover;
      return new LandmarkPhotoImage(options);
    });
  }
  sheetLayout_->insertWidget(1, section_);
}

// section_ is cleared before the delete so that code called back meanwhile finds no half-destroyed
// section. The toolbar is released afterwards; if the section has already withdrawn it,
// setToolbar() sees the same null pointer and returns.
void CampusLandmarkDetailPage::dropSection() {
  if (!section_) return;
  LandmarkReviewsSection* section = section_;
  section_ = nullptr;
  delete section;
  setToolbar(nullptr);
}

void CampusLandmarkDetailPage::setToolbar(QWidget* toolbar) {
  if (toolbar_ == toolbar) return;
  if (toolbar_) {
    toolbar_->hide();
    // Deletion is deferred because the replacement can be triggered from one of the old toolbar's
    // own event handlers; hiding it first takes it off the screen at once.
    toolbar_->deleteLater();
  }
  toolbar_ = toolbar;
  if (toolbar) {
    bottomHost_->layout()->addWidget(toolbar);
    toolbar->show();
  }
  // The bar shows only with a landmark on display. render() sets shown_ before it creates the
  // section, so a toolbar published during that creation becomes visible.
  bottomHost_->setVisible(toolbar != nullptr && shown_.has_value());
  keepActionsClearOfLauncher();
}

// Looks the cover up again from the page's present place in the widget tree. The old cover is
// disconnected before the new one is stored, so the page listens to one cover at a time.
void CampusLandmarkDetailPage::followLauncher() {
  FloatingLauncherCover* cover = serviceScopeOf<FloatingLauncherCover>(this);
  if (cover != cover_) {
    if (cover_) disconnect(cover_, nullptr, this, nullptr);
    cover_ = cover;
    if (cover_) connect(cover_, &FloatingLauncherCover::launcherAreaChanged, this, [this] { keepActionsClearOfLauncher(); });
  }
  keepActionsClearOfLauncher();
}

// Where the floating assistant button rests over the bar, the bar leaves it that corner; where it rests
// over the sheet (narrow windows keep it higher), the sheet ends with room to scroll its last row clear.
void CampusLandmarkDetailPage::keepActionsClearOfLauncher() {
  constexpr int kMargin = 12;
  constexpr int kSheetEnd = 24;
  // Without a cover, or while the page is hidden, there is no area, and the code below falls back
  // to margins of 0 and 24.
  const std::optional<QRect> area = cover_ && isVisible() ? cover_->launcherArea() : std::nullopt;
  QWidget* window = this->window();
  int barRoom = 0;
  if (area && bottomHost_->isVisible()) {
    const QRect bar(bottomHost_->mapTo(window, QPoint(0, 0)), bottomHost_->size());
    // Both rectangles are compared in window coordinates, and QRect's right() is the last pixel
    // inside. With a bar ending at pixel 399 and a launcher starting at 340, the room is 399 - 340
    // + 1 + 12 = 72, which leaves 12 free pixels between toolbar and launcher.
    if (area->top() <= bar.bottom() && area->bottom() >= bar.top() && area->left() <= bar.right())
      barRoom = std::max(0, bar.right() - area->left() + 1 + kMargin);
  }
  bottomHost_->layout()->setContentsMargins(0, 0, barRoom, 0);
  int sheetEnd = kSheetEnd;
  if (area) {
    QWidget* viewport = scroll_->viewport();
    const QRect seen(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    // Only the horizontal overlap is tested; the maximum settles the vertical case. With the
    // viewport's last pixel at 699 and the launcher's top at 600, the end is 700 - 588 = 112. A
    // launcher starting below the viewport, at 720, gives -8, and the minimum of 24 stays.
    if (area->left() <= seen.right() && area->right() >= seen.left())
      sheetEnd = std::max(sheetEnd, seen.bottom() + 1 - (area->top() - kMargin));
  }
  const QMargins margins = sheetLayout_->contentsMargins();
  // A new margin changes the content height, which can toggle the scroll bar, resize the viewport
  // and lead back here through placeOverlays(). Leaving an equal margin alone lets that round come
  // to rest.
  if (margins.bottom() != sheetEnd) sheetLayout_->setContentsMargins(margins.left(), margins.top(), margins.right(), sheetEnd);
}

void CampusLandmarkDetailPage::placeOverlays() {
  const int width = body_->width();
  scroll_->setGeometry(body_->rect());
  // Over the sheet's column, which the scroll bar narrows.
  const int column = scroll_->viewport()->width() > 0 ? std::min(width, scroll_->viewport()->width()) : width;
  const int backdropWidth = std::min(column, kLandmarkDetailMaxWidth);
  // The extra 30 px continue the backdrop below the header's end, behind the sheet's rounded
  // corners. With a column of 1000 and a backdrop 700 wide, it starts at x = 150.
  backdrop_->setGeometry((column - backdropWidth) / 2, 0, backdropWidth, headerHeight() + 30);
  navBar_->setGeometry(0, 0, width, options_.topInset + kLandmarkNavBarHeight);
  backdrop_->lower();
  navBar_->raise();
  keepActionsClearOfLauncher();
}

// Turns the scroll position into the fade progress and applies it to the bar's ground, the title's
// opacity and the foreground colours. The back button changes only its colour, so it stays usable
// while the bar is still transparent.
void CampusLandmarkDetailPage::updateNavBar() {
  progress_ = landmarkNavBarProgress(qreal(scroll_->verticalScrollBar()->value()), wide_);
  static_cast<FadingBar*>(navBar_)->setProgress(progress_);
  const QPointer<CampusLandmarkDetailPage> self(this);
  // The picker reads the page's current progress_ and wide_ whenever it is run, so it also gives
  // the right colour for new theme tokens between two scroll steps.
  const auto foreground = [self](const AppThemeTokens& tokens) {
    return self ? landmarkNavBarForeground(self->progress_, self->wide_, tokens) : tokens.textPrimary;
  };
  back_->setColorPicker(foreground);
  navTitle_->setColorPicker(foreground);
  static_cast<QGraphicsOpacityEffect*>(navTitle_->graphicsEffect())->setOpacity(progress_);
}

void CampusLandmarkDetailPage::openGallery() {
  if (!shown_ || shown_->photos.isEmpty()) return;
  // Full screen: over the shell's navigation too.
  Navigator* navigator = Navigator::of(this, true);
  if (!navigator) return;
  LandmarkPhotoViewer::Options options;
  options.service = service_;
  options.photos = shown_->photos;
  options.title = title_;
  options.defaultLanguage = defaultLanguage_;
  // The viewer is told to start at the cover; without a cover no starting photo is named.
  if (shown_->cover) options.initialPhotoId = shown_->cover->id;
  options.launcher = options_.launcher;
  auto* viewer = new LandmarkPhotoViewer(std::move(options));
  const QPointer<Route> route(navigator->pushPage(viewer));
  const QPointer<Navigator> on(navigator);
  // The viewer is the connection's context, so closing works even when this page has gone. The
  // guarded pointers cover a route or navigator that ended some other way, and removing that very
  // route leaves pages above it in place.
  connect(viewer, &LandmarkPhotoViewer::closeRequested, viewer, [on, route] {
    if (on && route) on->removeRoute(route);
  });
}

void CampusLandmarkDetailPage::openMap() {
  if (!shown_ || !shown_->longitude || !shown_->latitude) return;
  Navigator* navigator = Navigator::of(this, true);
  if (!navigator) return;
  QVariantMap arguments;
  arguments.insert(QStringLiteral("query"), QString());
  arguments.insert(QStringLiteral("owner"), options_.owner);
  // The landmark travels by value inside the variant, so the map page does not depend on this
  // page's copy.
  arguments.insert(QStringLiteral("landmark"), QVariant::fromValue(*shown_));
  arguments.insert(QStringLiteral("landmarkTitle"), title_);
  try {
    navigator->pushNamed(QString::fromLatin1(kCampusNavigationRouteName), arguments);
  } catch (const std::exception&) {
    // A stack without the map page (a test host) has nowhere to go.
  }
}

// review is taken by value because a coroutine's reference parameters could dangle once it
// suspends. Page state is read before the co_await and not touched after it.
QCoro::Task<void> CampusLandmarkDetailPage::share(std::optional<LandmarkReview> review) {
  if (!shown_) co_return;
  // A copy is completed, with gaps filled from the reviews' services, so options_ stays as it was
  // given.
  ReviewShareServices services = options_.share;
  if (!services.storage) services.storage = options_.reviews.storage;
  if (!services.catalog) services.catalog = service_;
  if (!services.makeClient && services.storage) {
    CommunityClient::Options client = options_.reviews.client;
    client.client.reset();
    if (!client.qx) client.qx = options_.reviews.qx;
    // The factory can be called after this block's locals are gone, so it captures the storage
    // pointer and the client options by value. The condition above has made sure that storage is
    // not null, which the dereference needs.
    services.makeClient = [storage = services.storage, client] {
      return std::make_unique<CommunityClient>(*storage, client);
    };
  }
  const std::optional<LandmarkPhoto> header = landmarkHeaderPhoto(*shown_);
  ReviewShareSubject subject;
  subject.landmarkId = shown_->id;
  subject.title = title_;
  const std::optional<CampusCatalog>& catalog = service_->catalog();
  subject.subtitle = catalog ? placeOf(*shown_, *catalog) : QString();
  if (header) subject.photoId = header->id;
  QCoro::Task<void> sharing = shareLandmarkReview(this, std::move(services), std::move(subject), std::move(review));
  co_await std::move(sharing);
}

bool CampusLandmarkDetailPage::event(QEvent* event) {
  // The base class handles the event first, and its answer is returned whatever the page does
  // afterwards.
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange: {
      // The launcher cover and the context registry are found through the page's surroundings, so
      // both are looked up again when the page is shown or moved to another parent.
      followLauncher();
      const QPointer<CampusLandmarkDetailPage> self(this);
      // The registry receives a callback, not a snapshot, so each request describes the landmark
      // from the catalog held at that moment.
      followScreenContextRegistry(this, registration_, {.page = [self]() -> std::optional<AssistantPageContext> {
                                    if (!self) return std::nullopt;
                                    return self->pageContext();
                                  }});
      break;
    }
    case QEvent::LanguageChange:
      // Names, places and descriptions were resolved to plain strings with translation off, so
      // only a new render brings them into the new language.
      render();
      break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange: {
      // The description's colour is built into its text: a new theme builds the parts again.
      const QColor text = appThemeTokensOf(this).textPrimary;
      if (text != renderedText_) render();
      break;
    }
    default:
      break;
  }
  return handled;
}

bool CampusLandmarkDetailPage::eventFilter(QObject* watched, QEvent* event) {
  // Events during construction come before the parts exist.
  if (!navBar_) return QWidget::eventFilter(watched, event);
  // The viewport can change width while body_ does not, namely when the scroll bar comes or goes,
  // and the backdrop has to follow the narrower or wider column.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) placeOverlays();
  if (watched == body_ && event->type() == QEvent::Resize) {
    const bool wide = landmarkDetailIsWide(availableWidth());
    const bool compact = landmarkHeadIsCompact(availableWidth(), textScale_);
    // The parts are rebuilt only when a breakpoint is crossed; during an ordinary resize moving
    // the overlays is enough, and the current widgets remain.
    if (shown_ && (wide != wide_ || compact != headCompact_)) {
      render();
    } else {
      placeOverlays();
      updateNavBar();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The page colour lies under everything, since the scroll area and its viewport are transparent;
// it also serves as the ground of the empty page.
void CampusLandmarkDetailPage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), appThemeTokensOf(this).background);
}

}  // namespace zota

#include "moc_campus_landmark_detail_page.cpp"

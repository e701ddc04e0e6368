#include "app/campus/map/screens/campus_navigation_page.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/campus/map/screens/campus_place_editor_sheet.h"
#include "app/campus/map/screens/official_campus_map_page.h"
#include "app/schoolweb/webview/web_page_controller.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/app_state/screen_context_descriptors.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/zota_window_class.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QAbstractButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

namespace zota {
namespace {

constexpr int kChipStripHeight = 42;
constexpr int kChipHeight = 34;
constexpr char32_t kIconMap = 0xE110;        // map
constexpr char32_t kIconMapPin = 0xE111;     // map-pin
constexpr char32_t kIconBuilding = 0xE1CC;   // building
constexpr char32_t kIconPencil = 0xE1F9;     // pencil
constexpr char32_t kIconTrash = 0xE18E;      // trash-2
constexpr char32_t kIconReset = 0xE148;      // rotate-ccw
constexpr char32_t kIconLandmark = 0xE23A;   // landmark
constexpr int kWideMaxWidth = 1280;
constexpr qreal kCompactMapRatio = 0.92;
constexpr qreal kWideMapRatio = 1.28;
constexpr int kMapPanelRadius = 16;

const QString kMapFailureTitle = QStringLiteral("高德地图加载失败");
const QString kMapFailureText = QStringLiteral("请检查网络后重新加载。");
const QString kNoBuildingText = QStringLiteral("没有找到对应楼宇。可尝试输入楼号、中文名、英文名或房间前缀。");

// The web view's box: a fixed width-to-height ratio, its lower corners rounded like the panel's.
class MapBox : public QWidget {
 public:
  explicit MapBox(QWidget* parent = nullptr) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  void setRatio(qreal ratio) {
    ratio_ = ratio;
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(width / ratio_); }
  QSize sizeHint() const override { return {480, int(480 / ratio_)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The lower corners of the panel round the page too.
    QPainterPath path;
    const QRectF area = rect();
    path.moveTo(area.topLeft());
    path.lineTo(area.topRight());
    path.lineTo(area.right(), area.bottom() - kMapPanelRadius);
    path.quadTo(area.bottomRight(), QPointF(area.right() - kMapPanelRadius, area.bottom()));
    path.lineTo(area.left() + kMapPanelRadius, area.bottom());
    path.quadTo(area.bottomLeft(), QPointF(area.left(), area.bottom() - kMapPanelRadius));
    path.closeSubpath();
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
  }

 private:
  qreal ratio_ = kCompactMapRatio;
};

// A chip: a pill in the surface colour with a border, the accent's tint and colour while selected. Not a
// QToolButton: the app's style gives those the 48 px touch target, taller than the strip.
class ChipButton : public QAbstractButton {
 public:
  ChipButton(const QString& label, std::optional<char32_t> icon) : icon_(icon) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);  // repainted as the pointer comes and goes
    setFixedHeight(kChipHeight);
    QFont chipFont = font();
    chipFont.setPixelSize(14);
    setFont(chipFont);
  }
  QSize sizeHint() const override {
    QFont shown = font();
    shown.setWeight(QFont::DemiBold);
    // Measured in the selected weight, so a chip keeps its width when it is chosen.
    const int label = QFontMetrics(shown).horizontalAdvance(text());
    return {label + 28 + (icon_ ? 22 : 0), kChipHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(on || underMouse() ? tokens.primary : tokens.border, 1));
    painter.setBrush(on ? tokens.infoBackground : tokens.surface);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QColor color = on ? tokens.primary : tokens.textPrimary;
    int x = 14;
    if (icon_) {
      paintLucideIcon(painter, QRectF(x, (height() - 16) / 2.0, 16, 16), *icon_, on ? tokens.primary : tokens.textSecondary);
      x += 22;
    }
    QFont shown = font();
    if (on) shown.setWeight(QFont::DemiBold);
    painter.setFont(shown);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, width() - x - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  std::optional<char32_t> icon_;
};

QAbstractButton* makeChip(QWidget*, const QString& key, const QString& label, bool selected, std::optional<char32_t> icon) {
  auto* chip = new ChipButton(label, icon);
  chip->setObjectName(key);
  chip->setChecked(selected);
  return chip;
}

// A strip of chips 42 px high; the wheel (either direction) moves a row wider than the strip sideways.
class ChipStrip : public QWidget {
 public:
  explicit ChipStrip(const QList<QAbstractButton*>& chips) : chips_(chips) {
    setFixedHeight(kChipStripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QAbstractButton* chip : chips_) chip->setParent(this);
  }
  QSize sizeHint() const override { return {rowWidth(), kChipStripHeight}; }
  QSize minimumSizeHint() const override { return {0, kChipStripHeight}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    place();
  }
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    const int before = offset_;
    offset_ -= step / 2;
    place();
    if (offset_ == before) event->ignore();
  }

 private:
  static constexpr int kGap = 8;
  int rowWidth() const {
    int width = 0;
    for (QAbstractButton* chip : chips_) width += chip->sizeHint().width() + kGap;
    return std::max(0, width - kGap);
  }
  void place() {
    offset_ = std::clamp(offset_, 0, std::max(0, rowWidth() - width()));
    int x = -offset_;
    for (QAbstractButton* chip : chips_) {
      const QSize size(chip->sizeHint().width(), kChipHeight);
      chip->setGeometry(QRect(QPoint(x, (kChipStripHeight - size.height()) / 2), size));
      x += size.width() + kGap;
    }
  }

  QList<QAbstractButton*> chips_;
  int offset_ = 0;
};

QWidget* chipStrip(const QString& key, const QList<QAbstractButton*>& chips) {
  auto* strip = new ChipStrip(chips);
  strip->setObjectName(key);
  return strip;
}

void replaceContent(QWidget* host, QWidget* content) {
  auto* layout = static_cast<QVBoxLayout*>(host->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  if (content) layout->addWidget(content);
  host->setVisible(content != nullptr);
}

QWidget* makeHost(const QString& key) {
  auto* host = new QWidget;
  host->setObjectName(key);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return host;
}

std::optional<CampusUserPlace> placeWithId(const QList<CampusUserPlace>& places, const QString& id) {
  for (const CampusUserPlace& place : places) {
    if (place.id == id) return place;
  }
  return std::nullopt;
}

QString mapBaseOrigin(const QString& baseUrl) {
  const QUrl url(baseUrl);
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  origin.setPort(url.port());
  return origin.toString(QUrl::FullyEncoded);
}

}  // namespace

QStringList campusMapProviderHosts() {
  return buildSettingText(BuildSetting::mapProviderHosts).split(u',', Qt::SkipEmptyParts);
}

CampusNavigationPage::CampusNavigationPage(CampusNavigationPageOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      store_(*options_.preferences),
      controller_(std::make_shared<WebPageController>()) {
  setObjectName(QStringLiteral("campus-navigation-page"));
  setAutoFillBackground(true);
  if (options_.landmark) {
    landmark_ = CampusMapLandmark{options_.landmark->id, options_.landmarkTitle.value_or(QString()),
                                  options_.landmark->longitude, options_.landmark->latitude};
  }
  selection_.landmark = landmark_;
  selection_.landmarkSelected = landmark_ && landmark_->longitude.has_value();
  selection_.selectedBuilding = campusBuildingTable().front();

  // Start: the map page's address, the places, the initial query.
  const QString base = baseUrlOrSetting(options_.baseUrl, BuildSetting::syncServiceBaseUrl);
  mapPageUrl_ = base + QStringLiteral("/public/campus-map");
  buildChrome();

  const QString origin = mapBaseOrigin(base);
  auto policy = std::make_shared<WebViewPolicy>();
  policy->baseUrl = origin;
  policy->allowedOrigins = QStringList{origin};
  policy->useEphemeralSession = true;
  ZotaWebViewParameters parameters;
  parameters.content = {mapPageUrl_, false};
  parameters.policy = policy;
  parameters.controller = controller_;
  QPointer<CampusNavigationPage> self(this);
  parameters.onReload = [self] {
    if (self) self->controller_->reload();
  };
  parameters.onBlockedNavigation = [self](QString url) {
    if (self) self->handleMapUrlEvent(url);
  };
  parameters.failureTitle = kMapFailureTitle;
  parameters.failureMessage = kMapFailureText;
  parameters.resourceOnlyDomains = options_.providerHosts.value_or(campusMapProviderHosts());
  parameters.extraAuthorities = options_.extraAuthorities;
  webView_ = new ZotaWebView(std::move(parameters), webBox_);
  webView_->setObjectName(QStringLiteral("campus-amap-sdk-view"));

  loadUserPlaces();
  const QString initial = options_.initialQuery.trimmed();
  if (!initial.isEmpty()) {
    query_ = initial;
    search_->lineEdit()->setText(initial);
    for (const CampusBuilding& building : campusBuildingTable()) {
      if (matchesBuilding(building, initial)) {
        selection_.selectedBuilding = building;
        break;
      }
    }
  }
  render();
}

CampusNavigationPage::~CampusNavigationPage() { registration_.reset(); }

void CampusNavigationPage::buildChrome() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* officialMap = new KitIconButton(kIconMap, 22, QStringLiteral("打开官方校园地图"));
  officialMap->setObjectName(QStringLiteral("campus-official-map-action"));
  officialMap->setAction([this] { openOfficialCampusMap(); });
  layout->addWidget(new ZotaAppBar({.title = QStringLiteral("校园导航"), .actions = {officialMap}}));

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("campus-navigation-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);

  ZotaRevealSearchOptions searchOptions;
  searchOptions.expandedHint = QStringLiteral("搜索 A2、致远楼、图书馆或 A2-305");
  searchOptions.collapsedLabel = QStringLiteral("搜索");
  searchOptions.fieldKey = QStringLiteral("campus-navigation-search");
  searchOptions.cancelKey = QStringLiteral("campus-navigation-search-close");
  searchOptions.collapseOnBlur = true;
  searchOptions.escapeKeepsText = true;
  search_ = new ZotaRevealSearchField(searchOptions);
  search_->lineEdit()->setMaxLength(100);
  connect(search_, &ZotaRevealSearchField::textChanged, this, [this](const QString& text) {
    // Typing narrows the chips; the selection and the map stay.
    query_ = text;
    changed();
  });

  mapPanel_ = makeMapPanel();
  buildingHost_ = makeHost(QStringLiteral("campus-building-section"));
  placesHost_ = makeHost(QStringLiteral("campus-places-section"));
  detailHost_ = makeHost(QStringLiteral("campus-detail-section"));
}

QWidget* CampusNavigationPage::makeMapPanel() {
  auto* panel = new ZotaCard;
  panel->setObjectName(QStringLiteral("campus-map-panel"));
  panel->setPadding({0, 0, 0, 0});
  panel->setBorderRadius(kMapPanelRadius);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("campus-map-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(8);
  row->addWidget(new LucideIconView(kIconMap, 20, tone::of(&AppThemeTokens::primary)));
  row->addWidget(new ToneText(QStringLiteral("高德校园地图"), 16, 600, tone::of(&AppThemeTokens::textPrimary)), 1);
  markButton_ = new ZotaButton(ZotaButtonStyle::tonal, QStringLiteral("标记地点"), [this] { toggleMarkMode(); });
  markButton_->setObjectName(QStringLiteral("campus-add-place-button"));
  row->addWidget(markButton_);
  auto* reset = new KitIconButton(kIconReset, 20, QStringLiteral("重置地图"));
  reset->setObjectName(QStringLiteral("campus-map-reset"));
  reset->setAction([this] { resetMap(); });
  row->addWidget(reset);
  column->addWidget(header);
  auto* box = new MapBox;
  box->setObjectName(QStringLiteral("campus-map-box"));
  webBox_ = box;
  column->addWidget(box);
  panel->setChild(content);
  return panel;
}

void CampusNavigationPage::arrange(bool compact) {
  if (compact_ == compact) return;
  compact_ = compact;
  static_cast<MapBox*>(webBox_)->setRatio(compact ? kCompactMapRatio : kWideMapRatio);
  // The persistent pieces move straight into the new arrangement (the web view is never orphaned); the old
  // one goes with its layouts afterwards.
  QWidget* old = scroll_->takeWidget();
  body_ = new QWidget;
  body_->setObjectName(compact ? QStringLiteral("campus-navigation-compact") : QStringLiteral("campus-navigation-wide"));
  body_->setAutoFillBackground(false);
  if (compact) {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(12);
    auto* searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    searchRow->addWidget(search_);
    searchRow->addStretch(1);
    column->addLayout(searchRow);
    column->addWidget(mapPanel_);
    column->addWidget(buildingHost_);
    column->addWidget(placesHost_);
    column->addWidget(detailHost_);
    column->addStretch(1);
  } else {
    auto* outer = new QHBoxLayout(body_);
    outer->setContentsMargins(24, 8, 24, 24);
    outer->addStretch(0);
    auto* row = new QWidget;
    row->setMaximumWidth(kWideMaxWidth);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(search_);
    left->addWidget(buildingHost_);
    left->addWidget(placesHost_);
    left->addWidget(detailHost_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(mapPanel_);
    right->addStretch(1);
    columns->addLayout(left, 5);
    columns->addLayout(right, 7);
    outer->addWidget(row, 1, Qt::AlignTop);
    outer->addStretch(0);
  }
  scroll_->setWidget(body_);
  delete old;
  for (QWidget* piece : {static_cast<QWidget*>(search_), mapPanel_}) piece->show();
}

void CampusNavigationPage::render() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, tokens.background);
  setPalette(palette);
  arrange(zotaWindowClassForWidth(width()) == ZotaWindowClass::compact);
  markButton_->setText(translateAppText(this, markMode_ ? QStringLiteral("取消选点") : QStringLiteral("标记地点")));
  markButton_->setEnabled(!placesLoading_);
  replaceContent(buildingHost_, makeBuildingStrip());
  replaceContent(placesHost_, makePlacesSection());
  replaceContent(detailHost_, makeDetailCard());
}

QWidget* CampusNavigationPage::makeBuildingStrip() {
  const QList<CampusBuilding> rows = filterBuildings(query_);
  if (rows.isEmpty()) {
    auto* banner = new ZotaCard(new StatusNotice(kNoBuildingText, ZotaStatusKind::warning));
    banner->setObjectName(QStringLiteral("campus-building-empty"));
    banner->setPadding({4, 0, 4, 0});
    banner->setColor([](const AppThemeTokens& tokens) { return tokens.warningBackground; });
    banner->setBorderColor([](const AppThemeTokens& tokens) { return tokens.warningBackground; });
    return banner;
  }
  const bool buildingShown = !selection_.landmarkSelected && !selection_.selectedPlace;
  QList<QAbstractButton*> chips;
  for (const CampusBuilding& building : rows) {
    QAbstractButton* chip = makeChip(this, QStringLiteral("campus-building-chip-") + building.id, joinWithMiddleDot(building),
                                 buildingShown && building.id == selection_.selectedBuilding.id, std::nullopt);
    connect(chip, &QAbstractButton::clicked, this, [this, building] { selectBuilding(building); });
    chips << chip;
  }
  return chipStrip(QStringLiteral("campus-building-chips"), chips);
}

QWidget* CampusNavigationPage::makePlacesSection() {
  const QList<CampusUserPlace> shown = filterUserPlaces(selection_.places, query_);
  if (shown.isEmpty()) return nullptr;
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(new ToneText(QStringLiteral("我的地点"), 15, 600, tone::of(&AppThemeTokens::textPrimary)));
  QList<QAbstractButton*> chips;
  for (const CampusUserPlace& place : shown) {
    const bool selected = selection_.selectedPlace && selection_.selectedPlace->id == place.id;
    QAbstractButton* chip = makeChip(this, QStringLiteral("campus-place-chip-") + place.id, place.name, selected, kIconMapPin);
    connect(chip, &QAbstractButton::clicked, this, [this, place] { selectUserPlace(place); });
    chips << chip;
  }
  column->addWidget(chipStrip(QStringLiteral("campus-place-chips"), chips));
  return section;
}

QWidget* CampusNavigationPage::makeDetailCard() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  column->addLayout(row);
  // Names of places and of the catalog's landmark are data, shown as they stand.
  const auto title = [](const QString& text, bool translated) {
    auto* label = new ToneText(QString(), 17, 600, tone::of(&AppThemeTokens::textPrimary));
    label->setObjectName(QStringLiteral("campus-detail-title"));
    label->setTranslated(translated);
    label->setSourceText(text);
    label->setWordWrap(true);
    return label;
  };
  if (selection_.landmarkSelected) {
    row->addWidget(new LucideIconView(kIconLandmark, 22, tone::of(&AppThemeTokens::primary)));
    row->addWidget(title(landmark_ ? landmark_->title : QString(), false), 1);
  } else if (selection_.selectedPlace) {
    const CampusUserPlace place = *selection_.selectedPlace;
    row->addWidget(new LucideIconView(kIconMapPin, 22, tone::of(&AppThemeTokens::primary)));
    row->addWidget(title(place.name, false), 1);
    auto* edit = new KitIconButton(kIconPencil, 20, QStringLiteral("编辑地点"));
    edit->setObjectName(QStringLiteral("campus-place-edit"));
    edit->setAction([this, place] { editPlace(place); });
    auto* remove = new KitIconButton(kIconTrash, 20, QStringLiteral("删除地点"));
    remove->setObjectName(QStringLiteral("campus-place-delete"));
    remove->setColorPicker([](const AppThemeTokens& tokens) { return tokens.dangerForeground; });
    remove->setAction([this, place] { deletePlace(place); });
    row->addWidget(edit);
    row->addWidget(remove);
    if (!place.note.isEmpty()) {
      auto* note = new ToneText(QString(), 14, 400, tone::of(&AppThemeTokens::textSecondary));
      note->setObjectName(QStringLiteral("campus-detail-note"));
      note->setTranslated(false);
      note->setSourceText(place.note);
      note->setWordWrap(true);
      column->addWidget(note);
    }
  } else {
    const CampusBuilding& building = selection_.selectedBuilding;
    row->addWidget(new LucideIconView(kIconBuilding, 22, tone::of(&AppThemeTokens::primary)));
    row->addWidget(title(joinWithMiddleDot(building), true), 1);
    auto* official = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("官方地图"), [this] { openOfficialCampusMap(); });
    official->setObjectName(QStringLiteral("campus-official-map-button"));
    row->addWidget(official);
  }
  auto* card = new ZotaCard(content);
  card->setObjectName(QStringLiteral("campus-detail-card"));
  return card;
}

bool CampusNavigationPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange: {
      QPointer<CampusNavigationPage> self(this);
      followScreenContextRegistry(this, registration_, {.page = [self]() -> std::optional<AssistantPageContext> {
                                    if (!self) return std::nullopt;
                                    return self->screenContext();
                                  }});
      break;
    }
    case QEvent::StyleChange:
    case QEvent::LanguageChange:
      if (search_) render();
      break;
    default:
      break;
  }
  return handled;
}

void CampusNavigationPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool compact = zotaWindowClassForWidth(width()) == ZotaWindowClass::compact;
  if (compact_ != compact) render();
}

AssistantPageContext CampusNavigationPage::screenContext() const {
  CampusNavigationContextInputs inputs;
  inputs.destinationMode = selection_.landmarkSelected;
  inputs.ownPlaceSelected = !selection_.landmarkSelected && selection_.selectedPlace.has_value();
  const CampusBuilding& building = selection_.selectedBuilding;
  inputs.selectedLandmark = CampusNavigationLandmarkContext{building.id, building.code, building.chineseName, building.location};
  return campusNavigationScreenContext(inputs);
}

void CampusNavigationPage::changed() {
  render();
  emit pageStateChanged();
}

void CampusNavigationPage::handleMapUrlEvent(const QString& url) {
  const std::optional<CampusMapEvent> event = parseCampusMapEvent(url);
  if (!event) return;
  switch (event->kind) {
    case CampusMapEventKind::ready:
      mapReady_ = true;
      applyMapState();
      setMapMarkMode(markMode_);
      emit pageStateChanged();
      return;
    case CampusMapEventKind::tap:
      // Only a tap the user asked for by the mark button; it opens the editor and nothing else.
      if (!markMode_) return;
      addPlaceAt(event->longitude, event->latitude);
      return;
    case CampusMapEventKind::select: {
      if (!event->id) return;
      if (landmark_ && *event->id == QString::fromLatin1(kCampusLandmarkIdPrefix) + landmark_->id) {
        selection_.landmarkSelected = true;
        selection_.selectedPlace.reset();
        changed();
        applyMapState();
        return;
      }
      if (const std::optional<CampusUserPlace> place = placeWithId(selection_.places, *event->id)) selectUserPlace(*place);
      return;
    }
  }
}

void CampusNavigationPage::selectBuilding(const CampusBuilding& building) {
  selection_.landmarkSelected = false;
  selection_.selectedPlace.reset();
  selection_.selectedBuilding = building;
  markMode_ = false;
  changed();
  applyMapState();
}

void CampusNavigationPage::selectUserPlace(const CampusUserPlace& place) {
  selection_.landmarkSelected = false;
  selection_.selectedPlace = place;
  markMode_ = false;
  changed();
  setMapMarkMode(false);
  applyMapState();
}

void CampusNavigationPage::toggleMarkMode() {
  markMode_ = !markMode_;
  changed();
  setMapMarkMode(markMode_);
}

void CampusNavigationPage::resetMap() { applyMapState(); }

void CampusNavigationPage::applyMapState() { callMapPage(campusMapApplyStateScript(selection_)); }

void CampusNavigationPage::setMapMarkMode(bool markMode) { callMapPage(campusMapMarkModeScript(markMode)); }

QCoro::Task<void> CampusNavigationPage::callMapPage(QString script) {
  ++scriptCalls_;
  if (!mapReady_) co_return;
  try {
    QCoro::Task<Json> evaluating = evaluatePageScript(controller_, std::move(script), PageScriptWorld::main);
    co_await std::move(evaluating);
  } catch (...) {
    // The next change or "ready" sends the whole state again.
  }
}

QCoro::Task<void> CampusNavigationPage::loadUserPlaces() {
  AliveGuard alive(this);
  try {
    QCoro::Task<QList<CampusUserPlace>> loading = store_.loadCampusUserPlaces(options_.owner);
    QList<CampusUserPlace> places = co_await std::move(loading);
    if (!alive) co_return;
    selection_.places = places;
    placesLoading_ = false;
    changed();
    applyMapState();
  } catch (...) {
    if (!alive) co_return;
    placesLoading_ = false;
    changed();
    // A failure at start comes before the page is on screen: the toast follows once it is.
    QMetaObject::invokeMethod(
        this, [this] { showToast(this, QStringLiteral("我的地点加载失败"), ZotaToastKind::danger); }, Qt::QueuedConnection);
  }
}

QCoro::Task<void> CampusNavigationPage::addPlaceAt(double longitude, double latitude) {
  AliveGuard alive(this);
  markMode_ = false;
  changed();
  QCoro::Task<std::optional<CampusPlaceEditorResult>> editing = openCampusPlaceEditor(this, false, {}, {});
  const std::optional<CampusPlaceEditorResult> result = co_await std::move(editing);
  if (!alive || !result) co_return;
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  CampusUserPlace place;
  place.id = QStringLiteral("place-") + QString::number(now.time_since_epoch().count());
  place.name = result->name;
  place.note = result->note;
  place.longitude = longitude;
  place.latitude = latitude;
  place.createdAt = place.updatedAt = Instant(now.time_since_epoch());
  if (selection_.places.size() >= kCampusUserPlaceLimit) {
    showToast(this, QStringLiteral("最多保存 50 个地点"), ZotaToastKind::warning);
    co_return;
  }
  QCoro::Task<void> committing = commitPlaces(
      [place](QList<CampusUserPlace> stored) {
        stored.prepend(place);
        return stored;
      },
      QStringLiteral("地点已保存"), place.id);
  co_await std::move(committing);
}

QCoro::Task<void> CampusNavigationPage::editPlace(CampusUserPlace place) {
  AliveGuard alive(this);
  QCoro::Task<std::optional<CampusPlaceEditorResult>> editing = openCampusPlaceEditor(this, true, place.name, place.note);
  const std::optional<CampusPlaceEditorResult> result = co_await std::move(editing);
  if (!alive || !result) co_return;
  CampusUserPlace updated = place;
  updated.name = result->name;
  updated.note = result->note;
  updated.updatedAt = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  QCoro::Task<void> committing = commitPlaces(
      [updated](QList<CampusUserPlace> stored) {
        for (CampusUserPlace& held : stored) {
          if (held.id == updated.id) held = updated;
        }
        return stored;
      },
      QStringLiteral("地点已更新"), updated.id);
  co_await std::move(committing);
}

QCoro::Task<void> CampusNavigationPage::deletePlace(CampusUserPlace place) {
  AliveGuard alive(this);
  ConfirmQuestion question;
  question.title = QStringLiteral("删除地点");
  question.body = place.name;
  question.confirmLabel = QStringLiteral("删除");
  question.objectPrefix = QStringLiteral("campus-place-delete");
  QCoro::Task<bool> asking = askConfirmation(this, question);
  // The dialog is up by now; its body is the place's own name, shown as it stands.
  if (Navigator* root = Navigator::of(this, true)) {
    for (auto* body : root->findChildren<TranslatedText*>(QStringLiteral("campus-place-delete-body"))) body->setTranslated(false);
  }
  const bool yes = co_await std::move(asking);
  if (!alive || !yes) co_return;
  const QString id = place.id;
  QCoro::Task<void> committing = commitPlaces(
      [id](QList<CampusUserPlace> stored) {
        stored.removeIf([&](const CampusUserPlace& held) { return held.id == id; });
        return stored;
      },
      QStringLiteral("地点已删除"), std::nullopt);
  co_await std::move(committing);
}

QCoro::Task<void> CampusNavigationPage::commitPlaces(CampusUserPlaceStore::Change change, QString message,
                                                     std::optional<QString> selectedId) {
  AliveGuard alive(this);
  try {
    QCoro::Task<QList<CampusUserPlace>> committing = store_.commitCampusUserPlaces(options_.owner, std::move(change));
    QList<CampusUserPlace> stored = co_await std::move(committing);
    if (!alive) co_return;
    selection_.places = stored;
    selection_.landmarkSelected = false;
    // Another page may have removed the place meanwhile: then nothing is selected.
    selection_.selectedPlace = selectedId ? placeWithId(stored, *selectedId) : std::nullopt;
    changed();
    applyMapState();
    showToast(this, message, ZotaToastKind::success);
  } catch (const ArgumentError& error) {
    if (!alive) co_return;
    // The stored list already holds the most places (another page of the owner added them).
    if (error.argument() == u"places") showToast(this, QStringLiteral("最多保存 50 个地点"), ZotaToastKind::warning);
    else showToast(this, QStringLiteral("地点保存失败"), ZotaToastKind::danger);
  } catch (...) {
    if (!alive) co_return;
    showToast(this, QStringLiteral("地点保存失败"), ZotaToastKind::danger);
  }
}

void CampusNavigationPage::openOfficialCampusMap() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  OfficialCampusMapPage::Options page;
  page.downloads = options_.downloads;
  navigator->pushPage(new OfficialCampusMapPage(std::move(page)));
}

void registerCampusNavigationRoute(Navigator* navigator, CampusNavigationRouteContext context) {
  navigator->registerPage(QString::fromLatin1(kCampusNavigationRouteName), [context](const RouteSettings& settings) -> QWidget* {
    const QVariantMap arguments = settings.arguments.toMap();
    CampusNavigationPageOptions options;
    options.initialQuery = arguments.value(QStringLiteral("query")).toString();
    options.owner = arguments.value(QStringLiteral("owner"), QStringLiteral("local")).toString();
    const QVariant landmark = arguments.value(QStringLiteral("landmark"));
    if (landmark.canConvert<CampusLandmark>()) options.landmark = landmark.value<CampusLandmark>();
    if (arguments.contains(QStringLiteral("landmarkTitle")))
      options.landmarkTitle = arguments.value(QStringLiteral("landmarkTitle")).toString();
    options.preferences = context.preferences;
    options.downloads = context.downloads;
    return new CampusNavigationPage(std::move(options));
  });
}

}  // namespace zota

#include "moc_campus_navigation_page.cpp"

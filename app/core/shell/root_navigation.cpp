#include "app/core/shell/root_navigation.h"

#include "app/base/app_assets_folder.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/text/translated_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zota {
namespace {

constexpr int kSideWidth = 72;
constexpr int kSurfaceMilliseconds = 200;
const QColor kSideDarkSurface = QColor(0x13, 0x2F, 0x4C);
const QColor kSideDarkIdle = QColor(0xA8, 0xBB, 0xCE);

QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

QColor mix(const QColor& from, const QColor& to, qreal t) {
  if (!from.isValid()) return to;
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t,
                          from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

QString prefixOf(bool side) {
  return side ? QStringLiteral("root-side-navigation") : QStringLiteral("root-bottom-navigation");
}

// One node per destination: the label and icon inside add none of their own.
class DestinationAccessible : public QAccessibleWidget {
 public:
  explicit DestinationAccessible(RootNavigationDestination* destination)
      : QAccessibleWidget(destination, QAccessible::Button) {}

  RootNavigationDestination* destination() const { return static_cast<RootNavigationDestination*>(widget()); }

  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return destination()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = destination()->isSelected();
    state.selected = destination()->isSelected();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) {
      destination()->click();
      return;
    }
    QAccessibleWidget::doAction(actionName);
  }
};

QAccessibleInterface* destinationAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("zota::RootNavigationDestination") && object && object->isWidgetType()) {
    return new DestinationAccessible(static_cast<RootNavigationDestination*>(object));
  }
  return nullptr;
}

void installDestinationAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(destinationAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

const std::array<RootNavigationItem, 5>& rootNavigationItems() {
  static const std::array<RootNavigationItem, 5> items{{
      {AppTab::home, u"首页", 0xE0F5},      // house
      {AppTab::mail, u"邮箱", 0xE10F},      // mail
      {AppTab::lernio, u"Lernio", 0xE234},  // graduation-cap
      {AppTab::schedule, u"课表", 0xE2B9},  // calendar-days
      {AppTab::user, u"我的", 0xE468},      // user-round
  }};
  return items;
}

QString sidebarLogoPath(const QString& assetsFolder) {
  const QString folder = assetsFolder.isEmpty() ? defaultAppAssetsFolder() : assetsFolder;
  return QDir(folder).filePath(QStringLiteral("branding/sidebar_logo.png"));
}

RootNavigationDestination::RootNavigationDestination(AppTab tab, bool side, std::function<void(AppTab)> select,
                                                     QWidget* parent)
    : QAbstractButton(parent), tab_(tab), side_(side), select_(std::move(select)) {
  installDestinationAccessibleFactory();
  const RootNavigationItem& item = rootNavigationItems()[std::size_t(tab)];
  const QString source = QString::fromUtf16(item.sourceLabel);
  const QString prefix = prefixOf(side);
  setObjectName(prefix + QStringLiteral("-destination-") + source);
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // A long label elides inside the column rather than widening it past the form's fixed width.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());

  auto* column = new QVBoxLayout(this);
  // The side form's 72 pixels leave 56 for a destination: its label may use all of them ("Timetable" needs
  // 55 at 11 pixels), where the 3-pixel padding would cut it; the centred icon is unaffected.
  const int sidePadding = side ? 0 : 3;
  column->setContentsMargins(sidePadding, side ? 9 : 5, sidePadding, side ? 9 : 5);
  column->setSpacing(side ? 6 : 4);
  column->addStretch(1);
  icon_ = new LucideIconView(item.icon, 20, nullptr, this, LucideWeight::w300);
  icon_->setObjectName(prefix + QStringLiteral("-icon-") + source);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  label_ = new TranslatedText(source, this);
  label_->setObjectName(prefix + QStringLiteral("-label-") + source);
  label_->setAlignment(Qt::AlignCenter);
  label_->setElideMode(Qt::ElideRight);
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = appTextStyleFont(AppTextStyle::labelMedium, label_->font());
  font.setPixelSize(side ? 11 : 10);
  label_->setFont(font);
  // Latin and Chinese labels get one line height, so every icon sits at the same place.
  label_->setMinimumHeight(QFontMetrics(font).boundingRect(QStringLiteral("首页Lernio")).height());
  column->addWidget(label_);
  column->addStretch(1);
  icon_->setColorPicker([this](const AppThemeTokens&) { return foregroundColor(); });

  setText(label_->translatedText());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (select_) select_(tab_);
  });
  applyColors();
}

void RootNavigationDestination::setSelected(bool selected) {
  if (isChecked() == selected) return;
  setChecked(selected);
  applyColors();
  QAccessible::State changed;
  changed.checked = true;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

QColor RootNavigationDestination::foregroundColor() const {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  if (side_ && appBrightnessOf(this) == AppBrightness::dark) return isSelected() ? QColor(Qt::white) : kSideDarkIdle;
  return isSelected() ? tokens.primary : tokens.textSecondary;
}

QColor RootNavigationDestination::backgroundColor() const {
  if (!side_ || !isSelected()) return Qt::transparent;
  if (appBrightnessOf(this) == AppBrightness::dark) return withAlpha(Qt::white, 23);
  return withOpacity(appThemeTokensOf(this).primary, 0.08);
}

QColor RootNavigationDestination::highlightColor() const {
  const bool sideDark = side_ && appBrightnessOf(this) == AppBrightness::dark;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  if (isDown()) return withOpacity(foregroundColor(), 0.10);
  if (keyboardFocus_ && hasFocus()) return sideDark ? withAlpha(Qt::white, 36) : withOpacity(tokens.primary, 0.12);
  if (underMouse()) return sideDark ? withAlpha(Qt::white, 11) : tokens.surfaceMuted;
  return Qt::transparent;
}

QSize RootNavigationDestination::sizeHint() const {
  QSize hint = layout()->sizeHint();
  hint.setHeight(std::max(hint.height(), side_ ? 62 : 52));
  return hint;
}

QSize RootNavigationDestination::minimumSizeHint() const {
  QSize hint = layout()->minimumSize();
  hint.setHeight(std::max(hint.height(), side_ ? 62 : 52));
  return hint;
}

void RootNavigationDestination::applyColors() {
  const QString css = QStringLiteral("color: %1; background: transparent;").arg(foregroundColor().name(QColor::HexArgb));
  if (label_->styleSheet() != css) label_->setStyleSheet(css);
  icon_->update();
  update();
}

void RootNavigationDestination::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
  const QColor background = backgroundColor();
  if (background.alpha() > 0) painter.fillPath(shape, background);
  const QColor highlight = highlightColor();
  if (highlight.alpha() > 0) painter.fillPath(shape, highlight);
}

void RootNavigationDestination::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  switch (event->type()) {
    case QEvent::LanguageChange:
      // The label re-translates itself in its own handler; the button's text is the accessible name.
      setText(translateAppText(this, label_->sourceText()));
      break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
      applyColors();
      break;
    default:
      break;
  }
}

void RootNavigationDestination::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void RootNavigationDestination::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
}

void RootNavigationDestination::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  keyboardFocus_ = false;
  update();
}

void RootNavigationDestination::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void RootNavigationDestination::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

RootNavigation::RootNavigation(bool side, AppTab selected, std::function<void(AppTab)> select, QString logoPath,
                               QWidget* parent)
    : QWidget(parent), side_(side), selected_(selected), select_(std::move(select)),
      animation_(new QVariantAnimation(this)) {
  setObjectName(prefixOf(side));
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(kSurfaceMilliseconds);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  if (side) {
    buildSide(logoPath.isEmpty() ? sidebarLogoPath() : logoPath);
  } else {
    buildBottom();
  }
  for (RootNavigationDestination* destination : destinations_) destination->setSelected(destination->tab() == selected);
  retargetSurface();
  fromSurface_ = toSurface_;
}

void RootNavigation::buildSide(const QString& logoPath) {
  setFixedWidth(kSideWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("root-side-navigation-panel"));
  panel->setFixedWidth(kSideWidth);
  outer->addWidget(panel);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);

  scrollArea_ = new QScrollArea(panel);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scrollArea_->viewport()->setAutoFillBackground(false);
  panelLayout->addWidget(scrollArea_);

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(8, 24, 8, 24);
  layout->setSpacing(0);

  auto* logo = new QLabel(column);
  logo->setObjectName(QStringLiteral("root-side-navigation-brand-logo"));
  logo->setAccessibleName(QStringLiteral("ZOTA.QX"));
  logo->setAlignment(Qt::AlignCenter);
  logo->setFixedHeight(40);
  const QPixmap picture(logoPath);
  if (!picture.isNull()) {
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = picture.scaled(QSize(40, 40) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    logo->setPixmap(scaled);
  }
  layout->addWidget(logo);
  layout->addSpacing(42);
  for (const RootNavigationItem& item : rootNavigationItems()) {
    if (item.tab != AppTab::home) layout->addSpacing(11);
    auto* destination = new RootNavigationDestination(item.tab, true, select_, column);
    destinations_[std::size_t(item.tab)] = destination;
    layout->addWidget(destination);
  }
  layout->addStretch(1);
  scrollArea_->setWidget(column);
  // setWidget turns on the column's own fill; the surface behind it is painted by this view.
  column->setAutoFillBackground(false);
}

void RootNavigation::buildBottom() {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  // The desktop has no bottom inset, so the bottom padding is its 7-pixel minimum.
  row->setContentsMargins(7, 5, 7, 7);
  row->setSpacing(0);
  for (const RootNavigationItem& item : rootNavigationItems()) {
    auto* destination = new RootNavigationDestination(item.tab, false, select_, this);
    destination->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    destinations_[std::size_t(item.tab)] = destination;
    row->addWidget(destination, 1);
  }
}

void RootNavigation::setSelectedTab(AppTab tab) {
  if (selected_ == tab) return;
  selected_ = tab;
  for (RootNavigationDestination* destination : destinations_) destination->setSelected(destination->tab() == tab);
}

QColor RootNavigation::surfaceColor() const {
  return animation_->state() == QAbstractAnimation::Running ? mix(fromSurface_, toSurface_, animation_->currentValue().toReal())
                                                            : toSurface_;
}

void RootNavigation::retargetSurface() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool dark = appBrightnessOf(this) == AppBrightness::dark;
  const QColor surface = side_ && dark ? kSideDarkSurface : tokens.surface;
  line_ = tokens.border;
  if (surface == toSurface_) {
    update();
    return;
  }
  const bool animate = isVisible() && !isThemeBeingApplied() && !appAccessibilityFeaturesOf(this).disableAnimations;
  fromSurface_ = surfaceColor();
  toSurface_ = surface;
  animation_->stop();
  if (animate) animation_->start();
  update();
}

void RootNavigation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), surfaceColor());
  if (side_) {
    painter.fillRect(QRect(width() - 1, 0, 1, height()), line_);
  } else {
    painter.fillRect(QRect(0, 0, width(), 1), line_);
  }
}

void RootNavigation::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::ParentChange) {
    retargetSurface();
  }
}

}  // namespace zota

#include "moc_root_navigation.cpp"

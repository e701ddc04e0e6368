/*
 * Builds the whole card once, in the constructor: a first row with icon, labels and due time, then
 * the title, then a status row at the bottom. What it shows comes from options_, which no code
 * here changes afterwards, so a changed event needs a new card. Later events only adapt it to its
 * surroundings: a resize caps the time box, and a language or parent change rebuilds the
 * accessibility node. A pointer tap and an assistive press both go through the tapped signal,
 * whose connection here runs onTap.
 */
#include "app/lernio/screens/timeline_summary_card.h"

#include "app/lernio/screens/module_type_icon_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {
namespace {

// Used both for the painted stripe and for the layout's left margin, so a change here moves the
// content along with the stripe.
constexpr int kStripeWidth = 5;

// One line of text that shrinks its font to fit the width it is given instead of eliding, aligned right.
class FittedTimeText : public QWidget {
 public:
  FittedTimeText(QString sourceText, QColor color, QWidget* parent)
      : QWidget(parent), sourceText_(std::move(sourceText)), color_(color) {
    QFont font = appTextStyleFont(AppTextStyle::labelLarge, this->font());
    font.setWeight(QFont::DemiBold);
    setFont(font);
    // Maximum lets the layout make the box narrower than its size hint but not wider; with the
    // minimum width of 0 below, it can shrink as far as the row demands.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }

  QString shownText() const { return translateAppText(this, sourceText_); }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(shownText()) + 1, metrics.height()};
  }
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

 protected:
  // The size hint measures the translated text, so a new language needs a fresh layout pass, not
  // just a repaint.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) updateGeometry();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QString text = shownText();
    QFont font = this->font();
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    // Scales the font by the ratio of available to natural width: a 16 px font whose text measures
    // 120 px in a 90 px box is drawn at 16 * 90 / 120 = 12 px. Qt reports a pixel size of -1 for
    // fonts set in points, and those are left alone. The floor of 1 covers a box of width 0, since
    // Qt rejects a pixel size of 0.
    if (natural > width() && natural > 0 && font.pixelSize() > 0) {
      font.setPixelSize(std::max(1, font.pixelSize() * width() / natural));
    }
    painter.setFont(font);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }

 private:
  QString sourceText_;
  QColor color_;
};

// Ignores the theme tokens, so the text keeps this colour when the theme changes.
ToneText::ColorPicker fixedColor(QColor color) {
  return [color](const AppThemeTokens&) { return color; };
}

int pixelSizeOf(AppTextStyle style) { return appTextStyleSpec(style).pixelSize; }

// Takes just the pixel size from the style; the weight is the caller's own. The parent owns the
// returned widget.
ToneText* makeText(const QString& source, AppTextStyle style, int weight, ToneText::ColorPicker color, QWidget* parent) {
  return new ToneText(source, pixelSizeOf(style), weight, std::move(color), parent);
}

}  // namespace

TimelineSummaryCard::TimelineSummaryCard(Options options, QWidget* parent)
    : TapSurface(parent), options_(std::move(options)) {
  // Refers to the stored copy, because the options parameter has been moved from by now.
  const LernioActivityItem& item = options_.item;
  const QString idText = QString::number(item.id);
  typeLabel_ = moduleTypeIcon(item.moduleName, item.activityKind);
  // A course name of nothing but spaces counts as missing and the type label stands in, so
  // typeLabel_ has to be set first.
  courseLine_ = item.courseName.trimmed().isEmpty() ? typeLabel_ : item.courseName.trimmed();

  setRadius(0);
  setBorder(nullptr);
  setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  setMinimumHeight(116);
  setTappable(bool(options_.onTap));
  connect(this, &TapSurface::tapped, this, [this] {
    // Calling an empty std::function throws, and this connection is made for a card without an
    // action too.
    if (options_.onTap) options_.onTap();
  });

  const QColor accent = options_.accentColor;

  auto* column = new QVBoxLayout(this);
  // The left margin is 5 + 14 = 19 px, which leaves 14 px between the stripe and the content.
  column->setContentsMargins(kStripeWidth + 14, 14, 16, 14);
  column->setSpacing(8);

  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  auto* icon = new ModuleTypeIconView(item.moduleName, item.activityKind, 17, accent, this);
  icon->setObjectName(QStringLiteral("timeline-summary-type-icon-") + idText);
  first->addWidget(icon);
  const auto addLernioLabel = [&] {
    auto* label = makeText(QStringLiteral("Lernio"), AppTextStyle::labelLarge, 600, fixedColor(accent), this);
    label->setObjectName(QStringLiteral("timeline-summary-lernio-label-") + idText);
    first->addWidget(label);
  };
  ToneText* course = nullptr;
  // Decides the row's shape: at a scale of exactly 1.3 the course still shares the first line. The
  // same test is repeated after the time box is added, so exactly one of the two branches creates
  // course and it is not null when used below.
  if (!isLargeText()) {
    if (options_.showLernioLabel) {
      addLernioLabel();
      first->addWidget(makeText(QStringLiteral("·"), AppTextStyle::labelLarge, 400, tone::of(&AppThemeTokens::textTertiary), this));
    }
    course = makeText(courseLine_, AppTextStyle::labelLarge, 600, tone::of(&AppThemeTokens::textSecondary), this);
    course->setElideMode(Qt::ElideRight);
    course->setMaximumLines(1);
    // Ignored width plus the stretch factor gives the course whatever the row has left, so a long
    // name elides instead of widening the card or pushing the time out.
    course->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(course, 1);
  } else {
    if (options_.showLernioLabel) {
      addLernioLabel();
    } else {
      first->addWidget(makeText(typeLabel_, AppTextStyle::labelLarge, 600, fixedColor(accent), this));
    }
    // With no course in this row, the stretch takes the spare width and keeps the time at the
    // right edge.
    first->addStretch(1);
  }
  timeBox_ = new FittedTimeText(options_.timeText, accent, this);
  timeBox_->setObjectName(QStringLiteral("timeline-summary-time-") + idText);
  first->addWidget(timeBox_);
  column->addLayout(first);
  if (isLargeText()) {
    course = makeText(courseLine_, AppTextStyle::labelLarge, 600, tone::of(&AppThemeTokens::textSecondary), this);
    course->setWordWrap(true);
    course->setElideMode(Qt::ElideRight);
    course->setMaximumLines(2);
    column->addWidget(course);
  }
  course->setObjectName(QStringLiteral("timeline-summary-course-") + idText);
  // The course's and the activity's names are the platform's: shown as they stand, never looked up.
  course->setTranslated(item.courseName.trimmed().isEmpty());

  auto* name = makeText(item.name, AppTextStyle::titleMedium, 600, tone::of(&AppThemeTokens::textPrimary), this);
  name->setObjectName(QStringLiteral("timeline-summary-title-") + idText);
  name->setTranslated(false);
  name->setWordWrap(true);
  name->setElideMode(Qt::ElideRight);
  name->setMaximumLines(2);
  column->addWidget(name);
  // Takes up spare height, so the status row stays at the bottom of a card taller than its
  // content.
  column->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  auto* status = makeText(options_.statusText, AppTextStyle::bodySmall, 400, tone::of(&AppThemeTokens::textSecondary), this);
  status->setObjectName(QStringLiteral("timeline-summary-status-") + idText);
  status->setElideMode(Qt::ElideRight);
  status->setMaximumLines(1);
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bottom->addWidget(status, 1);
  // Needs both the option and an action, so an inert card has no chevron and showsChevron() is
  // false even when showChevron was set.
  if (options_.showChevron && options_.onTap) {
    chevron_ = new LucideIconView(kLucideChevronRight, 19, [](const AppThemeTokens& t) { return t.textTertiary; }, this);
    chevron_->setObjectName(QStringLiteral("timeline-summary-chevron-") + idText);
    bottom->addWidget(chevron_);
  }
  column->addLayout(bottom);

  updateAccessibleNode();
}

QString TimelineSummaryCard::accessibleLabel() const {
  return translateAppText(this, typeLabel_) + QStringLiteral("：") + translateAppText(this, options_.item.name);
}

// Joins status, due time and course line first and translates the result as one string, unlike
// accessibleLabel, which translates its two parts separately.
QString TimelineSummaryCard::accessibleValue() const {
  return translateAppText(this, options_.statusText + QStringLiteral("，截止时间 ") + options_.timeText +
                                    QStringLiteral("，") + courseLine_);
}

// Builds the node anew from options_. Without an action it is static text with neither hint nor
// press handler. Pressing it emits tapped rather than calling onTap directly, so other listeners
// of the signal hear of it too.
void TimelineSummaryCard::updateAccessibleNode() {
  AccessibleNodeSpec node;
  node.role = options_.onTap ? QAccessible::Button : QAccessible::StaticText;
  node.name = accessibleLabel();
  node.value = accessibleValue();
  if (options_.onTap) {
    node.description = translateAppText(this, options_.hint);
    node.press = [this] { emit tapped(); };
  }
  setAccessibleNode(this, std::move(node));
}

// The node holds finished strings that do not follow the language by themselves. A new parent
// counts as well, because the translation is looked up from where the card sits.
void TimelineSummaryCard::changeEvent(QEvent* event) {
  TapSurface::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) updateAccessibleNode();
}

void TimelineSummaryCard::paintDecoration(QPainter& painter) {
  painter.fillRect(QRectF(0, 0, kStripeWidth, height()), options_.accentColor);
}

void TimelineSummaryCard::resizeEvent(QResizeEvent* event) {
  TapSurface::resizeEvent(event);
  placeTimeBox();
}

// Caps the box at the card's width less 66: a 420 px card allows 354 px, a 60 px card gives -6,
// raised to 0 because a widget's maximum width cannot be negative. timeBox_ is null until the
// constructor creates it, so an earlier resize does nothing.
void TimelineSummaryCard::placeTimeBox() {
  if (timeBox_) timeBox_->setMaximumWidth(std::max(0, width() - 66));
}

}  // namespace zota

#include "moc_timeline_summary_card.cpp"

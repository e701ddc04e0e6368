/*
 * Builds the timetable page's toolbar as one row of controls, in a wide form or in a compact form
 * that can scroll sideways. Each update measures the row for the page width, then compares a key
 * of everything the controls show and rebuilds the content only when that key has changed. Both
 * forms take their controls from one shared factory and differ only in how they place them. The
 * measured metrics are kept in the toolbar and read by the compact builder, so measuring has to
 * come before building. After a compact build, an overflowing row is scrolled to its middle once
 * layout has settled.
 */
#include "app/schedule/screens/timetable_toolbar.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

namespace zota {

namespace {

// Side of each button. The compact measurement counts in these slots, so a button of another width
// would make the measured row width wrong.
constexpr int kSlot = 44;
// Slots of the compact row besides the title: layout, locate, previous, next, deadlines, fixed schedules.
constexpr int kCompactSlots = 6;
// The size both forms start from; they only shrink it when the text does not fit.
constexpr qreal kLabelSize = 15.4;
constexpr qreal kMinCompactLabelSize = 13;
// Two 44 px arrows leave 212 px of this for the title, and its 4 px side margins leave 204 px for
// the label.
constexpr int kWideGroupWidth = 300;

// A name the icon font lookup does not know gives the info icon instead of failing.
char32_t glyph(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(lucide::info); }

// A 26 px box: an 18 px icon with its caption at the lower right.
class CaptionedIcon : public QWidget {
 public:
  // The icon sits at the top left and the caption is placed back from the lower right corner,
  // overlapping it. With an inset of 2, a caption of 14 by 9 px lands at x = 26 - 2 - 14 = 10 and
  // y = 26 - 9 = 17.
  CaptionedIcon(const QString& slug, char32_t codePoint, const QString& caption, ToneText::ColorPicker color, qreal captionSize,
                int captionInset) {
    setObjectName(QStringLiteral("schedule-%1-icon").arg(slug));
    setFixedSize(26, 26);
    // Lets clicks fall through to the button that holds this widget.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = new LucideIconView(codePoint, 18, color, this);
    icon_->setObjectName(QStringLiteral("schedule-%1-base-icon").arg(slug));
    icon_->setGeometry(0, 0, 18, 18);
    caption_ = new ToneText(caption, captionSize, 500, color, this);
    caption_->setObjectName(QStringLiteral("schedule-%1-label").arg(slug));
    const QSize hint = caption_->sizeHint();
    caption_->setGeometry(26 - captionInset - hint.width(), 26 - hint.height(), hint.width(), hint.height());
  }

 private:
  LucideIconView* icon_;
  ToneText* caption_;
};

// The same action serves mouse clicks and the accessible press, so both routes behave alike. The
// button has no parent yet; the caller must put it in a layout, which then owns it. The icon
// becomes the button's child here.
QToolButton* captionButton(const QString& key, CaptionedIcon* icon, const QString& tooltip, AccessibleNodeSpec node,
                           std::function<void()> action) {
  auto* button = new QToolButton;
  button->setObjectName(key);
  button->setAutoRaise(true);
  button->setFixedSize(kSlot, kSlot);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(tooltip);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(icon, 0, Qt::AlignCenter);
  // Role and press are set here, so callers only fill in the name and, for toggles, the value.
  node.role = QAccessible::Button;
  node.press = action;
  setAccessibleNode(button, std::move(node));
  // The button is also the connection's context, so the handler goes away with it. An empty action
  // makes a click do nothing.
  QObject::connect(button, &QToolButton::clicked, button, [action] {
    if (action) action();
  });
  return button;
}

KitIconButton* arrowButton(const QString& key, char32_t codePoint, const QString& tooltip, std::function<void()> action) {
  auto* button = new KitIconButton(codePoint, 20, tooltip);
  button->setObjectName(key);
  button->setFixedSize(kSlot, kSlot);
  button->setAction(std::move(action));
  return button;
}

// Returns the untranslated Chinese name; callers pass the result through translateAppText.
QString layoutNameText(ScheduleWeekLayout layout) {
  return layout == ScheduleWeekLayout::list ? QStringLiteral("竖表") : QStringLiteral("横表");
}

// The wide title's label: the largest size up to 15.4 px at which it fits its width.
class FittedLabel : public QWidget {
 public:
  // Takes over the label as its child, then sizes it by hand in resizeEvent instead of through a
  // layout. The zero minimum width and expanding policy let the title's layout squeeze it.
  explicit FittedLabel(ToneText* label) : label_(label) {
    setObjectName(QStringLiteral("schedule-week-range-fit"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setParent(this);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return label_->sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Measured at full size, not at the label's current size, so a label that was shrunk can grow
    // back when the width does.
    const qreal needed = QFontMetricsF(compactWeekLabelFont(kLabelSize)).horizontalAdvance(label_->text());
    // Scales in proportion to the width: text needing 200 px in 150 px gets 15.4 * 150 / 200 =
    // 11.55. The floor of 1 keeps the size positive at zero width, and empty text, which needs no
    // width, keeps the full size.
    const qreal size = needed > width() && needed > 0 ? std::max(1.0, kLabelSize * width() / needed) : kLabelSize;
    label_->setPixelSize(size);
    label_->setGeometry(rect());
  }

 private:
  ToneText* label_;
};

}  // namespace

// The range includes both ends, so the last day is the start plus 6. Only English uses the written
// month and day; other locales use the slash form.
QString wideWeekRangeLabel(QDate weekStart, const AppText& appText) {
  const QDate end = weekStart.addDays(6);
  if (isEnglishLocale(appText)) return formatMonthDay(weekStart, appText) + QStringLiteral(" - ") + formatMonthDay(end, appText);
  return monthDaySlash(weekStart) + QStringLiteral(" - ") + monthDaySlash(end);
}

// The same in every locale and without spaces around the dash, to spend as little width as
// possible.
QString compactWeekRangeLabel(QDate weekStart) { return monthDaySlash(weekStart) + QStringLiteral("–") + monthDaySlash(weekStart.addDays(6)); }

// QFont takes whole pixel sizes above zero, hence the rounding and the floor of 1. At a text scale
// of 1, 15.4 and 14.65 both give 15 px, and 14.4 gives 14 px. The weight and letter spacing must
// match the visible label, or the widths measured with this font are off.
QFont compactWeekLabelFont(qreal pixelSize, qreal textScale) {
  QFont font;
  font.setPixelSize(std::max(1, int(std::lround(pixelSize * textScale))));
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
  return font;
}

// Shrinks the label until the row fits the page or the smallest size is reached; what still does
// not fit becomes overflow to scroll. For a wide page only the compact flag is set and the other
// metrics keep their defaults.
CompactToolbarMetrics measureCompactToolbar(qreal pageWidth, const QString& compactLabel, qreal textScale) {
  CompactToolbarMetrics metrics;
  metrics.compact = pageWidth < TimetableToolbar::kWideMinWidth;
  if (!metrics.compact) return metrics;
  const qreal buttons = kCompactSlots * kSlot;
  const auto measure = [&](qreal size) { return QFontMetricsF(compactWeekLabelFont(size, textScale)).horizontalAdvance(compactLabel); };
  qreal size = kLabelSize;
  qreal width = measure(size);
  // 24 is the toolbar's left and right margins and 2 is slack for the label. A 390 px page leaves
  // 390 - 24 - 264 - 2 = 100 px. The size drops by 0.25 a step and is clamped at the minimum,
  // going from 13.15 to 13 at the end, so the loop always stops.
  while (std::ceil(width) > pageWidth - 24 - buttons - 2 && size > kMinCompactLabelSize) {
    size = std::max(size - 0.25, kMinCompactLabelSize);
    width = measure(size);
  }
  metrics.labelFontSize = size;
  // The title gets at least one slot, however short its text is.
  const qreal needed = std::max(std::ceil(width) + 2, qreal(kSlot)) + buttons;
  // The row is never narrower than the space between the margins, so overflow cannot be negative.
  // On a compact 320 px page with a label 80 px wide, needed is 82 + 264 = 346 against 296
  // available, which gives an overflow of 50.
  metrics.contentWidth = std::max(pageWidth - 24, needed);
  metrics.overflow = metrics.contentWidth - (pageWidth - 24);
  const qreal lineHeight = size * textScale * 1.2;
  // One slot is the least height, and larger text raises it: 15.4 px at scale 1 needs 19 + 12 = 31
  // and stays at 44, while scale 2 needs 37 + 12 = 49.
  metrics.height = std::max(std::ceil(lineHeight) + 12, qreal(kSlot));
  return metrics;
}

TimetableToolbar::TimetableToolbar(TimetableToolbarActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("schedule-toolbar"));
  auto* layout = new QHBoxLayout(this);
  // The side margins are the 24 px that measureCompactToolbar subtracts. The 1 px at the bottom
  // keeps the content off the border drawn in paintEvent.
  layout->setContentsMargins(12, 0, 12, 1);
  layout->setSpacing(0);
}

void TimetableToolbar::update(const TimetablePageState& state, int pageWidth) {
  const AppText appText = appTextOf(this);
  const QString label = compactWeekRangeLabel(state.selectedWeek());
  metrics_ = measureCompactToolbar(pageWidth, label);
  // Holds each input that changes how the controls look. Anything new that makeControls reads from
  // the state must be added here, or the toolbar goes on showing the old value. The page width
  // counts only in the compact form, where the row gets a fixed size; the wide row stretches by
  // itself.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(metrics_.compact ? QString::number(pageWidth) : QStringLiteral("wide"))
                          .arg(state.selectedWeek().toString(Qt::ISODate))
                          .arg(int(state.effectiveLayout()))
                          .arg(state.showDeadlines())
                          .arg(isEnglishLocale(appText))
                          .arg(int(appBrightnessOf(this)));
  // The extra pixel is the border line.
  setFixedHeight(int(metrics_.height) + 1);
  if (key == builtKey_ && content_) return;
  builtKey_ = key;
  if (content_) {
    // Deletion waits for the event loop, so a button in the old content whose click led here can
    // still finish its handler. Until then hiding takes the old content out of the layout's space,
    // and clearing its name keeps it from being found in place of the new one.
    content_->hide();
    content_->setObjectName(QString());
    content_->deleteLater();
  }
  content_ = metrics_.compact ? buildCompact(state, appText, label) : buildWide(state, appText);
  layout()->addWidget(content_);
  if (!metrics_.compact) {
    // A measured overflow is never negative, so -1 matches none and the next compact update
    // centres the row again.
    centredOverflow_ = -1;
    return;
  }
  if (metrics_.overflow == centredOverflow_ && label == centredLabel_) return;
  centredOverflow_ = metrics_.overflow;
  centredLabel_ = label;
  // The callback runs later, when this scroll area may already have been replaced, so it is held
  // by a guarded pointer that turns null on deletion.
  QPointer<QScrollArea> scroll = scroll_;
  const qreal overflow = metrics_.overflow;
  // The scroll bar has its real range only after the new row has been laid out; set now, the value
  // could be cut to a stale maximum.
  addPostFrameCallback(this, [scroll, overflow] {
    if (!scroll) return;
    QScrollBar* bar = scroll->horizontalScrollBar();
    // Half the overflow hides as much on the left as on the right: 50 px gives 25. The bar's
    // maximum caps it in case the real range is smaller.
    bar->setValue(std::min(int(std::max(overflow / 2, 0.0)), bar->maximum()));
  });
}

namespace {

// The pointers own nothing and the widgets start without a parent, so a builder must place every
// one of them in its row.
struct ToolbarControls {
  QWidget* layout;
  QWidget* locate;
  QWidget* previous;
  QWidget* title;
  QWidget* next;
  QWidget* deadlines;
  QWidget* fixedSchedules;
};

// Creates the controls for both forms. They copy their actions, so they do not depend on the
// toolbar's own copy afterwards.
ToolbarControls makeControls(const TimetablePageState& state, const AppText& appText, const TimetableToolbarActions& actions,
                             bool compact, qreal labelSize) {
  const ScheduleWeekLayout layout = state.effectiveLayout();
  const ScheduleWeekLayout other = layout == ScheduleWeekLayout::grid ? ScheduleWeekLayout::list : ScheduleWeekLayout::grid;
  const auto primary = tone::of(&AppThemeTokens::textPrimary);
  ToolbarControls controls{};
  // The icon, caption and accessible value show the layout in use; the tooltip also names the one
  // a click switches to.
  controls.layout = captionButton(
      QStringLiteral("schedule-view-toggle"),
      new CaptionedIcon(QStringLiteral("view"), glyph(layout == ScheduleWeekLayout::grid ? "layout-grid" : "list"),
                        layout == ScheduleWeekLayout::grid ? QStringLiteral("HOR") : QStringLiteral("VER"), primary, 7, 0),
      translateAppText(appText, QStringLiteral("当前") + layoutNameText(layout) + QStringLiteral("，切换为") + layoutNameText(other)),
      {.name = translateAppText(appText, QStringLiteral("切换课表视图")), .value = translateAppText(appText, layoutNameText(layout))},
      actions.toggleLayout);
  controls.locate = captionButton(QStringLiteral("schedule-locate-action"),
                                  new CaptionedIcon(QStringLiteral("locate"), glyph("locate"), QStringLiteral("NOW"), primary, 7, 0),
                                  translateAppText(appText, QStringLiteral("回到当前")),
                                  {.name = translateAppText(appText, QStringLiteral("回到当前"))}, actions.locate);
  controls.previous = arrowButton(QStringLiteral("schedule-previous-week"), lucide::back, QStringLiteral("上一周"), actions.previousWeek);
  controls.next = arrowButton(QStringLiteral("schedule-next-week"), kLucideChevronRight, QStringLiteral("下一周"), actions.nextWeek);

  // Colour and accessible value give the present state, while the tooltip names what a click will
  // do: when deadlines are shown, the tip offers to hide them.
  const bool shown = state.showDeadlines();
  const ToneText::ColorPicker deadlineColor = shown ? tone::of(&AppThemeTokens::dangerForeground) : tone::of(&AppThemeTokens::textSecondary);
  const QString deadlineTip = shown ? QStringLiteral("隐藏 DDL") : QStringLiteral("显示 DDL");
  controls.deadlines = captionButton(
      QStringLiteral("schedule-deadline-toggle"),
      new CaptionedIcon(QStringLiteral("deadline"), glyph("clipboard-list"), QStringLiteral("DDL"), deadlineColor, 7, 0),
      translateAppText(appText, deadlineTip),
      {.name = translateAppText(appText, QStringLiteral("DDL显示开关")),
       .value = translateAppText(appText, shown ? QStringLiteral("开") : QStringLiteral("关"))},
      actions.toggleDeadlines);

  controls.fixedSchedules = captionButton(
      QStringLiteral("schedule-ta-action"), new CaptionedIcon(QStringLiteral("ta"), glyph("calendar-clock"), QStringLiteral("TA"), primary, 7.84, 2),
      translateAppText(appText, QStringLiteral("固定日程")), {.name = translateAppText(appText, QStringLiteral("固定日程"))},
      actions.openFixedSchedules);

  // The long range goes into the tooltip and accessible name in both forms, even where the compact
  // label shows the short one.
  const QString wide = wideWeekRangeLabel(state.selectedWeek(), appText);
  auto* title = new TapSurface;
  title->setObjectName(QStringLiteral("schedule-week-picker"));
  title->setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  title->setTappable(true);
  title->setMinimumHeight(kSlot);
  title->setCursor(Qt::PointingHandCursor);
  const QString pickerText = translateAppText(appText, QStringLiteral("选择所在周")) +
                             (isEnglishLocale(appText) ? QStringLiteral(", ") : QStringLiteral("，")) + wide;
  title->setToolTip(pickerText);
  setAccessibleNode(title, {.role = QAccessible::Button,
                            .name = pickerText,
                            .description = translateAppText(appText, QStringLiteral("打开日期选择器切换课表周次")),
                            .press = actions.openWeekPicker});
  QObject::connect(title, &TapSurface::tapped, title, [open = actions.openWeekPicker] {
    if (open) open();
  });
  auto* label = new ToneText(compact ? compactWeekRangeLabel(state.selectedWeek()) : wide, labelSize, 600, primary);
  label->setObjectName(QStringLiteral("schedule-week-range-label"));
  label->setAlignment(Qt::AlignCenter);
  // Taps must reach the surface below, which emits tapped.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* titleLayout = new QHBoxLayout(title);
  titleLayout->setContentsMargins(4, 0, 4, 0);
  if (compact) {
    QFont font = label->font();
    // Same spacing as in compactWeekLabelFont, with which the row was measured; a looser value
    // would make the text wider than its reserved space.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    label->setFont(font);
    titleLayout->addWidget(label);
  } else {
    // The wide title has a fixed width and was not measured beforehand, so its label fits itself
    // whenever it is resized.
    titleLayout->addWidget(new FittedLabel(label));
  }
  controls.title = title;
  return controls;
}

}  // namespace

// Draws the bottom border in the one pixel row that the layout margin leaves free.
void TimetableToolbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, height() - 1, width(), 1), appThemeTokensOf(this).border);
}

QWidget* TimetableToolbar::buildWide(const TimetablePageState& state, const AppText& appText) {
  // The wide form has no scroll area, so the pointer to the former compact one is dropped.
  scroll_ = nullptr;
  const ToolbarControls controls = makeControls(state, appText, actions_, false, kLabelSize);
  auto* bar = new QWidget;
  bar->setFixedHeight(kSlot);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(controls.layout);
  // This stretch and the one after the group share the free space equally, so the group is centred
  // between the side buttons, not on the page. In a 900 px bar, 900 - 44 - 300 - 132 = 424 px are
  // free, and the group starts at 44 + 212 = 256.
  row->addStretch(1);
  auto* group = new QWidget;
  group->setObjectName(QStringLiteral("schedule-wide-primary-controls"));
  group->setFixedWidth(kWideGroupWidth);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->setContentsMargins(0, 0, 0, 0);
  groupRow->setSpacing(0);
  groupRow->addWidget(controls.previous);
  groupRow->addWidget(controls.title, 1);
  groupRow->addWidget(controls.next);
  row->addWidget(group);
  row->addStretch(1);
  row->addWidget(controls.deadlines);
  row->addWidget(controls.locate);
  row->addWidget(controls.fixedSchedules);
  return bar;
}

// Reads the label size, row width and height from metrics_, so update() must have measured for the
// same page width first.
QWidget* TimetableToolbar::buildCompact(const TimetablePageState& state, const AppText& appText, const QString&) {
  const ToolbarControls controls = makeControls(state, appText, actions_, true, metrics_.labelFontSize);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("schedule-phone-toolbar-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its own fixed width. If the area resized it to the viewport, a row that is too
  // wide would be squeezed instead of scrolled.
  scroll->setWidgetResizable(false);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("schedule-phone-single-row-toolbar"));
  row->setAutoFillBackground(false);
  // The width is rounded up so that a fraction of a pixel is not taken from the title.
  row->setFixedSize(int(std::ceil(metrics_.contentWidth)), int(metrics_.height));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(controls.layout);
  layout->addWidget(controls.locate);
  layout->addWidget(controls.previous);
  controls.title->setObjectName(QStringLiteral("schedule-week-picker"));
  auto* region = new QWidget;
  region->setObjectName(QStringLiteral("schedule-phone-week-title-region"));
  auto* regionLayout = new QHBoxLayout(region);
  regionLayout->setContentsMargins(0, 0, 0, 0);
  regionLayout->addWidget(controls.title);
  // The only stretching item, so it gets what the six fixed buttons leave: 366 - 264 = 102 px on a
  // 390 px page.
  layout->addWidget(region, 1);
  layout->addWidget(controls.next);
  layout->addWidget(controls.deadlines);
  layout->addWidget(controls.fixedSchedules);
  // The scroll area takes ownership of the row and, through it, of the controls.
  scroll->setWidget(row);
  scroll->setFixedHeight(int(metrics_.height));
  // Kept so that update() can centre the row after layout.
  scroll_ = scroll;
  return scroll;
}

}  // namespace zota

#include "moc_timetable_toolbar.cpp"

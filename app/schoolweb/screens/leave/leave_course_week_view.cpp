/*
 * Turns candidate courses into a Monday to Friday timetable of tappable tiles. The view's inputs
 * are parsed into slots, overlap groups and busy intervals, then laid out as a geometry with
 * shortened empty hours, and finally built as widgets: either the grid or the list of one opened
 * overlap group. Each change of inputs, size, language or open group replaces the whole content
 * widget, so tiles hold no state to be updated. Taps travel back through callbacks that the view
 * drops while loading. The model and layout functions work without widgets, given a function that
 * measures text.
 */
#include "app/schoolweb/screens/leave/leave_course_week_view.h"

#include "app/schedule/model/course_colors.h"
#include "app/schoolweb/leave/leave_class_times.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zota {
namespace {

// Line height per font pixel: the 12 px code font gives ceil(12 * 1.15) = ceil(13.8) = 14 px a
// line. Layout and painting both use it and have to agree, or the lines counted would not be the
// lines that fit.
constexpr qreal kLineFactor = 1.15;
// Equals the 5 px left and 2 px right inset of the text box in LeaveCourseTile::paintEvent; change
// them together.
constexpr qreal kCodePadding = 7;  // what a block keeps beside its text

// Used for measuring as well as painting, so a code judged to fit is drawn at the width that was
// measured. The size is kept at 1 or more because Qt refuses a pixel size of zero or less.
QFont weekCodeFont(const QWidget* context, qreal scale) {
  QFont font = context ? context->font() : QApplication::font();
  font.setPixelSize(std::max(1, int(std::lround(12 * scale))));
  font.setWeight(QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return font;
}

// Looks at single UTF-16 units in U+4E00 to U+9FFF, so ideographs outside that block, including
// those stored as surrogate pairs, don't count.
bool hasCjk(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Mixes the two colours into an opaque one instead of painting with transparency, so the grid
// lines under a tile don't show through. An alpha of 0.14 takes 14% of the colour and 86% of the
// surface.
QColor blendedTint(const QColor& colour, const QColor& surface, qreal alpha) {
  return QColor::fromRgbF(colour.redF() * alpha + surface.redF() * (1 - alpha),
                          colour.greenF() * alpha + surface.greenF() * (1 - alpha),
                          colour.blueF() * alpha + surface.blueF() * (1 - alpha));
}

// Depends on the normalized code and the theme alone, so two candidates with the same code share a
// colour whatever their teacher or time.
QColor candidateColour(const QWidget* context, const QString& code) {
  return paletteColorForHash(normalizeCourseText(code), appThemeTokensOf(context));
}

// The tile's face: a bar on the left edge over a tint of its colour, or a neutral one when chosen.
void paintTileFace(QPainter& painter, const QWidget* tile, const QColor& colour, bool neutral, qreal bar) {
  const AppThemeTokens& tokens = appThemeTokensOf(tile);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(tile->rect()), 6, 6);
  // The clip cuts both the tint and the straight-edged bar to the rounded corners. It is lifted
  // again at the end so that the caller's focus ring and text are not cut.
  painter.setClipPath(shape);
  painter.fillRect(tile->rect(), neutral ? tokens.surfaceMuted : blendedTint(colour, tokens.surface, 0.14));
  painter.fillRect(QRectF(0, 0, bar, tile->height()), neutral ? tokens.textTertiary : colour);
  painter.setClipping(false);
}

// Both arrays are indexed by weekday - 1, with Monday as weekday 1. The grid header marks the
// Chinese names for translation and shows the English ones as they are.
const char* const kWeekdaySources[] = {"周一", "周二", "周三", "周四", "周五"};
const char* const kWeekdayEnglish[] = {"Mon", "Tue", "Wed", "Thu", "Fri"};

}  // namespace

// A candidate gets one slot for each weekday meeting and can land in both lists: with meetings on
// Tuesday and Saturday it has a block in the grid and also an entry under the other times.
LeaveCourseWeekModel buildLeaveCourseWeek(const QList<LeaveCourseRow>& candidates) {
  LeaveCourseWeekModel model;
  for (const LeaveCourseRow& candidate : candidates) {
    const QList<TimetableCourseMeeting> meetings = parseClassTimes(leaveCourseValue(candidate, QStringLiteral("time")));
    // A time that yields no meeting at all is treated like a weekend one, so the candidate stays
    // reachable below the grid instead of vanishing.
    bool weekend = meetings.isEmpty();
    for (const TimetableCourseMeeting& meeting : meetings) {
      if (meeting.weekday >= 1 && meeting.weekday <= 5) model.allSlots.append({candidate, meeting});
      else weekend = true;
    }
    // Decided after the loop, so a candidate with two weekend meetings is still listed once.
    if (weekend) model.otherTimes.append(candidate);
  }
  // The grouping below compares each slot only with the group being built, which works only if
  // starts ascend. The stable sort keeps candidates with the same start in their given order.
  std::stable_sort(model.allSlots.begin(), model.allSlots.end(), [](const LeaveCourseSlot& a, const LeaveCourseSlot& b) {
    return a.meeting.startMinutes < b.meeting.startMinutes;
  });
  for (int day = 1; day <= 5; ++day) {
    std::optional<LeaveOverlapGroup> current;
    for (const LeaveCourseSlot& slot : model.allSlots) {
      if (slot.meeting.weekday != day) continue;
      // Slots chain: 08:00-09:50 (480 to 590) followed by 09:00-10:00 (540 to 600) form one group,
      // since 540 < 590, and its end moves to 600. A third slot at 600 starts a new group, even
      // though a slot at 595 would have joined.
      if (current && slot.meeting.startMinutes < current->end) {
        // The later slot may be the shorter one: after 480 to 600, a slot from 500 to 540 must not
        // pull the end back.
        current->end = std::max(current->end, slot.meeting.endMinutes);
        current->members.append(slot);
        continue;
      }
      // Touching ends open a new group.
      if (current) model.groups.append(*current);
      current = LeaveOverlapGroup{day, slot.meeting.startMinutes, slot.meeting.endMinutes, {slot}};
    }
    // A group is stored when the next one opens, so the day's last group has to be stored here.
    if (current) model.groups.append(*current);
  }
  if (!model.allSlots.isEmpty()) {
    int first = model.allSlots.first().meeting.startMinutes;
    int last = 0;
    for (const LeaveCourseSlot& slot : model.allSlots) {
      first = std::min(first, slot.meeting.startMinutes);
      last = std::max(last, slot.meeting.endMinutes);
      model.busy.append({slot.meeting.startMinutes, slot.meeting.endMinutes});
    }
    // The range is widened to whole hours: a first start of 500 goes down to 480, a last end of
    // 590 goes up to 600, and an end of exactly 600 stays.
    model.firstMinute = first / 60 * 60;
    model.lastMinute = (last + 59) / 60 * 60;
  }
  // Taken over groups, not single meetings, because a group is what gets a block. The layout
  // derives the hour height from it.
  if (!model.groups.isEmpty()) {
    model.shortestGroup = model.groups.first().end - model.groups.first().start;
    for (const LeaveOverlapGroup& group : model.groups) model.shortestGroup = std::min(model.shortestGroup, group.end - group.start);
  }
  return model;
}

// The metrics are captured by value, so the returned function doesn't need the widget afterwards,
// but it also doesn't follow a later font change.
LeaveTextWidth leaveCourseCodeMeasure(const QWidget* context, qreal scale) {
  const QFontMetricsF metrics(weekCodeFont(context, scale));
  return [metrics](const QString& text) { return metrics.horizontalAdvance(text); };
}

// Splits only a code made of letters followed by digits, and only when it is too wide: "CS1010"
// becomes "CS" and "1010". A code that fits, or one such as "CS1010X", gives nullopt and is left
// to the caller.
std::optional<QPair<QString, QString>> splitCourseCode(const QString& code, qreal width, const LeaveTextWidth& measure) {
  static const QRegularExpression pattern(QStringLiteral("^([A-Za-z]+)([0-9]+)$"));
  const QRegularExpressionMatch match = pattern.match(code);
  if (!match.hasMatch() || measure(code) <= width) return std::nullopt;
  return QPair<QString, QString>{match.captured(1), match.captured(2)};
}

// Measured from the grid's own top, without the strip kept above the first hour line; buildGrid
// adds that offset.
QRectF LeaveCourseWeekGeometry::blockRect(const LeaveOverlapGroup& group) const {
  const qreal top = offsetOf(group.start);
  return QRectF((group.weekday - 1) * dayColumn + timeColumn, top, dayColumn, offsetOf(group.end) - top);
}

// Both ends are included, since the last line closes the grid: 480 to 600 gives 8, 9 and 10.
QList<int> LeaveCourseWeekGeometry::hourMarks() const {
  QList<int> hours;
  for (int minute = firstMinute; minute <= lastMinute; minute += 60) hours.append(minute / 60);
  return hours;
}

// Widths come first, because whether any code has to be split decides the block height, which
// decides the hour height, which in turn decides how far empty hours must shrink to fit the given
// height.
LeaveCourseWeekGeometry layoutLeaveCourseWeek(const LeaveCourseWeekModel& model, qreal width, qreal height, qreal scale,
                                              const LeaveTextWidth& measure) {
  LeaveCourseWeekGeometry geometry;
  const qreal s = scale;
  geometry.scale = s;
  geometry.firstMinute = model.firstMinute;
  geometry.lastMinute = model.lastMinute;
  geometry.timeColumn = 32 * s;
  // At scale 1 a width of 320 gives (320 - 32) / 5 = 57.6 per day, while 200 would give 33.6 and
  // is raised to 44. The grid then becomes wider than its viewport and scrolls sideways.
  const qreal initial = std::max((width - geometry.timeColumn) / 5, 44 * s);
  qreal day = initial;
  bool anySplit = false;
  for (const LeaveCourseSlot& slot : model.allSlots) {
    // Tested against the initial width, not the growing one, so the result doesn't depend on the
    // order of the slots.
    const auto parts = splitCourseCode(leaveCourseValue(slot.candidate, QStringLiteral("code")), initial - kCodePadding, measure);
    if (!parts) continue;
    anySplit = true;
    // The column grows until each half fits on its own line. All five days share the width, so one
    // long code widens the whole grid.
    day = std::max({day, measure(parts->first) + kCodePadding, measure(parts->second) + kCodePadding});
  }
  geometry.dayColumn = day;
  // A split code takes two lines and the time may take two more, hence four: 14 * 4 + 12 = 68 at
  // scale 1, against 56 without a split.
  geometry.blockHeight = anySplit ? std::ceil(12 * s * kLineFactor) * 4 + 12 : 56 * s;
  // Makes an hour tall enough for the shortest group to reach the block height: 50 minutes at 56
  // px needs 56 * 60 / 50 = 67.2 px an hour, while 110 minutes needs about 30.5 and gets the
  // minimum of 64. The inner max avoids a division by zero.
  geometry.hourHeight = std::max(64 * s, geometry.blockHeight * 60 / std::max(1, model.shortestGroup));
  // At scale 1 the 50 is the 32 px header plus the 18 px the area adds to the grid, and the 1 is
  // the rule under the header.
  const qreal available = std::max<qreal>(0, height - 50 * s - 1);
  const int hours = (model.lastMinute - model.firstMinute) / 60;
  int busyHours = 0;
  for (int h = model.firstMinute; h < model.lastMinute; h += 60) {
    // Intervals are half open: a meeting from 480 to 600 fills the hours from 480 and 540, not the
    // one from 600.
    if (std::any_of(model.busy.begin(), model.busy.end(), [h](const MinuteInterval& m) { return m.start < h + 60 && m.end > h; })) {
      ++busyHours;
    }
  }
  const qreal C = geometry.hourHeight;
  // Keeps the division below away from zero when every hour is busy, and also when there are no
  // hours at all.
  if (hours == busyHours) {
    geometry.emptyHourFactor = 0.5;
  } else {
    // An empty hour keeps at least 18 px, the height of its number's box. The cap at 0.5 keeps the
    // lower bound from passing the upper one, which std::clamp requires.
    const qreal lower = std::min(18 * s / C, 0.5);
    // Empty hours share what the busy ones leave. With 64 px hours, 400 px available and 4 of 10
    // hours busy, the factor is (6.25 - 4) / 6 = 0.375, so an empty hour is 24 px and the total is
    // exactly 400. If the busy hours alone are too tall, the lower bound applies and the grid
    // scrolls.
    geometry.emptyHourFactor = std::clamp((available / C - busyHours) / (hours - busyHours), lower, 0.5);
  }
  // With no weekday slots no axis is created and the grid height keeps its default.
  if (hours > 0) {
    const qreal total = C * (busyHours + geometry.emptyHourFactor * (hours - busyHours));
    geometry.axis.emplace(model.firstMinute, model.lastMinute, model.busy, total, geometry.emptyHourFactor);
    geometry.gridHeight = geometry.axis->totalHeight();
  }
  geometry.areaHeight = geometry.gridHeight + 18 * s;
  geometry.width = 5 * geometry.dayColumn + geometry.timeColumn;
  return geometry;
}

// Shortens each side of the en dash by itself: "08:00–09:50" becomes "8–9:50". A side that isn't
// two numbers around a colon is left as it was.
QString leaveShortTimeLabel(const QString& timeLabel) {
  QStringList parts = timeLabel.split(QChar(0x2013));
  for (QString& part : parts) {
    const QStringList clock = part.split(QLatin1Char(':'));
    if (clock.size() != 2) continue;
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = clock[0].toInt(&hourOk);
    // Only checks that the minutes are a number; the original text is what gets joined, so "10:05"
    // keeps its zero.
    clock[1].toInt(&minuteOk);
    if (!hourOk || !minuteOk) continue;
    part = clock[1] == u"00" ? QString::number(hour) : QString::number(hour) + QLatin1Char(':') + clock[1];
  }
  return parts.join(QChar(0x2013));
}

// The time is settled before the code, because the lines it takes decide how many remain for the
// code. A chosen block shows the chosen text in place of its time.
LeaveBlockLabelLayout layoutLeaveBlockLabel(const QString& code, const QString& timeLabel, bool chosen, QSizeF block,
                                            qreal lineHeight, const LeaveTextWidth& measure, const QString& chosenText) {
  LeaveBlockLabelLayout layout;
  const QString shortTime = leaveShortTimeLabel(timeLabel);
  bool twoLines = false;
  if (chosen) {
    layout.timeLines = {chosenText};
  } else if (measure(shortTime) > block.width()) {
    twoLines = true;
    layout.timeLines = shortTime.split(QChar(0x2013));
  } else {
    layout.timeLines = {shortTime};
  }
  const qreal l = std::max<qreal>(1, lineHeight);
  // Whole lines left after the time and a 2 px gap. For a 56 px block with 14 px lines, a one-line
  // time leaves (56 - 14 - 2) / 14 = 2.86, so 2 lines; a two-line time leaves 1.86, so 1. A block
  // too short for any still gets one.
  const int n = std::clamp(int(std::floor((block.height() - (twoLines ? 2 : 1) * l - 2) / l)), 1, 4);
  layout.codeMaxLines = n;
  // Such text can break without blanks, so it stays in one piece here and paintEvent wraps it,
  // using at most codeMaxLines.
  if (hasCjk(code)) {
    layout.codeWraps = true;
    layout.codeLines = {code};
    return layout;
  }
  if (const auto parts = splitCourseCode(code, block.width(), measure)) {
    layout.codeLines = {parts->first, parts->second};
    return layout;
  }
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = code.split(blanks, Qt::SkipEmptyParts);
  for (const QString& word : words) {
    if (layout.codeLines.isEmpty()) {
      layout.codeLines.append(word);
      continue;
    }
    const QString extended = layout.codeLines.last() + QLatin1Char(' ') + word;
    // Words fill a line while they fit. Once n lines exist, the remaining words all join the last
    // one, where painting elides them, so the cut is visible as an ellipsis.
    if (layout.codeLines.size() >= n || measure(extended) <= block.width()) layout.codeLines.last() = extended;
    else layout.codeLines.append(word);
  }
  // A blank code still gives one empty line, so codeLines is never empty and the time keeps its
  // place below.
  if (layout.codeLines.isEmpty()) layout.codeLines.append(QString());
  return layout;
}

// Empty values are skipped, so a missing teacher leaves no blank line in the tool tip or the
// accessible name.
QString leaveCandidateSummary(const LeaveCourseRow& candidate) {
  QStringList lines;
  for (const char* key : {"code", "teacher", "type", "time"}) {
    const QString value = leaveCourseValue(candidate, QLatin1String(key));
    if (!value.isEmpty()) lines << value;
  }
  return lines.join(QLatin1Char('\n'));
}

LeavePickerRule::LeavePickerRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void LeavePickerRule::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  QPainter painter(this);
  // The colour is read on each paint, so the line follows a theme change without being rebuilt.
  painter.fillRect(rect(), appThemeTokensOf(this).border);
}

// --- LeaveCourseTile ---

LeaveCourseTile::LeaveCourseTile(LeaveCourseRow candidate, bool chosen, std::optional<QString> timeLabel,
                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), candidate_(std::move(candidate)), chosen_(chosen), timeLabel_(std::move(timeLabel)),
      onTap_(std::move(onTap)) {
  // A chosen tile takes no focus, which keeps it out of the tab order; tap() refuses it as well.
  setFocusPolicy(chosen_ ? Qt::NoFocus : Qt::StrongFocus);
  setCursor(chosen_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // The tile has two forms. With a time label it is a grid block that paints its own text at
  // whatever size it is given; without one it is a list row made of child labels that wrap and set
  // its height.
  if (!timeLabel_) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 10, 8);
    column->setSpacing(2);
    auto* code = new ToneText(leaveCourseValue(candidate_, QStringLiteral("code")), 15, 500,
                              tone::of(chosen_ ? &AppThemeTokens::textSecondary : &AppThemeTokens::textPrimary), this);
    // Course data is shown as received; only the app's own words, such as the chosen mark below,
    // go through translation.
    code->setTranslated(false);
    code->setWordWrap(true);
    column->addWidget(code);
    for (const char* key : {"teacher", "type", "time"}) {
      const QString value = leaveCourseValue(candidate_, QLatin1String(key));
      if (value.isEmpty()) continue;
      auto* line = new ToneText(value, 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
      line->setTranslated(false);
      line->setWordWrap(true);
      column->addWidget(line);
    }
    if (chosen_) column->addWidget(new ToneText(QStringLiteral("已选"), 13, 500, tone::of(&AppThemeTokens::textTertiary), this));
    setMinimumHeight(44);
  }
  refreshTexts();
}

// Runs at construction and again on a language change, because the accessible name of a chosen
// tile ends in a translated word.
void LeaveCourseTile::refreshTexts() {
  const QString summary = leaveCandidateSummary(candidate_);
  setToolTip(summary);
  setAccessibleName(chosen_ ? summary + QLatin1Char('\n') + translateAppText(this, QStringLiteral("已选")) : summary);
}

// Worked out from the current size on each paint, with the same padding that the painted text box
// has, so that lines chosen here fit there.
LeaveBlockLabelLayout LeaveCourseTile::labelLayout() const {
  const qreal line = std::ceil(12 * kLineFactor);
  return layoutLeaveBlockLabel(leaveCourseValue(candidate_, QStringLiteral("code")), timeLabel_.value_or(QString()), chosen_,
                               QSizeF(std::max(0, width() - int(kCodePadding)), height()), line,
                               leaveCourseCodeMeasure(this), translateAppText(this, QStringLiteral("已选")));
}

QSize LeaveCourseTile::sizeHint() const { return timeLabel_ ? QSize(44, 56) : QWidget::sizeHint(); }

// Paints from the top down, with y carrying the position from the code lines into the time lines.
void LeaveCourseTile::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  QPainter painter(this);
  const AppThemeTokens& tokens = appThemeTokensOf(this);
  paintTileFace(painter, this, candidateColour(this, leaveCourseValue(candidate_, QStringLiteral("code"))), chosen_, 2);
  if (hasFocus()) {
    painter.setPen(QPen(tokens.primary, 1.5));
    // The inset is half the 1.5 px pen, so the whole stroke stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
  }
  // In the list form the child labels show the text, so only the face and the focus ring are
  // painted here.
  if (!timeLabel_) return;
  const LeaveBlockLabelLayout layout = labelLayout();
  const QFont codeFont = weekCodeFont(this, 1);
  const qreal line = std::ceil(12 * kLineFactor);
  const QRectF box = QRectF(rect()).adjusted(5, 3, -2, -2);
  painter.setPen(chosen_ ? tokens.textSecondary : tokens.textPrimary);
  painter.setFont(codeFont);
  const QFontMetricsF metrics(codeFont);
  qreal y = box.top();
  if (layout.codeWraps) {
    // One text wrapped over at most n lines, the last one cut.
    QTextLayout text(layout.codeLines.value(0), codeFont);
    text.beginLayout();
    int lines = 0;
    while (lines < layout.codeMaxLines) {
      QTextLine next = text.createLine();
      if (!next.isValid()) break;
      // The line has to get its width before its text range means anything; textLength() below
      // depends on it.
      next.setLineWidth(box.width());
      // The last allowed line takes all the remaining text instead of its own share, so the
      // eliding below shows that something was cut.
      const QString part = layout.codeLines.value(0).mid(next.textStart(), lines + 1 == layout.codeMaxLines ? -1 : next.textLength());
      painter.drawText(QRectF(box.left(), y, box.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(part, Qt::ElideRight, box.width()));
      y += line;
      ++lines;
    }
    text.endLayout();
  } else {
    for (const QString& part : layout.codeLines.mid(0, layout.codeMaxLines)) {
      painter.drawText(QRectF(box.left(), y, box.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(part, Qt::ElideRight, box.width()));
      y += line;
    }
  }
  y += 2;
  QFont timeFont = codeFont;
  timeFont.setWeight(QFont::Normal);
  painter.setFont(timeFont);
  painter.setPen(tokens.textSecondary);
  const QFontMetricsF timeMetrics(timeFont);
  for (const QString& part : layout.timeLines) {
    // Leaves out a time line that would pass the bottom edge by more than a pixel. In a 56 px
    // block with two code lines the first time line starts at 3 + 28 + 2 = 33 and ends at 47,
    // while a second would end at 61 and is dropped.
    if (y + line > height() + 1) break;
    painter.drawText(QRectF(box.left(), y, box.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                     timeMetrics.elidedText(part, Qt::ElideRight, box.width()));
    y += line;
  }
}

// Mouse and keyboard both come through here, so this is the one place that refuses a chosen or
// disabled tile.
void LeaveCourseTile::tap() {
  if (chosen_ || !isEnabled() || !onTap_) return;
  onTap_();
}

void LeaveCourseTile::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release inside the tile, so pressing and then dragging off it cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void LeaveCourseTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    tap();
    // The key counts as handled even when tap() refuses it; other keys go to the base class, which
    // lets the parent have them.
    return;
  }
  QWidget::keyPressEvent(event);
}

void LeaveCourseTile::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) refreshTexts();
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) update();
}

// --- LeaveOverlapTile ---

LeaveOverlapTile::LeaveOverlapTile(QList<LeaveCourseSlot> members, std::function<bool(const LeaveCourseRow&)> chosen,
                                   std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), members_(std::move(members)), onTap_(std::move(onTap)) {
  // The predicate is used only during construction and not stored, so a later choice shows up only
  // once the view builds a new tile.
  allChosen_ = std::all_of(members_.begin(), members_.end(), [&](const LeaveCourseSlot& slot) { return chosen(slot.candidate); });
  // The tile takes the colour of its first member still open to choice. If all are chosen the key
  // stays empty, and paintEvent uses the neutral colour without reading it.
  for (const LeaveCourseSlot& slot : members_) {
    if (!chosen(slot.candidate)) {
      colourKey_ = leaveCourseValue(slot.candidate, QStringLiteral("code"));
      break;
    }
  }
  QStringList codes;
  for (const LeaveCourseSlot& slot : members_) codes << leaveCourseValue(slot.candidate, QStringLiteral("code"));
  setToolTip(codes.join(QLatin1Char('\n')));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(translateAppText(this, QStringLiteral("重叠课程")) + QLatin1Char(' ') + QString::number(members_.size()));
}

void LeaveOverlapTile::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  QPainter painter(this);
  const AppThemeTokens& tokens = appThemeTokensOf(this);
  const QColor colour = allChosen_ ? tokens.textTertiary : candidateColour(this, colourKey_);
  paintTileFace(painter, this, colour, allChosen_, 3);
  QFont number = font();
  number.setPixelSize(16);
  number.setWeight(QFont::DemiBold);
  QFont caption = font();
  caption.setPixelSize(12);
  const qreal numberHeight = QFontMetricsF(number).height();
  const qreal captionHeight = QFontMetricsF(caption).height();
  // Centres the number and its caption as one block. Both text boxes start at x = 3 so that they
  // are centred in the space beside the bar.
  const qreal top = (height() - numberHeight - captionHeight) / 2;
  painter.setPen(tokens.textPrimary);
  painter.setFont(number);
  painter.drawText(QRectF(3, top, width() - 3, numberHeight), Qt::AlignCenter, QString::number(members_.size()));
  painter.setPen(tokens.textSecondary);
  painter.setFont(caption);
  painter.drawText(QRectF(3, top + numberHeight, width() - 3, captionHeight), Qt::AlignCenter,
                   translateAppText(this, allChosen_ ? QStringLiteral("已选") : QStringLiteral("门课")));
}

void LeaveOverlapTile::mouseReleaseEvent(QMouseEvent* event) {
  // Unlike a course tile, this one still reacts when all its members are chosen, since a tap only
  // opens the list.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() && onTap_) onTap_();
}

void LeaveOverlapTile::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    setAccessibleName(translateAppText(this, QStringLiteral("重叠课程")) + QLatin1Char(' ') + QString::number(members_.size()));
    update();
  }
}

// --- LeaveCourseWeekView ---

namespace {

// The grid's hour numbers and lines; the blocks are its children.
class WeekGridCanvas : public QWidget {
 public:
  WeekGridCanvas(LeaveCourseWeekGeometry geometry, QWidget* parent) : QWidget(parent), geometry_(std::move(geometry)) {
    // Rounded up, so a fractional width or height doesn't cut the last grid line.
    setFixedSize(int(std::ceil(geometry_.width)), int(std::ceil(geometry_.areaHeight)));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Q_UNUSED(event);
    QPainter painter(this);
    const AppThemeTokens& tokens = appThemeTokensOf(this);
    const qreal top = 9 * geometry_.scale;  // half of the area's extra 18 s, so the first number is not cut
    QFont hours = font();
    hours.setPixelSize(12);
    painter.setFont(hours);
    for (int hour : geometry_.hourMarks()) {
      // Lines are not evenly spaced: offsetOf() gives empty hours less height, so each position
      // has to come from it.
      const qreal y = top + geometry_.offsetOf(hour * 60);
      painter.setPen(tokens.textTertiary);
      // An 18 px box centred on the line; for the first hour y is 9 at scale 1, so the box starts
      // exactly at the canvas's top.
      painter.drawText(QRectF(0, y - 9, geometry_.timeColumn - 6, 18), Qt::AlignRight | Qt::AlignVCenter, QString::number(hour));
      painter.setPen(QPen(tokens.border, 1));
      painter.drawLine(QPointF(geometry_.timeColumn, y), QPointF(geometry_.width, y));
    }
    painter.setPen(QPen(tokens.border, 1));
    for (int day = 0; day < 5; ++day) {
      const qreal x = geometry_.timeColumn + day * geometry_.dayColumn;
      painter.drawLine(QPointF(x, top), QPointF(x, top + geometry_.gridHeight));
    }
  }

 private:
  LeaveCourseWeekGeometry geometry_;
};

}  // namespace

LeaveCourseWeekView::LeaveCourseWeekView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("leave-course-week"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void LeaveCourseWeekView::setInputs(QList<LeaveCourseRow> candidates, QList<LeaveCourseRow> chosenCourses,
                                    std::function<void(const LeaveCourseRow&)> onCandidateTap, bool loading) {
  // The open group holds copies of the old candidates, so it closes when they change or a load
  // starts. A change in the chosen courses alone keeps it open and only redraws the marks. The
  // comparison must come before candidates_ is overwritten.
  if (loading || candidates != candidates_) openGroup_.reset();
  candidates_ = std::move(candidates);
  chosenCourses_ = std::move(chosenCourses);
  onCandidateTap_ = std::move(onCandidateTap);
  loading_ = loading;
  model_ = buildLeaveCourseWeek(candidates_);
  rebuild();
}

// Chosen rows come from another list than the candidates, so they are matched with
// isSameLeaveCourse() rather than by equality.
bool LeaveCourseWeekView::isChosen(const LeaveCourseRow& candidate) const {
  return std::any_of(chosenCourses_.begin(), chosenCourses_.end(),
                     [&](const LeaveCourseRow& row) { return isSameLeaveCourse(candidate, row); });
}

void LeaveCourseWeekView::openOverlapGroup(const LeaveOverlapGroup& group) {
  // Copied, because the argument belongs to the callback of a tile that rebuild() is about to
  // discard.
  openGroup_ = group;
  rebuild();
}

void LeaveCourseWeekView::closeOverlapGroup() {
  openGroup_.reset();
  rebuild();
}

void LeaveCourseWeekView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The grid's geometry depends on both width and height, so a new size means a new build; a size
  // already built for is skipped.
  if (size() != builtFor_) rebuild();
}

void LeaveCourseWeekView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are painted from the tokens in force; only a new language changes what is built.
  if (event->type() == QEvent::LanguageChange && !rebuilding_) rebuild();
}

void LeaveCourseWeekView::rebuild() {
  rebuilding_ = true;
  // Recorded before the swap, so a resize event for this same size doesn't start another build.
  builtFor_ = size();
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    // Detached at once, so findChild() can't return an old tile with the same object name as a new
    // one.
    content_->setParent(nullptr);
    // Deleted later because a rebuild can start inside a tile's own mouse handler, as when an
    // overlap tile opens its group; deleting it right away would free the widget whose code is
    // still running.
    content_->deleteLater();
  }
  content_ = openGroup_ ? buildOverlapOptions() : buildGrid(size());
  layout()->addWidget(content_);
  content_->show();
  rebuilding_ = false;
}

// Nests the vertical scroll area inside the horizontal one. The weekday header sits between them,
// so it moves sideways with its columns but stays in place while the hours scroll.
QWidget* LeaveCourseWeekView::buildGrid(QSize available) {
  const qreal s = 1;
  const LeaveTextWidth measure = leaveCourseCodeMeasure(this, s);
  geometry_ = layoutLeaveCourseWeek(model_, available.width(), available.height(), s, measure);
  const bool english = appTextOf(this).locale().languageCode == u"en";

  auto* horizontal = new QScrollArea;
  horizontal->setObjectName(QStringLiteral("leave-week-horizontal"));
  horizontal->setFrameShape(QFrame::NoFrame);
  horizontal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontal->setWidgetResizable(true);
  horizontal->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* column = new QWidget;
  // Together with the resizable scroll area this lets the column fill a wide viewport and scroll
  // in one narrower than the grid.
  column->setMinimumWidth(int(std::ceil(geometry_.width)));
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto* header = new QWidget;
  // The time column's width doubles as the header's height; layoutLeaveCourseWeek counts on those
  // 32 px when it works out the available height.
  header->setFixedHeight(int(std::ceil(geometry_.timeColumn)));
  auto* days = new QHBoxLayout(header);
  days->setContentsMargins(int(geometry_.timeColumn), 0, 0, 0);
  days->setSpacing(0);
  for (int day = 1; day <= 5; ++day) {
    auto* label = new ToneText(english ? QString::fromLatin1(kWeekdayEnglish[day - 1]) : QString::fromUtf8(kWeekdaySources[day - 1]),
                               13, 500, tone::of(&AppThemeTokens::textSecondary), header);
    label->setTranslated(!english);
    label->setObjectName(QStringLiteral("leave-weekday-%1").arg(day));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(int(geometry_.dayColumn));
    days->addWidget(label);
  }
  days->addStretch(1);
  stack->addWidget(header);
  stack->addWidget(new LeavePickerRule);

  auto* vertical = new QScrollArea;
  vertical->setObjectName(QStringLiteral("leave-week-vertical"));
  vertical->setFrameShape(QFrame::NoFrame);
  vertical->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vertical->setWidgetResizable(true);
  vertical->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 12);
  bodyColumn->setSpacing(8);
  auto* canvas = new WeekGridCanvas(geometry_, body);
  // Must equal the offset WeekGridCanvas paints with, or the blocks would shift against the hour
  // lines.
  const qreal top = 9 * s;
  const auto chosen = [this](const LeaveCourseRow& row) { return isChosen(row); };
  // Discarded content has no parent and is deleted later, so its tiles can outlive the view for a
  // moment; their callbacks then find a null pointer and do nothing.
  QPointer<LeaveCourseWeekView> self(this);
  for (const LeaveOverlapGroup& group : model_.groups) {
    // The 1 px inset leaves a gap between neighbouring blocks and keeps the grid lines visible
    // around them.
    const QRectF rect = geometry_.blockRect(group).adjusted(1, 1, -1, -1).translated(0, top);
    QWidget* block = nullptr;
    if (group.members.size() == 1) {
      const LeaveCourseSlot& slot = group.members.first();
      const LeaveCourseRow candidate = slot.candidate;
      block = new LeaveCourseTile(candidate, isChosen(candidate),
                                  slot.meeting.startLabel + QChar(0x2013) + slot.meeting.endLabel,
                                  [self, candidate] {
                                    // loading_ is read at the time of the tap, so a tile built
                                    // earlier obeys the current state.
                                    if (self && !self->loading_ && self->onCandidateTap_) self->onCandidateTap_(candidate);
                                  },
                                  canvas);
      // Weekday and start are part of the name because a course that meets twice has two blocks
      // with the same key.
      block->setObjectName(QStringLiteral("leave-course-%1-%2-%3")
                               .arg(leaveCourseValue(candidate, QStringLiteral("key")))
                               .arg(group.weekday)
                               .arg(group.start));
    } else {
      block = new LeaveOverlapTile(group.members, chosen, [self, group] {
        if (self && !self->loading_) self->openOverlapGroup(group);
      }, canvas);
      block->setObjectName(QStringLiteral("leave-overlap-%1-%2").arg(group.weekday).arg(group.start));
    }
    block->setGeometry(rect.toAlignedRect());
  }
  bodyColumn->addWidget(canvas, 0, Qt::AlignLeft);
  if (!model_.otherTimes.isEmpty()) {
    auto* heading = new ToneText(QStringLiteral("其他时段课程"), 14, 600, tone::of(&AppThemeTokens::textSecondary), body);
    heading->setObjectName(QStringLiteral("leave-other-times"));
    heading->setContentsMargins(12, 8, 12, 0);
    bodyColumn->addWidget(heading);
    for (const LeaveCourseRow& candidate : model_.otherTimes) {
      auto* tile = new LeaveCourseTile(candidate, isChosen(candidate), std::nullopt, [self, candidate] {
        if (self && !self->loading_ && self->onCandidateTap_) self->onCandidateTap_(candidate);
      }, body);
      // The key alone is enough here, as a candidate is listed once, and it stays distinct from
      // the grid names of a course that appears in both places.
      tile->setObjectName(QStringLiteral("leave-course-") + leaveCourseValue(candidate, QStringLiteral("key")));
      auto* row = new QHBoxLayout;
      row->setContentsMargins(12, 0, 12, 0);
      row->addWidget(tile);
      bodyColumn->addLayout(row);
    }
  }
  bodyColumn->addStretch(1);
  vertical->setWidget(body);
  stack->addWidget(vertical, 1);
  horizontal->setWidget(column);
  return horizontal;
}

// Needs openGroup_ to be set; rebuild() calls it only then.
QWidget* LeaveCourseWeekView::buildOverlapOptions() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(8);
  QPointer<LeaveCourseWeekView> self(this);
  auto* back = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("返回课表"), [self] {
    if (self) self->closeOverlapGroup();
  }, box);
  back->setObjectName(QStringLiteral("leave-overlap-back"));
  back->setIcon(lucideIcon(lucide::back, appThemeTokensOf(this).primary));
  column->addWidget(back, 0, Qt::AlignLeft);
  auto* list = new QScrollArea(box);
  list->setObjectName(QStringLiteral("leave-overlap-options"));
  list->setFrameShape(QFrame::NoFrame);
  list->setWidgetResizable(true);
  list->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* items = new QWidget;
  auto* itemColumn = new QVBoxLayout(items);
  itemColumn->setContentsMargins(0, 0, 0, 0);
  itemColumn->setSpacing(8);
  for (const LeaveCourseSlot& slot : openGroup_->members) {
    const LeaveCourseRow candidate = slot.candidate;
    // Passing no time label selects the list form, which shows the candidate's full details
    // instead of the one meeting that overlaps.
    auto* tile = new LeaveCourseTile(candidate, isChosen(candidate), std::nullopt, [self, candidate] {
      if (self && !self->loading_ && self->onCandidateTap_) self->onCandidateTap_(candidate);
    }, items);
    tile->setObjectName(QStringLiteral("leave-overlap-choice-") + leaveCourseValue(candidate, QStringLiteral("key")));
    itemColumn->addWidget(tile);
  }
  itemColumn->addStretch(1);
  list->setWidget(items);
  column->addWidget(list, 1);
  return box;
}

}  // namespace zota

#include "moc_leave_course_week_view.cpp"

#include "app/schedule/screens/week_grid.h"

#include "app/base/iso_time.h"
#include "app/schedule/screens/timetable_board_parts.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/color_luminance.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zota {

namespace {

constexpr double kMinTouch = 48;

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// Rounds position and size apart, so a 48 px square stays 48 px wherever it lands.
QRect snapped(const QRectF& rect) {
  return QRect(int(std::lround(rect.x())), int(std::lround(rect.y())), int(std::lround(rect.width())),
               int(std::lround(rect.height())));
}

// A child of the grid that can be tapped and is announced as one button.
class GridTapTarget : public QWidget {
 public:
  GridTapTarget(std::function<void(QWidget*)> tap, QWidget* parent) : QWidget(parent), tap_(std::move(tap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  // Painted below the children (a marker's shadow).
  void setUnderlay(std::function<void(QPainter&)> underlay) { underlay_ = std::move(underlay); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underlay_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    underlay_(painter);
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && tap_) tap_(this);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && tap_) {
      tap_(this);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void(QWidget*)> tap_;
  std::function<void(QPainter&)> underlay_;
};

void announceButton(QWidget* widget, const QString& name, const QString& value, std::function<void()> press) {
  AccessibleNodeSpec spec;
  spec.role = QAccessible::Button;
  spec.name = name;
  spec.value = value;
  spec.press = std::move(press);
  setAccessibleNode(widget, std::move(spec));
}

QFont gridFont(double pixelSize, int weight) {
  QFont font;
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setWeight(QFont::Weight(weight));
  return font;
}

// Lays the text out at the width and draws at most maxLines lines from the top, the last one elided
// when the text goes on; returns the height used.
double drawLines(QPainter& painter, const QFont& font, double lineHeight, const QString& text, const QRectF& box,
                 int maxLines) {
  if (maxLines <= 0 || text.isEmpty() || box.width() <= 0) return 0;
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  double y = box.top();
  int start = 0;
  for (int line = 0; line < maxLines && start < text.size(); ++line) {
    const int newline = text.indexOf(u'\n', start);
    const QString paragraph = text.mid(start, newline < 0 ? -1 : newline - start);
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(box.width());
    layout.endLayout();
    const int taken = first.isValid() ? first.textLength() : int(paragraph.size());
    QString shown = paragraph.left(std::max(1, taken));
    const bool more = taken < paragraph.size() || newline >= 0;
    if (line == maxLines - 1 && more) {
      const QString elided = metrics.elidedText(paragraph, Qt::ElideRight, box.width());
      shown = elided == paragraph ? metrics.elidedText(paragraph + QStringLiteral("…"), Qt::ElideRight, box.width()) : elided;
    }
    painter.drawText(QPointF(box.left(), y + metrics.ascent() + (lineHeight - metrics.height()) / 2), shown.trimmed());
    y += lineHeight;
    start += taken < paragraph.size() ? std::max(1, taken) : int(paragraph.size()) + 1;
  }
  return y - box.top();
}

int wrappedLineCount(const QFont& font, const QString& text, double width) {
  int count = 0;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1.0, width));
      ++count;
    }
    layout.endLayout();
    if (paragraph.isEmpty()) count = std::max(count, 1);
  }
  return count;
}

// The visible course block: tinted fill, thin border, the side bar and the fitted texts.
class CourseBlockFace : public QWidget {
 public:
  CourseBlockFace(QColor color, bool compact, QString name, QString timeText, QWidget* parent)
      : QWidget(parent), color_(color), compact_(compact), name_(std::move(name)), time_(std::move(timeText)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillRect(box, withOpacity(color_, 0.08));
    painter.setPen(QPen(withOpacity(color_, 0.35), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.fillRect(QRectF(0, 0, 1.5, box.height()), withOpacity(color_, 0.75));

    const QMarginsF inset = compact_ ? QMarginsF(4, 3, 4, 4) : QMarginsF(7, 5, 7, 7);
    const QRectF text = box.marginsRemoved(inset);
    if (text.width() <= 0 || text.height() <= 0) return;
    const QFont nameFont = gridFont(compact_ ? 7.8 : 9.8, 500);
    const QFont timeFont = gridFont(compact_ ? 6.8 : 8.8, 400);
    const double g = QFontMetricsF(nameFont).height() * (compact_ ? 1.1 : 1.15) / 1.0;
    const double m = QFontMetricsF(timeFont).height() * 1.15;
    const double gap = compact_ ? 2 : 4;
    const double w = text.width();
    const double h = text.height();
    painter.setClipRect(text);
    painter.setPen(tokens.textPrimary);
    if (h < 2 * g) {
      drawLines(painter, nameFont, g, name_, text, 1);
      return;
    }
    const int fit = std::clamp(int(std::floor((h - gap - g) / m)), 1, 99);
    const int timeLines = std::clamp(wrappedLineCount(timeFont, time_, w), 1, fit);
    const int nameLines = std::clamp(int(std::floor(std::clamp(h - timeLines * m - gap, g, h) / g)), 1, 99);
    const double used = drawLines(painter, nameFont, g, name_, text, nameLines);
    painter.setPen(mixColors(color_, tokens.textPrimary, 0.4));
    drawLines(painter, timeFont, m, time_, QRectF(text.left(), text.top() + used + gap, w, h - used - gap), timeLines);
  }

 private:
  QColor color_;
  bool compact_;
  QString name_;
  QString time_;
};

// The day header cell: weekday and date on one line, scaled down to fit, never translated.
class DayHeaderCell : public QWidget {
 public:
  DayHeaderCell(QString weekday, QString date, bool compact, std::optional<TodayAccentColors> today, QWidget* parent)
      : QWidget(parent), weekday_(std::move(weekday)), date_(std::move(date)), compact_(compact), today_(today) {
    setAccessibleName(weekday_ + u' ' + date_);
  }
  QString text() const { return weekday_ + u' ' + date_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (today_) painter.fillRect(box, today_->tint);
    const QColor line = withOpacity(tokens.border, 0.5);
    painter.fillRect(QRectF(0, box.height() - 0.5, box.width(), 0.5), line);
    painter.fillRect(QRectF(box.width() - 0.5, 0, 0.5, box.height()), line);
    const QRectF inner = compact_ ? box.adjusted(4, 3, -4, -3) : box.adjusted(8, 8, -8, -8);
    const QFont weekdayFont = gridFont(compact_ ? 11 : 13, 500);
    const QFont dateFont = gridFont(compact_ ? 10 : 11, 400);
    const double weekdayWidth = QFontMetricsF(weekdayFont).horizontalAdvance(weekday_);
    const double dateWidth = QFontMetricsF(dateFont).horizontalAdvance(date_);
    const double total = weekdayWidth + 4 + dateWidth;
    const double scale = total > inner.width() && total > 0 ? std::max(0.0, inner.width()) / total : 1.0;
    painter.translate(inner.center());
    painter.scale(scale, scale);
    const double left = -total / 2;
    const double baseline = QFontMetricsF(weekdayFont).ascent() / 2 - 1;
    painter.setFont(weekdayFont);
    painter.setPen(today_ ? today_->accent : tokens.textPrimary);
    painter.drawText(QPointF(left, baseline), weekday_);
    painter.setFont(dateFont);
    painter.setPen(today_ ? today_->accent : tokens.textSecondary);
    painter.drawText(QPointF(left + weekdayWidth + 4, baseline), date_);
  }

 private:
  QString weekday_;
  QString date_;
  bool compact_;
  std::optional<TodayAccentColors> today_;
};

// A soft shadow under a circle: rings fading out to the blur radius, 2 px down. Painted by hand: a
// graphics effect per marker made a crowded week's paint many times slower.
void paintDotShadow(QPainter& painter, const QRectF& dot, QColor color, double blur) {
  painter.setPen(Qt::NoPen);
  const int rings = 4;
  for (int i = rings; i >= 1; --i) {
    const double grow = blur * i / rings / 2;
    painter.setBrush(withOpacity(color, 0.28 / rings));
    painter.drawEllipse(dot.translated(0, 2).adjusted(-grow, -grow, grow, grow));
  }
}

// The circular deadline dot with its icon.
class DeadlineDot : public QWidget {
 public:
  DeadlineDot(QColor color, bool compact, int size, QWidget* parent) : QWidget(parent), color_(color) {
    Q_UNUSED(compact);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* icon = new LucideIconView(kDeadlineGlyph, compact ? 10 : 12, [](const AppThemeTokens&) { return QColor(Qt::white); },
                                    this);
    icon->move((size - icon->width()) / 2, (size - icon->height()) / 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

int campusMinuteOf(Instant instant) {
  return int(std::chrono::duration_cast<std::chrono::minutes>(campusTimeOfDayOf(instant)).count());
}

}  // namespace

QString holidayBlockLabel(const QStringList& labels) {
  const QString joined = labels.join(QStringLiteral(" / "));
  if (joined == QStringLiteral("Reading Week 假期")) return QStringLiteral("Reading Week\n假期");
  return joined;
}

WeekGridMeasures weekGridMeasures(double width, double viewportHeight, double pageHeaderHeight, qreal textScale,
                                  int rows, double units) {
  WeekGridMeasures m;
  m.compact = width < 480;
  m.g = std::clamp(double(textScale), 1.0, 2.0);
  m.axisWidth = m.g * (m.compact ? 25 : 32);
  m.headerHeight = m.g * (m.compact ? 26 : 28);
  m.widened = width < 700 && textScale >= 1.6;
  m.gridWidth = m.widened ? std::max(width, units * 116 + m.axisWidth) : width;
  m.minHourPitch = m.g * (m.compact ? 64 : 72);
  m.bodyHeight = std::max(280.0, viewportHeight - pageHeaderHeight - m.headerHeight);
  if (textScale > 1.25) m.bodyHeight = std::max(m.bodyHeight, rows * m.minHourPitch);
  m.dotSize = m.g * (m.compact ? 18 : 22);
  m.dotGap = m.g * (m.compact ? 3 : 4);
  return m;
}

WeekGridBody::WeekGridBody(QList<WeekGridLayer> layers, bool compact, QWidget* parent)
    : QWidget(parent), layers_(std::move(layers)), compact_(compact) {
  setObjectName(QStringLiteral("schedule-grid-time-axis"));
}

const WeekGridLayer* WeekGridBody::layer(const QString& key) const {
  for (const WeekGridLayer& layer : layers_) {
    if (layer.key == key) return &layer;
  }
  return nullptr;
}

void WeekGridBody::paintEvent(QPaintEvent* event) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  const QRectF dirty(event->rect());
  const QColor line = withOpacity(tokens.border, 0.5);
  const QColor stripe = withOpacity(tokens.surfaceMuted, 0.16);
  const QFont labelFont = gridFont(compact_ ? 9.5 : 10.5, 400);
  painter.setFont(labelFont);
  for (const WeekGridLayer& layer : layers_) {
    if (!layer.rect.intersects(dirty) && layer.rect.width() > 0 && layer.rect.height() > 0) continue;
    switch (layer.kind) {
      case WeekGridLayer::columnLine:
      case WeekGridLayer::hourLine:
        painter.fillRect(layer.rect, line);
        break;
      case WeekGridLayer::stripe:
        painter.fillRect(layer.rect, stripe);
        break;
      case WeekGridLayer::todayColumn:
        painter.fillRect(layer.rect, palette().color(QPalette::Highlight));
        break;
      case WeekGridLayer::hourLabel:
      case WeekGridLayer::endHour:
        painter.setPen(tokens.textTertiary);
        painter.drawText(layer.rect, Qt::AlignRight | (layer.kind == WeekGridLayer::endHour ? Qt::AlignBottom : Qt::AlignTop),
                         layer.text);
        break;
    }
  }
}

HolidayBlock::HolidayBlock(Options options, QWidget* label, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), label_(label) {
  label_->setParent(this);
}

QWidget* HolidayBlock::scrollView() const {
  QWidget* top = window();
  if (!top) return nullptr;
  auto* view = top->findChild<QAbstractScrollArea*>(options_.scrollViewKey);
  return view && view->isVisible() ? view : nullptr;
}

void HolidayBlock::setScrollController(QScrollBar* bar) {
  if (controller_ == bar) return;
  disconnect(connection_);
  controller_ = bar;
  if (bar) connection_ = connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
}

QRectF HolidayBlock::visiblePart() const {
  QWidget* view = scrollView();
  if (!view || width() <= 0) return {};
  const double a = mapTo(window(), QPoint(0, 0)).y() - view->mapTo(window(), QPoint(0, 0)).y();
  const double visibleTop = std::max(0.0, options_.topInset - a);
  const double visibleBottom = std::min(double(height()), view->height() - a);
  if (visibleBottom <= visibleTop) return {};
  return QRectF(0, visibleTop, width(), visibleBottom - visibleTop);
}

void HolidayBlock::placeLabel() {
  const QSize hint = label_->sizeHint();
  const int labelHeight = label_->hasHeightForWidth() ? label_->heightForWidth(width()) : hint.height();
  label_->resize(width(), labelHeight);
  const QRectF part = visiblePart();
  label_->setVisible(!part.isEmpty());
  if (part.isEmpty()) return;
  QWidget* view = scrollView();
  const double viewHeight = view ? view->height() : height();
  const double centred = (std::min(double(height()), viewHeight - options_.topInset) - labelHeight) / 2;
  const double y = std::clamp(centred, part.top(), std::max(part.top(), part.bottom() - labelHeight));
  label_->move(0, int(std::lround(y)));
}

void HolidayBlock::onScrolled() {
  placeLabel();
  update();  // this block's rectangle only
}

void HolidayBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLabel();
}

void HolidayBlock::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (auto* view = qobject_cast<QAbstractScrollArea*>(scrollView())) setScrollController(view->verticalScrollBar());
  placeLabel();
}

void HolidayBlock::paintEvent(QPaintEvent*) {
  const QRectF part = visiblePart();
  if (part.isEmpty()) return;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor stroke = options_.stroke(tokens);
  painter.fillRect(part, options_.fill(tokens));
  if (options_.hourPitch > 0) {
    const QColor line = withOpacity(stroke, 0.24);
    QList<double> ys = options_.rowBoundaries;
    if (ys.isEmpty()) {
      for (double y = 0; y < height(); y += options_.hourPitch) ys.append(y);
    }
    for (double y : ys) {
      if (y >= part.top() && y < part.bottom()) painter.fillRect(QRectF(0, y, width(), 1), line);
    }
  }
  if (part.height() >= 1) {
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(part.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

ScheduleNowLine::ScheduleNowLine(ScheduleTimeAxis axis, double x, double width, double bodyHeight, AppText appText,
                                 QWidget* parent)
    : QWidget(parent), axis_(std::move(axis)), x_(x), width_(width), bodyHeight_(bodyHeight), appText_(std::move(appText)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
}

void ScheduleNowLine::showTime(Instant now) {
  const int minute = campusMinuteOf(now);
  setHidden(minute < 480);
  const double top = std::clamp(axis_.offsetForMinute(minute) - 1, 0.0, std::max(0.0, bodyHeight_ - 2));
  setGeometry(snapped(QRectF(x_, top, width_, 2)));
  setAccessibleName(translateAppText(
      appText_, QStringLiteral("当前时间 %1:%2").arg(minute / 60).arg(minute % 60, 2, 10, QChar(u'0'))));
}

QWidget* buildWeekGrid(const WeekBoardData& board, TimetablePageState& state, const WeekBoardContext& context,
                       double width, double viewportHeight, bool isCurrentPage, bool swipeEnabled,
                       const WeekGridActions& actions) {
  Q_UNUSED(swipeEnabled);
  const bool showDeadlines = context.sources.showDeadlines && state.showDeadlines();
  const QList<QDate> shownDays = width >= 760 ? board.days : trimEmptyWeekendDays(board, showDeadlines);
  const QList<ScheduleColumnGroup> groups = groupScheduleDays(shownDays, board.holidayLabels);
  double units = 0;
  for (const ScheduleColumnGroup& group : groups) units += group.widthUnits();
  const QList<SchedulePeriodRow>& rows = board.rows;
  const WeekGridMeasures m = weekGridMeasures(width, viewportHeight, state.headerHeight(), context.textScale,
                                              int(rows.size()), units);
  const int startMinute = rows.isEmpty() ? 480 : rows.first().startMinutes;
  const int endMinute = rows.isEmpty() ? 1320 : rows.last().endMinutes;
  const ScheduleTimeAxis axis(startMinute, endMinute, meetingIntervals(board.entries), m.bodyHeight);
  const double T = axis.totalHeight();
  const ScheduleColumnLayout columns = layoutScheduleColumns(groups, m.gridWidth, m.axisWidth);
  const QDate today = state.campusToday();
  const int todayIndex = int(shownDays.indexOf(today));

  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("schedule-week-board"));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 8, 0, 12);
  column->setSpacing(0);
  if (!board.exams.isEmpty()) {
    column->addWidget(buildExamSection(board.exams, true, context.appText));
    column->addSpacing(12);
  }

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("schedule-week-grid-horizontal-scroll"));
  scroll->setAccessibleName(translateAppText(context.appText, QStringLiteral("课表横表视图")));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(false);
  scroll->viewport()->setAutoFillBackground(false);
  const int gridWidth = int(std::ceil(m.gridWidth));
  const int gridHeight = int(std::ceil(m.headerHeight + T));
  scroll->setFixedHeight(gridHeight);
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("schedule-week-grid"));
  grid->setAutoFillBackground(false);
  grid->setFixedSize(gridWidth, gridHeight);
  scroll->setWidget(grid);
  column->addWidget(scroll);
  column->addStretch(1);
  if (isCurrentPage) state.attachGridHorizontalScroll(scroll->horizontalScrollBar());

  // Header row.
  for (int i = 0; i < groups.size(); ++i) {
    const ScheduleColumnGroup& group = groups[i];
    const QDate first = group.dates.first();
    const QDate last = group.dates.last();
    const bool hasToday = today >= first && today <= last;
    QString weekday = englishWeekdayShort(first.dayOfWeek());
    QString date = monthDaySlash(first);
    if (group.dates.size() > 1) {
      weekday += QStringLiteral("–") + englishWeekdayShort(last.dayOfWeek());
      date += QStringLiteral("–") + monthDaySlash(last);
    }
    auto* cell = new DayHeaderCell(weekday, date, m.compact, hasToday ? context.today : std::nullopt, grid);
    cell->setObjectName(QStringLiteral("schedule-day-header-") + first.toString(QStringLiteral("yyyy-MM-dd")));
    cell->setGeometry(snapped(QRectF(columns.groups[i].x, 0, columns.groups[i].width, m.headerHeight)));
  }

  // Painted layers in paint order.
  QList<WeekGridLayer> layers;
  for (int i = 0; i < columns.groups.size(); ++i) {
    layers.append({WeekGridLayer::columnLine, QStringLiteral("schedule-grid-column-%1").arg(i),
                   QRectF(columns.groups[i].x, 0, 0.5, T), {}});
  }
  if (!columns.groups.isEmpty()) {
    const ScheduleColumnSpan& lastGroup = columns.groups.last();
    layers.append({WeekGridLayer::columnLine, QStringLiteral("schedule-grid-column-end"),
                   QRectF(lastGroup.x + lastGroup.width - 0.5, 0, 0.5, T), {}});
  }
  const QList<double>& bounds = axis.rowBoundaries();
  for (int j = 1; j < axis.rowCount(); j += 2) {
    layers.append({WeekGridLayer::stripe, QStringLiteral("schedule-grid-stripe-%1").arg(startMinute + 60 * j),
                   QRectF(m.axisWidth, bounds[j], m.gridWidth - m.axisWidth, bounds[j + 1] - bounds[j]), {}});
  }
  if (todayIndex >= 0 && context.today) {
    const ScheduleColumnSpan& span = columns.dates[todayIndex];
    layers.append({WeekGridLayer::todayColumn, QStringLiteral("schedule-grid-today-highlight"), QRectF(span.x, 0, span.width, T), {}});
  }
  for (int j = 0; j < bounds.size(); ++j) {
    const double y = std::min(bounds[j], T - 0.5);
    layers.append({WeekGridLayer::hourLine, QStringLiteral("schedule-grid-line-%1").arg(startMinute + 60 * j),
                   QRectF(0, y, m.gridWidth, 0.5), {}});
  }
  for (int j = 0; j < axis.rowCount(); ++j) {
    const int minute = startMinute + 60 * j;
    layers.append({WeekGridLayer::hourLabel, QStringLiteral("schedule-hour-%1").arg(minute),
                   QRectF(0, bounds[j] + 2, m.axisWidth - 4, std::max(12.0, axis.rowHeight(j) - 2)),
                   QString::number(minute / 60)});
  }
  // A short last row cannot hold its own hour and the end hour apart; the end hour then gives way.
  if (axis.rowCount() == 0 || axis.rowHeight(axis.rowCount() - 1) >= 30) {
    layers.append({WeekGridLayer::endHour, QStringLiteral("schedule-end-hour"), QRectF(0, T - 16, m.axisWidth - 4, 14),
                   QString::number(endMinute / 60)});
  }
  auto* body = new WeekGridBody(layers, m.compact, grid);
  body->setGeometry(0, int(std::round(m.headerHeight)), gridWidth, int(std::ceil(T)));
  // The today tint is the settings' colour, not a theme token: the body reads it from its palette.
  if (context.today) {
    QPalette palette = body->palette();
    palette.setColor(QPalette::Highlight, context.today->tint);
    body->setPalette(palette);
  }

  // Holiday blocks.
  QList<double> blockBounds = bounds;
  for (int i = 0; i < groups.size(); ++i) {
    const ScheduleColumnGroup& group = groups[i];
    const QDate first = group.dates.first();
    if (!group.labels.isEmpty()) {
      const QString text = holidayBlockLabel(group.labels);
      auto* label = new QWidget;
      auto* labelLayout = new QVBoxLayout(label);
      labelLayout->setContentsMargins(m.compact ? 3 : 8, 0, m.compact ? 3 : 8, 0);
      labelLayout->setSpacing(8);
      auto* icon = new LucideIconView(kPalmGlyph, m.compact ? 16 : 20, tone::of(&AppThemeTokens::warningForeground));
      labelLayout->addWidget(icon, 0, Qt::AlignHCenter);
      auto* name = new ToneText(text, m.compact ? 11 : 13, 600, tone::of(&AppThemeTokens::textPrimary));
      name->setAlignment(Qt::AlignCenter);
      name->setWordWrap(true);
      labelLayout->addWidget(name);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      HolidayBlock::Options options;
      options.scrollViewKey = QStringLiteral("schedule-scroll-view");
      // The page's title row sits above its scroll view, so nothing pinned covers the view's top.
      options.topInset = 0;
      options.hourPitch = m.minHourPitch;
      options.rowBoundaries = blockBounds;
      options.fill = [](const AppThemeTokens& t) { return withOpacity(t.warningBackground, 0.92); };
      options.stroke = [](const AppThemeTokens& t) { return withOpacity(t.warningForeground, 0.48); };
      auto* block = new HolidayBlock(options, label, body);
      block->setObjectName(QStringLiteral("schedule-holiday-block-") + first.toString(QStringLiteral("yyyy-MM-dd")));
      QString range = monthDaySlash(first);
      if (group.dates.size() > 1) range += QStringLiteral("–") + monthDaySlash(group.dates.last());
      AccessibleNodeSpec spec;
      spec.role = QAccessible::StaticText;
      spec.name = range + u' ' + group.labels.join(QStringLiteral(" / "));
      setAccessibleNode(block, std::move(spec));
      block->setGeometry(snapped(QRectF(columns.groups[i].x, 0, columns.groups[i].width, T)));
    }
  }

  // Course blocks, in entry order so later ones paint over earlier ones.
  const std::optional<CourseFocusRequest>& focus = state.courseFocus();
  for (const ScheduleBoardEntry& entry : board.entries) {
    const int index = int(shownDays.indexOf(board.days.value(entry.meeting.weekday - 1)));
    if (index < 0) continue;
    const ScheduleColumnSpan& span = columns.dates[index];
    const TimetableCourseMeeting& meeting = entry.meeting;
    QString secondary = meeting.room;
    if (secondary.isEmpty() && !entry.fixedEntry) secondary = entry.course.teacher;
    const double top = axis.offsetForMinute(meeting.startMinutes);
    const double h = std::max(1.0, axis.offsetForMinute(meeting.endMinutes) - top);
    const TouchSpan hit = centredTouchSpan(top, h, kMinTouch, T);
    const QString name = translateAppText(context.appText, entry.course.name);
    auto* area = new GridTapTarget(
        [open = actions.openCourse, entry](QWidget* source) {
          if (open) open(entry, source);
        },
        body);
    area->setObjectName(QStringLiteral("schedule-course-hit-%1-%2-%3").arg(meeting.weekday).arg(meeting.startMinutes).arg(entry.course.code));
    area->setGeometry(snapped(QRectF(span.x, hit.top, span.width, hit.height)));
    QString when = weekdayShortLabel(meeting.weekday, context.appText) + u' ' + meeting.startLabel + u'-' + meeting.endLabel;
    if (!secondary.isEmpty()) when += QStringLiteral("，") + secondary;
    QPointer<GridTapTarget> guard(area);
    announceButton(area, translateAppText(context.appText, QStringLiteral("课程：") + name), when,
                   [guard, open = actions.openCourse, entry] {
                     if (guard && open) open(entry, guard);
                   });
    QString timeText = meeting.startLabel + QStringLiteral("–") + meeting.endLabel;
    if (!secondary.isEmpty()) timeText += u'\n' + secondary;
    auto* face = new CourseBlockFace(entry.color, m.compact, name, timeText, area);
    face->setObjectName(isCurrentPage && isFocusedCourseEntry(focus, entry)
                            ? QStringLiteral("schedule-focused-course-block")
                            : QStringLiteral("schedule-course-block-%1-%2-%3")
                                  .arg(meeting.weekday)
                                  .arg(meeting.startMinutes)
                                  .arg(entry.course.code));
    face->setGeometry(snapped(QRectF(0, top - hit.top, span.width, h)));
  }

  // Deadline markers.
  const QList<DeadlineMarkerSlot> markers =
      layoutDeadlineMarkers(showDeadlines, shownDays, board.deadlinesByWeekday, axis, m.dotSize, m.dotGap, T);
  for (const DeadlineMarkerSlot& slot : markers) {
    const ScheduleColumnSpan& span = columns.dates[slot.dayIndex];
    const double hitTop = std::clamp(slot.top - (kMinTouch - slot.height) / 2, 0.0, std::max(0.0, T - kMinTouch));
    const LernioActivityItem deadline = slot.deadline;
    auto* area = new GridTapTarget(
        [open = actions.openDeadline, deadline](QWidget* source) {
          if (open) open(deadline, source);
        },
        body);
    area->setObjectName(QStringLiteral("schedule-deadline-hit-%1").arg(deadline.id));
    area->setGeometry(snapped(QRectF(span.x + (span.width - kMinTouch) / 2, hitTop, kMinTouch, kMinTouch)));
    const QString due = deadlineDueLabel(deadline, context.appText);
    QPointer<GridTapTarget> guard(area);
    announceButton(area, translateAppText(context.appText, QStringLiteral("截止时间 ") + due),
                   QStringLiteral("DDL：") + deadline.name, [guard, open = actions.openDeadline, deadline] {
                     if (guard && open) open(deadline, guard);
                   });
    const int size = int(std::lround(slot.height));
    auto* dot = new DeadlineDot(deadlineColor(deadline, context.tokens), m.compact, size, area);
    dot->setObjectName(QStringLiteral("schedule-deadline-%1").arg(deadline.id));
    dot->setToolTip(deadline.name + u'\n' + due);
    area->setToolTip(dot->toolTip());
    dot->move((int(kMinTouch) - size) / 2, int(std::lround(slot.top - hitTop)));
    const QColor shadow = deadlineColor(deadline, context.tokens);
    const double blur = m.compact ? 6 : 8;
    area->setUnderlay([dotRect = QRectF(dot->geometry()), shadow, blur](QPainter& painter) {
      paintDotShadow(painter, dotRect, shadow, blur);
    });
  }

  // The now line: made for today's column of the current week even before 8:00, so a later tick of the
  // same day only moves it.
  const QDate nowDate = campusDateOf(state.now());
  const int nowIndex = int(shownDays.indexOf(nowDate));
  if (!board.days.isEmpty() && nowIndex >= 0 && nowDate.addDays(1 - nowDate.dayOfWeek()) == board.days.first()) {
    const ScheduleColumnSpan& span = columns.dates[nowIndex];
    auto* line = new ScheduleNowLine(axis, span.x, span.width, T, context.appText, body);
    line->setObjectName(isCurrentPage ? QStringLiteral("schedule-now-marker") : QStringLiteral("schedule-now-line"));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, context.tokens.primary);
    line->setPalette(palette);
    line->showTime(state.now());
  }

  if (isCurrentPage && board.days.value(0) == state.selectedWeek()) {
    QPointer<QWidget> target = body->findChild<QWidget*>(QStringLiteral("schedule-now-marker"));
    if (!target || target->isHidden()) target = widget;
    const auto scrollToNow = [target, scrollIntoView = context.scrollIntoView] {
      if (target && scrollIntoView) scrollIntoView(target);
    };
    state.requestGridScrollToNow(scrollToNow);
  }
  return widget;
}

}  // namespace zota

#include "moc_week_grid.cpp"

// The week grid board: one column per shown day (or per run of labelled days), weighted hours running
// down, course blocks at their exact minutes, holiday blocks, deadline markers and the now line.
//
// The body's lines, stripes, today's column and hour labels are painted by one widget (WeekGridBody,
// which lists them as keyed layers for tests and tools); blocks, markers and the now line are child
// widgets with their key as objectName, so they can be tapped and announced. UI thread only.
#pragma once

#include "app/schedule/model/week_board.h"
#include "app/schedule/model/week_grid_geometry.h"
#include "app/schedule/screens/timetable_page_state.h"

#include <QPointer>
#include <QRectF>
#include <QScrollBar>
#include <QWidget>

#include <functional>

namespace zota {

struct WeekBoardContext;

// The grid's measures for a width, viewport and text scale (see buildWeekGrid).
struct WeekGridMeasures {
  bool compact = false;
  double g = 1;            // the text scale limited to 1..2
  double axisWidth = 32;   // A
  double headerHeight = 28;
  bool widened = false;    // scrolls sideways
  double gridWidth = 0;
  double bodyHeight = 280;  // before weighting
  double minHourPitch = 72;
  double dotSize = 22;
  double dotGap = 4;
};
WeekGridMeasures weekGridMeasures(double width, double viewportHeight, double pageHeaderHeight, qreal textScale,
                                  int rows, double units);

// One painted layer of the body: its key and where it lies.
struct WeekGridLayer {
  enum Kind { columnLine, stripe, todayColumn, hourLine, hourLabel, endHour };
  Kind kind;
  QString key;
  QRectF rect;
  QString text;  // hour labels
};

class WeekGridBody : public QWidget {
  Q_OBJECT

 public:
  WeekGridBody(QList<WeekGridLayer> layers, bool compact, QWidget* parent = nullptr);
  const QList<WeekGridLayer>& layers() const { return layers_; }
  // The layer with that key, or null.
  const WeekGridLayer* layer(const QString& key) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<WeekGridLayer> layers_;
  bool compact_;
};

// A labelled run's box. Its fill covers only the part in view below the pinned top inset of the page's
// scroll view, and its label stays inside that part while the page scrolls.
class HolidayBlock : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString scrollViewKey;
    double topInset = 0;
    double hourPitch = 0;
    QList<double> rowBoundaries;
    std::function<QColor(const AppThemeTokens&)> fill;
    std::function<QColor(const AppThemeTokens&)> stroke;
  };
  HolidayBlock(Options options, QWidget* label, QWidget* parent = nullptr);

  QWidget* label() const { return label_; }
  // Listens to that scroll bar (the page's vertical one) instead of the current one.
  void setScrollController(QScrollBar* bar);
  // The painted part in the block's coordinates; empty when nothing is in view.
  QRectF visiblePart() const;
  // Places the label for the current scroll position.
  void placeLabel();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* scrollView() const;
  void onScrolled();

  Options options_;
  QWidget* label_;
  QPointer<QScrollBar> controller_;
  QMetaObject::Connection connection_;
  QRect lastPainted_;
};

// The now line in today's column: placed by the minute of the campus day on the grid's time axis and shown
// from 8:00. A clock tick within the same campus day moves it (showTime) instead of rebuilding the week.
class ScheduleNowLine final : public QWidget {
  Q_OBJECT

 public:
  ScheduleNowLine(ScheduleTimeAxis axis, double x, double width, double bodyHeight, AppText appText,
                  QWidget* parent = nullptr);

  // Places the line at the campus time of day of that instant.
  void showTime(Instant now);

 private:
  ScheduleTimeAxis axis_;
  double x_;
  double width_;
  double bodyHeight_;
  AppText appText_;
};

struct WeekGridActions {
  std::function<void(const ScheduleBoardEntry&, QWidget*)> openCourse;
  std::function<void(const LernioActivityItem&, QWidget*)> openDeadline;
  // The teacher names of a list card (one or more).
  std::function<void(const QStringList&)> openTeachers;
};

// The grid board for that week's data ("schedule-week-board"): the exam section when the week has
// exams, then the grid in its sideways scroll view.
QWidget* buildWeekGrid(const WeekBoardData& board, TimetablePageState& state, const WeekBoardContext& context,
                       double width, double viewportHeight, bool isCurrentPage, bool swipeEnabled,
                       const WeekGridActions& actions);

// "Reading Week 假期" becomes two lines; other labels are joined by " / ".
QString holidayBlockLabel(const QStringList& labels);

}  // namespace zota

// LeaveCourseWeekView: one page of the school's course picker as a Monday-to-Friday grid. Each candidate's
// weekday meetings are blocks on a weighted hour scale (the timetable's ScheduleTimeAxis, idle hours
// squeezed to fill the height), meetings that overlap on one day sit behind one tile that opens their list,
// and candidates without a weekday meeting are listed below under "其他时段课程".
//
// The model and the geometry are pure functions (buildLeaveCourseWeek, layoutLeaveCourseWeek,
// layoutLeaveBlockLabel) over a text measure, so the tables of the tests need no window. UI thread only.
#pragma once

#include "app/schedule/model/timetable_snapshot.h"
#include "app/schedule/model/week_grid_geometry.h"
#include "app/schoolweb/leave/leave_bridge_protocol.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zota {

struct LeaveCourseSlot {
  LeaveCourseRow candidate;
  TimetableCourseMeeting meeting;
};

struct LeaveOverlapGroup {
  int weekday = 1;
  int start = 0;
  int end = 0;
  QList<LeaveCourseSlot> members;
};

struct LeaveCourseWeekModel {
  QList<LeaveCourseSlot> allSlots;  // weekdays 1 to 5, by start minute
  QList<LeaveOverlapGroup> groups;  // by weekday, then start
  QList<LeaveCourseRow> otherTimes;  // no meeting at all, or one at the weekend
  int firstMinute = 480;
  int lastMinute = 480;
  int shortestGroup = 60;
  QList<MinuteInterval> busy;
};

LeaveCourseWeekModel buildLeaveCourseWeek(const QList<LeaveCourseRow>& candidates);

// The width of a text on one line at 12 px, weight 500, line height 1.15 (scaled by the caller).
using LeaveTextWidth = std::function<qreal(const QString&)>;
// The measure of the app's font in the context (text scale s).
LeaveTextWidth leaveCourseCodeMeasure(const QWidget* context, qreal scale = 1);

// Letters then digits, wider than `width`: the two parts.
std::optional<QPair<QString, QString>> splitCourseCode(const QString& code, qreal width, const LeaveTextWidth& measure);

struct LeaveCourseWeekGeometry {
  qreal scale = 1;
  qreal timeColumn = 32;
  qreal dayColumn = 44;
  qreal blockHeight = 56;
  qreal hourHeight = 64;
  qreal emptyHourFactor = 0.5;
  qreal gridHeight = 0;
  qreal areaHeight = 0;  // grid + 18 s
  qreal width = 0;       // 5 w + u
  std::optional<ScheduleTimeAxis> axis;  // none when the grid spans no hour
  int firstMinute = 480;
  int lastMinute = 480;

  qreal offsetOf(int minute) const { return axis ? axis->offsetForMinute(minute) : 0; }
  // In grid coordinates: x from the view's left edge (time column included), y from the grid's top.
  QRectF blockRect(const LeaveOverlapGroup& group) const;
  // The full hours from the first to the last of the grid.
  QList<int> hourMarks() const;
};

LeaveCourseWeekGeometry layoutLeaveCourseWeek(const LeaveCourseWeekModel& model, qreal width, qreal height, qreal scale,
                                              const LeaveTextWidth& measure);

// "08:00–09:40" as "8–9:40".
QString leaveShortTimeLabel(const QString& timeLabel);

struct LeaveBlockLabelLayout {
  QStringList codeLines;   // each on one line, elided
  bool codeWraps = false;  // a Chinese code: one text of at most codeMaxLines lines
  int codeMaxLines = 1;
  QStringList timeLines;   // one line, or the two parts of a narrow block; "已选" when chosen
};

// `lineHeight` is ceil(scaled 12 × 1.15); `chosenText` the translated "已选".
LeaveBlockLabelLayout layoutLeaveBlockLabel(const QString& code, const QString& timeLabel, bool chosen, QSizeF block,
                                            qreal lineHeight, const LeaveTextWidth& measure, const QString& chosenText);

// The tooltip of a candidate: its present "code", "teacher", "type" and "time", one per line.
QString leaveCandidateSummary(const LeaveCourseRow& candidate);

// A 1 px line in the theme's border colour, painted, so it follows a change of theme.
class LeavePickerRule : public QWidget {
 public:
  explicit LeavePickerRule(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A candidate's block or card. Grid form when a time label is given.
class LeaveCourseTile : public QWidget {
  Q_OBJECT

 public:
  LeaveCourseTile(LeaveCourseRow candidate, bool chosen, std::optional<QString> timeLabel,
                  std::function<void()> onTap, QWidget* parent = nullptr);

  bool isChosen() const { return chosen_; }
  const LeaveCourseRow& candidate() const { return candidate_; }
  // What the grid form draws (tests).
  LeaveBlockLabelLayout labelLayout() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void tap();
  void refreshTexts();

  LeaveCourseRow candidate_;
  bool chosen_;
  std::optional<QString> timeLabel_;
  std::function<void()> onTap_;
};

class LeaveOverlapTile : public QWidget {
  Q_OBJECT

 public:
  LeaveOverlapTile(QList<LeaveCourseSlot> members, std::function<bool(const LeaveCourseRow&)> chosen,
                   std::function<void()> onTap, QWidget* parent = nullptr);

  bool allChosen() const { return allChosen_; }
  int count() const { return int(members_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QList<LeaveCourseSlot> members_;
  bool allChosen_ = false;
  QString colourKey_;  // the code whose colour the tile wears; empty when all are chosen
  std::function<void()> onTap_;
};

class LeaveCourseWeekView : public QWidget {
  Q_OBJECT

 public:
  LeaveCourseWeekView(QWidget* parent = nullptr);

  // A rebuild: the open group is kept only while not loading and with the same candidates.
  void setInputs(QList<LeaveCourseRow> candidates, QList<LeaveCourseRow> chosenCourses,
                 std::function<void(const LeaveCourseRow&)> onCandidateTap, bool loading);

  bool isChosen(const LeaveCourseRow& candidate) const;
  const std::optional<LeaveOverlapGroup>& openGroup() const { return openGroup_; }
  void openOverlapGroup(const LeaveOverlapGroup& group);
  void closeOverlapGroup();
  const LeaveCourseWeekModel& model() const { return model_; }
  const LeaveCourseWeekGeometry& geometry() const { return geometry_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildGrid(QSize available);
  QWidget* buildOverlapOptions();

  QList<LeaveCourseRow> candidates_;
  QList<LeaveCourseRow> chosenCourses_;
  std::function<void(const LeaveCourseRow&)> onCandidateTap_;
  bool loading_ = false;
  std::optional<LeaveOverlapGroup> openGroup_;
  LeaveCourseWeekModel model_;
  LeaveCourseWeekGeometry geometry_;
  QWidget* content_ = nullptr;
  QSize builtFor_;
  bool rebuilding_ = false;
};

}  // namespace zota

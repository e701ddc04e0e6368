// WeekSwipeSurface: the week board that can be dragged sideways to the neighbouring weeks.
//
// Three pages (the week before, the current week, the week after) lie side by side, each shifted by
// (page + offset) × width; the centre page's holder is "schedule-week-translation". At rest (offset 0)
// only the centre page is shown and takes input; while the offset moves, all three are shown and none
// takes input. The pages are clipped to the surface.
//
// With swipe enabled the pages sit in the holder "schedule-mobile-week-swipe-surface", watched by a
// WeekSwipeDragRecognizer: a horizontal drag that starts at press, seen translucently (the pages still
// get every event). A drag first lets the inner horizontal scroll content (the grid) scroll while it can
// still move that way by more than half a pixel; otherwise it moves the offset. On release a fling
// (|v| ≥ 1100 px/s over at least clamp(0.12 × width, 48, 96) px, velocity, offset and drag all the same
// way) or an offset of at least 0.4 moves one week; anything less springs back. Each settle runs a
// spring from where the offset is and commits only when no newer drag, settle or jump started
// meanwhile (the generation), so an interrupted settle never tells the host.
//
// A new week from the host: the current one drops a pending target, the week before or after slides in
// (the stiffer host spring, no notification) unless animations are disabled or a drag runs, any other
// week is shown at once. With animations disabled every settle lands at once. UI thread only.
#pragma once

#include "app/ui/theme/spring_simulation.h"

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollBar;

namespace zota {

class WeekSwipeSurface;

// Press, moves and release of the left button anywhere inside the watched widget, as one horizontal drag.
class WeekSwipeDragRecognizer : public QObject {
  Q_OBJECT

 public:
  WeekSwipeDragRecognizer(QWidget* watched, WeekSwipeSurface* surface);
  ~WeekSwipeDragRecognizer() override;

  bool isTracking() const { return tracking_; }
  // Another gesture won: the drag ends as cancelled.
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Sample {
    qint64 time;
    double x;
  };
  bool isInside(QObject* object) const;
  double releaseVelocity(qint64 releaseTime) const;

  QPointer<QWidget> watched_;
  WeekSwipeSurface* surface_;
  bool tracking_ = false;
  double lastX_ = 0;
  std::vector<Sample> samples_;
};

class WeekSwipeSurface : public QWidget {
  Q_OBJECT

 public:
  using PageBuilder = std::function<QWidget*(QDate weekStart, bool isCentre)>;
  using InnerScroll = std::function<QScrollBar*()>;
  enum class Handoff { undecided, inner, surface };

  static constexpr SpringDescription kSwipeSpring{1, 200, 28.284271247461902};
  static constexpr SpringDescription kHostChangeSpring{1, 380, 39};
  static constexpr double kFlingVelocity = 1100;
  static constexpr double kChangeFraction = 0.4;

  WeekSwipeSurface(QDate weekStart, PageBuilder pageBuilder, std::function<void(QDate)> onWeekChanged,
                   bool swipeEnabled, InnerScroll innerScroll = {}, QWidget* parent = nullptr);
  ~WeekSwipeSurface() override;

  // The host's week; see the header comment for how a new one is shown.
  void setWeekStart(QDate weekStart);
  QDate weekStart() const { return weekStart_; }
  bool isSwipeEnabled() const { return recognizer_ != nullptr; }

  QDate currentWeek() const { return currentWeek_; }
  std::optional<QDate> targetWeek() const { return targetWeek_; }
  double weekSwipeOffset() const { return offset_.value(); }
  int surfaceWidth() const { return width_; }
  qint64 generation() const { return generation_; }
  bool isDragging() const { return dragging_; }
  Handoff handoff() const { return handoff_; }
  double dragDistance() const { return dragDistance_; }
  bool isSettling() const { return offset_.isRunning(); }
  // The offset's spring; tests drive its frames.
  SpringAnimation& offsetAnimation() { return offset_; }
  // The minimum drag of a fling on this width.
  double flingDistance() const;
  // -1, 0 or +1; nullptr before the first build.
  QWidget* page(int index) const;
  QWidget* pageHolder(int index) const;
  QDate weekStartForPage(int page) const { return currentWeek_.addDays(7 * page); }
  WeekSwipeDragRecognizer* recognizer() const { return recognizer_; }
  // As tall as the centre page wants to be at the surface's width.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The drag handlers (the recognizer's; public so that other pointers may drive them too).
  void onWeekSwipeStart();
  void onWeekSwipeUpdate(double delta);
  void onWeekSwipeEnd(double velocity);
  void cancelWeekDrag();
  // Springs the offset to target (-1, 0, +1) from velocity (widths per second), then shows the target
  // week; with commit the host hears of a new week.
  void animateWeekTransition(double target, double velocity, bool commit = true);
  void jumpToWeek(QDate weekStart);
  // Builds the three pages again from the page builder (the data they show changed).
  void rebuildAllPages();

 signals:
  // A settle applied its result (the offset is back at 0).
  void settled();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void finishSettle(qint64 generation, QDate week, bool commit);
  void buildPage(int index);
  // The neighbours a surface without swipe leaves unbuilt until a slide needs them.
  void buildSidePages();
  void rebuildPages();
  void layoutPages();
  bool animationsDisabled() const;

  QDate weekStart_;
  PageBuilder pageBuilder_;
  std::function<void(QDate)> onWeekChanged_;
  InnerScroll innerScroll_;
  QWidget* clip_;
  WeekSwipeDragRecognizer* recognizer_ = nullptr;
  QWidget* holders_[3] = {};
  QWidget* pages_[3] = {};
  SpringAnimation offset_;
  QDate currentWeek_;
  QDate builtWeek_;
  std::optional<QDate> targetWeek_;
  int width_ = 1;
  qint64 generation_ = 0;
  bool dragging_ = false;
  Handoff handoff_ = Handoff::undecided;
  double dragDistance_ = 0;
  QPointer<QScrollBar> innerBar_;
  double innerPosition_ = 0;
  struct PendingSettle {
    qint64 generation;
    QDate week;
    bool commit;
  };
  std::optional<PendingSettle> pending_;
  bool removed_ = false;
};

}  // namespace zota

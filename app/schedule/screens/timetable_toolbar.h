// The timetable page's toolbar: the layout switch, the week moves around the week title (which opens
// the week chooser), the deadline switch, the locate action and the fixed schedules.
//
// From 700 px a 44 px bar: the layout switch at the left, a 300 px centre group (previous, the title
// shrinking to fit, next) and the deadline switch and locate at the right. Narrower, one horizontally
// scrolling row of 44 px slots with the title taking the rest; its label shrinks in 0.25 px steps down
// to 13 px, and the row is centred on the title whenever its overflow or label changed. Tooltips and
// accessibility texts are translated; the range labels and icon captions are not. UI thread only.
#pragma once

#include "app/schedule/screens/timetable_page_state.h"
#include "app/ui/text/app_text.h"

#include <QFont>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>


namespace zota {

// "Sep 1 - Sep 7" in English, "9/1 - 9/7" otherwise.
QString wideWeekRangeLabel(QDate weekStart, const AppText& appText);
// "9/1–9/7" in every language.
QString compactWeekRangeLabel(QDate weekStart);

struct CompactToolbarMetrics {
  bool compact = false;
  qreal labelFontSize = 15.4;
  qreal contentWidth = 0;
  qreal overflow = -1;
  qreal height = 44;
};

// The compact week label's font at a size (weight 600, letter spacing -0.3).
QFont compactWeekLabelFont(qreal pixelSize, qreal textScale = 1.0);
// The arrangement for a page width (split layout off on this platform).
CompactToolbarMetrics measureCompactToolbar(qreal pageWidth, const QString& compactLabel, qreal textScale = 1.0);

struct TimetableToolbarActions {
  std::function<void()> toggleLayout;
  std::function<void()> locate;
  std::function<void()> previousWeek;
  std::function<void()> openWeekPicker;
  std::function<void()> nextWeek;
  std::function<void()> toggleDeadlines;
  std::function<void()> openFixedSchedules;
};

class TimetableToolbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideMinWidth = 700;

  TimetableToolbar(TimetableToolbarActions actions, QWidget* parent = nullptr);

  // Builds again for the state at the page width; the compact row is re-centred only when its overflow
  // or label changed since the last centring.
  void update(const TimetablePageState& state, int pageWidth);
  const CompactToolbarMetrics& metrics() const { return metrics_; }
  QScrollArea* compactScroll() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildWide(const TimetablePageState& state, const AppText& appText);
  QWidget* buildCompact(const TimetablePageState& state, const AppText& appText, const QString& label);

  TimetableToolbarActions actions_;
  CompactToolbarMetrics metrics_;
  qreal centredOverflow_ = -1;
  QString centredLabel_;
  QString builtKey_;
  QWidget* content_ = nullptr;
  QPointer<QScrollArea> scroll_;
};

}  // namespace zota

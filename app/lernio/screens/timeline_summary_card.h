// TimelineSummaryCard: one course-platform timeline event in a list — its module type icon, course, due
// time, title and remaining time — on a square-cornered surface with a stripe of the state colour along
// its left edge.
//
// The caller formats the due time and computes the state text and colour; the card only lays them out.
// Above a text scale of 1.3 the course line moves under the first line. The whole card is one
// accessibility node (a button when it has an action). UI thread only.
#pragma once

#include "app/lernio/client/moodle_course_records.h"
#include "app/ui/kit/tap_surface.h"

#include <QColor>
#include <QString>

#include <functional>

namespace zota {

class ModuleTypeIconView;
class TranslatedText;
class LucideIconView;

class TimelineSummaryCard : public TapSurface {
  Q_OBJECT

 public:
  struct Options {
    LernioActivityItem item;
    QString timeText;
    QString statusText;
    QColor accentColor;
    std::function<void()> onTap;  // none: the card is inert
    bool showLernioLabel = false;
    bool showChevron = false;
    QString hint;
    qreal textScale = 1.0;  // the window's text scale factor
  };

  explicit TimelineSummaryCard(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  // The untranslated type label and course line the card shows.
  QString typeLabel() const { return typeLabel_; }
  QString courseLine() const { return courseLine_; }
  bool isLargeText() const { return options_.textScale > 1.3; }
  bool showsChevron() const { return chevron_ != nullptr; }

  // The accessibility texts, translated for where the card is shown.
  QString accessibleLabel() const;
  QString accessibleValue() const;

 protected:
  void changeEvent(QEvent* event) override;
  void paintDecoration(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateAccessibleNode();
  void placeTimeBox();

  Options options_;
  QString typeLabel_;
  QString courseLine_;
  QWidget* timeBox_ = nullptr;
  LucideIconView* chevron_ = nullptr;
};

}  // namespace zota

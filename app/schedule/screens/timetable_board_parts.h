// The pieces both week boards and the detail sheets share: a label-and-value row, the exam section and
// the exam card. Texts are source texts shown translated; the dates are written for the AppText given
// (the boards are rebuilt on a change of language). UI thread only.
#pragma once

#include "app/schedule/model/timetable_snapshot.h"
#include "app/ui/text/app_text.h"

#include "app/ui/kit/tone_text.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace zota {

class ZotaCard;

// The Lucide glyphs both boards mark deadlines and holidays with.
inline constexpr char32_t kDeadlineGlyph = 0xE62A;  // clock-alert
inline constexpr char32_t kPalmGlyph = 0xE281;      // tree-palm

// The 4 px rounded bar beside an entry or an exam card, in a colour of the theme (or a fixed one).
class ScheduleColorBar : public QWidget {
 public:
  explicit ScheduleColorBar(ToneText::ColorPicker color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToneText::ColorPicker color_;
};

// The card of a course or deadline row: a 5 px rounded bar in the colour (keyed barKey when given, the
// given height or the card's) beside an empty content column for the caller to fill.
struct AccentedCard {
  ZotaCard* card;
  QVBoxLayout* column;
};
AccentedCard buildAccentedCard(QColor color, const QString& barKey, int barHeight = 0);

// 12 px above; the label (small label style, weight 600, tertiary colour), 4 px, the value.
QWidget* buildDetailRow(const QString& label, const QString& value);
// "schedule-exam-section": the exam heading and one card per exam, in order.
QWidget* buildExamSection(const QList<ExamTimetableEntry>& exams, bool showDates, const AppText& appText);
// "schedule-exam-" + the exam's identity key.
QWidget* buildExamCard(const ExamTimetableEntry& exam, bool showDate, const AppText& appText);

}  // namespace zota

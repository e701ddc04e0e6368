// Pure readers of course-platform answers for the assistant's client tools and the course screens: the
// user's grade report and a feedback activity's items as text. They read answers the client fetched; the
// client itself never depends on the assistant.
#pragma once

#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

namespace zota {

struct LernioGradeReportItem {
  qint64 id = 0;
  QString itemName;
  QString itemModule;
  qint64 courseModuleId = 0;
  QString grade;       // as the site formats it
  QString range;
  QString percentage;
  QString feedback;
  bool hidden = false;
  bool locked = false;
  qint64 dateSubmitted = 0;  // seconds
  qint64 dateGraded = 0;     // seconds

  friend bool operator==(const LernioGradeReportItem&, const LernioGradeReportItem&) = default;
};

// The items of the one "usergrades" entry of that user (none unless exactly one entry is the user's),
// those with an id above 0 and a name, in answer order.
QList<LernioGradeReportItem> readGradesForTools(const Json& answer, qint64 userId);
// "items" of mod_feedback_get_items as text blocks joined by blank lines, in position order. Raises
// FormatError "问卷题目格式无效。" when a member is not an object.
QString readPageContentForTools(const Json& items);

}  // namespace zota

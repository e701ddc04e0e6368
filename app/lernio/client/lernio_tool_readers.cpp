/*
 * Turns answers of the course platform into plain values for display. readGradesForTools picks one
 * user's entry and copies its usable grade items; readPageContentForTools sorts feedback items and
 * writes each as a block of text. Both go through the shared JSON readers, which accept numbers
 * given as text, so the code here deals with selection, order and layout.
 */
#include "app/lernio/client/lernio_tool_readers.h"

#include "app/base/errors.h"
#include "app/lernio/client/moodle_json_readers.h"

#include <QStringList>

#include <algorithm>

namespace zota {
namespace {

// A member without a text form gives an empty string, so callers need no separate check for
// missing members.
QString trimmedText(const Json& object, std::string_view key) {
  return textFormOf(member(object, key)).value_or(QString()).trimmed();
}

// A boolean as it is, a number unless 0, a text "true" or "1".
bool gradeFlag(const Json& object, std::string_view key) { return readBoolLoose(member(object, key)); }

}  // namespace

QList<LernioGradeReportItem> readGradesForTools(const Json& answer, qint64 userId) {
  // Collects all matches instead of stopping at the first, so that a repeated user is noticed and
  // gives an empty report.
  QList<Json> entries;
  for (const Json& entry : readMapList(member(answer, "usergrades"))) {
    if (readIntLoose(member(entry, "userid")) == userId) entries.append(entry);
  }
  QList<LernioGradeReportItem> items;
  if (entries.size() != 1) return items;
  for (const Json& object : readMapList(member(entries.front(), "gradeitems"))) {
    LernioGradeReportItem item;
    item.id = readIntLoose(member(object, "id"));
    item.itemName = trimmedText(object, "itemname");
    if (item.id <= 0 || item.itemName.isEmpty()) continue;
    item.itemModule = trimmedText(object, "itemmodule");
    item.courseModuleId = readIntLoose(member(object, "cmid"));
    item.grade = trimmedText(object, "gradeformatted");
    item.range = trimmedText(object, "rangeformatted");
    item.percentage = trimmedText(object, "percentageformatted");
    item.feedback = trimmedText(object, "feedback");
    // The site may report either member, so one that is set is enough; the same holds for locked.
    item.hidden = gradeFlag(object, "gradeishidden") || gradeFlag(object, "gradehiddenbydate");
    item.locked = gradeFlag(object, "gradeislocked") || gradeFlag(object, "locked");
    item.dateSubmitted = readIntLoose(member(object, "gradedatesubmitted"));
    item.dateGraded = readIntLoose(member(object, "gradedategraded"));
    items.append(item);
  }
  return items;
}

QString readPageContentForTools(const Json& items) {
  QList<Json> objects;
  // Anything other than an array gives an empty text, whereas an array with a non-object member
  // raises an error.
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) throw FormatError(QStringLiteral("问卷题目格式无效。"));
      objects.append(item);
    }
  }
  // The stable sort keeps answer order among items with equal positions.
  std::stable_sort(objects.begin(), objects.end(), [](const Json& a, const Json& b) {
    return readIntLoose(member(a, "position")) < readIntLoose(member(b, "position"));
  });
  QStringList blocks;
  for (const Json& item : objects) {
    const QString type = firstNonBlankText(item, {"typ"});
    QString title = htmlToPlainText(firstNonBlankText(item, {"name", "label"}));
    const QString number = textFormOf(member(item, "itemnumber")).value_or(QString()).trimmed();
    // The number is added only to an existing title: number 2 with "Rate" gives "2. Rate", but a
    // number alone gives no line.
    if (!number.isEmpty() && !title.isEmpty()) title = number + QStringLiteral(". ") + title;
    QStringList lines;
    if (!title.isEmpty()) lines.append(title);
    if (type == u"label") {
      const QString text = htmlToPlainText(firstNonBlankText(item, {"presentation"}));
      if (!text.isEmpty()) lines.append(text);
    } else if (type.startsWith(u"multichoice")) {
      // "r>>>>>a|b|c" (rated choices carry "value####" before each option).
      QString presentation = firstNonBlankText(item, {"presentation"});
      // For "r>>>>>0####Low|5####High" the text up to the marker goes first, then each option
      // loses its value, leaving "- Low" and "- High". Without a marker the whole text is split.
      const qsizetype marker = presentation.indexOf(QStringLiteral(">>>>>"));
      if (marker >= 0) presentation = presentation.mid(marker + 5);
      for (QString option : presentation.split(u'|')) {
        const qsizetype rated = option.indexOf(QStringLiteral("####"));
        if (rated >= 0) option = option.mid(rated + 4);
        // Cuts the option at "<<<<<" before the HTML conversion, so the marker never reaches it.
        option = htmlToPlainText(option.section(QStringLiteral("<<<<<"), 0, 0));
        if (!option.isEmpty()) lines.append(QStringLiteral("- ") + option);
      }
    }
    // Items of other types contribute just their title. One without any line is left out, so it
    // adds no stray blank lines.
    if (!lines.isEmpty()) blocks.append(lines.join(u'\n'));
  }
  return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace zota

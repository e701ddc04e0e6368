#include "app/lernio/client/moodle_course_records.h"

#include "app/lernio/client/moodle_json_readers.h"

#include <QRegularExpression>

namespace zota {

namespace {

bool isPresent(const Json& object, std::string_view key) { return !member(object, key).is_null(); }

const QRegularExpression& modNamePattern() {
  static const QRegularExpression pattern(QStringLiteral("\\A[a-z][a-z0-9_]{0,79}\\z"));
  return pattern;
}

}  // namespace

bool MoodleSection::holdsModule(qint64 moduleId) const {
  for (const MoodleModule& module : modules) {
    if (module.id == moduleId) return true;
  }
  return false;
}

MoodleCourse parseMoodleCourse(const Json& object) {
  MoodleCourse course;
  course.id = readIntLoose(member(object, "id"));
  course.fullName = firstNonBlankText(object, {"fullname", "displayname"}, QStringLiteral("未命名课程"));
  course.shortName = firstNonBlankText(object, {"shortname"});
  course.category = firstNonBlankText(object, {"categoryname", "category"});
  course.progress = readOptionalInt(member(object, "progress"));
  course.startDate = secondsToInstant(member(object, "startdate"));
  course.endDate = secondsToInstant(member(object, "enddate"));
  course.visible = readBoolLoose(member(object, "visible"));
  course.hidden = readBoolLoose(member(object, "hidden"));
  course.enableCompletion = readBoolLoose(member(object, "enablecompletion"));
  course.completionUserTracked = readBoolLoose(member(object, "completionusertracked"));
  course.completed = readBoolLoose(member(object, "completed"));
  course.showGrades = readBoolLoose(member(object, "showgrades"));
  return course;
}

MoodleSection parseMoodleSection(const Json& object) {
  MoodleSection section;
  for (const Json& module : readMapList(member(object, "modules"))) section.modules.append(parseMoodleModule(module));
  section.id = readIntLoose(member(object, "id"));
  section.section = readIntLoose(member(object, "section"));
  section.name = firstNonBlankText(object, {"name"}, QStringLiteral("未命名章节"));
  section.summary = firstNonBlankText(object, {"summary"});
  section.visible = readBoolOr(member(object, "visible"), true);
  section.userVisible = readBoolOr(member(object, "uservisible"), false);
  return section;
}

MoodleModule parseMoodleModule(const Json& object) {
  MoodleModule module;
  for (const Json& file : readMapList(member(object, "contents"))) module.contents.append(parseModuleFile(file));
  for (const Json& date : readMapList(member(object, "dates"))) module.dates.append(parseModuleDate(date));
  module.id = readIntLoose(member(object, "id"));
  module.instance = readIntLoose(member(object, "instance"));
  module.name = firstNonBlankText(object, {"name"}, QStringLiteral("未命名活动"));
  module.modName = firstNonBlankText(object, {"modname"});
  module.url = firstNonBlankText(object, {"url"});
  module.description = firstNonBlankText(object, {"description"});
  module.visible = readBoolOr(member(object, "visible"), true);
  module.userVisible = readBoolOr(member(object, "uservisible"), false);
  module.availabilityInfo = firstNonBlankText(object, {"availabilityinfo"});
  module.completion = readIntLoose(member(object, "completion"));
  const Json& completion = member(object, "completiondata");
  if (completion.is_object()) module.completionData = parseCompletionData(completion);
  module.downloadContent = readBoolOr(member(object, "downloadcontent"), false);
  return module;
}

MoodleModuleFile parseModuleFile(const Json& object) {
  MoodleModuleFile file;
  file.type = firstNonBlankText(object, {"type"});
  file.fileName = firstNonBlankText(object, {"filename", "name"}, QStringLiteral("未命名文件"));
  file.fileUrl = firstNonBlankText(object, {"fileurl", "url"});
  file.fileSize = readIntLoose(member(object, isPresent(object, "filesize") ? "filesize" : "size"));
  file.mimeType = firstNonBlankText(object, {"mimetype"});
  file.timeModified = readIntLoose(member(object, isPresent(object, "timemodified") ? "timemodified" : "datemodified"));
  file.sortOrder = readIntLoose(member(object, "sortorder"));
  file.author = firstNonBlankText(object, {"author"});
  return file;
}

MoodleModuleDate parseModuleDate(const Json& object) {
  MoodleModuleDate date;
  date.label = firstNonBlankText(object, {"label"});
  date.timestamp = readIntLoose(member(object, "timestamp"));
  date.dataId = firstNonBlankText(object, {"dataid"});
  return date;
}

MoodleCompletionData parseCompletionData(const Json& object) {
  MoodleCompletionData data;
  data.state = readIntLoose(member(object, "state"));
  data.timeCompleted = readIntLoose(member(object, "timecompleted"));
  data.isAutomatic = readBoolLoose(member(object, "isautomatic"));
  data.isTrackedUser = readBoolLoose(member(object, "istrackeduser"));
  data.userVisible = readBoolLoose(member(object, "uservisible"));
  return data;
}

LernioActivityItem parseTimelineEvent(const Json& object) {
  LernioActivityItem item;
  item.id = readIntLoose(member(object, "id"));
  item.name = firstNonBlankText(object, {"activityname", "name", "eventname", "title"}, QStringLiteral("未命名事件"));
  item.typeText = firstNonBlankText(object, {"activitystr", "normalisedeventtypetext", "eventtype"});
  item.activityKind = firstNonBlankText(object, {"modulename", "eventtype", "activitytype", "activityname"});
  item.moduleName = firstNonBlankText(object, {"modulename", "eventtype"});
  item.description = htmlToPlainText(firstNonBlankText(object, {"description", "formatteddescription"}));

  const Json& course = member(object, "course");
  if (course.is_object()) {
    item.courseName = firstNonBlankText(course, {"fullname", "displayname", "shortname"});
  } else if (const auto text = readExactText(course)) {
    item.courseName = *text;
  }
  item.courseId = readIntLoose(isPresent(object, "courseid") ? member(object, "courseid") : member(course, "id"));
  item.instance = readIntLoose(member(object, isPresent(object, "instance") ? "instance" : "activityinstance"));

  const Json& action = member(object, "action");
  if (const auto url = readExactText(member(action, "url")); url && action.is_object()) {
    item.actionUrl = *url;
  } else {
    item.actionUrl = firstNonBlankText(object, {"viewurl", "url"});
  }

  for (const std::string_view key : {"timesort", "timedue", "timestart", "timecreated"}) {
    if (isPresent(object, key)) {
      item.dueAt = secondsToInstant(member(object, key));
      break;
    }
  }
  item.formattedTime = firstNonBlankText(object, {"formattedtime"});
  item.overdue = readBoolLoose(member(object, "overdue"));
  return item;
}

qint64 timelineSortTime(const LernioActivityItem& item) {
  if (item.dueAt) {
    const qint64 milliseconds = toEpochMilliseconds(*item.dueAt);
    if (milliseconds > 0) return milliseconds;
  }
  return kTimelineLastSortTime;
}

QString moduleReferenceOf(qint64 courseId, const MoodleModule& module) {
  const QString type = module.modName.trimmed().toLower();
  if (courseId < 1 || module.id < 1 || module.instance < 1 || !modNamePattern().match(type).hasMatch()) return {};
  return QStringLiteral("m1:%1:%2:%3:%4")
      .arg(QString::number(courseId), QString::number(module.id), QString::number(module.instance), type);
}

std::optional<ModuleReference> parseModuleReference(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "\\Am1:([1-9][0-9]{0,19}):([1-9][0-9]{0,19}):([1-9][0-9]{0,19}):([a-z][a-z0-9_]{0,79})\\z"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  // Twenty digits may exceed 64 bits; such an id names nothing.
  auto id = [&match](int group) {
    bool ok = false;
    const qint64 value = match.captured(group).toLongLong(&ok);
    return ok ? value : 0;
  };
  return ModuleReference{id(1), id(2), id(3), match.captured(4)};
}

}  // namespace zota

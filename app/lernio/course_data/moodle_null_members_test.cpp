// Moodle's web services may send null for any member not declared otherwise, and real answers do (file
// entries of URL resources, dates, summaries, progress). One table over the course platform's readers:
// each member of a full answer, one at a time, set to null reads exactly as the same member left out.
#include "app/lernio/activities/activity_access.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/activities/quiz_question.h"
#include "app/lernio/client/lernio_tool_readers.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/client/moodle_site_info.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace zota {
namespace {

Json json(const char* text) { return Json::parse(text); }

// The records read, as comparable values.
auto courseFields(const MoodleCourse& c) {
  return std::make_tuple(c.id, c.fullName, c.shortName, c.category, c.progress, c.startDate, c.endDate, c.visible,
                         c.hidden, c.enableCompletion, c.completionUserTracked, c.completed, c.showGrades);
}
QStringList sectionFields(const MoodleSection& section) {
  QStringList out{QString::number(section.id), QString::number(section.section), section.name, section.summary,
                  QString::number(section.visible), QString::number(section.userVisible)};
  for (const MoodleModule& m : section.modules) {
    out << QString::number(m.id) << QString::number(m.instance) << m.name << m.modName << m.url << m.description
        << QString::number(m.visible) << QString::number(m.userVisible) << m.availabilityInfo
        << QString::number(m.completion) << QString::number(m.downloadContent);
    if (m.completionData) {
      out << QString::number(m.completionData->state) << QString::number(m.completionData->timeCompleted)
          << QString::number(m.completionData->isAutomatic) << QString::number(m.completionData->isTrackedUser)
          << QString::number(m.completionData->userVisible);
    }
    for (const MoodleModuleDate& d : m.dates) out << d.label << QString::number(d.timestamp) << d.dataId;
    for (const MoodleModuleFile& f : m.contents) {
      out << f.type << f.fileName << f.fileUrl << QString::number(f.fileSize) << f.mimeType
          << QString::number(f.timeModified) << QString::number(f.sortOrder) << f.author;
    }
  }
  return out;
}
auto eventFields(const LernioActivityItem& i) {
  return std::make_tuple(i.id, i.name, i.typeText, i.activityKind, i.moduleName, i.description, i.courseName,
                         i.courseId, i.instance, i.actionUrl, i.dueAt, i.formattedTime, i.overdue);
}

// Every member path of the value, members of objects inside lists included.
void collectMemberPaths(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const Json::json_pointer path = at / it.key();
      out.push_back(path);
      collectMemberPaths(it.value(), path, out);
    }
  } else if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) collectMemberPaths(value[index], at / index, out);
  }
}

template <typename Reader>
void expectNullReadsAsAbsent(const std::string& name, const Json& sample, Reader read) {
  std::vector<Json::json_pointer> paths;
  collectMemberPaths(sample, Json::json_pointer(), paths);
  ASSERT_FALSE(paths.empty()) << name;
  for (const Json::json_pointer& path : paths) {
    SCOPED_TRACE(name + " " + path.to_string());
    Json nulled = sample;
    nulled[path] = nullptr;
    Json absent = sample;
    absent[path.parent_pointer()].erase(path.back());
    try {
      const auto fromNull = read(nulled);
      const auto fromAbsent = read(absent);
      EXPECT_TRUE(fromNull == fromAbsent);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "raised: " << error.what();
    }
  }
}

TEST(MoodleNullMembersTest, EveryReaderTakesANullMemberAsAbsent) {
  expectNullReadsAsAbsent("course", json(R"({"id": 101, "fullname": "Programming", "shortname": "CS101",
      "categoryname": "Computing", "progress": 40, "startdate": 1757000000, "enddate": 1767000000, "visible": 1,
      "hidden": false, "enablecompletion": true, "completionusertracked": true, "completed": false,
      "showgrades": true})"), [](const Json& object) { return courseFields(parseMoodleCourse(object)); });

  expectNullReadsAsAbsent("section", json(R"({"id": 5, "section": 1, "name": "Week 1", "summary": "<p>Intro</p>",
      "visible": 1, "uservisible": true, "modules": [{"id": 345, "instance": 11, "name": "Lab", "modname": "assign",
      "url": "https://x/mod/assign/view.php?id=345", "description": "<p>d</p>", "visible": 1, "uservisible": true,
      "availabilityinfo": "Not yet", "completion": 1, "downloadcontent": 1,
      "completiondata": {"state": 1, "timecompleted": 1757000001, "isautomatic": false, "istrackeduser": true,
                         "uservisible": true},
      "dates": [{"label": "Due:", "timestamp": 1757100000, "dataid": "duedate"}],
      "contents": [{"type": "url", "filename": "Link", "fileurl": "https://example.org", "filesize": 0,
                    "mimetype": null, "timemodified": null, "sortorder": 1, "author": "Lin"}]}]})"),
      [](const Json& object) { return sectionFields(parseMoodleSection(object)); });

  expectNullReadsAsAbsent("timeline event", json(R"({"id": 88, "name": "Essay is due", "activityname": "Essay",
      "activitystr": "Assignment", "modulename": "assign", "description": "<p>Write</p>",
      "course": {"id": 101, "fullname": "Programming"}, "instance": 12,
      "action": {"name": "Add submission", "url": "https://x/mod/assign/view.php?id=5"}, "url": "https://x/other",
      "timesort": 1790000000, "timestart": 5, "formattedtime": "<a>Tue</a>", "overdue": true})"),
      [](const Json& object) { return eventFields(parseTimelineEvent(object)); });

  expectNullReadsAsAbsent("site info", json(R"({"release": "4.1.2", "version": "2022112802", "downloadfiles": 1,
      "uploadfiles": 1, "functions": [{"name": "core_webservice_get_site_info", "version": "2022112802"}],
      "advancedfeatures": [{"name": "enablecompletion", "value": 1}]})"), [](const Json& answer) {
        const MoodleSiteInfo info = parseSiteInfo(answer);
        return std::make_tuple(info.functions, info.advancedFeatures, info.release, info.version, info.downloadFiles,
                               info.uploadFiles);
      });

  expectNullReadsAsAbsent("assignment file", json(R"({"filename": "a.pdf", "fileurl": "https://x/pluginfile.php/1/a.pdf",
      "filesize": 10, "mimetype": "application/pdf", "timemodified": 1757000000})"), parseAssignmentFile);

  expectNullReadsAsAbsent("forum discussions", json(R"({"discussions": [{"id": 801, "discussion": 801,
      "name": "Welcome", "subject": "Welcome", "message": "<p>Hi</p>", "userfullname": "Prof. Lin",
      "timemodified": 1757000000, "numreplies": 2, "pinned": true, "locked": false}]})"), [](const Json& answer) {
        QList<std::tuple<qint64, QString, QString, QString, qint64, qint64, bool, bool>> read;
        for (const MoodleForumDiscussion& d : parseForumDiscussions(answer)) {
          read.append({d.id, d.subject, d.messageText, d.author, d.timeModified, d.replyCount, d.pinned, d.locked});
        }
        return read;
      });

  expectNullReadsAsAbsent("forum post", json(R"({"id": 9, "subject": "Re: Welcome", "message": "<p>Thanks</p>",
      "timecreated": 1757000100, "isprivatereply": false, "author": {"id": 4021, "fullname": "Zhang San"}})"),
      parseForumPost);

  expectNullReadsAsAbsent("choice option", json(R"({"id": 3, "text": "Monday", "checked": true, "disabled": false,
      "maxanswers": 10})"), parseChoiceOption);

  expectNullReadsAsAbsent("submission", json(R"({"status": "submitted", "plugins": [
      {"type": "file", "fileareas": [{"area": "submission_files", "files": [{"filename": "a.zip",
        "fileurl": "https://x/pluginfile.php/2/a.zip", "filesize": 2048, "mimetype": null, "timemodified": null}]}]},
      {"type": "feedback_comments", "editorfields": [{"name": "comments", "text": "<p>Old</p>", "format": 1}]}]})"),
      [](const Json& submission) {
        return std::make_pair(readSubmissionFiles(submission), readSubmissionFeedbackText(submission));
      });

  expectNullReadsAsAbsent("grader feedback", json(R"({"grade": {"grade": "85.00"}, "gradefordisplay": "85.00 / 100.00",
      "gradeddate": 1757200000, "plugins": [{"type": "comments", "name": "Feedback comments",
      "editorfields": [{"name": "comments", "description": "Feedback comments", "text": "<p>Well done</p>",
                        "format": 1}]}]})"), readGraderFeedbackText);

  expectNullReadsAsAbsent("grade items", json(R"({"usergrades": [{"userid": 4021, "gradeitems": [{"id": 1,
      "itemname": "Lab 3", "itemmodule": "assign", "cmid": 345, "gradeformatted": "85.00", "rangeformatted": "0–100",
      "percentageformatted": "85.00 %", "feedback": "<p>ok</p>", "gradedatesubmitted": 1757000000,
      "gradedategraded": 1757200000, "gradeishidden": false, "gradehiddenbydate": false, "gradeislocked": false,
      "locked": false}]}]})"), [](const Json& answer) { return readGradesForTools(answer, 4021); });

  expectNullReadsAsAbsent("quiz question", json(R"({"slot": 1, "type": "multichoice", "number": 1, "status": "Answered",
      "html": "<div class=\"qtext\">Pick</div><input type=\"radio\" name=\"q7:1_answer\" value=\"0\" id=\"a0\"><label for=\"a0\">const</label>"})"),
      parseQuizQuestion);
}

}  // namespace
}  // namespace zota

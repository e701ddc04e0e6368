#include "app/assistant/service/assistant_context_snapshot.h"

#include "app/assistant/service/assistant_test_support.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

Instant at(const char16_t* text) { return parseIsoInstant(QStringView(text)); }
QString q(const char* text) { return QString::fromUtf8(text); }

const Instant kT0 = at(u"2024-03-01T08:00:00Z");
const Instant kT1 = at(u"2024-03-01T10:00:00Z");

AssistantActivityContext activity() {
  AssistantActivityContext a;
  a.itemId = 501;
  a.courseId = 1201;
  a.courseModuleId = 88031;
  a.activityType = q("assign");
  a.title = q("作业 3");
  a.courseName = q("数据结构");
  a.summary = q("实现红黑树");
  a.dueAt = at(u"2024-03-08T15:59:00Z");
  a.submissionStatus = q("new");
  a.canEditSubmission = true;
  a.supportsFileSubmission = true;
  a.maxFileSubmissions = 3;
  a.maxSubmissionSizeBytes = 20971520;
  a.files = {AssistantSnapshotFile{q("第1讲.pdf"), q("application/pdf"), 1048576, kT0, q("王老师")}};
  a.gradingStatus = q("notgraded");
  a.submissionFiles = {AssistantSnapshotFile{
      q("草稿.docx"), q("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), 0, std::nullopt, {}}};
  a.forumDiscussions = {AssistantForumDiscussion{77, q("提问"), q("第二题……"), q("李同学"), std::nullopt, 2, false, true}};
  a.submissionDrafts = true;
  a.submissionsEnabled = true;
  a.canFinalizeSubmission = true;
  return a;
}

AssistantQuizAttemptContext quiz() {
  AssistantQuizAttemptContext quiz;
  quiz.itemId = 502;
  quiz.quizId = 31;
  quiz.attemptId = 9;
  quiz.state = q("inprogress");
  quiz.canSave = true;
  quiz.canFinish = true;
  AssistantQuizField field{q("q9:1_answer"), q("choice"), q("选项"), {}, {{q("0"), q("链表")}, {q("1"), q("AVL 树")}}, 0, false};
  quiz.questions = {AssistantQuizQuestion{1, q("1"), q("multichoice"), q("哪种结构是平衡树？"), q("未作答"), {field}}};
  return quiz;
}

AssistantCourseCatalog catalog() {
  AssistantCatalogModule module;
  module.moduleId = q("88031");
  module.name = q("阅读材料");
  module.moduleType = q("page");
  module.instanceId = 4410;
  module.userVisible = true;
  module.completionTracking = 1;
  module.canManualComplete = true;
  module.dates = {{q("截止"), q("duedate"), at(u"2024-03-08T15:59:00Z")}, {q("开放"), q("open"), std::nullopt}};
  AssistantCatalogCourse course;
  course.courseId = 1201;
  course.name = q("数据结构");
  course.shortName = q("DS");
  course.category = q("计算机");
  course.startAt = at(u"2024-02-26T00:00:00Z");
  course.teachers = {q("王老师")};
  course.sections = {AssistantCatalogSection{q("manual-completion"), q("需手动完成"), {module}, true}};
  course.progress = 37.5;
  course.completionEnabled = true;
  course.completionUserTracked = true;
  course.showGrades = true;
  course.sectionCount = 12;
  course.moduleCount = 40;
  course.moduleTypeCounts = {{q("page"), 30}, {q("assign"), 10}};
  course.completionTrackingCounts = {{q("1"), 40}};
  course.visibleModuleTypeCounts = {{q("page"), 1}};  // without a visible module count: not written
  return AssistantCourseCatalog{{course}, false, 3, 0, true};
}

AssistantContextSnapshot fullSnapshot() {
  using S = AssistantContextSource;
  AssistantContextSnapshot s;
  s.version = q("5");
  s.mailRadarAvailable = true;
  s.sources = {S::academicProfile, S::courses, S::lernioToolResults, S::mailToolResults, S::currentPage, S::currentLocation};
  s.academicProfile = AssistantAcademicProfile{q("CS"), q("计算机科学"), q("2")};
  s.courses = {{1201, q("数据结构"), {q("王老师"), q("李老师")}}, {std::nullopt, q("自习"), {}}};
  s.term = AssistantSnapshotTerm{q("2023-2024 春季"), kT0};
  s.termCourses = {{1201, q("数据结构"), {q("王老师")}, kT1, q("A101")}, {1202, q("离散数学"), {}, std::nullopt, {}}};
  s.lernioCourseCatalog = catalog();
  s.lernioActivity = activity();
  s.lernioQuizAttempt = quiz();

  AssistantLernioToolResult module;
  module.resultKey = q("r1");
  module.content = AssistantTextChunk{q("第一章 线性表"), 0, 5000, q("truncated"), false, 2, 6};
  module.kind = q("module");
  module.observedAt = kT0;
  module.courseId = 1201;
  module.moduleId = 88031;
  module.moduleType = q("page");
  module.name = q("阅读材料");
  module.courseName = q("数据结构");
  module.userVisible = true;
  module.completionTracking = 1;
  module.capabilities = {q("completionRead")};
  module.activity = activity();
  AssistantGradeItem grade;
  grade.itemId = 9;
  grade.name = q("作业 1");
  grade.moduleType = q("assign");
  grade.grade = q("95.00");
  grade.range = q("0–100");
  grade.percentage = q("95 %");
  grade.gradedAt = at(u"2024-02-20T02:00:00Z");
  module.courseGrades = AssistantCourseGrades{1201, {grade}, false};
  module.choiceOptions = {AssistantChoiceOptionContext{12, q("周三下午"), false, false, 30}};
  module.choiceAllowUpdate = true;
  s.lernioToolResults = {module};

  s.deadlines = {{501, q("作业 3"), q("数据结构"), q("assign"), at(u"2024-03-08T15:59:00Z"), 1201, 88031, std::nullopt}};
  s.schedule = {{q("CS2001"), q("数据结构"), q("A101"), kT0, kT1}};
  AssistantSnapshotCalendar calendar;
  calendar.semesterTitle = q("2023-2024 学年第二学期");
  calendar.documentPages = {{q("academic_calendar"), AssistantTextChunk{q("校历"), 0, 2, q("complete"), true, {}, {}}}};
  calendar.appliesToSelectedSemester = true;
  calendar.semesterStartsOn = QDate(2024, 2, 26);
  calendar.lastClassDay = QDate(2024, 6, 14);
  calendar.events = {{q("holiday"), q("清明节"), QDate(2024, 4, 4), QDate(2024, 4, 6), q("法定假日"), std::nullopt},
                     {q("make_up_class"), std::nullopt, QDate(2024, 4, 7), QDate(2024, 4, 7), {}, 5}};
  calendar.documents = {{q("class_schedule"), q("作息时间表"), q("https://www.zota.edu.cn/schedule.pdf")}};
  s.academicCalendar = calendar;
  s.examTimetable = AssistantSnapshotExamTimetable{
      q("2024S"), q("春季学期"), q("available"),
      {{q("CS2001"), q("数据结构"), at(u"2024-06-20T01:00:00Z"), at(u"2024-06-20T03:00:00Z"), q("B201"), q("17"), {}}}};
  const Instant received = at(u"2024-02-29T23:59:59.123456Z");
  s.mailSummaries = {{42, q("INBOX"), std::nullopt, q("王老师"), q("wang@zota.edu.cn"), q("作业延期"), received, q("同学们好")}};
  const AssistantMailAttachmentContext attachment{q("2"), q("说明.pdf"), 2048, q("application/pdf")};
  s.selectedMail = AssistantSnapshotSelectedMail{
      42, q("INBOX"), 1700000000, q("王老师"), q("wang@zota.edu.cn"), q("作业延期"), received, q("同学们好……"), {attachment}};

  AssistantToolResult search;
  search.resultKey = q("m1");
  search.kind = q("mail_search");
  search.observedAt = kT0;
  search.completeness = q("truncated");
  search.mailToolVersion = 1;
  search.nextCursor = q("never written for version 1");
  AssistantToolResult attachmentText;
  attachmentText.resultKey = q("m2");
  attachmentText.content = AssistantTextChunk{{}, 0, 0, q("empty"), true, {}, {}};
  attachmentText.attachmentPartId = q("2");
  attachmentText.attachmentName = q("说明.pdf");
  attachmentText.kind = q("mail_attachment");
  attachmentText.observedAt = kT0;
  attachmentText.completeness = q("truncated");
  attachmentText.scanComplete = true;
  attachmentText.scannedCount = 1;
  attachmentText.matchedCount = 1;
  AssistantMailMessage message;
  message.uid = 42;
  message.folder = q("INBOX");
  message.mailboxUidValidity = 1700000000;
  message.senderName = q("王老师");
  message.senderEmail = q("wang@zota.edu.cn");
  message.recipients = q("s1@zota.edu.cn");
  message.subject = q("作业延期");
  message.receivedAt = received;
  message.bodyText = q("同学们好");
  message.contentState = q("truncated");
  message.totalBodyCharacters = 9000;
  message.nextBodyOffset = 4000;
  message.attachments = {attachment};
  attachmentText.messages = {message};
  AssistantToolResult radar;
  radar.resultKey = q("radar");
  AssistantRadarItem item;
  item.folder = q("INBOX");
  item.uid = 43;
  item.mailboxUidValidity = 1700000000;
  item.status = q("pending");
  item.summary = q("提交报名表");
  item.action = q("回复邮件");
  item.category = q("截止事项");
  item.deadlineAt = at(u"2024-03-05T09:00:00Z");
  item.deadlineEvidence = q("3 月 5 日前");
  item.deadlinePrecision = q("day");
  item.deadlineText = q("3月5日");
  item.bodyCoverage = q("complete");
  item.analyzedAt = kT0;
  radar.radarItems = {item};
  radar.radarLookbackDays = 14;
  radar.radarPendingCount = 1;
  radar.kind = q("mail_radar");
  radar.observedAt = kT0;
  radar.completeness = q("complete");
  radar.nextCursor = q("c2");
  radar.scannedCount = 20;
  radar.matchedCount = 1;
  s.mailToolResults = {search, attachmentText, radar};

  s.fixedScheduleVersion = 2;
  s.fixedScheduleCourses = {{q("2025-2026-2|COMP3003|L01"), q("软件工程"), q("COMP3003"), q("2025-2026-2")}};
  s.taCourses = {{q("ta"), q("ta:cs101"), q("t1"), q("CS101 答疑"), q("理科楼 201"), 3, 0, 90, q("singleWeek"),
                  at(u"2024-02-25T16:00:00Z"), 2, 4}};
  s.taCourseCollectionRevision = 4;
  auto origin = std::make_shared<AssistantPageContext>(AssistantPageContext{q("home"), q("首页"), {}, {}, nullptr});
  auto list = std::make_shared<AssistantPageContext>(AssistantPageContext{q("mail_list"), q("收件箱"), {}, q("未读 3 封"), origin});
  s.currentPage = AssistantPageContext{q("mail_detail"), q("作业延期"), q("INBOX:42"), {}, list};
  s.currentLocation = AssistantLocationFix{31.0, 121.4365, -5, at(u"2024-03-01T07:59:59.999Z")};
  return s;
}

TEST(AssistantContextSnapshotTest, WritesTheGoldenSnapshotByteForByte) {
  const AssistantContextSnapshot snapshot = fullSnapshot();
  const QByteArray golden = goldenBytes("context_snapshot.json");
  EXPECT_EQ(goldenLayout(snapshot.toJson()), golden);
  EXPECT_EQ(toJsonBytes(snapshot.toJson()), toJsonBytes(parseJson(golden)));
}

TEST(AssistantContextSnapshotTest, EmptySnapshotWritesOnlyTheAlwaysPresentKeys) {
  AssistantContextSnapshot empty;
  empty.version = q("3");
  EXPECT_EQ(toJsonBytes(empty.toJson()),
            QByteArray(R"({"version":"3","sources":[],"courses":[],"term_courses":[],"deadlines":[],"schedule":[],)"
                       R"("mail_summaries":[],"school_activities":[],"ta_courses":[]})"));
}

TEST(AssistantContextSnapshotTest, PresenceRules) {
  AssistantContextSnapshot four;
  four.version = q("4");
  four.mailRadarAvailable = true;
  four.fixedScheduleVersion = 1;
  four.fixedScheduleCourses = {AssistantSnapshotFixedScheduleCourse{}};
  EXPECT_EQ(keysOf(four.toJson()), QStringLiteral("version,sources,courses,term_courses,deadlines,schedule,"
                                                   "mail_summaries,school_activities,ta_courses"));
  four.version = q("5");
  EXPECT_TRUE(four.toJson().contains("mail_radar_available"));
  four.version = q("5 ");
  EXPECT_FALSE(four.toJson().contains("mail_radar_available"));

  const AssistantLocationFix negative{1, 2, -0.5, kT0};
  const AssistantLocationFix positive{1, 2, 12.0, kT0};
  EXPECT_EQ(negative.toJson()["accuracy_meters"].dump(), "0");
  EXPECT_EQ(positive.toJson()["accuracy_meters"].dump(), "12.0");
  EXPECT_FALSE(AssistantSnapshotMailSummary().toJson().contains("mailbox_uid_validity"));
  const AssistantSnapshotCalendarEvent event{q("term"), std::nullopt, QDate(2024, 1, 1), QDate(2024, 1, 2), {},
                                             std::nullopt};
  EXPECT_EQ(keysOf(event.toJson()), QStringLiteral("kind,starts_on,ends_on"));
  EXPECT_EQ(contextDateJson(QDate(987, 6, 5)), "0987-06-05");
  EXPECT_FALSE(AssistantTextChunk().toJson().contains("source_complete"));
  EXPECT_EQ(keysOf(AssistantSnapshotFixedScheduleEntry().toJson()),
            QStringLiteral("id,title,location,weekday,start_minutes,end_minutes,repeat_type,entry_revision,"
                           "collection_revision"));
}

TEST(AssistantContextSnapshotTest, ToolResultRules) {
  AssistantToolResult messages;
  messages.kind = q("mail_messages");
  messages.completeness = q("truncated");
  messages.mailToolVersion = 1;
  EXPECT_EQ(messages.toJson()["completeness"], "unavailable");
  EXPECT_EQ(keysOf(messages.toJson()), QStringLiteral("result_key,kind,observed_at,completeness,messages"));
  messages.messages = {AssistantMailMessage{}};
  EXPECT_EQ(messages.toJson()["completeness"], "truncated");  // a truncated list that has messages
  EXPECT_EQ(keysOf(messages.toJson()["messages"][0]),
            QStringLiteral("uid,folder,mailbox_uid_validity,sender_name,sender_email,recipients,cc,subject,body_text,"
                           "content_state,attachments"));
  messages.mailToolVersion = 2;
  messages.messages.clear();
  EXPECT_EQ(messages.toJson()["completeness"], "truncated");
  EXPECT_EQ(keysOf(messages.toJson()),
            QStringLiteral("result_key,kind,observed_at,completeness,next_cursor,scan_complete,scanned_count,"
                           "matched_count,messages"));

  AssistantCatalogModule module;
  EXPECT_FALSE(module.toJson().contains("module_ref"));
  EXPECT_FALSE(module.toJson().contains("instance_id"));
  EXPECT_TRUE(AssistantLernioToolResult().toJson().contains("module_ref"));
  AssistantCatalogCourse course;
  course.moduleTypeCounts = {{q("page"), 1}};
  EXPECT_FALSE(course.toJson().contains("module_type_counts"));
  EXPECT_FALSE(course.toJson().contains("completion_tracking_counts"));
  course.visibleModuleCount = 1;
  EXPECT_TRUE(course.toJson().contains("visible_module_type_counts"));
  EXPECT_FALSE(course.toJson().contains("module_type_counts"));

  AssistantCatalogStats stats;
  stats.detailLevel = AssistantLernioCatalogDetailLevel::teachers;
  stats.serializedBytes = 10;
  EXPECT_EQ(toJsonBytes(stats.toJson()),
            QByteArray(R"({"detail_level":"teachers","selected_course_count":0,"content_network_loads":0,)"
                       R"("teacher_network_loads":0,"content_cache_hits":0,"teacher_cache_hits":0,)"
                       R"("failed_course_count":0,"omitted_course_count":0,"serialized_bytes":10,"elapsed_ms":0})"));
}

TEST(AssistantContextSnapshotTest, RadarFilter) {
  const Instant now = kT1;
  const AssistantRadarItemState snoozedPast{q("snoozed"), false, kT0, false};
  const AssistantRadarItemState snoozedFuture{q("snoozed"), false, now + std::chrono::hours(1), false};
  const AssistantRadarItemState snoozedNow{q("snoozed"), false, now, false};
  const AssistantRadarItemState doneFlag{q("waiting"), true, std::nullopt, false};
  const AssistantRadarItemState cancelled{q("cancelled"), false, std::nullopt, false};
  const AssistantRadarItemState analysing{q("pending"), false, std::nullopt, true};
  EXPECT_EQ(radarEffectiveStatus(snoozedPast, now), QStringLiteral("pending"));
  EXPECT_EQ(radarEffectiveStatus(snoozedNow, now), QStringLiteral("pending"));
  EXPECT_EQ(radarEffectiveStatus(snoozedFuture, now), QStringLiteral("snoozed"));
  EXPECT_EQ(radarEffectiveStatus(doneFlag, now), QStringLiteral("completed"));

  const struct {
    const char* filter;
    const AssistantRadarItemState* item;
    bool listed;
  } cases[] = {
      {"pending", &snoozedPast, true},    {"active", &snoozedPast, true},    {"snoozed", &snoozedPast, false},
      {"snoozed", &snoozedFuture, true},  {"active", &doneFlag, false},      {"completed", &doneFlag, true},
      {"waiting", &doneFlag, false},      {"active", &cancelled, false},     {"all", &cancelled, true},
      {"all", &analysing, false},         {"pending", &analysing, false},    {"Pending", &snoozedPast, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(radarStatusFilter(QString::fromLatin1(c.filter), *c.item, now), c.listed) << c.filter;
  }
  EXPECT_EQ(radarPendingCount({snoozedPast, analysing, analysing, cancelled}), 2);

  EXPECT_TRUE(radarToolArgumentsAccepted(json(R"({})")));
  EXPECT_TRUE(radarToolArgumentsAccepted(json(R"({"status": "active", "offset": 20})")));
  EXPECT_FALSE(radarToolArgumentsAccepted(json(R"({"status": "active", "folder": "INBOX"})")));
  EXPECT_FALSE(radarToolArgumentsAccepted(json(R"(["status"])")));
}

}  // namespace
}  // namespace zota

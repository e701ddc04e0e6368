#include "app/assistant/agent/calendar/assistant_calendar_context.h"

#include "app/assistant/agent/client_tool_runner.h"
#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/base/errors.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/calendar_test_support.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/calendar/official_calendar_documents.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "testing/campus/fake_registry.h"
#include "testing/coroutine_runner.h"

#include <QGeoPositionInfoSource>
#include <QMap>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::FakeRegistry;
using testing::runTask;

// The registry as the calendar's source sees it: the handbook's set is the built-in one, and each URL
// answers the bytes given for it (or the error given for it); every request is counted.
struct FakeRegistryNetwork {
  QMap<QString, QByteArray> bytes;
  QMap<QString, QString> failures;
  QMap<QString, int> downloads;
  int handbookReads = 0;

  OfficialDocumentNetwork network() {
    OfficialDocumentNetwork network;
    network.fetchDocumentSet = [this]() -> QCoro::Task<OfficialDocumentSet> {
      ++handbookReads;
      co_return builtInOfficialDocuments(kTestRegistryHost);
    };
    network.downloadDocument = [this](QUrl url, QUrl) -> QCoro::Task<QByteArray> {
      const QString key = url.toString();
      ++downloads[key];
      if (failures.contains(key)) throw OfficialDocumentError(failures.value(key));
      co_return bytes.value(key);
    };
    return network;
  }
};

QString builtInUrl(AcademicCalendarDocumentKind kind) { return builtInOfficialDocument(kind, kTestRegistryHost).url.toString(); }

QString failureText(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("no failure");
}

class AssistantCalendarContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearCurrentAcademicCalendarForTests();
    registry.bytes[builtInUrl(AcademicCalendarDocumentKind::academicCalendar)] = FakeRegistry().calendarPdf();
    registry.bytes[builtInUrl(AcademicCalendarDocumentKind::classSchedule)] = FakeRegistry().schedulePdf();
    tools.setCalendarDocumentNetwork(registry.network(), kTestRegistryHost);
  }
  void TearDown() override { clearCurrentAcademicCalendarForTests(); }

  // The context a source like the tools' one gives for this timetable.
  AssistantSnapshotCalendar contextFor(const std::optional<TimetableSnapshot>& timetable) {
    OfficialCalendarDocuments source(
        registry.network(), std::chrono::seconds(600),
        [timetable] { return timetable ? semesterForTimetable(&*timetable) : std::nullopt; }, clock, kTestRegistryHost);
    return runTask(calendarContextOf(timetable, source));
  }

  FakeClock clock;
  FakeRegistryNetwork registry;
  AssistantLocalTools tools{nullptr, nullptr, nullptr, clock};
};

TEST_F(AssistantCalendarContextTest, TheContextFollowsTheTimetablesSemester) {
  const AcademicCalendarSemester& builtIn = builtInAcademicSemester();
  const TimetableSnapshot thisSemester = timetableOfSemester(QStringLiteral("2026-27-1"), QStringLiteral("2026-27 Semester 1"));
  const TimetableSnapshot otherSemester = timetableOfSemester(QStringLiteral("2027-28-1"), QStringLiteral("2027-28 Semester 1"));
  const struct {
    const char* name;
    bool catalog;
    std::optional<TimetableSnapshot> timetable;
    QString title;
    bool applies;
    QDate lastClassDay;
    qsizetype events;
    QString calendarTitle;
  } cases[] = {
      {"no catalog, no timetable", false, std::nullopt, QStringLiteral("Semester 1 of AY2026-27"), false,
       builtIn.lastClassDay, builtIn.events.size(), QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf")},
      {"no catalog, the built-in semester's timetable", false, thisSemester, QStringLiteral("Semester 1 of AY2026-27"), true,
       builtIn.lastClassDay, builtIn.events.size(), QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf")},
      {"no catalog, another semester's timetable", false, otherSemester, QStringLiteral("Semester 1 of AY2026-27"), false,
       builtIn.lastClassDay, builtIn.events.size(), QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf")},
      {"a catalog, its first semester's timetable", true, thisSemester, QStringLiteral("Semester 1 of AY2026-27"), true,
       QDate(2026, 12, 11), 5, QStringLiteral("Academic Calendar S1_AY202627.pdf")},
      // No catalog semester claims it and the catalog holds the built-in id: the default semester.
      {"a catalog, another semester's timetable", true, otherSemester, QStringLiteral("Semester 2 of AY2026-27"), false,
       QDate(2027, 12, 31), 1, QStringLiteral("Academic Calendar S2_AY202627.pdf")},
      {"a catalog, no timetable", true, std::nullopt, QStringLiteral("Semester 2 of AY2026-27"), false, QDate(2027, 12, 31), 1,
       QStringLiteral("Academic Calendar S2_AY202627.pdf")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    clearCurrentAcademicCalendarForTests();
    if (row.catalog) setCurrentAcademicCalendar(parseTestCatalog(validCatalogJson()));
    const AssistantSnapshotCalendar context = contextFor(row.timetable);
    EXPECT_EQ(context.semesterTitle, row.title);
    EXPECT_EQ(context.appliesToSelectedSemester, row.applies);
    EXPECT_EQ(context.lastClassDay, row.lastClassDay);
    EXPECT_EQ(context.events.size(), row.events);
    ASSERT_EQ(context.documents.size(), 2);
    EXPECT_EQ(context.documents[0].kind, "academic_calendar");
    EXPECT_EQ(context.documents[0].title, row.calendarTitle);
    EXPECT_EQ(context.documents[1].kind, "class_schedule");
    EXPECT_TRUE(context.documents[1].url.startsWith(QStringLiteral("https://registry.campus.test/attachment/file/")));
    const Json json = context.toJson();
    EXPECT_FALSE(json.contains("document_pages"));
    EXPECT_EQ(json["timezone"], "Asia/Shanghai");
  }
  // Only the built-in semester, which has no documents, reads the handbook page: the catalog's are its own.
  EXPECT_EQ(registry.handbookReads, 3);
}

TEST_F(AssistantCalendarContextTest, EventsTitlesAndTheirCountAreBounded) {
  AcademicCalendarSemester semester;
  semester.id = QStringLiteral("2026-27-s1");
  semester.title = QStringLiteral("  Semester\n1   of ") + QString(200, u'x');
  semester.academicYearStart = 2026;
  semester.semester = 1;
  semester.semesterStartsOn = QDate(2026, 9, 1);
  semester.lastClassDay = QDate(2027, 1, 15);
  for (int i = 0; i < 250; ++i) {
    AcademicCalendarEvent event;
    event.kind = ZotaCalendarEventKind::administrative;
    event.name = QStringLiteral("Notice %1").arg(i);
    event.startsOn = event.endsOn = QDate(2026, 9, 1).addDays(i % 120);
    semester.events.append(event);
  }
  const QUrl calendarUrl(QStringLiteral("https://registry.campus.test/attachment/file/a.pdf"));
  semester.documents.insert(AcademicCalendarDocumentKind::academicCalendar, {QString(300, u'c') + QStringLiteral(".pdf"), calendarUrl});
  semester.documents.insert(AcademicCalendarDocumentKind::classSchedule,
                            {QStringLiteral("Class\tSchedule.pdf"), QUrl(QStringLiteral("https://registry.campus.test/attachment/file/b.pdf"))});
  setCurrentAcademicCalendar(AcademicCalendarCatalog{1, semester.id, {semester}});

  const AssistantSnapshotCalendar context = contextFor(std::nullopt);
  EXPECT_EQ(context.semesterTitle, (QStringLiteral("Semester 1 of ") + QString(200, u'x')).left(160));
  ASSERT_EQ(context.events.size(), 200);
  EXPECT_EQ(context.events.first().name, "Notice 0");
  EXPECT_EQ(context.events.last().name, "Notice 199");
  EXPECT_EQ(context.documents[0].title, QString(240, u'c'));
  EXPECT_EQ(context.documents[0].url, calendarUrl.toString());
  EXPECT_EQ(context.documents[1].title, "Class Schedule.pdf");
  EXPECT_EQ(registry.handbookReads, 0);
}

TEST_F(AssistantCalendarContextTest, AnEventCarriesOnlyTheFieldsItHas) {
  AcademicCalendarEvent plain;
  plain.kind = ZotaCalendarEventKind::holiday;
  plain.name = QStringLiteral(" National Day\n holidays / 国庆节假期 ") + QString(100, u'!');
  plain.startsOn = QDate(2026, 10, 1);
  plain.endsOn = QDate(2026, 10, 7);
  const Json json = calendarEventContextOf(plain).toJson();
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json["kind"], "holiday");
  EXPECT_EQ(json["starts_on"], "2026-10-01");
  EXPECT_EQ(json["ends_on"], "2026-10-07");
  const QString name = qStringOf(json["name"].get<std::string>());
  EXPECT_EQ(name.size(), 80);
  EXPECT_TRUE(name.startsWith(QStringLiteral("National Day holidays / 国庆节假期 !")));

  AcademicCalendarEvent makeUp;
  makeUp.kind = ZotaCalendarEventKind::makeUpClass;
  makeUp.name = QStringLiteral("Make-up");
  makeUp.startsOn = makeUp.endsOn = QDate(2026, 12, 27);
  makeUp.reason = QString(170, u'r');
  makeUp.sourceWeekday = 5;
  const Json full = calendarEventContextOf(makeUp).toJson();
  EXPECT_EQ(full["kind"], "makeUpClass");
  EXPECT_EQ(full["reason"].get<std::string>().size(), 160u);
  EXPECT_EQ(full["source_weekday"], 5);
}

TEST_F(AssistantCalendarContextTest, ADocumentIsReadPageByPageFromOneDownload) {
  // About 40 KB of text: three pages of the assistant's window.
  QList<QList<QByteArray>> pages;
  for (int page = 0; page < 40; ++page) {
    QList<QByteArray> lines{"Week " + QByteArray::number(page + 1)};
    for (int line = 0; line < 30; ++line)
      lines.append("Line " + QByteArray::number(line) + " of page " + QByteArray::number(page + 1) + ": classes as usual.");
    pages.append(lines);
  }
  const QString schedule = builtInUrl(AcademicCalendarDocumentKind::classSchedule);
  registry.bytes[schedule] = FakeRegistry::textPdf(pages);

  const AssistantSnapshotCalendar first = runTask(readCalendarDocument(tools, QStringLiteral("class_schedule"), 0));
  ASSERT_EQ(first.documentPages.size(), 1);
  const AssistantTextChunk& start = first.documentPages[0].content;
  EXPECT_EQ(first.documentPages[0].kind, "class_schedule");
  EXPECT_EQ(start.offset, 0);
  EXPECT_TRUE(start.text.startsWith(QStringLiteral("Week 1")));
  ASSERT_TRUE(start.nextOffset.has_value());
  EXPECT_LE(start.text.toUtf8().size(), 16000);
  EXPECT_EQ(first.semesterTitle, "Semester 1 of AY2026-27");
  EXPECT_EQ(first.documents.size(), 2);

  const AssistantSnapshotCalendar second = runTask(readCalendarDocument(tools, QStringLiteral("class_schedule"), *start.nextOffset));
  const AssistantTextChunk& next = second.documentPages[0].content;
  EXPECT_EQ(next.offset, *start.nextOffset);
  EXPECT_EQ(next.totalCharacters, start.totalCharacters);
  EXPECT_FALSE(next.text.isEmpty());
  EXPECT_NE(next.text, start.text);
  const Json json = second.toJson();
  ASSERT_EQ(json["document_pages"].size(), 1u);
  EXPECT_EQ(json["document_pages"][0]["kind"], "class_schedule");
  EXPECT_EQ(json["document_pages"][0]["content"]["offset"], *start.nextOffset);

  // Within 600 s the set and the PDF are reused.
  EXPECT_EQ(registry.downloads.value(schedule), 1);
  EXPECT_EQ(registry.handbookReads, 1);
  clock.advance(std::chrono::seconds(601));
  runTask(readCalendarDocument(tools, QStringLiteral("class_schedule"), 0));
  EXPECT_EQ(registry.downloads.value(schedule), 2);
}

TEST_F(AssistantCalendarContextTest, FailuresPassOnUnchanged) {
  const QString calendar = builtInUrl(AcademicCalendarDocumentKind::academicCalendar);
  const auto read = [this](const char* kind, qint64 offset) {
    return failureText([&] { runTask(readCalendarDocument(tools, QString::fromLatin1(kind), offset)); });
  };
  registry.bytes[calendar] = FakeRegistry::textPdf({{}, {}});
  EXPECT_EQ(read("academic_calendar", 0), "扫描PDF需要图像识别，当前未取得文字");
  EXPECT_EQ(read("class_schedule", 1'000'000), "正文续读位置无效");
  // Once the kept PDF is stale, the download's own error.
  clock.advance(std::chrono::seconds(601));
  registry.failures[builtInUrl(AcademicCalendarDocumentKind::classSchedule)] = QStringLiteral("学校文件超过允许大小。");
  EXPECT_EQ(read("class_schedule", 0), "学校文件超过允许大小。");
}

class CalendarToolRunnerTest : public AssistantCalendarContextTest {
 protected:
  AssistantToolCallInput call(const char* name, Json arguments) {
    AssistantToolCallInput input;
    input.call = AgentToolCall{QStringLiteral("c1"), QString::fromLatin1(name), std::move(arguments)};
    input.contextProtocol = QStringLiteral("5");
    return input;
  }

  AssistantToolRunner runner{tools, [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock};
};

TEST_F(CalendarToolRunnerTest, TheDocumentToolsArgumentsAreCheckedBeforeAnyDownload) {
  const QString invalid = QStringLiteral("校历正文参数无效。");
  const struct {
    const char* name;
    Json arguments;
  } cases[] = {
      {"no kind", Json::object()},
      {"an unknown kind", {{"kind", "exam_timetable"}}},
      {"a kind that is no text", {{"kind", 1}}},
      {"a negative offset", {{"kind", "academic_calendar"}, {"offset", -1}}},
      {"an offset as text", {{"kind", "academic_calendar"}, {"offset", "10"}}},
      {"a fractional offset", {{"kind", "academic_calendar"}, {"offset", 1.5}}},
      {"another key", {{"kind", "academic_calendar"}, {"page", 2}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failureText([&] { runTask(runner.runClientToolCall(call("read_academic_calendar_document", row.arguments))); }),
              invalid);
  }
  EXPECT_EQ(failureText([&] { runTask(runner.runClientToolCall(call("get_academic_calendar", {{"kind", "class_schedule"}}))); }),
            QStringLiteral("Kiwo工具参数无效。"));
  EXPECT_TRUE(registry.downloads.isEmpty());
}

TEST_F(CalendarToolRunnerTest, BothToolsAnswerWithTheCalendarSection) {
  EXPECT_TRUE(runner.canRead(AssistantContextSource::academicCalendar));
  const AssistantClientToolOutcome plain = runTask(runner.runClientToolCall(call("get_academic_calendar", Json::object())));
  ASSERT_TRUE(plain.context.academicCalendar.has_value());
  EXPECT_TRUE(plain.context.academicCalendar->documentPages.isEmpty());
  EXPECT_EQ(plain.context.sources, QList<AssistantContextSource>{AssistantContextSource::academicCalendar});
  EXPECT_TRUE(registry.downloads.isEmpty());

  const AssistantClientToolOutcome read =
      runTask(runner.runClientToolCall(call("read_academic_calendar_document", {{"kind", "academic_calendar"}})));
  ASSERT_TRUE(read.context.academicCalendar.has_value());
  const QList<AssistantCalendarDocumentPage>& pages = read.context.academicCalendar->documentPages;
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].content.text.contains(QStringLiteral("National Day holidays")));
  EXPECT_EQ(pages[0].content.state, "complete");
}

}  // namespace
}  // namespace zota

#include "app/schedule/calendar/official_calendar_documents.h"

#include "app/base/async_latch.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/calendar_test_support.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;
using namespace std::chrono_literals;

const QByteArray kPdf = QByteArrayLiteral("%PDF-1.7\n%fixture\n");

QUrl registryUrl(const char* path) { return officialRegistryUrl(QString::fromLatin1(path), kTestRegistryHost); }

// The two network steps, answering at once or when the test opens the gate.
struct FakeOfficialNetwork {
  int documentSetFetches = 0;
  std::vector<std::pair<QUrl, QUrl>> downloads;  // (url, fallback) in call order
  std::shared_ptr<detail::AsyncLatch> gate;      // none: answer at once
  QByteArray body = kPdf;
  OfficialDocumentSet handbookSet = builtInOfficialDocuments(kTestRegistryHost);

  void holdAnswers() { gate = std::make_shared<detail::AsyncLatch>(); }
  void releaseAnswers() {
    if (gate) gate->open();
  }

  static QCoro::Task<OfficialDocumentSet> fetch(std::shared_ptr<FakeOfficialNetwork> fake) {
    ++fake->documentSetFetches;
    if (fake->gate) co_await fake->gate->wait();
    co_return OfficialDocumentSet(fake->handbookSet);
  }
  static QCoro::Task<QByteArray> download(std::shared_ptr<FakeOfficialNetwork> fake, QUrl url, QUrl fallback) {
    fake->downloads.emplace_back(url, fallback);
    if (const std::shared_ptr<detail::AsyncLatch> gate = fake->gate) co_await gate->wait();
    co_return QByteArray(fake->body) + url.path().toUtf8();
  }
};

OfficialDocumentNetwork networkOf(const std::shared_ptr<FakeOfficialNetwork>& fake) {
  return {[fake] { return FakeOfficialNetwork::fetch(fake); },
          [fake](QUrl url, QUrl fallback) { return FakeOfficialNetwork::download(fake, url, fallback); }};
}

class OfficialCalendarDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { clearCurrentAcademicCalendarForTests(); }
  void TearDown() override { clearCurrentAcademicCalendarForTests(); }

  std::unique_ptr<OfficialCalendarDocuments> makeSource(std::chrono::seconds timeToLive,
                                                        OfficialCalendarDocuments::SemesterProvider provider = {}) {
    return std::make_unique<OfficialCalendarDocuments>(networkOf(fake), timeToLive, std::move(provider), clock,
                                                       kTestRegistryHost);
  }
  void installCatalog() { setCurrentAcademicCalendar(parseTestCatalog(validCatalogJson())); }

  std::shared_ptr<FakeOfficialNetwork> fake = std::make_shared<FakeOfficialNetwork>();
  FakeClock clock;
  const OfficialDocumentLink calendarLink = builtInOfficialDocument(AcademicCalendarDocumentKind::academicCalendar,
                                                                    kTestRegistryHost);
};

TEST_F(OfficialCalendarDocumentsTest, CatalogDocumentsNeedNoHandbookFetch) {
  installCatalog();
  auto source = makeSource(600s);
  const OfficialDocumentSet defaultSet = runTask(source->currentOfficialDocuments());
  EXPECT_EQ(defaultSet.semesterTitle, QStringLiteral("Semester 2 of AY2026-27"));
  EXPECT_EQ(defaultSet.classSchedule.kind, AcademicCalendarDocumentKind::classSchedule);
  EXPECT_EQ(defaultSet.classSchedule.url, registryUrl("/attachment/file/Class_Schedule_S2_AY202627.PDF"));

  const AcademicCalendarSemester first = currentAcademicCalendar()->semesters[0];
  auto provided = makeSource(600s, [first] { return std::optional(first); });
  const OfficialDocumentSet set = runTask(provided->currentOfficialDocuments());
  EXPECT_EQ(set, documentSetFromSemester(first));
  EXPECT_EQ(set.academicCalendar.title, QStringLiteral("Academic Calendar S1_AY202627.pdf"));
  EXPECT_EQ(fake->documentSetFetches, 0);
}

TEST_F(OfficialCalendarDocumentsTest, TheHandbookSetIsSharedWhileRunningAndKeptWhileFresh) {
  auto source = makeSource(600s);
  fake->holdAnswers();
  QCoro::Task<OfficialDocumentSet> first = source->currentOfficialDocuments();
  QCoro::Task<OfficialDocumentSet> second = source->currentOfficialDocuments();
  fake->releaseAnswers();
  EXPECT_EQ(runTask(std::move(first)), builtInOfficialDocuments(kTestRegistryHost));
  EXPECT_EQ(runTask(std::move(second)), builtInOfficialDocuments(kTestRegistryHost));
  EXPECT_EQ(fake->documentSetFetches, 1);

  fake->gate.reset();
  clock.advance(599s);
  runTask(source->currentOfficialDocuments());
  EXPECT_EQ(fake->documentSetFetches, 1);
  clock.advance(1s);
  runTask(source->currentOfficialDocuments());
  EXPECT_EQ(fake->documentSetFetches, 2);

  // A new revision drops the set even while it is fresh.
  clearCurrentAcademicCalendarForTests();
  runTask(source->currentOfficialDocuments());
  EXPECT_EQ(fake->documentSetFetches, 3);

  auto screenSource = makeSource(0s);
  runTask(screenSource->currentOfficialDocuments());
  runTask(screenSource->currentOfficialDocuments());
  EXPECT_EQ(fake->documentSetFetches, 5);
}

TEST_F(OfficialCalendarDocumentsTest, TwoLoadsInOneRevisionShareOneDownload) {
  auto source = makeSource(0s);
  runTask(source->currentOfficialDocuments());
  fake->holdAnswers();
  QCoro::Task<QByteArray> first = source->officialDocumentBytes(calendarLink);
  QCoro::Task<QByteArray> second = source->officialDocumentBytes(calendarLink);
  EXPECT_EQ(fake->downloads.size(), 1u);
  fake->releaseAnswers();
  const QByteArray bytes = runTask(std::move(first));
  EXPECT_TRUE(isPdfBytes(bytes));
  EXPECT_EQ(runTask(std::move(second)), bytes);

  // With a time-to-live of zero the next load downloads again.
  fake->gate.reset();
  EXPECT_EQ(runTask(source->officialDocumentBytes(calendarLink)), bytes);
  EXPECT_EQ(fake->downloads.size(), 2u);
}

TEST_F(OfficialCalendarDocumentsTest, FreshBytesComeFromTheCacheOfAtMostTwoDocuments) {
  auto source = makeSource(600s);
  runTask(source->currentOfficialDocuments());
  const auto linkTo = [](const char* path) {
    return OfficialDocumentLink{AcademicCalendarDocumentKind::classSchedule, QStringLiteral("x.pdf"), registryUrl(path)};
  };
  const OfficialDocumentLink a = linkTo("/a.pdf"), b = linkTo("/b.pdf"), c = linkTo("/c.pdf");
  for (const auto& link : {a, a, b, c, b}) runTask(source->officialDocumentBytes(link));
  EXPECT_EQ(fake->downloads.size(), 3u);  // a, b, c; b again from the cache
  runTask(source->officialDocumentBytes(a));  // dropped as the oldest when c came
  EXPECT_EQ(fake->downloads.size(), 4u);
  clock.advance(600s);
  runTask(source->officialDocumentBytes(a));
  EXPECT_EQ(fake->downloads.size(), 5u);
}

TEST_F(OfficialCalendarDocumentsTest, ADownloadOfAnOlderRevisionIsReturnedButNotCached) {
  auto source = makeSource(600s);
  runTask(source->currentOfficialDocuments());
  fake->holdAnswers();
  QCoro::Task<QByteArray> running = source->officialDocumentBytes(calendarLink);
  installCatalog();
  runTask(source->currentOfficialDocuments());  // takes in the new revision
  fake->releaseAnswers();
  EXPECT_TRUE(isPdfBytes(runTask(std::move(running))));

  fake->gate.reset();
  runTask(source->officialDocumentBytes(calendarLink));
  EXPECT_EQ(fake->downloads.size(), 2u);
  runTask(source->officialDocumentBytes(calendarLink));  // this one was cached
  EXPECT_EQ(fake->downloads.size(), 2u);
}

TEST_F(OfficialCalendarDocumentsTest, TheBuiltInLinkIsTheFallbackOnlyWithoutACatalog) {
  const OfficialDocumentLink catalogLink{AcademicCalendarDocumentKind::classSchedule, QStringLiteral("s.pdf"),
                                         registryUrl("/catalog/s.pdf")};
  auto source = makeSource(0s);
  runTask(source->officialDocumentBytes(catalogLink));
  installCatalog();
  runTask(source->officialDocumentBytes(catalogLink));
  ASSERT_EQ(fake->downloads.size(), 2u);
  EXPECT_EQ(fake->downloads[0].second, builtInOfficialDocument(AcademicCalendarDocumentKind::classSchedule,
                                                               kTestRegistryHost).url);
  EXPECT_EQ(fake->downloads[1].second, catalogLink.url);
}

TEST_F(OfficialCalendarDocumentsTest, BytesThatAreNoPdfAreRefusedAndNotKept) {
  auto source = makeSource(600s);
  fake->body = QByteArrayLiteral("<html>");
  try {
    runTask(source->officialDocumentBytes(calendarLink));
    ADD_FAILURE() << "non-PDF bytes accepted";
  } catch (const OfficialDocumentError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("学校返回的内容不是 PDF。"));
  }
  fake->body = kPdf;
  EXPECT_TRUE(isPdfBytes(runTask(source->officialDocumentBytes(calendarLink))));
  EXPECT_EQ(fake->downloads.size(), 2u);

  EXPECT_FALSE(isPdfBytes("%PDF"));
  EXPECT_FALSE(isPdfBytes(" %PDF-1.4"));
  EXPECT_TRUE(isPdfBytes("%PDF-"));
}

TEST_F(OfficialCalendarDocumentsTest, ADownloadOutlivesItsSource) {
  auto source = makeSource(600s);
  fake->holdAnswers();
  QCoro::Task<QByteArray> running = source->officialDocumentBytes(calendarLink);
  source.reset();
  fake->releaseAnswers();
  EXPECT_TRUE(isPdfBytes(runTask(std::move(running))));
}

TEST_F(OfficialCalendarDocumentsTest, FreshnessNeedsAPastTimeWithinTheTimeToLive) {
  auto source = makeSource(600s);
  auto screen = makeSource(0s);
  const Instant now = clock.now();
  EXPECT_FALSE(source->isFreshEntry(std::nullopt));
  EXPECT_TRUE(source->isFreshEntry(now));
  EXPECT_TRUE(source->isFreshEntry(now - 599s));
  EXPECT_FALSE(source->isFreshEntry(now - 600s));
  EXPECT_FALSE(source->isFreshEntry(now + 1s));
  EXPECT_FALSE(screen->isFreshEntry(now));
}

TEST(OfficialDocumentUrlTest, OnlyPlainHttpsOnTheRegistryHostIsTrusted) {
  const struct {
    const char* url;
    bool pdfRequired;
    bool trusted;
  } cases[] = {
      {"https://registry.campus.test/a.pdf", true, true},
      {"https://Registry.Campus.Test:443/A.PDF", true, true},
      {"https://registry.campus.test/page.htm", false, true},
      {"https://registry.campus.test/page.htm", true, false},
      {"http://registry.campus.test/a.pdf", true, false},
      {"https://registry.campus.test:8443/a.pdf", true, false},
      {"https://user@registry.campus.test/a.pdf", true, false},
      {"https://registry.campus.test/a.pdf?v=1", true, false},
      {"https://registry.campus.test/a.pdf#page=2", true, false},
      {"https://other.campus.test/a.pdf", true, false},
      {"https://registry.campus.test.evil.test/a.pdf", true, false},
  };
  for (const auto& entry : cases) {
    const QUrl url(QString::fromLatin1(entry.url));
    bool trusted = true;
    try {
      EXPECT_EQ(checkOfficialDocumentUrl(url, entry.pdfRequired, kTestRegistryHost), url);
    } catch (const OfficialDocumentError& error) {
      trusted = false;
      EXPECT_EQ(error.text(), QStringLiteral("学校文件地址不受信任。"));
    }
    EXPECT_EQ(trusted, entry.trusted) << entry.url;
  }
}

TEST(HandbookDocumentLinksTest, PagesGiveTheLinksOrTheirError) {
  const QString missing = QStringLiteral("官网未找到本学期校历文件。");
  const QString untrusted = QStringLiteral("学校文件地址不受信任。");
  const struct {
    const char* page;
    const char* calendarPath;  // expected; null when the parse fails
    const char* schedulePath;
    const QString* error;
  } cases[] = {
      {"handbook_both_links.html", "/attachment/file/Academic_Calendar_for_S1_AY202627.pdf",
       "/attachment/file/Class_schedule_for_S1_AY202627.pdf", nullptr},
      {"handbook_words_around.html", "/files/cal-v2.pdf", "/files/sched-v3.PDF", nullptr},
      {"handbook_missing_schedule.html", nullptr, nullptr, &missing},
      {"handbook_other_host.html", nullptr, nullptr, &untrusted},
      {"handbook_http.html", nullptr, nullptr, &untrusted},
      {"handbook_port.html", nullptr, nullptr, &untrusted},
      {"handbook_query.html", nullptr, nullptr, &untrusted},
  };
  const QUrl pageUrl = studentHandbookPageUrl(kTestRegistryHost);
  for (const auto& entry : cases) {
    const QString html = QString::fromUtf8(calendarFixture(QString::fromLatin1(entry.page)));
    try {
      const OfficialDocumentSet set = parseHandbookDocumentLinks(html, pageUrl, kTestRegistryHost);
      EXPECT_EQ(entry.error, nullptr) << entry.page;
      if (!entry.calendarPath) continue;
      EXPECT_EQ(set.semesterTitle, QStringLiteral("Semester 1 of AY2026-27"));
      EXPECT_EQ(set.academicCalendar.url, registryUrl(entry.calendarPath)) << entry.page;
      EXPECT_EQ(set.classSchedule.url, registryUrl(entry.schedulePath)) << entry.page;
      EXPECT_EQ(set.academicCalendar.title, QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf"));
      EXPECT_EQ(set.classSchedule.title, QStringLiteral("Class Schedule for S1 of AY2026-27.pdf"));
    } catch (const OfficialDocumentError& error) {
      ASSERT_NE(entry.error, nullptr) << entry.page << ": " << error.what();
      EXPECT_EQ(error.text(), *entry.error) << entry.page;
    }
  }
}

TEST(HandbookDocumentLinksTest, TheBuiltInSetLiesOnTheRegistryHost) {
  const OfficialDocumentSet set = builtInOfficialDocuments(kTestRegistryHost);
  EXPECT_EQ(set.semesterTitle, QStringLiteral("Semester 1 of AY2026-27"));
  EXPECT_EQ(set.academicCalendar.url.toString(),
            QStringLiteral("https://registry.campus.test/attachment/file/Academic_Calendar_for_S1_AY202627.pdf"));
  EXPECT_EQ(set.classSchedule.url.toString(),
            QStringLiteral("https://registry.campus.test/attachment/file/Class_schedule_for_S1_AY202627.pdf"));
  EXPECT_EQ(set.classSchedule.title, QStringLiteral("Class Schedule for S1 of AY2026-27.pdf"));
  EXPECT_EQ(studentHandbookPageUrl(kTestRegistryHost).toString(),
            QStringLiteral("https://registry.campus.test/current_students/student_handbook/Academic_Calendar.htm"));
  // The build's own links pass the build's own rule.
  for (const auto& link : {builtInOfficialDocuments().academicCalendar, builtInOfficialDocuments().classSchedule}) {
    EXPECT_NO_THROW(checkOfficialDocumentUrl(link.url, true));
  }
}

}  // namespace
}  // namespace zota

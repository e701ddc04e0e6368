#include "app/schedule/calendar/academic_calendar_page_state.h"

#include "app/schedule/calendar/current_academic_calendar.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

const QByteArray kCalendarPdf = "%PDF-1.4 calendar";
const QByteArray kSchedulePdf = "%PDF-1.4 schedule";

// A page over a source whose network answers after one second of the fake clock.
class AcademicCalendarPageStateTest : public ::testing::Test {
 protected:
  // The save's private folder goes below the temporary folder, whose listing the tests compare: their own,
  // so other test processes' folders of the same name come and go elsewhere.
  void SetUp() override {
    clearCurrentAcademicCalendarForTests();
    ASSERT_TRUE(temporary.isValid());
    formerTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
  }
  void TearDown() override {
    if (formerTemporary.isEmpty()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", formerTemporary);
    }
  }

  AcademicCalendarPageState::Steps steps() {
    AcademicCalendarPageState::Steps steps;
    steps.makeSource = [this] {
      OfficialDocumentNetwork network;
      network.fetchDocumentSet = [this]() -> QCoro::Task<OfficialDocumentSet> {
        co_await clock.sleepFor(1s);
        OfficialDocumentSet set = builtInOfficialDocuments(QStringLiteral("registry.campus.test"));
        set.academicCalendar.title = calendarTitle;
        set.classSchedule.title = scheduleTitle;
        co_return set;
      };
      network.downloadDocument = [this](QUrl url, QUrl) -> QCoro::Task<QByteArray> {
        co_await clock.sleepFor(1s);
        if (failSchedule && url.path().contains(QLatin1String("schedule"), Qt::CaseInsensitive))
          throw OfficialDocumentError(QStringLiteral("学校文件返回 HTTP 500。"));
        co_return url.path().contains(QLatin1String("schedule"), Qt::CaseInsensitive) ? kSchedulePdf : kCalendarPdf;
      };
      return std::make_unique<OfficialCalendarDocuments>(network, 0s, OfficialCalendarDocuments::SemesterProvider{},
                                                         clock, QStringLiteral("registry.campus.test"));
    };
    steps.saveAs = [this](QString path, QString fileName, QString mimeType) -> QCoro::Task<void> {
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      saved.append({fileName, mimeType, file.readAll(), QFileInfo(QFileInfo(path).absolutePath()).permissions()});
      savedFolder = QFileInfo(path).absolutePath();
      co_return;
    };
    steps.isShown = [this] { return shown; };
    steps.showSaveFailure = [this] { ++toasts; };
    steps.refreshCalendar = [this](bool force) -> QCoro::Task<void> {
      refreshes.append(force);
      co_return;
    };
    return steps;
  }

  // Moves the fake network on; waiters of a shared run resume from the event loop.
  void pump(int seconds = 4) {
    for (int i = 0; i < seconds; ++i) {
      clock.advance(1s);
      for (int j = 0; j < 5; ++j) QCoreApplication::processEvents();
    }
  }
  void runSave(AcademicCalendarPageState& page) {
    QCoro::Task<void> saving = page.saveOfficialDocument();
    pump();
    runTask(std::move(saving));
  }

  struct Saved {
    QString fileName;
    QString mimeType;
    QByteArray bytes;
    QFile::Permissions folderPermissions;
  };
  FakeClock clock;
  QString calendarTitle = QStringLiteral("Academic Calendar for S1 of AY2026-27.PDF");
  QString scheduleTitle = QStringLiteral("Class Schedule: S1");
  bool failSchedule = false;
  bool shown = true;
  int toasts = 0;
  QList<bool> refreshes;  // the force flag of every catalog check
  QList<Saved> saved;
  QString savedFolder;
  QTemporaryDir temporary;
  QByteArray formerTemporary;
};

TEST_F(AcademicCalendarPageStateTest, SavesTheCurrentKindFromAPrivateFolderThatIsRemovedAfterwards) {
  const struct {
    AcademicCalendarDocumentKind kind;
    QString expectedName;
    QByteArray expectedBytes;
  } cases[] = {
      {AcademicCalendarDocumentKind::academicCalendar, QStringLiteral("Academic Calendar for S1 of AY2026-27.PDF"),
       kCalendarPdf},
      {AcademicCalendarDocumentKind::classSchedule, QStringLiteral("Class Schedule: S1.pdf"), kSchedulePdf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedName.toStdString());
    saved.clear();
    AcademicCalendarPageState page(c.kind, steps());
    runSave(page);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].fileName, c.expectedName);
    EXPECT_EQ(saved[0].mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(saved[0].bytes, c.expectedBytes);
    EXPECT_EQ(saved[0].folderPermissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(savedFolder).fileName().startsWith(QStringLiteral("zota-calendar-")));
    EXPECT_FALSE(QFileInfo::exists(savedFolder));
    EXPECT_FALSE(page.isSaving());
    EXPECT_EQ(toasts, 0);
  }
  EXPECT_EQ(officialDocumentSaveName(QStringLiteral("a.Pdf")), QStringLiteral("a.Pdf"));
  EXPECT_EQ(officialDocumentSaveName(QStringLiteral("a.pdf.txt")), QStringLiteral("a.pdf.txt.pdf"));
}

TEST_F(AcademicCalendarPageStateTest, ASecondSaveWhileOneRunsIsIgnored) {
  AcademicCalendarPageState page(AcademicCalendarDocumentKind::academicCalendar, steps());
  QCoro::Task<void> first = page.saveOfficialDocument();
  QCoro::Task<void> second = page.saveOfficialDocument();
  EXPECT_TRUE(page.isSaving());
  pump();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(saved.size(), 1);
}

TEST_F(AcademicCalendarPageStateTest, AFailedSaveToastsOnlyWhileThePageIsShown) {
  const struct {
    const char* name;
    bool failSchedule;
    bool leaveDuringSave;
    int expectedToasts;
  } cases[] = {
      {"the load fails while shown", true, false, 1},
      {"the load fails after the page went", true, true, 0},
      {"the page went while a good save ran", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failSchedule = c.failSchedule;
    shown = true;
    toasts = 0;
    saved.clear();
    savedFolder.clear();
    const QStringList before = QDir::temp().entryList({QStringLiteral("zota-calendar-*")}, QDir::Dirs);
    {
      AcademicCalendarPageState page(AcademicCalendarDocumentKind::academicCalendar, steps());
      QCoro::Task<void> saving = page.saveOfficialDocument();
      if (c.leaveDuringSave) shown = false;
      pump();
      runTask(std::move(saving));
      EXPECT_FALSE(page.isSaving());
    }
    EXPECT_EQ(toasts, c.expectedToasts);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("zota-calendar-*")}, QDir::Dirs), before);
  }
}

TEST_F(AcademicCalendarPageStateTest, DocumentsLoadBothPdfsTogetherAndAReloadReplacesTheTask) {
  AcademicCalendarPageState page(AcademicCalendarDocumentKind::academicCalendar, steps());
  QCoro::Task<LoadedOfficialDocuments> loading = page.documents();
  pump(2);  // the set, then both PDFs at once
  const LoadedOfficialDocuments loaded = runTask(std::move(loading));
  EXPECT_EQ(loaded.academicCalendar, kCalendarPdf);
  EXPECT_EQ(loaded.classSchedule, kSchedulePdf);
  EXPECT_TRUE(page.hasFinishedDocuments());

  failSchedule = true;
  page.reloadDocuments();
  EXPECT_FALSE(page.hasFinishedDocuments());
  QCoro::Task<LoadedOfficialDocuments> failing = page.documents();
  pump(2);
  EXPECT_THROW(runTask(std::move(failing)), OfficialDocumentError);
}

TEST_F(AcademicCalendarPageStateTest, APageClosedWhileItsDocumentsLoadLetsTheLoadEndWithoutIt) {
  auto page = std::make_unique<AcademicCalendarPageState>(AcademicCalendarDocumentKind::classSchedule, steps());
  page->reloadDocuments();
  page.reset();  // gone while the document set is still on its way
  pump(3);       // the set arrives, then both PDFs are fetched by the load the page left behind
  SUCCEED();
}

TEST_F(AcademicCalendarPageStateTest, OpeningChecksTheCatalogAndNewRevisionsReplaceTheDocuments) {
  AcademicCalendarPageState page(AcademicCalendarDocumentKind::classSchedule, steps());
  page.opened();
  EXPECT_EQ(refreshes, QList<bool>{false});
  QCoro::Task<LoadedOfficialDocuments> first = page.documents();
  pump(2);
  runTask(std::move(first));
  EXPECT_TRUE(page.hasFinishedDocuments());

  setCurrentAcademicCalendar(AcademicCalendarCatalog{});
  EXPECT_FALSE(page.hasFinishedDocuments());  // a new load runs
  pump(2);
  EXPECT_TRUE(page.hasFinishedDocuments());

  QCoro::Task<void> refreshing = page.refresh();
  runTask(std::move(refreshing));
  EXPECT_EQ(refreshes, (QList<bool>{false, true}));
  EXPECT_FALSE(page.hasFinishedDocuments());
  pump(2);

  page.closed();
  setCurrentAcademicCalendar(AcademicCalendarCatalog{});
  EXPECT_TRUE(page.hasFinishedDocuments());  // no longer listening
  clearCurrentAcademicCalendarForTests();
}

}  // namespace
}  // namespace zota

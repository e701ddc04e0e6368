// The course pack dialog, the batch download page with its selection sheet and confirmation, and the
// course contents list, against the fake course platform over real HTTPS on loopback, in real windows.
// Screenshots of each go to the build folder's "screenshots".
#include "app/lernio/screens/course_batch_download_page.h"
#include "app/lernio/screens/course_file_sheet.h"
#include "app/lernio/screens/course_pack_dialog.h"
#include "app/lernio/screens/course_workspace.h"

#include "testing/school_session_fixture.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/documents/file_preview_page.h"
#include "app/assistant/resources/assistant_resource_store.h"
#include "app/documents/download_test_support.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QDirIterator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::FakeHttpRequest;
using testing::FakeResponse;
using testing::waitUntil;

constexpr qint64 kCourse = 101;

std::string filePath(int index) { return "/pluginfile.php/" + std::to_string(9400 + index) + "/mod_resource/content/1/"; }

class CoursePackScreensTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    window.resize(1100, 760);
    window.show();
    store = std::make_shared<AssistantResourceStore>(scratch.root.filePath(QStringLiteral("documents")));
    library = std::make_unique<AssistantResourceLibrary>(controller.get(), store);
    testing::runTask(library->loadAssistantLibrary());
    provideServiceScope(&window, library.get());
    provideServiceScope(&window, &registry);
    course.id = kCourse;
    course.fullName = QStringLiteral("计算机科学导论");
    course.category = QStringLiteral("计算机学院");
  }
  void TearDown() override {
    applyApplicationTheme(lightThemeData());
    if (AppTextScope::instance()->applicationAppText()) AppTextScope::instance()->setApplicationAppText(AppText());
    SchoolSessionFixture::TearDown();
  }

  DownloadServices services() {
    DownloadServices result = scratch.services();
    result.tls = testing::testTlsConfiguration();
    return result;
  }

  // A course of `count` resource files in two sections; file i is "第 i 讲.pdf" of i + 1 KiB.
  void putCourse(int count, const QList<int>& skip = {}) {
    CampusJson sections = CampusJson::array();
    for (int part = 0; part < 2; ++part) {
      CampusJson modules = CampusJson::array();
      for (int i = part; i < count; i += 2) {
        if (skip.contains(i)) continue;
        const std::string name = "第 " + std::to_string(i + 1) + " 讲.pdf";
        const QByteArray body = "%PDF-1.4 lecture " + QByteArray::number(i) + QByteArray(1024 * (i + 1), 'x');
        const QString path = QString::fromStdString(filePath(i)) + QUrl::toPercentEncoding(QString::fromStdString(name));
        platform.putCourseFile(path, body, "application/pdf");
        modules.push_back({{"id", 500 + i}, {"name", "讲义 " + std::to_string(i + 1)}, {"modname", "resource"},
                           {"visible", 1}, {"uservisible", true}, {"downloadcontent", 1}, {"instance", 700 + i},
                           {"dates", CampusJson::array()},
                           {"contents", CampusJson::array({{{"type", "file"}, {"filename", name},
                                                            {"fileurl", "https://lernio.zota.edu.cn/webservice" + filePath(i) +
                                                                            QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString() +
                                                                            "?forcedownload=1"},
                                                            {"filesize", body.size()}}})}});
      }
      sections.push_back({{"id", 2000 + part}, {"name", part == 0 ? "第一章 绪论" : "第二章 程序设计"}, {"section", part + 1},
                          {"visible", 1}, {"uservisible", true}, {"summary", ""}, {"modules", modules}});
    }
    platform.setCourseContents(kCourse, sections);
  }
  QString pathOf(int index) {
    return QString::fromStdString(filePath(index)) +
           QUrl::toPercentEncoding(QStringLiteral("第 %1 讲.pdf").arg(index + 1));
  }

  QString toastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(navigator));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }

  CoursePackDialog* openDialog() {
    CoursePackDialog::show(basePage, controller.get(), course,
                           QStringLiteral("下载全部课件"), library.get(), services());
    CoursePackDialog* dialog = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      dialog = window.findChild<CoursePackDialog*>();
      return dialog && !dialog->isLoading();
    }));
    return dialog;
  }
  bool waitPackEnded(CoursePackDialog* dialog) {
    const bool ended = waitUntil([&] { return !dialog->isBuilding() && !dialog->isSaving(); }, std::chrono::seconds(60));
    settle();
    return ended;
  }

  // Lets queued shows and deletions of rebuilt views happen.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window.findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_TRUE(button) << name.toStdString();
    button->click();
  }
  void shoot(const QString& name) {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  testing::DownloadScratch scratch;
  QWidget window;
  QWidget* basePage = new QWidget;
  Navigator* navigator = [this] {
    auto* made = new Navigator(&window);
    auto* fill = new QVBoxLayout(&window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(made);
    Overlay::makeRootHost(&window);
    made->pushPage(basePage);
    return made;
  }();
  std::shared_ptr<AssistantResourceStore> store;
  std::unique_ptr<AssistantResourceLibrary> library;
  AssistantScreenContextRegistry registry;
  MoodleCourse course;
};

TEST_F(CoursePackScreensTest, DialogStopsWhenASelectedFileWasRemoved) {
  putCourse(3);
  CoursePackDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->manifest());
  EXPECT_EQ(dialog->manifest()->files.size(), 3);
  EXPECT_EQ(dialog->selected().size(), 3);
  putCourse(3, {1});
  dialog->setFileSelected(dialog->manifest()->files[0].url, false);
  testing::runTask(dialog->runCoursePack());
  EXPECT_EQ(dialog->notice(), QStringLiteral("课件清单已变化，请重新选择。"));
  EXPECT_EQ(dialog->manifest()->files.size(), 2);
  EXPECT_EQ(dialog->selected().size(), 2);
  EXPECT_FALSE(dialog->result());
  EXPECT_EQ(platform.courseFileHits(pathOf(0)) + platform.courseFileHits(pathOf(2)), 0);
}

TEST_F(CoursePackScreensTest, DialogPartialPackThenRetryFetchesOnlyTheFailed) {
  putCourse(10);
  for (int failing : {3, 7}) {
    platform.setCourseFileScript(pathOf(failing), [](const FakeHttpRequest&, int) {
      return std::optional<FakeResponse>(FakeResponse::text(404, "gone"));
    });
  }
  CoursePackDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  shoot(QStringLiteral("course-pack-dialog-list-1100-light"));
  click(QStringLiteral("course-pack-start"));
  ASSERT_TRUE(waitUntil([&] { return dialog->isBuilding(); }));
  ASSERT_TRUE(waitPackEnded(dialog));
  ASSERT_TRUE(dialog->result());
  EXPECT_TRUE(dialog->result()->fileName.endsWith(QLatin1String("-partial.zip")));
  EXPECT_EQ(dialog->failures().size(), 2);
  EXPECT_FALSE(dialog->isSavedToLibrary());
  EXPECT_FALSE(dialog->isExported());
  EXPECT_TRUE(library->resources().isEmpty());
  const auto shown = [&](const QString& text) {
    for (ToneText* label : window.findChildren<ToneText*>()) {
      if (label->isVisible() && label->translatedText() == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(shown(QStringLiteral("⚠ 部分课件已打包")));
  EXPECT_TRUE(shown(QStringLiteral("已下载 8 / 10")));
  EXPECT_TRUE(shown(QStringLiteral("未下载的文件")));
  EXPECT_TRUE(find(QStringLiteral("course-pack-retry")));
  shoot(QStringLiteral("course-pack-dialog-partial-1100-light"));

  for (int failing : {3, 7}) platform.setCourseFileScript(pathOf(failing), nullptr);
  click(QStringLiteral("course-pack-retry"));
  ASSERT_TRUE(waitUntil([&] { return dialog->isBuilding(); }));
  ASSERT_TRUE(waitPackEnded(dialog));
  ASSERT_TRUE(dialog->result());
  EXPECT_TRUE(dialog->failures().isEmpty());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(platform.courseFileHits(pathOf(i)), (i == 3 || i == 7) ? 2 : 1) << i;
  EXPECT_TRUE(dialog->isSavedToLibrary());
  EXPECT_TRUE(dialog->isExported());
  ASSERT_EQ(library->resources().size(), 1);
  EXPECT_EQ(library->resources()[0].fileName, u"计算机科学导论.zip");
  EXPECT_EQ(QDir(scratch.downloads).entryList(QDir::Files), QStringList{QStringLiteral("计算机科学导论.zip")});
  shoot(QStringLiteral("course-pack-dialog-done-1100-light"));
}

TEST_F(CoursePackScreensTest, DialogFullLibraryNoticeIsClearedByTheAutomaticSave) {
  putCourse(2);
  // A library of 100: the hand-over is refused, the ZIP stays where it was built and is still saved.
  const QString folder = store->directoryFor(QStringLiteral("2023010001"));
  QDir().mkpath(folder);
  QList<AssistantResource> records;
  for (int i = 0; i < 100; ++i) {
    AssistantResource record;
    record.id = QStringLiteral("r%1").arg(i);
    record.fileName = record.id + QStringLiteral(".zip");
    record.storedName = record.id + QStringLiteral("_") + record.fileName;
    record.path = folder + QLatin1Char('/') + record.storedName;
    record.mimeType = QStringLiteral("application/zip");
    record.byteCount = 1;
    record.createdAt = QDateTime::currentDateTime();
    QFile file(record.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("z");
    records.append(record);
  }
  writeResourceManifestNow(folder, records);
  CoursePackDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  QStringList notices;
  QObject::connect(dialog, &CoursePackDialog::stateChanged, [&] {
    if (dialog->notice() && !notices.contains(*dialog->notice())) notices << *dialog->notice();
  });
  testing::runTask(dialog->runCoursePack(), std::chrono::seconds(60));
  EXPECT_TRUE(notices.contains(QStringLiteral("ZIP 已生成，但保存到资源库失败。")));
  EXPECT_FALSE(dialog->notice());
  EXPECT_FALSE(dialog->isSavedToLibrary());
  EXPECT_TRUE(dialog->isExported());
  ASSERT_TRUE(dialog->result());
  EXPECT_TRUE(QFileInfo::exists(dialog->result()->path));
}

// A complete pack whose automatic save cannot reach the chosen download folder keeps its result in the
// library and says which folder is missing, not that all went well; "保存 ZIP" saves it once the folder is back.
TEST_F(CoursePackScreensTest, DialogExportFailureKeepsTheResultForASecondSave) {
  putCourse(2);
  const QString gone = QDir(scratch.chosen).filePath(QStringLiteral("gone"));
  testing::runTask(scratch.preferences.setText(QStringLiteral("desktop_download_directory_v1_archive"), gone));
  CoursePackDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  testing::runTask(dialog->runCoursePack(), std::chrono::seconds(60));
  settle();
  ASSERT_TRUE(dialog->result());
  EXPECT_TRUE(dialog->isSavedToLibrary());
  EXPECT_FALSE(dialog->isExported());
  EXPECT_FALSE(dialog->isSaving());
  EXPECT_FALSE(dialog->notice());
  EXPECT_EQ(dialog->exportFailure(), QStringLiteral("下载位置不存在，请在上方重新选择文件夹后再保存 ZIP。"));
  auto* headline = find<QLabel>(QStringLiteral("course-pack-headline"));
  ASSERT_TRUE(headline);
  EXPECT_FALSE(headline->text().contains(QStringLiteral("✓"))) << headline->text().toStdString();
  auto* missing = find<QLabel>(QStringLiteral("course-pack-missing-folder"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text(), QDir::toNativeSeparators(gone));
  ASSERT_EQ(library->resources().size(), 1);
  EXPECT_EQ(dialog->result()->path, library->resources()[0].path);
  EXPECT_TRUE(QFileInfo::exists(dialog->result()->path));
  EXPECT_FALSE(find(QStringLiteral("course-pack-retry")));  // nothing failed to download
  auto* save = find<QAbstractButton>(QStringLiteral("course-pack-save"));
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->isEnabled());

  ASSERT_TRUE(QDir().mkpath(gone));
  save->click();
  ASSERT_TRUE(waitUntil([&] { return dialog->isExported() && !dialog->isSaving(); }));
  EXPECT_FALSE(dialog->notice());
  EXPECT_FALSE(dialog->exportFailure());
  EXPECT_EQ(QDir(gone).entryList(QDir::Files), QStringList{QStringLiteral("计算机科学导论.zip")});
  EXPECT_EQ(dialog->exportedPath(), QDir(gone).filePath(QStringLiteral("计算机科学导论.zip")));
  EXPECT_TRUE(QFileInfo::exists(dialog->result()->path));  // a copy: the library keeps its file
}

TEST_F(CoursePackScreensTest, DialogWebSessionFailureShowsTheFixedText) {
  putCourse(2);
  CoursePackDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  platform.faults().add(QStringLiteral("GET /login/index.php"), testing::campus::CoursePlatformFault::httpStatus(404), 4);
  testing::runTask(dialog->runCoursePack(), std::chrono::seconds(30));
  EXPECT_EQ(dialog->notice(), QStringLiteral("课件下载未完成，请重试。"));
  EXPECT_FALSE(dialog->result());

  // Signing out stops the dialog for good.
  controller->beginSignOut();
  EXPECT_EQ(dialog->notice(), QStringLiteral("登录状态已变化，请重新打开课程页面。"));
  EXPECT_FALSE(dialog->manifest());
  EXPECT_TRUE(dialog->builder()->isCancelled());
  EXPECT_FALSE(find(QStringLiteral("course-pack-start")));
  controller->endSignOut();
}

TEST_F(CoursePackScreensTest, BatchPageStartsOnceAfterTheFirstGoodLoad) {
  putCourse(4);
  platform.setHandler(QStringLiteral("core_course_get_contents"), [](const testing::campus::FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"moodle_exception", "invalidrecord", "Can't find data record"};
  });
  auto* page = new CourseBatchDownloadPage(controller.get(), course, true, AssistantCourseFileScope::documents, services());
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(page->error());
  flushPostFrameCallbacks();
  EXPECT_FALSE(find(QStringLiteral("course-archive-confirm")));
  EXPECT_TRUE(page->isAutoStartPending());
  ASSERT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page,
            (AssistantPageContext{QStringLiteral("course"), course.fullName, QStringLiteral("101"), course.category}));

  platform.setHandler(QStringLiteral("core_course_get_contents"), nullptr);
  testing::runTask(page->loadBatchCourseContents());
  EXPECT_FALSE(page->isAutoStartPending());
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("course-archive-confirm")) != nullptr; }));
  shoot(QStringLiteral("course-batch-confirm-1100-light"));
  click(QStringLiteral("course-archive-confirm-accept"));
  ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
  EXPECT_EQ(page->result()->fileCount, 4);
  EXPECT_EQ(toastText(), QStringLiteral("已生成 计算机科学导论.zip，并保存到Kiwo资源库。"));
  ASSERT_EQ(library->resources().size(), 1);
  EXPECT_EQ(page->result()->path, library->resources()[0].path);
  EXPECT_TRUE(find(QStringLiteral("course-archive-card")));
  EXPECT_TRUE(find(QStringLiteral("open-course-archive")));
  shoot(QStringLiteral("course-batch-result-1100-light"));

  // "打开 ZIP" opens the library's copy in the preview page.
  click(QStringLiteral("open-course-archive"));
  FilePreviewPage* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (preview = find<FilePreviewPage>(QString())) != nullptr; }));
  EXPECT_EQ(preview->options().path, page->result()->path);
  EXPECT_EQ(preview->options().mimeType, QStringLiteral("application/zip"));
  EXPECT_TRUE(preview->fileExists());
  navigator->pop();
  settle();

  testing::runTask(page->loadBatchCourseContents());
  flushPostFrameCallbacks();
  QApplication::processEvents();
  EXPECT_FALSE(find(QStringLiteral("course-archive-confirm")));
  navigator->pop();
  settle();
  EXPECT_TRUE(registry.isEmpty());
}

TEST_F(CoursePackScreensTest, BatchPageRefusesAChangedListAndAFailingFile) {
  putCourse(5);
  auto* page = new CourseBatchDownloadPage(controller.get(), course, false, AssistantCourseFileScope::all, services());
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
  const BatchCandidateList list = collectBatchCandidates(page->sections(), controller->moodleClient().baseUrl());
  ASSERT_EQ(list.files.size(), 5);

  putCourse(5, {2});
  testing::runTask(page->runBatchDownload(list.files));
  EXPECT_EQ(toastText(), QStringLiteral("课件列表已变化，请重新选择后下载。"));
  EXPECT_FALSE(page->result());
  EXPECT_FALSE(page->isBusy());

  putCourse(5);
  platform.setCourseFileScript(pathOf(3), [](const FakeHttpRequest&, int) {
    return std::optional<FakeResponse>(FakeResponse::text(403, "denied"));
  });
  testing::runTask(page->runBatchDownload(list.files), std::chrono::seconds(60));
  EXPECT_EQ(toastText(), QStringLiteral("文件访问被拒绝，请检查登录状态或课程权限。"));
  EXPECT_FALSE(page->result());
  EXPECT_TRUE(library->resources().isEmpty());
  QDirIterator left(scratch.work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (left.hasNext()) ADD_FAILURE() << "left behind: " << left.next().toStdString();
}

// Without the assistant's library the ZIP stays where it was built and the toast says where to find it.
TEST_F(CoursePackScreensTest, BatchPageWithoutALibraryKeepsTheZipItBuilt) {
  putCourse(2);
  provideServiceScope<AssistantResourceLibrary>(&window, nullptr);
  auto* page = new CourseBatchDownloadPage(controller.get(), course, false, AssistantCourseFileScope::all, services());
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
  const BatchCandidateList list = collectBatchCandidates(page->sections(), controller->moodleClient().baseUrl());
  testing::runTask(page->runBatchDownload(list.files), std::chrono::seconds(60));
  ASSERT_TRUE(page->result());
  EXPECT_EQ(toastText(), QStringLiteral("已生成 计算机科学导论.zip，可在课程页打开或存储。"));
  EXPECT_TRUE(QFileInfo::exists(page->result()->path));
  EXPECT_EQ(page->result()->fileCount, 2);
  EXPECT_TRUE(library->resources().isEmpty());
}

// With the English interface the progress line, the result card and the toasts are English; file names stay.
TEST_F(CoursePackScreensTest, BatchPageSpeaksEnglishInTheEnglishInterface) {
  putCourse(3);
  AppTextScope::instance()->setApplicationAppText(AppText(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")}));
  auto* page = new CourseBatchDownloadPage(controller.get(), course, false, AssistantCourseFileScope::all, services());
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
  const BatchCandidateList list = collectBatchCandidates(page->sections(), controller->moodleClient().baseUrl());
  ASSERT_EQ(list.files.size(), 3);
  QStringList shown;
  QObject::connect(page, &CourseBatchDownloadPage::stateChanged, page, [&] {
    auto* card = page->findChild<QWidget*>(QStringLiteral("course-batch-progress"));
    if (!card || !page->isBusy()) return;
    for (ToneText* line : card->findChildren<ToneText*>()) {
      if (!line->translatedText().isEmpty() && !shown.contains(line->translatedText())) shown << line->translatedText();
    }
  });
  testing::runTask(page->runBatchDownload(list.files), std::chrono::seconds(60));
  ASSERT_TRUE(page->result());
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QStringLiteral("Checking course files…"));
  EXPECT_TRUE(shown.contains(QStringLiteral("Organizing 1/3: 第 1 讲.pdf"))) << shown.join(" | ").toStdString();
  const QRegularExpression organizing(QStringLiteral("^Organizing [0-3]/3: 第 [1-3] 讲\\.pdf$"));
  for (const QString& line : shown.mid(1)) EXPECT_TRUE(organizing.match(line).hasMatch()) << line.toStdString();
  EXPECT_EQ(toastText(), QStringLiteral("计算机科学导论.zip was created and saved to the Kiwo Library."));
  bool cardLine = false;
  for (ToneText* line : find(QStringLiteral("course-archive-card"))->findChildren<ToneText*>()) {
    cardLine = cardLine || line->translatedText().startsWith(QStringLiteral("3 files · "));
  }
  EXPECT_TRUE(cardLine);
  EXPECT_EQ(find<ZotaButton>(QStringLiteral("open-course-archive"))->text(), QStringLiteral("Open ZIP"));
  shoot(QStringLiteral("course-batch-result-1100-light-en"));

  putCourse(3, {1});
  testing::runTask(page->runBatchDownload(list.files));
  EXPECT_EQ(toastText(), QStringLiteral("The course file list has changed. Select the files again before downloading."));
}

// The assistant asked for a kind the course has none of: nothing starts, the toast says so as one sentence.
TEST_F(CoursePackScreensTest, BatchPageFromTheAssistantWithNoMatchingFileStartsNothing) {
  putCourse(2);
  const struct {
    const char* name;
    std::optional<AppLocale> locale;
    const char* toast;
  } cases[] = {
      {"chinese", std::nullopt, "Kiwo没有找到符合“音视频”的文件，请回到对话补充要打包的类型。"},
      {"english", AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")},
       "Kiwo found no files matching “audio and video”, Go back to the chat and say which kinds of files to pack."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locale) AppTextScope::instance()->setApplicationAppText(AppText(*c.locale));
    auto* page = new CourseBatchDownloadPage(controller.get(), course, true, AssistantCourseFileScope::media, services());
    navigator->pushPage(page);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
    EXPECT_FALSE(find(QStringLiteral("course-archive-confirm")));
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->result());
    navigator->pop();
    hideToast(basePage, true);
    settle();
  }
}

TEST_F(CoursePackScreensTest, SheetTickRules) {
  BatchCandidateList list;
  for (int i = 0; i < 102; ++i) {
    list.files << BatchFileCandidate{QStringLiteral("https://x/pluginfile.php/%1/f.pdf").arg(i), QStringLiteral("f%1.pdf").arg(i),
                                     QStringLiteral("S"), QStringLiteral("M"), i == 101 ? qint64(400) * 1024 * 1024 : 0};
  }
  list.files[0].size = 200 * 1024 * 1024;
  list.duplicates = 2;
  list.truncated = 30;
  CourseFileSheet sheet(list, AssistantCourseFileScope::media);
  EXPECT_TRUE(sheet.selectedUrls().isEmpty());
  EXPECT_EQ(sheet.notesLine(), QStringLiteral("Kiwo没有自动识别到音视频，请手动核对；已去重 2 个重复文件；文件较多，本次仅显示前 100 个，另有 30 个未列出"));
  sheet.setTicked(list.files[0].url, true);
  EXPECT_EQ(sheet.countLine(), QStringLiteral("已选 1/100 个 · 200.0 MB"));
  EXPECT_TRUE(sheet.notesLine().startsWith(QStringLiteral("Kiwo已预选音视频，其他文件保持未选")));
  sheet.setTicked(list.files[101].url, true);
  EXPECT_EQ(sheet.errorText(), QStringLiteral("已知文件总大小不能超过 512 MB。"));
  for (int i = 1; i < 100; ++i) sheet.setTicked(list.files[i].url, true);
  EXPECT_TRUE(sheet.errorText().isEmpty());
  EXPECT_EQ(sheet.selectedUrls().size(), 100);
  sheet.setTicked(list.files[100].url, true);
  EXPECT_EQ(sheet.errorText(), QStringLiteral("一次最多选择 100 个文件。"));
  sheet.setTicked(list.files[5].url, false);
  EXPECT_TRUE(sheet.errorText().isEmpty());
  EXPECT_EQ(sheet.chosen().size(), 99);
  sheet.clearSelection();
  EXPECT_TRUE(sheet.chosen().isEmpty());

  QList<BatchFileCandidate> chosen = list.files.mid(0, 8);
  EXPECT_EQ(CourseArchiveConfirmation::summaryFor(chosen, true, AssistantCourseFileScope::documents),
            QStringLiteral("Kiwo按“文档”匹配了 8 个文件，已知总大小 200.0 MB。"));
  EXPECT_EQ(CourseArchiveConfirmation::summaryFor(chosen.mid(1, 2), false, AssistantCourseFileScope::all),
            QStringLiteral("将在本机整理 2 个课程文件。"));
}

TEST_F(CoursePackScreensTest, ContentsListShowsOnlyWhatTheStudentMaySee) {
  MoodleSection shown;
  shown.id = 1;
  shown.name = QStringLiteral("第一章");
  shown.visible = true;
  shown.userVisible = true;
  MoodleModule due;
  due.id = 11;
  due.name = QStringLiteral("作业一");
  due.visible = true;
  due.userVisible = true;
  due.dates = {MoodleModuleDate{QStringLiteral("Due:"), 1790000000, QStringLiteral("duedate")}};
  due.completionData = MoodleCompletionData{1};
  MoodleModule noDue = due;
  noDue.id = 12;
  noDue.name = QStringLiteral("作业二");
  noDue.dates = {MoodleModuleDate{QStringLiteral("Due:"), 0, QStringLiteral("duedate")}};
  noDue.completionData = MoodleCompletionData{2};
  MoodleModule hiddenModule = due;
  hiddenModule.id = 13;
  hiddenModule.userVisible = false;
  shown.modules = {due, noDue, hiddenModule};
  MoodleSection hidden = shown;
  hidden.id = 2;
  hidden.name = QStringLiteral("隐藏章");
  hidden.visible = false;

  CourseWorkspaceInputs inputs;
  inputs.course = course;
  inputs.sections = {shown, hidden};
  auto* workspace = new CourseWorkspace(inputs);
  navigator->pushPage(workspace);
  QApplication::processEvents();
  const QList<QWidget*> rows = workspace->findChildren<QWidget*>(QStringLiteral("course-module-row"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->property("moduleId").toLongLong(), 11);
  EXPECT_EQ(rows[1]->property("moduleId").toLongLong(), 12);
  EXPECT_EQ(workspace->findChildren<QWidget*>(QStringLiteral("course-section-header")).size(), 1);
  EXPECT_TRUE(rows[0]->findChild<QWidget*>(QStringLiteral("course-module-due")));
  EXPECT_FALSE(rows[1]->findChild<QWidget*>(QStringLiteral("course-module-due")));
  EXPECT_TRUE(rows[0]->findChild<QWidget*>(QStringLiteral("course-module-completed")));
  EXPECT_FALSE(rows[1]->findChild<QWidget*>(QStringLiteral("course-module-completed")));
  EXPECT_EQ(*moduleDueLine(due, workspace), QStringLiteral("截止时间 · 2026年9月21日 22:13"));

  inputs.sections = {hidden};
  workspace->setInputs(inputs);
  settle();
  EXPECT_TRUE(workspace->findChild<QWidget*>(QStringLiteral("course-workspace-empty")));
  inputs.loading = true;
  workspace->setInputs(inputs);
  settle();
  EXPECT_TRUE(workspace->findChild<QWidget*>(QStringLiteral("course-workspace-loading")));
  inputs.loading = false;
  inputs.errorText = QStringLiteral("课程内容加载失败，请稍后重试。");
  workspace->setInputs(inputs);
  settle();
  EXPECT_TRUE(workspace->findChild<QWidget*>(QStringLiteral("course-workspace-error")));
  EXPECT_FALSE(workspace->findChild<QWidget*>(QStringLiteral("course-workspace-empty")));
}

TEST_F(CoursePackScreensTest, Screenshots) {
  putCourse(6);
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {600, 1100}) {
      window.resize(width, 760);
      const QString tail = QStringLiteral("-%1-%2").arg(width).arg(dark ? "dark" : "light");
      // Dialog: loading (a slow contents answer), list, building (a slow file), done.
      server.setAnswerDelay(std::chrono::milliseconds(700));
      CoursePackDialog::show(basePage, controller.get(), course, QStringLiteral("下载全部课件"),
                             library.get(), services());
      CoursePackDialog* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<CoursePackDialog*>()) != nullptr; }));
      shoot(QStringLiteral("course-pack-dialog-loading") + tail);
      server.setAnswerDelay(std::chrono::milliseconds(0));
      ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
      shoot(QStringLiteral("course-pack-dialog-list") + tail);
      platform.setCourseFileScript(pathOf(2), [](const FakeHttpRequest&, int) {
        return std::optional<FakeResponse>(FakeResponse::chunked({"%PDF-1.4 ", "slow"}, std::chrono::milliseconds(700)));
      });
      click(QStringLiteral("course-pack-start"));
      ASSERT_TRUE(waitUntil([&] { return dialog->progress() && dialog->progress()->done >= 2; }, std::chrono::seconds(30)));
      shoot(QStringLiteral("course-pack-dialog-building") + tail);
      ASSERT_TRUE(waitPackEnded(dialog));
      shoot(QStringLiteral("course-pack-dialog-done") + tail);
      platform.setCourseFileScript(pathOf(2), nullptr);
      click(QStringLiteral("course-pack-close"));
      ASSERT_TRUE(waitUntil([&] { return window.findChild<CoursePackDialog*>() == nullptr; }));

      // Batch page with its contents, the sheet and the confirmation.
      auto* page = new CourseBatchDownloadPage(controller.get(), course, false, AssistantCourseFileScope::presentationsAndPdf,
                                               services());
      navigator->pushPage(page);
      ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(30)));
      shoot(QStringLiteral("course-batch-page") + tail);
      page->startBatchDownload(false, AssistantCourseFileScope::presentationsAndPdf);
      ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("course-file-sheet")) != nullptr; }));
      shoot(QStringLiteral("course-batch-sheet") + tail);
      click(QStringLiteral("course-file-sheet-next"));
      ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("course-archive-confirm")) != nullptr; }));
      shoot(QStringLiteral("course-batch-confirm") + tail);
      click(QStringLiteral("course-archive-confirm-accept"));
      ASSERT_TRUE(waitUntil([&] { return page->result().has_value() && !page->isBusy(); }, std::chrono::seconds(60)));
      shoot(QStringLiteral("course-batch-result") + tail);
      hideCurrentToast(&window, true);
      navigator->pop();
      QApplication::processEvents();
    }
  }
}

}  // namespace
}  // namespace zota

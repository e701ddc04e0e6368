// The file preview page on a real (offscreen) window: the kind of body, the save and open actions, save-as
// with its hidden folder, and screenshots of every body in both themes at 600 and 1280 px (the build
// folder's "screenshots").
#include "app/documents/file_preview_page.h"

#include "app/documents/document_test_fixtures.h"
#include "app/documents/download_test_support.h"
#include "app/documents/pdf_viewer.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"
#include "testing/test_files.h"
#include "testing/test_images.h"

#include <QApplication>
#include <QCoroTimer>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DocumentFixtures;
using testing::DownloadScratch;
using testing::fileContents;
using testing::runTask;
using testing::waitUntil;
using testing::writeTestFile;

// A save dialog that answers only when told, so a save can be caught while it runs.
class HeldFileSelector : public plugins::FileSelectorService {
 public:
  // Shows whether a second save got as far as opening a dialog.
  int saveCalls = 0;
  // The path the dialog returns; empty stands for a cancelled dialog.
  std::optional<QString> answer;
  bool released = false;
  plugins::SaveDialogRequest lastRequest;

  QCoro::Task<std::optional<QString>> getDirectoryPath(QString, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QStringList>> getOpenFilePaths(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> getSavePath(plugins::SaveDialogRequest request) override {
    ++saveCalls;
    lastRequest = request;
    while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Read after the release, so a test may set the answer while the dialog is already open.
    std::optional<QString> chosen = answer;
    co_return chosen;
  }
};

// Hosts a navigator in a real window with an overlay for toasts. The member order matters:
// navigator is built from window, so window has to be declared first.
class FilePreviewPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    window.resize(800, 700);
    window.show();
  }
  // The theme belongs to the whole application, so it is put back even when a test stops early in
  // the dark theme.
  void TearDown() override { applyApplicationTheme(lightThemeData()); }

  QString plant(const QString& name, const QByteArray& bytes) {
    const QString path = scratch.root.filePath("files/" + name);
    writeTestFile(path, bytes);
    return path;
  }

  // The navigator takes the page, and processing events lets the show event arrive, which is what
  // starts a text read. The text itself may still be loading on return.
  FilePreviewPage* show(FilePreviewOptions options, DownloadServices services) {
    auto* page = new FilePreviewPage(std::move(options), std::move(services));
    navigator->pushPage(page);
    QApplication::processEvents();
    return page;
  }
  FilePreviewPage* show(const QString& path, const QString& title, const QString& mimeType = "*/*") {
    // Not embedded and without an isActive, as openFilePreview would set the options.
    return show(FilePreviewOptions{path, title, mimeType, false, {}}, scratch.services());
  }

  // Empty when no toast is showing, which lets a test check that an action stayed silent.
  QString toastText() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(navigator));
    return handle && handle->entry ? handle->entry->message() : QString();
  }

  DownloadScratch scratch;
  QWidget window;
  Navigator* navigator = [this] {
    auto* made = new Navigator(&window);
    auto* fill = new QVBoxLayout(&window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(made);
    Overlay::makeRootHost(&window);
    // An empty first page lies at the bottom, so popping a preview leaves something to return to.
    made->pushPage(new QWidget);
    return made;
  }();
};

// The rows cover type against name, title against path, and letter case. For the embedded row with
// the title "课件.pdf" the path "/f/download.bin" decides, giving none. In the last row neither
// "pdf" nor "/f/pdf" has a dot, so the extension is empty although the name reads like one.
TEST_F(FilePreviewPageTest, KindByTypeAndReferenceName) {
  const struct {
    const char* mime;
    const char* title;
    const char* path;
    bool embedded;
    FilePreviewKind kind;
  } cases[] = {
      {"application/pdf", "slides", "/f/download.bin", false, FilePreviewKind::pdf},
      {"*/*", "课件.pdf", "/f/download.bin", false, FilePreviewKind::pdf},
      {"*/*", "课件", "/f/notes.txt", false, FilePreviewKind::text},
      {"application/octet-stream", "课件.pdf", "/f/download.bin", true, FilePreviewKind::none},
      {"application/octet-stream", "lecture", "/f/a.PDF", true, FilePreviewKind::pdf},
      {"image/heic", "photo", "/f/photo", false, FilePreviewKind::picture},
      {"*/*", "scan.WEBP", "/f/x", false, FilePreviewKind::picture},
      {"*/*", "config.yml", "/f/x", false, FilePreviewKind::text},
      {"application/zip", "pack.zip", "/f/pack.zip", false, FilePreviewKind::none},
      {"*/*", "pdf", "/f/pdf", false, FilePreviewKind::none},
  };
  for (const auto& row : cases) {
    const FilePreviewOptions options{row.path, row.title, row.mime, row.embedded, {}};
    // Chains the two functions the way the page's constructor does, so the choice of name and the
    // choice of kind are tested together.
    EXPECT_EQ(filePreviewKindFor(options.mimeType, filePreviewReferenceName(options)), row.kind) << row.title;
  }
}

TEST_F(FilePreviewPageTest, MissingFileAndTheOnceOnlyCheck) {
  FilePreviewPage* gone = show(scratch.root.filePath("files/deleted.pdf"), "deleted.pdf");
  EXPECT_FALSE(gone->fileExists());
  auto* text = gone->findChild<TranslatedText*>("file-preview-missing");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->sourceText(), QStringLiteral("本机文件不可用，请返回重新下载。"));

  const QString path = plant("later.zip", "PK");
  FilePreviewPage* page = show(path, "later.zip", "application/zip");
  // Removed after the page was built: fileExists() keeps its first answer, and the body stays the
  // fallback that a zip gets instead of turning into the missing text.
  QFile::remove(path);
  EXPECT_TRUE(page->fileExists());
  EXPECT_TRUE(page->showsFallback());
}

TEST_F(FilePreviewPageTest, BodiesAndTheirFallbacks) {
  // Neither "lecture" nor "download.bin" points to a PDF, so the MIME type alone picks the viewer.
  FilePreviewPage* pdf = show(plant("download.bin", DocumentFixtures::textPdf(3)), "lecture", "application/pdf");
  ASSERT_NE(pdf->pdfViewer(), nullptr);
  EXPECT_EQ(pdf->pdfViewer()->pageCount(), 3);
  EXPECT_FALSE(pdf->showsFallback());

  // The first 300 bytes of a PDF are not enough to open it. PDFs are opened in the constructor, so
  // the fallback is there without waiting.
  EXPECT_TRUE(show(plant("cut.pdf", DocumentFixtures::textPdf(2).left(300)), "cut.pdf")->showsFallback());
  EXPECT_TRUE(show(plant("locked.pdf", DocumentFixtures::bytes("password.pdf")), "locked.pdf")->showsFallback());
  // The MIME type makes this a picture, and the data after the PNG signature cannot be decoded, so
  // decodePicture returns a null image.
  EXPECT_TRUE(show(plant("broken", "\x89PNG\r\n\x1a\n nothing"), "broken", "image/png")->showsFallback());
  FilePreviewPage* picture = show(plant("blue.png", testing::solidImage(Qt::blue, 400, 300)), "blue.png");
  EXPECT_EQ(picture->body()->objectName(), QStringLiteral("file-preview-picture"));

  // 3 MiB is 3,145,728 bytes, above the limit of 2,097,152. The refusal comes from the worker, so
  // the fallback has to be waited for.
  FilePreviewPage* large = show(plant("big.log", QByteArray(3 * 1024 * 1024, 'a')), "big.log");
  ASSERT_TRUE(waitUntil([&] { return large->showsFallback(); }));

  QByteArray odd;
  while (odd.size() < 1024 * 1024) odd += QByteArray(99, 'b') + '\n';
  // The byte 0xFF does not occur in valid UTF-8 and decodes to one U+FFFD. The loop stops at
  // 10,486 lines of 100 bytes, 1,048,600 in all, which is under the limit; with one character for
  // each byte the sizes below must agree.
  odd[10] = char(0xFF);
  // The title has no dot, so the ".txt" of the path makes this a text.
  FilePreviewPage* text = show(plant("notes.txt", odd), "课件");
  ASSERT_TRUE(waitUntil([&] { return text->body()->objectName() == QLatin1String("file-preview-text"); }));
  // The cast relies on the wait above having seen the object name of the text view.
  const QString shown = static_cast<QPlainTextEdit*>(text->body())->toPlainText();
  EXPECT_EQ(shown.size(), odd.size());
  EXPECT_EQ(shown[10], QChar(0xFFFD));
}

// Follows a save through a dialog that is held open, then calls the save functions directly for
// the cases in which nothing is copied or no extension is added.
TEST_F(FilePreviewPageTest, SaveAsProposesTheTitleWithTheSourceExtensionAndSavesOnce) {
  HeldFileSelector held;
  DownloadServices services = scratch.services();
  services.fileSelector = &held;
  const QString source = plant("slides.pdf", "%PDF-1.4 slides");
  FilePreviewPage* page = show(FilePreviewOptions{source, "lecture", "application/pdf", false, {}}, services);
  const QString target = scratch.chosen + "/lecture.pdf";
  // The target exists beforehand, so the later check of its contents also proves that it was
  // replaced.
  writeTestFile(target, "old");
  held.answer = target;
  // The first choice runs up to the open dialog and suspends there; the second finds the page busy
  // and ends. That is why one dialog is counted below.
  page->pageBar()->choose(QStringLiteral("share"));
  page->pageBar()->choose(QStringLiteral("share"));
  // True without processing events, because save() runs at once up to its first wait.
  EXPECT_TRUE(page->isBusy());
  held.released = true;
  ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
  EXPECT_EQ(held.saveCalls, 1);
  // The title "lecture" has no extension, so ".pdf" of the source is appended; the filter is the
  // same extension without its dot.
  EXPECT_EQ(held.lastRequest.proposedName, QStringLiteral("lecture.pdf"));
  EXPECT_EQ(held.lastRequest.allowedExtensions, QStringList{"pdf"});
  EXPECT_EQ(held.lastRequest.title, QStringLiteral("保存文件"));
  EXPECT_EQ(fileContents(target), QByteArray("%PDF-1.4 slides"));
  EXPECT_EQ(DownloadScratch::entries(scratch.chosen), QStringList{"lecture.pdf"});  // the hidden folder went

  // Choosing the source itself copies nothing and counts as saved.
  scratch.selector.nextSavePath = source;
  EXPECT_TRUE(runTask(saveFileToChosenPath(scratch.services(), "t", "slides.pdf", [] { return true; }, source, {"pdf"})));
  EXPECT_EQ(fileContents(source), QByteArray("%PDF-1.4 slides"));
  // Seeing just the source here shows that the hidden folder was not even created beside it.
  EXPECT_EQ(DownloadScratch::entries(QFileInfo(source).absolutePath()), QStringList{"slides.pdf"});
  // Cancelled, or the caller gone meanwhile: false and nothing written.
  scratch.selector.nextSavePath.reset();
  EXPECT_FALSE(runTask(saveFileToChosenPath(scratch.services(), "t", "x", [] { return true; }, source, {})));
  scratch.selector.nextSavePath = scratch.chosen + "/other.pdf";
  // The predicate is false from the start, so the function returns before it asks for a path.
  EXPECT_FALSE(runTask(saveFileToChosenPath(scratch.services(), "t", "x", [] { return false; }, source, {})));
  // Checked before the two calls below, since those get past the mounted test and can write into
  // this folder.
  EXPECT_EQ(DownloadScratch::entries(scratch.chosen), QStringList{"lecture.pdf"});
  // A source without an extension: no filter, the name as suggested.
  const QString bare = plant("README", "text");
  // "README" has no dot, so there is no extension to add to "读我" or to offer as a filter.
  runTask(saveBytesAs(page, scratch.services(), "*/*", bare, "读我"));
  EXPECT_EQ(scratch.selector.lastSaveRequest.proposedName, QStringLiteral("读我"));
  EXPECT_TRUE(scratch.selector.lastSaveRequest.allowedExtensions.isEmpty());
  // ".v2" fits the extension pattern of 1 to 12 letters or digits, so the name counts as complete
  // and ".pdf" is not added.
  runTask(saveBytesAs(page, scratch.services(), "*/*", source, "notes.v2"));
  EXPECT_EQ(scratch.selector.lastSaveRequest.proposedName, QStringLiteral("notes.v2"));
}

TEST_F(FilePreviewPageTest, AFailedSaveAsWarnsAndFreesTheButton) {
  const QString source = plant("gone.zip", "PK");
  FilePreviewPage* page = show(source, "gone.zip", "application/zip");
  // The page is already built with its fallback panel, so the missing source first shows when the
  // save tries to copy it.
  QFile::remove(source);
  scratch.selector.nextSavePath = scratch.chosen + "/gone.zip";
  auto* save = page->findChild<PrimaryActionButton*>("file-preview-save");
  ASSERT_NE(save, nullptr);
  save->click();
  // save() shows its toast before it clears the busy state, so once this wait ends the toast can
  // be checked directly.
  ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
  EXPECT_EQ(toastText(), QStringLiteral("文件操作未完成，请重试。"));
  EXPECT_TRUE(save->isEnabled());
  // Neither the target nor the hidden folder is left after the failed copy.
  EXPECT_TRUE(DownloadScratch::entries(scratch.chosen).isEmpty());
}

TEST_F(FilePreviewPageTest, EmbeddedPageSavesIntoTheDownloadFolder) {
  const QString source = plant("download-4f2a.bin", "bytes");
  // The page's isActive captures this by reference, so changing it later changes the answer the
  // page gets.
  bool active = true;
  FilePreviewPage* page =
      show(FilePreviewOptions{source, "课件.pdf", "application/octet-stream", true, [&] { return active; }},
           scratch.services());
  // The ".pdf" in the title is ignored for an embedded page; the path ends in ".bin" and the type
  // is not a listed one.
  EXPECT_TRUE(page->showsFallback());
  runTask(page->save());
  // The saved name comes from the path, not from the title "课件.pdf".
  EXPECT_EQ(fileContents(scratch.downloads + "/download-4f2a.bin"), QByteArray("bytes"));
  EXPECT_EQ(toastText(), QStringLiteral("文件已保存到下载位置"));
  active = false;
  // Clears the toast of the first save, so that the empty text below can only mean that the second
  // save showed none.
  hideToast(navigator, true);
  runTask(page->save());
  // With isActive false the second save adds no file and, as the next check shows, reports neither
  // success nor failure.
  EXPECT_EQ(DownloadScratch::entries(scratch.downloads), QStringList{"download-4f2a.bin"});
  EXPECT_EQ(toastText(), QString());
}

TEST_F(FilePreviewPageTest, OpenWithAnotherApplication) {
  const QString source = plant("pack.zip", "PK\x05\x06");
  FilePreviewPage* page = show(source, "pack.zip", "application/zip");
  page->findChild<PrimaryActionButton*>("file-preview-open-with")->click();
  EXPECT_EQ(scratch.launcher.opened, QStringList{source});
  scratch.launcher.succeeds = false;
  // The launcher now fails; the error is caught inside the page and becomes a toast instead of
  // reaching the test.
  page->openWithOtherApplication();
  EXPECT_EQ(toastText(), QStringLiteral("无法打开这个文件。"));
}

// Sets the flag after the awaited preview has ended. Services and path are taken by value and live
// in the coroutine's frame, while the navigator and the flag must outlive it.
QCoro::Task<void> openAndNote(Navigator* navigator, DownloadServices services, QString path, bool* closed) {
  auto preview = openFilePreview(navigator, services, QStringLiteral("text/markdown"), path, QStringLiteral("notes.md"));
  co_await std::move(preview);
  *closed = true;
}

TEST_F(FilePreviewPageTest, OpenFilePreviewCompletesWhenClosed) {
  const QString source = plant("notes.md", "# 标题");
  bool closed = false;
  auto opening = openAndNote(navigator, scratch.services(), source, &closed);
  ASSERT_TRUE(waitUntil([&] { return navigator->findChild<FilePreviewPage*>() != nullptr; }));
  // The page is open but its route has no result yet, so the coroutine must still be waiting.
  EXPECT_FALSE(closed);
  navigator->pop();
  ASSERT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(FilePreviewPageTest, PdfViewerZoomLimitsAndItsTwoStyles) {
  PdfViewer viewer;
  viewer.resize(600, 500);
  viewer.show();
  ASSERT_TRUE(viewer.openBytes(DocumentFixtures::textPdf(2)));
  EXPECT_EQ(viewer.currentPage(), 0);
  const QRectF first = viewer.pageRect(0);
  EXPECT_EQ(first.left(), PdfViewer::pageMargin);
  EXPECT_EQ(first.top(), PdfViewer::pageMargin);
  // A margin surrounds each page, so two of them lie between the bottom of one page and the top of
  // the next.
  EXPECT_EQ(viewer.pageRect(1).top(), first.bottom() + 2 * PdfViewer::pageMargin);
  viewer.setZoom(20);
  // 20 is above the viewer's limit and is cut to 8; the page width must then be 8 times the first
  // one, give or take a pixel of rounding.
  EXPECT_EQ(viewer.zoom(), 8);
  EXPECT_NEAR(viewer.pageRect(0).width(), first.width() * 8, 1);
  // Zoomed in on the first line of text: the part on screen is drawn, dark glyphs on the white page.
  viewer.horizontalScrollBar()->setValue(int(viewer.pageRect(0).left() + 80 * viewer.pageRect(0).width() / 595));
  // Turns a position in page units into pixels: 175 of 842 units, scaled by the page's current
  // height, plus the page's top.
  viewer.verticalScrollBar()->setValue(int(viewer.pageRect(0).top() + 175 * viewer.pageRect(0).height() / 842));
  const QImage zoomed = viewer.viewport()->grab().toImage();
  int dark = 0;
  for (int y = 0; y < zoomed.height(); y += 4) {
    // Looks at every fourth pixel in both directions, which is enough to find glyphs at this zoom.
    // More than 50 dark samples means that text was drawn and not just the white page.
    for (int x = 0; x < zoomed.width(); x += 4) dark += qGray(zoomed.pixel(x, y)) < 100;
  }
  EXPECT_GT(dark, 50);
  // Form fields, with their own appearance or drawn from the field's settings, at zoom 1 and far in.
  for (const char* file : {"form.pdf", "form_no_appearance.pdf"}) {
    PdfViewer form;
    form.resize(600, 500);
    form.show();
    ASSERT_TRUE(form.openBytes(DocumentFixtures::bytes(file)));
    for (const qreal zoom : {1.0, 8.0}) {
      form.setZoom(zoom);
      form.horizontalScrollBar()->setValue(int(form.pageRect(0).left() + 100 * form.pageRect(0).width() / 300));
      form.verticalScrollBar()->setValue(int(form.pageRect(0).top() + 65 * form.pageRect(0).height() / 800));
      const QImage shown = form.viewport()->grab().toImage();
      // At zoom 1 the point is worked out: on a page 594 pixels wide, 200 of 300 units is 396, and
      // on a height of 1584, 80 of 800 units is 158. Taking off the scroll values turns page
      // coordinates into viewport ones. At zoom 8 the scrolling above has brought the field into
      // view, so a fixed point serves.
      const QPoint inField = zoom == 1 ? QPoint(int(form.pageRect(0).left() + 200 * 594 / 300) - form.horizontalScrollBar()->value(),
                                                int(form.pageRect(0).top() + 80 * 1584 / 800) - form.verticalScrollBar()->value())
                                       : QPoint(shown.width() / 2, shown.height() / 4);
      EXPECT_LT(qGray(shown.pixel(inField)), 80) << file << " at " << zoom;
    }
  }

  // Declared before the viewer whose signal changes it, so it outlives the connection.
  int failures = 0;
  PdfViewer preview;
  QObject::connect(&preview, &PdfViewer::loadFailed, [&] { ++failures; });
  EXPECT_FALSE(preview.openBytes("not a pdf"));
  EXPECT_EQ(failures, 1);
  // The default style reports a failure through the return value and the signal alone; the
  // calendar style below also puts up a banner.
  EXPECT_EQ(preview.errorBanner(), nullptr);
  PdfViewer calendar(PdfViewerStyle::calendar());
  EXPECT_FALSE(calendar.openBytes("not a pdf"));
  // An assertion that stops the test, since the next line dereferences the banner.
  ASSERT_NE(calendar.errorBanner(), nullptr);
  EXPECT_EQ(calendar.errorBanner()->sourceText(), QStringLiteral("文档无法打开"));
  EXPECT_EQ(calendar.style().shadowOpacity, 0.16);
  EXPECT_EQ(calendar.style().shadowBlur, 12);
}

// Takes 20 pictures, five bodies at two widths in two themes, and four more of the zoomed PDF.
// They are written for viewing; the test itself checks that each could be saved.
TEST_F(FilePreviewPageTest, Screenshots) {
  // Falls back to the current folder when the variable is not set.
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  QImage photo(1200, 800, QImage::Format_RGB32);
  {
    // The inner block ends the painter before the photo is encoded.
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 220, 160));
    painter.fillRect(photo.rect(), sky);
    painter.setBrush(QColor(40, 90, 50));
    painter.drawEllipse(QPoint(600, 1100), 900, 500);
  }
  QByteArray log;
  for (int line = 1; line <= 80; ++line) log += "2026-12-16 09:" + QByteArray::number(10 + line % 50) + " 课程同步完成，第 " + QByteArray::number(line) + " 项\n";
  const struct {
    const char* name;
    QString path;
    const char* title;
    const char* mime;
  } bodies[] = {
      {"pdf", plant("lecture.pdf", DocumentFixtures::textPdf(3)), "第三讲 线性代数.pdf", "application/pdf"},
      {"picture", plant("campus.jpg", testing::encodedImage(photo, "JPEG")), "campus.jpg", "image/jpeg"},
      {"text", plant("sync.log", log), "sync.log", "*/*"},
      {"fallback", plant("第三讲.docx", DocumentFixtures::bytes("sample.docx")), "第三讲 习题.docx", "*/*"},
      {"missing", scratch.root.filePath("files/removed.pdf"), "removed.pdf", "application/pdf"},
  };
  for (const bool dark : {false, true}) {
    // Applied before the pages are made, because the text view takes its colours from the theme
    // while it is being built.
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {600, 1280}) {
      window.resize(width, 760);
      for (const auto& body : bodies) {
        FilePreviewPage* page = show(body.path, body.title, body.mime);
        // Text arrives from the worker; without this wait the picture would show the spinner. A
        // missing file gets no text view, so it must not be waited for.
        if (page->kind() == FilePreviewKind::text && page->fileExists()) {
          ASSERT_TRUE(waitUntil([&] { return page->body()->objectName() == QLatin1String("file-preview-text"); }));
        }
        // Several rounds let layout and painting that are queued by earlier events finish before
        // the window is grabbed.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const QString name = QStringLiteral("file-preview-%1-%2-%3.png").arg(body.name).arg(width).arg(dark ? "dark" : "light");
        EXPECT_TRUE(window.grab().save(QDir(shots).filePath(name)));
        // Null for the other bodies, so the zoomed picture is taken for the PDF alone.
        if (PdfViewer* viewer = page->pdfViewer()) {
          // Zoomed in far enough that only the part on screen is drawn, on the first line of text.
          viewer->setZoom(6);
          viewer->horizontalScrollBar()->setValue(int(viewer->pageRect(0).left() + 60 * viewer->pageRect(0).width() / 595));
          viewer->verticalScrollBar()->setValue(int(viewer->pageRect(0).top() + 160 * viewer->pageRect(0).height() / 842));
          QApplication::processEvents();
          const QString zoomed = QStringLiteral("file-preview-pdf-zoomed-%1-%2.png").arg(width).arg(dark ? "dark" : "light");
          EXPECT_TRUE(window.grab().save(QDir(shots).filePath(zoomed)));
        }
        // Closes the page before the next one opens, so the pages do not pile up in the navigator.
        navigator->pop();
        QApplication::processEvents();
      }
    }
  }
}

}  // namespace
}  // namespace zota

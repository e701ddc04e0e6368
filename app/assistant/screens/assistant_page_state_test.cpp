/*
 * Drives the assistant page's state object and the functions that turn picked files, images and
 * library resources into attachments, with no real picker, dialog or waiting. The fixture joins
 * one controller to offline services, a scripted action agent and a fake clock, and gives the page
 * state a set of callbacks that answer from the fixture's own fields. A test fills those fields
 * first, then calls the page, with runTask carrying coroutines to their end. It reads the outcome
 * from the controller's status text, the pending attachments and the recorded dialogs, forms and
 * toasts. A test that needs another callback changes the set and builds the page state anew.
 */
#include "app/assistant/screens/assistant_page_state.h"

#include "app/assistant/screens/action_agent_test_support.h"

#include "testing/school_session_test_support.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/assistant/service/escaped_newline_repair.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace zota {
namespace {

using testing::ActionAgent;
using testing::runTask;

// The using-declaration gives setSession public access here, whatever its access in the base
// class, so that the fixture can sign the session in directly.
class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// These four wrap a ready value in a coroutine of the type a picker or dialog callback returns.
// The parameters are taken by value so that they live in the coroutine frame and do not depend on
// the caller's temporaries.
QCoro::Task<QList<PickedFile>> givenFiles(QList<PickedFile> files) { co_return files; }
QCoro::Task<QList<PickedImage>> givenImages(QList<PickedImage> images) { co_return images; }
QCoro::Task<bool> answer(bool value) { co_return value; }
QCoro::Task<std::optional<QString>> typed(std::optional<QString> text) { co_return text; }

// The member order matters: the controller is given plain pointers to the session, the agent and
// the clock, so they are declared before it and destroyed after it. The page state points to the
// controller and therefore comes later still.
class AssistantPageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setSession(true, QStringLiteral("Bob"));
    AssistantController::Services services = offline.services(&session);
    // The replacements have to be in place before the services are moved into the controller; the
    // local struct is not used afterwards.
    services.agent = &agent;
    services.clock = &clock;
    services.sleeper = &clock;
    controller = std::make_unique<AssistantController>(std::move(services));
    // The callbacks capture the fixture and read its fields when they are called, so a test can
    // assign files, images or answers long after SetUp has run.
    seams.pickFiles = [this] { return givenFiles(files); };
    seams.pickImages = [this] { return givenImages(images); };
    seams.confirm = [this](AssistantConfirmDialog dialog) {
      // The dialog is recorded before the answer is given, so its texts can be checked even when
      // the scripted answer is a refusal.
      dialogs.append(dialog);
      return answer(confirmAnswer);
    };
    seams.editText = [this](AssistantTextForm form) {
      forms.append(form);
      return typed(formAnswer);
    };
    seams.setClipboardText = [this](const QString& text) { clipboard = text; };
    // A toast is kept as its text, a slash and its duration in milliseconds, which lets one string
    // comparison check both, as in "已复制/4000".
    seams.showToast = [this](const QString& text, std::chrono::milliseconds duration) {
      toasts.append(text + QStringLiteral("/") + QString::number(duration.count()));
    };
    // The page waits on the same clock as the controller, so one advance() moves time for both.
    seams.sleeper = &clock;
    page = std::make_unique<AssistantPageState>(controller.get(), nullptr, seams);
  }
  // The page goes first because it holds a plain pointer to the controller. The controller is then
  // disposed while the session, agent and clock it points to still exist.
  void TearDown() override {
    page.reset();
    controller->disposeAssistantController();
  }

  // Growing the new file with resize() fills it with zero bytes, so a file of any size is made
  // without building its content in memory, and a reader gets exactly `size` zero bytes back.
  QString writeFile(const QString& name, qint64 size) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return path;
  }
  // The reported size equals the size on disk, and the empty last member means that there is no
  // stream: the content can be reached through the path only. Tests that need a false size or a
  // stream build PickedFile themselves.
  PickedFile picked(const QString& name, qint64 size) { return PickedFile{name, writeFile(name, size), size, {}}; }
  // Folds "no status" into an empty string, so comparing with QString() checks that nothing was
  // reported.
  QString status() const { return controller->statusText().value_or(QString()); }

  QTemporaryDir folder;
  TestSession session;
  testing::OfflineAssistant offline;
  FakeClock clock;
  ActionAgent agent;
  std::unique_ptr<AssistantController> controller;
  AssistantPageState::Seams seams;
  std::unique_ptr<AssistantPageState> page;
  QList<PickedFile> files;
  QList<PickedImage> images;
  bool confirmAnswer = true;
  // Empty stands for an editor closed without saving; a value is the text the user entered.
  std::optional<QString> formAnswer;
  QList<AssistantConfirmDialog> dialogs;
  QList<AssistantTextForm> forms;
  QString clipboard;
  QStringList toasts;
};

// The type is taken from the text after the last dot, without regard to case: "a.tar.7z" counts as
// 7z and "report.PDF" as pdf. A name that ends in a dot has an empty extension and gets no type,
// as does an extension outside the table.
TEST(AssistantIntakeTest, MimeTypesOfTheOfferedExtensions) {
  const std::vector<std::pair<QString, std::optional<QString>>> rows{
      {QStringLiteral("report.PDF"), QStringLiteral("application/pdf")},
      {QStringLiteral("notes.TXT"), QStringLiteral("text/plain")},
      {QStringLiteral("a.tar.7z"), QStringLiteral("application/x-7z-compressed")},
      {QStringLiteral("run.log"), QStringLiteral("text/plain")},
      {QStringLiteral("c.yml"), QStringLiteral("application/yaml")},
      {QStringLiteral("photo.JPEG"), QStringLiteral("image/jpeg")},
      {QStringLiteral("slides.pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
      {QStringLiteral("data.bin"), std::nullopt},
      {QStringLiteral("photo.heic"), std::nullopt},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},  // no "." : the whole name
      {QStringLiteral("archive."), std::nullopt},
  };
  for (const auto& [name, type] : rows) EXPECT_EQ(mimeTypeForExtension(name), type) << name.toStdString();
  // Decides between the two ways a picked file is taken in: a document such as xlsx is kept as a
  // reference to its path, while csv is not one and has its bytes read.
  EXPECT_TRUE(isDocumentReferenceType(QStringLiteral("x.XLSX")));
  EXPECT_FALSE(isDocumentReferenceType(QStringLiteral("x.csv")));
}

// One selection goes both ways. The 2000-byte PDF keeps its path and size and leaves bytes empty;
// the 5-byte text file is read into memory, which gives the five zero bytes that writeFile made.
TEST_F(AssistantPageStateTest, PickedFilesBecomeReferencesOrAreRead) {
  files = {picked(QStringLiteral("report.PDF"), 2000), picked(QStringLiteral("notes.TXT"), 5)};
  runTask(page->attachPickedFiles());
  // An assertion and not an expectation, because the lines below index both entries. The status is
  // printed since it holds the reason when the selection was refused.
  ASSERT_EQ(page->pendingAttachments().size(), 2) << status().toStdString();
  const AssistantOutgoingAttachment& report = page->pendingAttachments()[0];
  EXPECT_EQ(report.mimeType, QStringLiteral("application/pdf"));
  EXPECT_TRUE(report.bytes.isEmpty());
  EXPECT_EQ(report.localFilePath, files[0].path);
  EXPECT_EQ(report.localFileSize, 2000);
  EXPECT_EQ(page->pendingAttachments()[1].bytes, QByteArray(5, '\0'));
}

// A selection is taken whole or not at all. Each row has one file that must be refused, some with
// valid neighbours, and expects that file's message and an empty pending list.
TEST_F(AssistantPageStateTest, IntakeRefusals) {
  struct Row {
    const char* name;
    // A function and not a list, so that a row's files are written to the temporary folder only
    // when its turn comes.
    std::function<QList<PickedFile>()> files;
    QString status;
  };
  const std::vector<Row> rows{
      {"an unknown type in the middle",
       [&] { return QList<PickedFile>{picked("a.txt", 3), picked("data.bin", 3), picked("c.txt", 3)}; },
       QStringLiteral("data.bin 的格式暂不支持。")},
      {"a document of the limit and one byte more",
       [&] { return QList<PickedFile>{picked("ok.pdf", kComposerFileLimit), picked("big.pdf", kComposerFileLimit + 1)}; },
       QStringLiteral("big.pdf 超过 50 MB。")},
      {"a document without a path",
       [&] { return QList<PickedFile>{PickedFile{QStringLiteral("x.docx"), QStringLiteral("  "), 10, {}}}; },
       QStringLiteral("x.docx 无法作为本机作业文件读取。")},
      {"an empty text file", [&] { return QList<PickedFile>{picked("empty.md", 0)}; }, QStringLiteral("empty.md 是空文件。")},
      {"a text file above the limit", [&] { return QList<PickedFile>{picked("big.csv", kComposerFileLimit + 1)}; },
       QStringLiteral("big.csv 超过 50 MB。")},
      {"no stream and no file",
       [&] { return QList<PickedFile>{PickedFile{QStringLiteral("gone.txt"), folder.filePath("gone.txt"), 4, {}}}; },
       QStringLiteral("无法读取所选附件，请重新选择。")},
      {"a stream that ends empty",
       [&] {
         // The file claims 10 bytes but its stream delivers none. The row passes only if emptiness
         // is also judged by what was read, not by the reported size alone.
         PickedFile file{QStringLiteral("shrunk.txt"), QString(), 10, [] {
                           auto buffer = std::make_unique<QBuffer>();
                           buffer->open(QIODevice::ReadOnly);
                           return std::unique_ptr<QIODevice>(std::move(buffer));
                         }};
         return QList<PickedFile>{file};
       },
       QStringLiteral("shrunk.txt 是空文件。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The pending list and the status outlive a row. Without clearing both, one row's message or
    // attachments could decide the next row's result.
    page->clearPendingAttachments();
    controller->clearStatusText();
    files = row.files();
    runTask(page->attachPickedFiles());
    EXPECT_EQ(status(), row.status);
    // In the first row a.txt comes before the refused data.bin and is valid by itself; it must not
    // stay behind. The same holds for ok.pdf, whose size is exactly the limit.
    EXPECT_TRUE(page->pendingAttachments().isEmpty());
  }
  // Exactly the limit is accepted.
  files = {picked("limit.pdf", kComposerFileLimit)};
  controller->clearStatusText();
  runTask(page->attachPickedFiles());
  // The pending list was empty after the last refused row, so a count of one can come from
  // limit.pdf only.
  EXPECT_EQ(page->pendingAttachments().size(), 1);
  EXPECT_EQ(status(), QString());
}

// The picked file reports 12 bytes while the FIFO offers 4096 more than the limit, so a check of
// the reported size passes. Only counting the bytes during the read can stop it, and the message
// differs from that of a file whose reported size is too large.
TEST_F(AssistantPageStateTest, AFifoDeliveringMoreThanItsReportedSizeIsCutOff) {
  const QString fifo = folder.filePath(QStringLiteral("stream.txt"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // The writer outruns the limit; the reader's early close must end it with EPIPE, not a signal.
  std::thread writer([path = fifo.toLocal8Bit(), total = qint64(kComposerFileLimit) + 4096] {
    // By default SIGPIPE ends the whole process. Blocked in this thread, it leaves write() to
    // return -1 instead, and the signal mask of the other threads stays as it was.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Opening a FIFO for writing blocks until somebody opens it for reading, so the thread waits
    // here until the page starts on the file.
    const int fd = ::open(path.constData(), O_WRONLY);
    if (fd < 0) return;
    const QByteArray block(64 * 1024, '\0');
    for (qint64 sent = 0; sent < total;) {
      // A write to a pipe may take fewer bytes than offered, so progress is counted by its result.
      // std::min trims the last block so that no more than `total` bytes are sent.
      const ssize_t n = ::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), total - sent)));
      // Reached with -1 once the reader has closed its end, which is the expected way out of the
      // loop.
      if (n <= 0) break;
      sent += n;
    }
    ::close(fd);
  });
  files = {PickedFile{QStringLiteral("stream.txt"), fifo, 12, {}}};
  runTask(page->attachPickedFiles());
  EXPECT_EQ(status(), QStringLiteral("stream.txt 超过允许的大小。"));
  EXPECT_TRUE(page->pendingAttachments().isEmpty());
  // The reader stopped early; the writer ends on the closed pipe. Should the reader never have opened it,
  // this open lets the writer's own open return, so the join cannot hang.
  const int unblock = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
  // Closing at once leaves the pipe without a reader again, so a writer that was just let through
  // fails on its next write and the thread ends.
  if (unblock >= 0) ::close(unblock);
  writer.join();
}

// Covers a picked selection, the conversion of single images and a camera without a photo. As with
// files, one image that is refused drops the whole selection, here the valid a.png too.
TEST_F(AssistantPageStateTest, ImagesAndTheCamera) {
  images = {PickedImage{QStringLiteral("/pics/a.png"), std::nullopt, 3, QByteArray("png")},
            PickedImage{QStringLiteral("/pics/photo.heic"), std::nullopt, 3, QByteArray("hei")}};
  runTask(page->attachPickedImages());
  EXPECT_EQ(status(), QStringLiteral("photo.heic 的图片格式暂不支持。"));
  EXPECT_TRUE(page->pendingAttachments().isEmpty());
  // The heic image is accepted because it brings its own MIME type; without one, the extension
  // alone was refused above. The last image reports one byte over the limit but holds no bytes,
  // and must be called too large, not empty.
  const std::vector<std::pair<PickedImage, QString>> rows{
      {PickedImage{QStringLiteral("/p/x.heic"), QStringLiteral("image/heic"), 2, QByteArray("ab")}, QString()},
      {PickedImage{QStringLiteral("/p/e.jpg"), std::nullopt, 0, QByteArray()}, QStringLiteral("e.jpg 是空文件。")},
      {PickedImage{QStringLiteral("/p/b.jpg"), std::nullopt, kComposerFileLimit + 1, QByteArray()},
       QStringLiteral("b.jpg 超过 50 MB。")},
  };
  for (const auto& [image, failure] : rows) {
    // Both outcomes are checked in both directions. If a row that should fail does not throw, its
    // non-empty failure text trips the first expectation; if the heic row throws, the error text
    // does not match its empty one.
    try {
      const AssistantOutgoingAttachment attachment = imageAttachmentFrom(image);
      EXPECT_TRUE(failure.isEmpty());
      EXPECT_EQ(attachment.mimeType, QStringLiteral("image/heic"));
    } catch (const AssistantServiceException& error) {
      EXPECT_EQ(error.text(), failure);
    }
  }
  // The desktop camera gives no photo: nothing happens.
  seams.takePhoto = [] { return []() -> QCoro::Task<std::optional<PickedImage>> { co_return std::nullopt; }(); };
  // The new page state is built before the old one is destroyed, so for a moment both exist on the
  // same controller.
  page = std::make_unique<AssistantPageState>(controller.get(), nullptr, seams);
  controller->clearStatusText();
  runTask(page->attachCameraPhoto());
  EXPECT_EQ(status(), QString());
  EXPECT_TRUE(page->pendingAttachments().isEmpty());
}

// Tests the limits on the composer's whole list: the number of attachments, the size of one, the
// sum held in memory and the sum of referenced files. Each row first fills the list with `pending`
// and then tries to add `added`.
TEST_F(AssistantPageStateTest, ComposerLimits) {
  // Really allocates `size` bytes, since an attachment in memory is measured by its content.
  const auto inMemory = [](const QString& name, qint64 size) {
    AssistantOutgoingAttachment a;
    a.name = name;
    a.mimeType = QStringLiteral("text/plain");
    a.bytes = QByteArray(size, 'x');
    return a;
  };
  // Only states a size. No file exists at the path, so the row that uses it shows that adding a
  // reference works from the recorded size.
  const auto reference = [](const QString& name, qint64 size) {
    AssistantOutgoingAttachment a;
    a.name = name;
    a.mimeType = QStringLiteral("application/pdf");
    a.localFilePath = QStringLiteral("/f/") + name;
    a.localFileSize = size;
    return a;
  };
  // The bytes are a 14-character text, far below any limit, so a refusal can come only from the
  // size of the library resource.
  const auto resource = [](qint64 size) {
    AssistantOutgoingAttachment a;
    a.name = QStringLiteral("pack.zip");
    a.mimeType = QStringLiteral("text/plain");
    a.resourceId = QStringLiteral("r1");
    a.resourceByteCount = size;
    a.bytes = QByteArray("reference text");
    return a;
  };
  struct Row {
    const char* name;
    QList<AssistantOutgoingAttachment> pending;
    QList<AssistantOutgoingAttachment> added;
    QString status;  // empty: accepted
  };
  // Half stays below the limit for one attachment, so only the sum can refuse it. Two halves meet
  // the limit exactly only while the limit is an even number; half and half + 1 are then one byte
  // above it.
  const qint64 half = kComposerFileLimit / 2;
  const std::vector<Row> rows{
      {"four attachments", {inMemory("a", 1), inMemory("b", 1)}, {inMemory("c", 1), inMemory("d", 1)},
       QStringLiteral("一次最多添加 3 个附件。")},
      {"one resource counted by its library size", {}, {resource(kComposerFileLimit + 1)},
       QStringLiteral("pack.zip 超过 50 MB。")},
      {"memory together above 50 MB", {inMemory("a", half)}, {inMemory("b", half + 1)},
       QStringLiteral("附件总大小不能超过 50 MB。")},
      {"memory together at 50 MB", {inMemory("a", half)}, {inMemory("b", half)}, QString()},
      // Three references of 50 MB each reach 150 MB exactly, which is allowed.
      {"references at 150 MB", {reference("a.pdf", kComposerFileLimit), reference("b.pdf", kComposerFileLimit)},
       {reference("c.pdf", kComposerFileLimit)}, QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    page->clearPendingAttachments();
    controller->clearStatusText();
    page->addComposerAttachments(row.pending);
    // Ensures that the starting list was itself accepted; otherwise the next call would be tested
    // against the wrong total.
    ASSERT_EQ(page->pendingAttachments().size(), row.pending.size());
    page->addComposerAttachments(row.added);
    EXPECT_EQ(status(), row.status);
    // A refused addition leaves the list as it was, so the first row stays at 2 and does not go to
    // 3. An accepted one adds everything: the three PDF references give 2 + 1 = 3.
    EXPECT_EQ(page->pendingAttachments().size(), row.pending.size() + (row.status.isEmpty() ? row.added.size() : 0));
  }
  // A page no longer shown takes nothing.
  page->clearPendingAttachments();
  page->setShown(false);
  page->addComposerAttachments({inMemory("a", 1)});
  EXPECT_TRUE(page->pendingAttachments().isEmpty());
}

// A library resource is sent as a short text about it, not as its content. The attachment's bytes
// hold that text, while resourceByteCount keeps the size of the resource itself, 2048 here.
TEST(AssistantIntakeTest, TheLibraryReferenceText) {
  AssistantResource resource;
  resource.id = QStringLiteral("r1");
  resource.fileName = QStringLiteral("高数课件.zip");
  resource.sourceTitle = QStringLiteral("高等数学");
  resource.byteCount = 2048;
  resource.summary = QStringLiteral("  第一章到第三章 ");
  const AssistantOutgoingAttachment attachment = libraryReferenceAttachment(resource);
  EXPECT_EQ(attachment.name, QStringLiteral("高数课件.zip"));
  EXPECT_EQ(attachment.mimeType, QStringLiteral("text/plain"));
  EXPECT_EQ(attachment.resourceId, QStringLiteral("r1"));
  EXPECT_EQ(attachment.resourceByteCount, 2048);
  // The summary was set with blanks around it and appears trimmed. The kind was not set above, so
  // "courseArchive" is what a new AssistantResource carries.
  EXPECT_EQ(QString::fromUtf8(attachment.bytes),
            QStringLiteral("这是用户从本机Kiwo资源库主动添加的资源引用。\n资源名称：高数课件.zip\n来源：高等数学\n"
                           "类型：courseArchive\n大小：2048 字节\n说明：第一章到第三章\n"
                           "资源文件正文未上传；不要声称已经读取压缩包内部内容。"));
  // A summary of blanks counts as none, and its whole line is left out, label included.
  resource.summary = QStringLiteral("  ");
  EXPECT_FALSE(QString::fromUtf8(libraryReferenceAttachment(resource).bytes).contains(QStringLiteral("说明")));
}

TEST_F(AssistantPageStateTest, WithoutALibraryTheLibraryIsUnavailable) {
  AssistantResource resource;
  resource.id = QStringLiteral("r1");
  page->attachLibraryResource(resource);
  EXPECT_EQ(status(), QStringLiteral("Kiwo资源库暂不可用。"));
  // Must end before it asks. confirmAnswer is true in this fixture, so only the empty dialog list
  // shows that no question was put.
  runTask(page->confirmDeleteResource(resource));
  EXPECT_TRUE(dialogs.isEmpty());
}

// The sender's role decides what is copied: a reply goes through repairEscapedNewlines, the user's
// own text is copied as typed.
TEST_F(AssistantPageStateTest, CopyRepairsRepliesAndShowsTheToast) {
  AssistantMessage reply;
  reply.role = QStringLiteral("assistant");
  // In the source, \\n is a backslash followed by the letter n, two characters and not a line
  // break.
  reply.content = QStringLiteral("第一行\\n第二行");
  page->copyMessageText(reply);
  EXPECT_EQ(clipboard, repairEscapedNewlines(reply.content));
  AssistantMessage question;
  question.role = QStringLiteral("user");
  question.content = QStringLiteral("原样\\n保留");
  page->copyMessageText(question);
  EXPECT_EQ(clipboard, QStringLiteral("原样\\n保留"));
  EXPECT_EQ(toasts, (QStringList{"已复制/4000", "已复制/4000"}));
  // A hidden page shows no further toast, so the count stays at two.
  page->setShown(false);
  page->copyMessageText(question);
  EXPECT_EQ(toasts.size(), 2);
}

// An action passes two gates. If the agent's spec asks for confirmation and the action does not
// declare it, it is blocked with a status. Quiz actions that do declare it then ask the user as
// well, and a cancelled dialog ends them silently.
TEST_F(AssistantPageStateTest, TheActionGuard) {
  // `declared` is what the action says about itself, while `spec` is what the agent demands for
  // it; the guard compares the two. An empty dialogTitle means that no dialog may appear.
  struct Row {
    const char* name;
    AssistantActionType type;
    bool declared;
    AssistantActionSpec spec;
    bool userConfirms;
    bool runs;
    QString status;
    QString dialogTitle;
  };
  const AssistantActionSpec needsConfirmation{true, AssistantToolExecutionMode::handoff};
  const AssistantActionSpec plain{false, AssistantToolExecutionMode::handoff};
  const AssistantActionSpec unsupported{false, AssistantToolExecutionMode::unsupported};
  const std::vector<Row> rows{
      {"undeclared confirmation", AssistantActionType::composeEmail, false, needsConfirmation, true, false,
       QStringLiteral("Kiwo返回了未声明确认要求的操作，已阻止执行。"), QString()},
      {"declared confirmation", AssistantActionType::composeEmail, true, needsConfirmation, true, true, QString(), QString()},
      {"unsupported", AssistantActionType::openPage, false, unsupported, true, false, QStringLiteral("Kiwo暂时不可用。"), QString()},
      {"quiz start confirmed", AssistantActionType::startQuizAttempt, true, needsConfirmation, true, true, QString(),
       QStringLiteral("确认开始 Quiz")},
      {"quiz save cancelled", AssistantActionType::saveQuizAnswers, true, needsConfirmation, false, false, QString(),
       QStringLiteral("确认保存答案")},
      {"quiz submit cancelled", AssistantActionType::submitQuizAttempt, true, needsConfirmation, false, false, QString(),
       QStringLiteral("确认最终交卷")},
      {"undeclared quiz never asks", AssistantActionType::submitQuizAttempt, false, needsConfirmation, true, false,
       QStringLiteral("Kiwo返回了未声明确认要求的操作，已阻止执行。"), QString()},
      {"plain", AssistantActionType::openAppTab, false, plain, true, true, QString(), QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controller->clearStatusText();
    // The agent and the fixture only append to their lists, so they are emptied for each row to
    // make the counts belong to that row.
    agent.executed.clear();
    dialogs.clear();
    agent.spec = row.spec;
    confirmAnswer = row.userConfirms;
    AssistantAction action;
    action.type = row.type;
    action.requiresConfirmation = row.declared;
    action.quizResponses = {AssistantQuizResponse{1, QStringLiteral("q1"), QStringLiteral("A")},
                            AssistantQuizResponse{2, QStringLiteral("q2"), QStringLiteral("B")}};
    runTask(page->guardUndeclaredConfirmation(action));
    EXPECT_EQ(agent.executed.size(), row.runs ? 1 : 0);
    EXPECT_EQ(status(), row.status);
    // The first dialog is read only if there is one, so a row without a dialog compares two empty
    // strings.
    EXPECT_EQ(dialogs.isEmpty() ? QString() : dialogs[0].title, row.dialogTitle);
  }
  dialogs.clear();
  agent.spec = needsConfirmation;
  confirmAnswer = false;
  AssistantAction submit;
  submit.type = AssistantActionType::submitQuizAttempt;
  submit.requiresConfirmation = true;
  submit.quizResponses = {AssistantQuizResponse{1, QStringLiteral("q1"), QStringLiteral("A")},
                          AssistantQuizResponse{2, QStringLiteral("q2"), QStringLiteral("B")}};
  // The action holds two quiz answers, which is the 2 that the dialog text below must name.
  runTask(page->guardUndeclaredConfirmation(submit));
  ASSERT_FALSE(dialogs.isEmpty());
  EXPECT_EQ(dialogs[0].text, QStringLiteral("将提交 2 个答案字段并结束本次 attempt。提交后不可撤回。"));
  EXPECT_EQ(dialogs[0].cancelLabel, QStringLiteral("取消"));
  EXPECT_EQ(dialogs[0].confirmLabel, QStringLiteral("最终交卷"));
  // A failing action shows its text; the conversation is not changed.
  agent.spec = plain;
  agent.failure = QStringLiteral("页面暂时无法打开。");
  // The plain spec needs no confirmation, so this action reaches the agent and the failure comes
  // from running it, not from the guard.
  runTask(page->guardUndeclaredConfirmation(AssistantAction{}));
  EXPECT_EQ(status(), QStringLiteral("页面暂时无法打开。"));
}

// With runAction set, allowed actions go to the host and not to the agent, whose executed list
// stays empty. The second argument passes on whether the action declared a confirmation.
TEST_F(AssistantPageStateTest, TheHostsActionCallbackRunsWhatTheGuardLetsThroughWithItsDeclaredConfirmation) {
  QList<std::pair<AssistantActionType, bool>> ran;
  // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
  // stored callback has to outlive the task. runTask finishes each one before the test goes on.
  seams.runAction = [&ran](AssistantAction action, bool confirmed) -> QCoro::Task<void> {
    // Recorded before the throw below, so the failing openCourse is still listed as having been
    // run.
    ran.append({action.type, confirmed});
    if (action.type == AssistantActionType::openCourse) throw AssistantServiceException(QStringLiteral("没有找到对应课程。"));
    co_return;
  };
  page = std::make_unique<AssistantPageState>(controller.get(), nullptr, seams);
  agent.spec = AssistantActionSpec{true, AssistantToolExecutionMode::executeInApp};
  AssistantAction choice;
  choice.type = AssistantActionType::submitLernioChoice;
  choice.requiresConfirmation = true;
  runTask(page->guardUndeclaredConfirmation(choice));  // the press is the confirmation: no dialog
  confirmAnswer = false;
  AssistantAction quiz = choice;
  quiz.type = AssistantActionType::saveQuizAnswers;
  runTask(page->guardUndeclaredConfirmation(quiz));  // the quiz dialog cancelled: nothing runs
  agent.spec = AssistantActionSpec{false, AssistantToolExecutionMode::handoff};
  AssistantAction course;
  course.type = AssistantActionType::openCourse;
  runTask(page->guardUndeclaredConfirmation(course));
  // The cancelled quiz is missing, and the course carries false because it declared no
  // confirmation. The exception it threw becomes the status text checked at the end.
  EXPECT_EQ(ran, (QList<std::pair<AssistantActionType, bool>>{{AssistantActionType::submitLernioChoice, true},
                                                               {AssistantActionType::openCourse, false}}));
  EXPECT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(agent.executed.isEmpty());
  EXPECT_EQ(status(), QStringLiteral("没有找到对应课程。"));
}

// One editor serves both uses: without a memory it adds one, with a memory it edits that one and
// starts from its text.
TEST_F(AssistantPageStateTest, TheMemoryEditorAndTheDeleteDialog) {
  formAnswer = QStringLiteral("每天早上提醒我复习");
  runTask(page->openMemoryEditor(std::nullopt));
  ASSERT_EQ(forms.size(), 1);
  EXPECT_EQ(forms[0].modalKey, QStringLiteral("assistant-memory-editor"));
  EXPECT_EQ(forms[0].title, QStringLiteral("添加记忆"));
  EXPECT_EQ(forms[0].maxLength, 1000);
  ASSERT_EQ(controller->visibleMemories().size(), 1);
  // A copy, because the edit below changes the stored memory, and the form's initial text must be
  // compared with the content before the edit.
  const AssistantMemory added = controller->visibleMemories()[0];
  formAnswer = QStringLiteral("每天晚上提醒我复习");
  runTask(page->openMemoryEditor(added));
  EXPECT_EQ(forms[1].title, QStringLiteral("编辑记忆"));
  EXPECT_EQ(forms[1].initialText, added.content);
  EXPECT_EQ(controller->visibleMemories()[0].content, QStringLiteral("每天晚上提醒我复习"));
  // Cancelling the delete dialog keeps the memory.
  confirmAnswer = false;
  runTask(page->confirmDeleteMemory(controller->visibleMemories()[0]));
  EXPECT_EQ(dialogs[0].title, QStringLiteral("删除记忆？"));
  EXPECT_EQ(controller->visibleMemories().size(), 1);
  confirmAnswer = true;
  runTask(page->confirmDeleteMemory(controller->visibleMemories()[0]));
  EXPECT_TRUE(controller->visibleMemories().isEmpty());
  // A closed editor or a hidden page changes nothing.
  formAnswer.reset();
  // With formAnswer reset the editor counts as closed. In the second call text does come back, but
  // the page is hidden by then, so it must not be stored.
  runTask(page->openMemoryEditor(std::nullopt));
  formAnswer = QStringLiteral("不会保存");
  page->setShown(false);
  runTask(page->openMemoryEditor(std::nullopt));
  EXPECT_TRUE(controller->visibleMemories().isEmpty());
}

// The drawer closes at once while the action waits for the clock. Whether the page is still shown
// has to be checked after that wait, since it may go away in between.
TEST_F(AssistantPageStateTest, ClosingTheDrawerWaitsBeforeTheAction) {
  bool drawerOpen = true;
  int closed = 0;
  seams.isDrawerOpen = [&] { return drawerOpen; };
  seams.closeDrawer = [&] {
    drawerOpen = false;
    ++closed;
  };
  page = std::make_unique<AssistantPageState>(controller.get(), nullptr, seams);
  int ran = 0;
  // Not a coroutine itself: it counts when it is called and returns the task of an inner coroutine
  // that captures nothing, so that task depends on no closure.
  std::function<QCoro::Task<void>()> action = [&ran]() -> QCoro::Task<void> {
    ++ran;
    return []() -> QCoro::Task<void> { co_return; }();
  };
  // A QCoro task starts running when it is created, so the drawer is already closed here, before
  // runTask is called, and the task is held at its wait.
  QCoro::Task<void> running = page->closeDrawerThen(action);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ran, 0);
  // Moves the fake clock past the wait without any real time going by.
  clock.advance(std::chrono::milliseconds(260));
  runTask(std::move(running));
  EXPECT_EQ(ran, 1);
  // The page went away during the wait: the action is dropped.
  drawerOpen = true;
  QCoro::Task<void> dropped = page->closeDrawerThen(action);
  // Hidden after the wait has begun, so a check made only at the start of closeDrawerThen would
  // still let the action run.
  page->setShown(false);
  clock.advance(std::chrono::milliseconds(260));
  runTask(std::move(dropped));
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace zota

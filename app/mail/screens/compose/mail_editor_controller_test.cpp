/*
 * Drives MailEditorController with a fake page that records the scripts it is handed and answers
 * at once, so the tests see both what reaches the page and what the controller keeps. Messages go
 * in through receiveEditorMessage and are judged by the outcome, the stored snapshot and format
 * state, and whether changed() fired. Commands and snapshot reads need setWebController first and
 * then markReady; some cases stop short of that to see a command dropped or the stored snapshot
 * returned. Release is one-way, so its test tries to bring the same page back afterwards.
 */
#include "app/mail/screens/compose/mail_editor_controller.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Records each script and answers with the value it is given.
class RecordingWebController : public EditorWebController {
 public:
  // Calls done before returning, so code that waits for a script must cope with an answer that
  // arrives while it is still sending. The time limit plays no part with this fake.
  void runScript(const QString& script, std::function<void(const QVariant&)> done) override {
    scripts.append(script);
    done(reply);
  }
  QStringList scripts;
  // Invalid until a test sets it, which is also how a script that threw is reported.
  QVariant reply;
};

// The json has no "content" key, so it differs from that of a default snapshot, which holds an
// empty list there.
MailEditorSnapshot bodyOf(const char* html, const char* text) {
  return MailEditorSnapshot{QString::fromUtf8(html), Json{{"type", "doc"}}, QString::fromUtf8(text)};
}

// Covers the order inside one message: the state is taken before the type is looked at. That is
// why the rows with no type or an unknown one still turn bold on, while a documentChanged with a
// bad field comes back as ignored.
TEST(MailEditorControllerTest, MessageRowsChangeWhatTheyShould) {
  const Json good{{"type", "documentChanged"}, {"html", "<p>new</p>"}, {"text", "new"}, {"json", {{"type", "doc"}}}};
  const struct {
    const char* note;
    Json message;
    EditorMessageKind kind;
    // Stands for two things at once: the stored html is replaced and the outcome carries the
    // snapshot. A message does both or neither.
    bool snapshotChanged;
    bool bold;
  } cases[] = {
      {"not an object", Json("editorReady"), EditorMessageKind::ignored, false, false},
      {"a list", Json::array({good}), EditorMessageKind::ignored, false, false},
      {"no type", Json{{"state", {{"bold", true}}}}, EditorMessageKind::other, false, true},
      {"numeric type", Json{{"type", 3}}, EditorMessageKind::other, false, false},
      {"ready", Json{{"type", "editorReady"}}, EditorMessageKind::ready, false, false},
      {"image", Json{{"type", "requestImage"}}, EditorMessageKind::requestImage, false, false},
      {"selection", Json{{"type", "selectionChanged"}, {"state", {{"bold", true}}}},
       EditorMessageKind::selectionChanged, false, true},
      {"bold as text", Json{{"type", "selectionChanged"}, {"state", {{"bold", "true"}}}},
       EditorMessageKind::selectionChanged, false, false},
      {"state not an object", Json{{"type", "selectionChanged"}, {"state", "bold"}},
       EditorMessageKind::selectionChanged, false, false},
      {"change", good, EditorMessageKind::documentChanged, true, false},
      {"json as text", Json{{"type", "documentChanged"}, {"html", "<p>new</p>"}, {"text", "new"}, {"json", "{}"}},
       EditorMessageKind::ignored, false, false},
      {"missing text", Json{{"type", "documentChanged"}, {"html", "<p>new</p>"}, {"json", Json::object()}},
       EditorMessageKind::ignored, false, false},
      {"number for html", Json{{"type", "documentChanged"}, {"html", 5}, {"text", "new"}, {"json", Json::object()}},
       EditorMessageKind::ignored, false, false},
      {"unknown type keeps state", Json{{"type", "zoom"}, {"state", {{"bold", true}}}}, EditorMessageKind::other,
       false, true},
  };
  for (const auto& row : cases) {
    // A new controller for every row, so bold or html left by one row cannot make the next one
    // pass.
    MailEditorController controller(bodyOf("<p>old</p>", "old"));
    QSignalSpy notified(&controller, &MailEditorController::changed);
    const EditorMessageOutcome outcome = controller.receiveEditorMessage(row.message);
    EXPECT_EQ(outcome.kind, row.kind) << row.note;
    EXPECT_EQ(controller.snapshot().html != u"<p>old</p>", row.snapshotChanged) << row.note;
    EXPECT_EQ(outcome.snapshot.has_value(), row.snapshotChanged) << row.note;
    EXPECT_EQ(controller.formatState().bold, row.bold) << row.note;
    // The announcement alone readies nothing: the control does once the page holds the body.
    EXPECT_FALSE(controller.isReady()) << row.note;
    // "bold as text" parses to a state with bold false, which equals the default one, so no notice
    // is due although a state was received.
    const bool expectNotice = row.snapshotChanged || row.bold;
    // Asks whether a notice came, not how many.
    EXPECT_EQ(!notified.isEmpty(), expectNotice) << row.note;
  }
}

TEST(MailEditorControllerTest, BadlyTypedStateDoesNotCostTheContentChange) {
  MailEditorController controller(bodyOf("<p>old</p>", "old"));
  // The number 16 for fontSize refuses the whole state, so the valid bold beside it is lost too,
  // while html and text are still stored.
  const Json message{{"type", "documentChanged"}, {"html", "<p>typed</p>"}, {"text", "typed"},
                     {"json", {{"type", "doc"}}}, {"state", {{"bold", true}, {"fontSize", 16}}}};
  const EditorMessageOutcome outcome = controller.receiveEditorMessage(message);
  EXPECT_EQ(outcome.kind, EditorMessageKind::documentChanged);
  EXPECT_EQ(controller.snapshot().html, u"<p>typed</p>");
  EXPECT_FALSE(controller.formatState().bold);
}

TEST(MailEditorControllerTest, CommandsReachThePageOnlyWhenReady) {
  MailEditorController controller;
  auto web = std::make_shared<RecordingWebController>();
  // Dropped because there is no page yet; the same command two lines on is dropped because the
  // page is not ready. Neither is queued: the list checked after markReady holds just the two
  // later commands.
  sendEditorCommand(controller, QStringLiteral("bold"));
  controller.setWebController(web);
  sendEditorCommand(controller, QStringLiteral("bold"));
  EXPECT_TRUE(web->scripts.isEmpty());
  controller.markReady();
  sendEditorCommand(controller, QStringLiteral("bold"));
  sendEditorCommand(controller, QStringLiteral("fontSize"), Json(16));
  EXPECT_EQ(web->scripts, QStringList({QStringLiteral("window.zotaMailEditorCommand({\"name\":\"bold\"});"),
                                       QStringLiteral("window.zotaMailEditorCommand({\"name\":\"fontSize\",\"value\":16});")}));

  // Another page's going leaves this one; this page's going makes the controller not ready.
  RecordingWebController other;
  // The page is matched by its address, so a late goodbye from a replaced page cannot disconnect
  // the current one.
  controller.forgetWebController(&other);
  EXPECT_TRUE(controller.isReady());
  controller.forgetWebController(web.get());
  EXPECT_FALSE(controller.isReady());
  EXPECT_FALSE(controller.webController());
  sendEditorCommand(controller, QStringLiteral("italic"));
  // Still the two earlier scripts: "italic" was dropped. The test's own shared pointer keeps the
  // fake alive to be asked.
  EXPECT_EQ(web->scripts.size(), 2);
}

TEST(MailEditorControllerTest, ReleasedControllerStoresButNotifiesNobody) {
  MailEditorController controller;
  auto web = std::make_shared<RecordingWebController>();
  controller.setWebController(web);
  controller.markReady();
  // Attached after the set-up, so only what happens from release() on is counted, release() itself
  // included.
  QSignalSpy notified(&controller, &MailEditorController::changed);
  controller.release();
  controller.storeSnapshot(bodyOf("<p>late</p>", "late"));
  // Differs from the stored state, so a controller that was not released would notify here.
  controller.updateEditorFormatState(EditorFormatState{.bold = true});
  EXPECT_EQ(controller.snapshot().text, u"late");
  EXPECT_TRUE(controller.formatState().bold);
  EXPECT_TRUE(notified.isEmpty());
  sendEditorCommand(controller, QStringLiteral("bold"));
  EXPECT_TRUE(web->scripts.isEmpty());

  // The page loading again and announcing itself does not revive it.
  controller.setWebController(web);
  // The outcome names the kind of message, not the controller's condition, so it says ready while
  // isReady() stays false.
  EXPECT_EQ(controller.receiveEditorMessage(Json{{"type", "editorReady"}}).kind, EditorMessageKind::ready);
  EXPECT_FALSE(controller.isReady());
  EXPECT_FALSE(controller.webController());
  sendEditorCommand(controller, QStringLiteral("bold"));
  EXPECT_TRUE(web->scripts.isEmpty());
  EXPECT_TRUE(notified.isEmpty());
}

TEST(MailEditorControllerTest, SnapshotReadReplacesOnlyOnValidReplies) {
  // The italic flag shows whether the state in the reply was taken along with the body.
  const Json page{{"html", "<p>page</p>"}, {"text", "page"}, {"json", {{"type", "doc"}}}, {"state", {{"italic", true}}}};
  const struct {
    const char* note;
    bool ready;
    // Text in the variant is already one layer of encoding. The dump of the page needs one
    // decoding, its dump as a JSON string two, and the next one three, which is over the limit and
    // leaves the stored body.
    QVariant reply;
    QString html;
    bool italic;
  } cases[] = {
      {"not ready", false, QString::fromStdString(page.dump()), QStringLiteral("<p>stored</p>"), false},
      {"text reply", true, QString::fromStdString(page.dump()), QStringLiteral("<p>page</p>"), true},
      {"twice encoded", true, QString::fromStdString(Json(page.dump()).dump()), QStringLiteral("<p>page</p>"), true},
      {"thrice encoded", true, QString::fromStdString(Json(Json(page.dump()).dump()).dump()),
       QStringLiteral("<p>stored</p>"), false},
      {"threw", true, QVariant(), QStringLiteral("<p>stored</p>"), false},
      {"map reply", true, QVariantMap{{"html", "<p>page</p>"}, {"text", "page"}, {"json", QVariantMap{{"type", "doc"}}}},
       QStringLiteral("<p>page</p>"), false},
      {"wrong shape", true, QVariantMap{{"html", "<p>page</p>"}}, QStringLiteral("<p>stored</p>"), false},
  };
  for (const auto& row : cases) {
    MailEditorController controller(bodyOf("<p>stored</p>", "stored"));
    auto web = std::make_shared<RecordingWebController>();
    // Must be set before the read, since the fake answers as soon as the script is run.
    web->reply = row.reply;
    controller.setWebController(web);
    if (row.ready) controller.markReady();
    const MailEditorSnapshot read = testing::runTask(readEditorSnapshot(&controller));
    EXPECT_EQ(read.html, row.html) << row.note;
    // The read also stores what it returns, so both must agree, in the fallback rows as well.
    EXPECT_EQ(controller.snapshot().html, row.html) << row.note;
    EXPECT_EQ(controller.formatState().italic, row.italic) << row.note;
    if (row.ready) {
      // Exactly one script: a bad reply is not asked for again.
      EXPECT_EQ(web->scripts, QStringList{editorSnapshotScript()}) << row.note;
    } else {
      EXPECT_TRUE(web->scripts.isEmpty()) << row.note;
    }
  }
}

TEST(MailEditorControllerTest, InlineImageSendsTheDataUrl) {
  MailEditorController controller;
  auto web = std::make_shared<RecordingWebController>();
  controller.setWebController(web);
  controller.markReady();
  insertInlineImage(controller, QByteArray("GIF89a"), QStringLiteral("image/gif"));
  // The six bytes of "GIF89a" make eight base64 characters with no padding.
  EXPECT_EQ(web->scripts, QStringList{QStringLiteral(
                              "window.zotaMailEditorCommand({\"name\":\"addImage\",\"value\":\"data:image/gif;base64,R0lGODlh\"});")});
  EXPECT_THROW(insertInlineImage(controller, QByteArray("ab"), QStringLiteral("image/bmp")), ArgumentError);
  // The refusal comes before anything is sent, so the page has still seen one script.
  EXPECT_EQ(web->scripts.size(), 1);
}

}  // namespace
}  // namespace zota

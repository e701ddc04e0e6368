// The leave page's flows against a scripted bridge behind its page controller, on a fake clock, in a real
// window (offscreen) for the dialogs: each reply script leaves its field and text on the page, and the
// call log shows every writing operation sent at most once for one user action.
#include "app/schoolweb/screens/leave/leave_application_page.h"

#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"

#include "testing/scripted_file_selector.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Stands for the bridge script's text. ScriptedBridge cuts it off the front of each evaluated
// script to reach the JSON call, so the loadScript hook in SetUp has to return this same constant.
const QString kScript = QStringLiteral("BRIDGE");

// A signed-in school session without a stored password: the portal policy fails at once, the ticket holds.
class FlowSchoolSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;
  // The record is stored before notifyChanged, so a listener that reads the session during the
  // notification already finds the login in place.
  void signIn() {
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    setLoginRecord(QStringLiteral("2023010001"), std::move(record), QString());
    notifyChanged();
  }
  void signOut() {
    advanceGeneration();
    clearSessionState();
    notifyChanged();
  }
};

// The defaults describe a form that can be submitted and accepts uploads, with one course (CS2301)
// and one attached file. A test varies only what its case is about, and calling it again without
// arguments gives an identical form, which is how a row plays a change that never took hold.
Json formJson(int files = 1, bool canSubmit = true, bool canUpload = true, qint64 maxBytes = 1000,
              const QString& mobile = QStringLiteral("13800138000")) {
  Json reply = Json::parse(R"({"status":"ready","fields":{
    "familyPhone":{"value":"13900139000","editable":true,"required":true},
    "reason":{"value":"2","display":"病假","editable":true,"required":true},
    "details":{"value":"Fever","editable":true,"required":true}},
    "reasons":[{"value":"1","label":"事假"},{"value":"2","label":"病假"}],
    "courses":[{"index":"0","token":"r0","code":"CS2301","title":"Computer Networks","teacher":"Wang Lei",
      "type":"Lecture","time":"Mon 10:00-11:50"}],
    "completion":{"token":"form-1","notices":["须知"],"declaration":"声明","acknowledgement":"我已阅读",
      "attachmentRequired":false,"filesKnown":true,"coursesRequired":false,"files":[]}})");
  // Set outside the raw string because it depends on a parameter. The conflict row passes another
  // number here to make the read back differ from what was written.
  reply["fields"]["mobile"] = {{"value", mobile.toStdString()}, {"editable", true}, {"required", true}};
  reply["completion"]["canSubmit"] = canSubmit;
  reply["completion"]["canUpload"] = canUpload;
  reply["completion"]["maxBytes"] = maxBytes;
  // Keys count up from f0, so the default single file is f0 and two files would be f0 and f1. With
  // zero, the list stays the empty array from the literal.
  for (int i = 0; i < files; ++i) {
    reply["completion"]["files"].push_back({{"key", "f" + std::to_string(i)}, {"name", "证明" + std::to_string(i) + ".pdf"}});
  }
  return reply;
}

// A reply that carries nothing but its status, enough for operations whose answer has no form,
// picker or confirmation.
Json status(const char* text) { return Json{{"status", text}}; }

// Offers a single candidate, MA2103, which is not among the courses of formJson. Reading that form
// again therefore can't show the choice as taken.
Json pickerJson(const char* page = "1 / 1", bool hasNext = false) {
  return Json{{"status", "course_ready"},
              {"picker",
               {{"token", "p1"}, {"rowIndex", ""}, {"page", page}, {"hasPrevious", false}, {"hasNext", hasNext},
                {"candidates", Json::array({{{"key", "c-ma"}, {"code", "MA2103"}, {"teacher", "T"}, {"type", "Lecture"},
                                             {"time", "Tue 08:00-09:50"}}})}}}};
}

// Two confirmations made here differ only in their token, so a flow can tell a repeated question
// from a new one by the token alone.
Json confirmationJson(const char* token) {
  return Json{{"status", "submission_confirmation"},
              {"confirmation", {{"token", token}, {"title", "提交确认"}, {"message", "确认提交吗？"}, {"cancel", "取消"}, {"confirm", "确定"}}}};
}

// The page side: answers by operation from a queue (the last answer repeats) and logs every call.
class ScriptedBridge {
 public:
  // The operation keeps a raw pointer to this bridge, so the bridge has to stay alive for as long
  // as the controller may evaluate scripts through it.
  explicit ScriptedBridge(const std::shared_ptr<WebPageController>& controller) {
    WebPageController::Operations operations;
    operations.evaluate = [this](QString script, PageScriptWorld) { return evaluate(std::move(script)); };
    controller->attach(this, std::move(operations));
  }

  // An operation without an entry is answered "unsupported", so a call a test did not foresee gets
  // a definite reply instead of hanging.
  std::map<QString, std::deque<Json>> answers;
  std::function<void(const QString& operation, int count)> onCall;  // before the answer is taken
  // Whole envelopes in call order, not just names, so a test can also look at what was sent, as
  // the upload size test does with the chunk data.
  std::vector<Json> calls;

  // Appends and never replaces. A last reply that is still repeating stays in front: after {A},
  // adding B makes the next call get A and the calls after it B.
  void answer(const QString& operation, std::initializer_list<Json> replies) {
    for (const Json& reply : replies) answers[operation].push_back(reply);
  }
  int count(const QString& operation) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const Json& call) { return call["operation"] == operation.toStdString(); }));
  }

 private:
  // The script is taken by value so that the coroutine frame owns its text.
  QCoro::Task<Json> evaluate(QString script) {
    // The evaluated text is the script, one character, the JSON envelope, then two closing
    // characters. Skipping size + 1 and chopping 2 leaves just the envelope; a change in how the
    // call is wrapped would make the parse throw here.
    const Json envelope = Json::parse(script.mid(kScript.size() + 1).chopped(2).toStdString());
    calls.push_back(envelope);
    const QString operation = QString::fromStdString(envelope["operation"].get<std::string>());
    // The call is already logged, so the count passed on includes it and starts at 1. The queue is
    // looked up only afterwards, which lets the hook change files or replies before this call is
    // answered.
    if (onCall) onCall(operation, count(operation));
    std::deque<Json>& queue = answers[operation];
    Json reply = queue.empty() ? status("unsupported") : queue.front();
    // Popping only while more than one reply is left makes the last one repeat. For {busy, idle}
    // the first call gets busy and each later one idle.
    if (queue.size() > 1) queue.pop_front();
    // The reply travels as a JSON string holding the serialized text, not as an object, so the
    // receiving code has to parse it.
    co_return Json(reply.dump());
  }
};

class LeaveFlowsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The session is signed in before the page state is built on it.
    school.signIn();
    navigator.resize(1000, 800);
    host = new QWidget;
    navigator.pushPage(host, QStringLiteral("leave"));
    // answerDialog accepts only widgets that are visible, so the window has to be shown even
    // though it is offscreen.
    navigator.show();
    LeaveApplicationPageState::Environment environment;
    SchoolSignOnSettings signOn;
    signOn.ssoOrigin = QUrl(QStringLiteral("https://sso.campus.test"));
    signOn.portalBaseUrl = QStringLiteral("https://portal.campus.test");
    signOn.misBaseUrl = QStringLiteral("https://mis.campus.test");
    signOn.lernioBaseUrl = QStringLiteral("https://lernio.campus.test");
    signOn.lernioOrigin = QUrl(signOn.lernioBaseUrl);
    signOn.origins = {QStringLiteral("https://portal.campus.test"), QStringLiteral("https://mis.campus.test")};
    environment.signOn = signOn;
    environment.workflowUrl = QStringLiteral("https://portal.campus.test/spa/workflow/static4form/index.html?_rdm=1#/main");
    // One fake clock both tells the time and does the sleeping, so a flow's waits last until run()
    // advances it, and 25 or 50 polls take no real time.
    environment.bridge.clock = &clock;
    environment.bridge.sleeper = &clock;
    environment.bridge.loadScript = [] { return std::optional<QString>(kScript); };
    environment.fileSelector = &files;
    state = new LeaveApplicationPageState(&school, {}, host, environment);
    state->start();
    // The bridge needs the controller that the state hands out, so it is attached only once the
    // state has started.
    bridge = std::make_unique<ScriptedBridge>(state->webPageController());
    ASSERT_TRUE(state->session());
  }
  void TearDown() override {
    // The page is disposed here, before the fixture's members are destroyed, because it still
    // holds pointers to the clock, the session and the file selector.
    state->dispose();
    navigator.hide();
  }

  // Shows the school's form as read by an attach.
  void showForm(Json form = formJson()) {
    // Both operations get the same form, so the form is shown whether the page takes it from the
    // attach or from a read that follows.
    bridge->answer(QStringLiteral("attach"), {form});
    bridge->answer(QStringLiteral("read"), {form});
    run(state->readSchoolForm(true));
    ASSERT_TRUE(state->form());
    // Forgets the calls made while loading, so the counts a test checks belong to its own flow.
    // The replies go too: a script has to be set after showForm, and operations it leaves out are
    // "unsupported".
    bridge->calls.clear();
    bridge->answers.clear();
  }

  // Runs the task on the fake clock: events first, then the dialogs' scripted answers, then time.
  void run(QCoro::Task<void> task) {
    bool done = false;
    // The coroutine reaches its captures through this lambda object, so the lambda is a named
    // local that outlives the task. Calling a temporary lambda would leave the captures dangling
    // at the first suspension.
    auto wrapper = [&]() -> QCoro::Task<void> {
      co_await std::move(task);
      done = true;
    };
    // The task starts running at this call, up to its first suspension. A flow that never waits is
    // already done when the loop is reached.
    QCoro::Task<void> running = wrapper();
    // The bound turns a flow that waits for something nobody scripted into a failed assertion
    // instead of a test that hangs.
    for (int round = 0; !done && round < 200000; ++round) {
      QApplication::processEvents();
      if (done) break;
      // Time stands still while a dialog can be answered, so no timeout can overtake the scripted
      // answer. The next round first processes the events that the answer caused.
      if (answerDialog()) continue;
      // Jumps straight to the next sleeper. The minimum of one microsecond keeps time moving even
      // when that wake-up is due right now.
      if (const auto next = clock.nextWakeIn()) clock.advance(std::max(*next, std::chrono::microseconds(1)));
    }
    ASSERT_TRUE(done) << "the flow did not end";
  }

  // Answers the open page dialog from `dialogAnswers` by its key: "accept", "cancel" or "close" (no answer).
  bool answerDialog() {
    Route* route = state->openDialogRoute();
    // False tells run() that there was nothing to answer, so it may advance the clock.
    if (!route || !route->isActive()) return false;
    // Only dialogs whose key is registered are answered. A dialog that opens unexpectedly stays
    // open, and a flow waiting on it fails at the round limit.
    for (auto& [key, answers] : dialogAnswers) {
      QWidget* dialog = nullptr;
      for (QWidget* widget : QApplication::allWidgets()) {
        // allWidgets also returns hidden widgets, so visibility is checked to skip a dialog with
        // the same name that is no longer shown.
        if (widget->objectName() == key && widget->isVisible()) dialog = widget;
      }
      if (!dialog) continue;
      // A registered key whose answers have run out is closed without an answer. A surplus dialog
      // then doesn't block the flow, but it still shows up in dialogsShown.
      const QString answer = answers.empty() ? QStringLiteral("close") : answers.front();
      if (!answers.empty()) answers.pop_front();
      ++dialogsShown[key];
      if (answer == u"close") {
        // Closes without a result, which the flow can tell apart from both accept and cancel.
        route->close();
      } else if (auto* summary = qobject_cast<LeaveApplicationSummaryDialog*>(dialog)) {
        // The box is set to match the answer before the route is closed, so an accepted summary is
        // also an acknowledged one.
        summary->acknowledgement()->setChecked(answer == u"accept");
        route->close(answer == u"accept");
      } else {
        // Buttons are found by object name, built from the dialog's key and the answer:
        // "leave-remove-attachment" with "accept" gives "leave-remove-attachment-accept".
        auto* button = dialog->findChild<ZotaButton*>(key + QLatin1Char('-') + answer);
        if (!button) return false;
        button->click();
      }
      return true;
    }
    return false;
  }

  // Opening for writing truncates, so reusing a name starts a new file. A size of 0 gives an
  // existing but empty file, which the size limit test needs.
  QString writtenFile(const QString& name, qsizetype size) {
    const QString path = scratch.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return path;
  }

  // Declared first and so destroyed last, after the navigator and the bridge.
  FakeClock clock;
  FlowSchoolSession school;
  Navigator navigator;
  QWidget* host = nullptr;
  LeaveApplicationPageState* state = nullptr;
  std::unique_ptr<ScriptedBridge> bridge;
  testing::ScriptedFileSelector files;
  // Removes the written files together with the fixture.
  QTemporaryDir scratch;
  // Keyed by the dialog widget's object name; answers are used from the front, one for each time
  // the dialog is shown.
  std::map<QString, std::deque<QString>> dialogAnswers;
  std::map<QString, int> dialogsShown;
};

// What a flow left on the page.
struct Left {
  // Left empty, a text field means the page must show no text there, so each row also checks that
  // its message did not land in one of the other fields.
  std::optional<QString> errorText;
  std::optional<QString> courseNotice;
  std::optional<QString> attachmentNotice;
  bool formLocked = false;
};

TEST_F(LeaveFlowsTest, EachReplyScriptLeavesItsFieldAndTextAndSendsNoChangeTwice) {
  struct Case {
    const char* name;
    // Runs after the form is shown, so its replies and dialog answers apply to the flow alone.
    std::function<void(LeaveFlowsTest&)> script;
    std::function<QCoro::Task<void>(LeaveApplicationPageState&)> flow;
    Left left;
    // Zero asserts that an operation was never sent. Operations that are not listed go unchecked.
    std::map<QString, int> sent;  // writing operations and how often
  };
  const QString unconfirmedEdits = QStringLiteral("学校尚未确认更改，请重新读取表单核对；不会自动重试或提交。");
  const QString courseUnconfirmed = QStringLiteral("学校尚未确认课程操作，请重新读取；不会重复添加、移除或提交。");
  const auto review = [](LeavePendingEdits edits) {
    return [edits](LeaveApplicationPageState& page) { return page.applyFormAction(LeaveFormAction::review, edits, std::nullopt); };
  };
  // Differs from the 13800138000 on the shown form, so there is a change to write.
  const LeavePendingEdits mobile{{QStringLiteral("mobile"), QStringLiteral("13700137000")}};
  // Each row gives the replies, the flow, the texts and lock left behind, and the call counts. The
  // texts come in the order error, course notice, attachment notice.
  const QList<Case> cases{
      {"a read that stays busy gives up after 25 reads; the form shown stays unlocked",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("read"), {status("busy")}); },
       [](LeaveApplicationPageState& page) { return page.readSchoolForm(false); },
       {QStringLiteral("暂时无法读取申请资料，请检查网络后重新读取。"), {}, {}, false}, {{"read", 25}}},
      {"a read answered otherwise locks the form shown",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("read"), {status("unsupported")}); },
       [](LeaveApplicationPageState& page) { return page.readSchoolForm(false); },
       {QStringLiteral("暂时无法读取申请资料，请检查网络后重新读取。"), {}, {}, true}, {{"read", 1}}},
      {"a write the school refuses locks the form and is not retried",
       [](LeaveFlowsTest& t) {
         t.bridge->answer(QStringLiteral("validate"), {status("validated")});
         // The row expects no acknowledge after this reply: a refused write must stop the review
         // before anything that leads to a submission.
         t.bridge->answer(QStringLiteral("write"), {status("write_failed")});
       },
       review(mobile), {unconfirmedEdits, {}, {}, true}, {{"write", 1}, {"acknowledge", 0}}},
      {"a write read back with another value is a conflict",
       [](LeaveFlowsTest& t) {
         t.bridge->answer(QStringLiteral("validate"), {status("validated")});
         t.bridge->answer(QStringLiteral("write"), {status("written")});
         // The school shows 137001370000 where 13700137000 was written: the same digits with one
         // more zero. Comparing only the beginning would take this for a match, so the row needs a
         // comparison of the whole value.
         t.bridge->answer(QStringLiteral("read"), {formJson(1, true, true, 1000, QStringLiteral("137001370000"))});
       },
       review(mobile), {unconfirmedEdits, {}, {}, true}, {{"write", 1}, {"acknowledge", 0}}},
      {"a form without the submit control cannot be submitted",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("read"), {formJson(1, false)}); }, review({}),
       {QStringLiteral("学校须知、附件或提交控件尚未确认，暂不能提交。"), {}, {}, false}, {{"acknowledge", 0}}},
      {"a picker that cannot be opened",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("course_open"), {status("not_found")}); },
       [](LeaveApplicationPageState& page) { return page.applyFormAction(LeaveFormAction::courses, {}, std::nullopt); },
       {{}, QStringLiteral("暂时无法读取学校课程，请重试。"), {}, false}, {{"course_open", 1}}},
      {"a removal the form does not show",
       [](LeaveFlowsTest& t) {
         t.bridge->answer(QStringLiteral("course_remove"), {status("removed")});
         // The form still lists the course, so the "removed" status alone must not count as a
         // removal.
         t.bridge->answer(QStringLiteral("read"), {formJson()});
       },
       [](LeaveApplicationPageState& page) { return page.removeCourseRow(page.form()->courses.first()); },
       {{}, courseUnconfirmed, {}, false}, {{"course_remove", 1}}},
      {"a pending course operation that does not settle",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("course_cancel"), {status("not_found")}); },
       [](LeaveApplicationPageState& page) { return page.cancelPendingCourseOperation(); },
       {{}, QStringLiteral("课程操作仍待学校确认，请稍后重新读取；不会重复操作。"), {}, false}, {{"course_cancel", 1}}},
      {"a choice in the picker that never shows in the form",
       [](LeaveFlowsTest& t) {
         t.bridge->answer(QStringLiteral("course_choose"), {status("written")});
         // The form keeps its one course, CS2301, while the choice was MA2103, so the "written"
         // reply is never borne out.
         t.bridge->answer(QStringLiteral("read"), {formJson()});
       },
       [](LeaveApplicationPageState& page) -> QCoro::Task<void> {
         // The choice is built from a parsed picker reply without going through the bridge. That
         // is why the row can expect zero course_open calls: the flow must not reopen the picker
         // to try again.
         LeaveCourseChoice choice{*readLeaveBridgeResult(pickerJson(), LeaveOperationKind::reading).picker, {}};
         choice.candidate = choice.picker.candidates.first();
         QCoro::Task<LeaveBridgeReply> choosing = page.chooseCourseFromPicker(choice);
         const LeaveBridgeReply reply = co_await std::move(choosing);
         // No scripted reply has this status; the flow itself arrives at it when the form does not
         // show the choice.
         EXPECT_EQ(reply.status, "selection_unconfirmed");
       },
       {{}, courseUnconfirmed, {}, false}, {{"course_choose", 1}, {"course_open", 0}}},
      {"an upload control the school does not offer",
       [](LeaveFlowsTest& t) { t.bridge->answer(QStringLiteral("read"), {formJson(1, true, false)}); },
       [](LeaveApplicationPageState& page) { return page.pickAndUploadAttachment(); },
       {{}, {}, QStringLiteral("暂时无法确认学校附件控件，请重新读取。"), false}, {{"upload_begin", 0}}},
      {"an upload dispatched but never listed",
       [](LeaveFlowsTest& t) {
         // 300 bytes is within the form's limit of 1000, so the size check lets the file through.
         t.files.nextOpenPaths = QStringList{t.writtenFile(QStringLiteral("a.pdf"), 300)};
         t.bridge->answer(QStringLiteral("read"), {formJson()});
         t.bridge->answer(QStringLiteral("upload_begin"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_chunk"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_dispatch"), {status("upload_unconfirmed")});
         // A single reply repeats for every poll, so it is the flow that stops, after 50.
         t.bridge->answer(QStringLiteral("upload_status"), {status("busy")});
         t.bridge->answer(QStringLiteral("upload_abort"), {status("cancelled")});
       },
       [](LeaveApplicationPageState& page) { return page.pickAndUploadAttachment(); },
       {{}, {}, QStringLiteral("附件上传尚未得到学校确认，请核对状态；不会自动重传。"), false},
       {{"upload_begin", 1}, {"upload_dispatch", 1}, {"upload_status", 50}}},
      {"an unconfirmed upload the school then holds no trace of is said never to have arrived",
       [](LeaveFlowsTest& t) {
         t.files.nextOpenPaths = QStringList{t.writtenFile(QStringLiteral("a.pdf"), 300)};
         t.bridge->answer(QStringLiteral("read"), {formJson()});
         t.bridge->answer(QStringLiteral("upload_begin"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_chunk"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_dispatch"), {status("upload_unconfirmed")});
         // The upload uses up these 50 busy replies and gives up. The idle reply queued behind
         // them is then left for call 51, which the later refresh makes.
         for (int poll = 0; poll < 50; ++poll) t.bridge->answer(QStringLiteral("upload_status"), {status("busy")});
         t.bridge->answer(QStringLiteral("upload_status"), {status("upload_idle")});
         t.bridge->answer(QStringLiteral("upload_abort"), {status("cancelled")});
       },
       [](LeaveApplicationPageState& page) -> QCoro::Task<void> {
         QCoro::Task<void> uploading = page.pickAndUploadAttachment();
         co_await std::move(uploading);
         // Checked in the middle of the flow because the row only compares the final state, and by
         // then the refresh has replaced this notice with an error text.
         EXPECT_EQ(page.attachmentNotice(), QStringLiteral("附件上传尚未得到学校确认，请核对状态；不会自动重传。"));
         QCoro::Task<void> refreshing = page.refreshAttachmentStatus();
         co_await std::move(refreshing);
       },
       {QStringLiteral("附件未到达学校，尚未上传。请重新选择附件。"), {}, {}, false},
       {{"upload_begin", 1}, {"upload_dispatch", 1}, {"upload_status", 51}}},
      {"a stream past its declared size is aborted before it is dispatched",
       [](LeaveFlowsTest& t) {
         const QString path = t.writtenFile(QStringLiteral("grows.pdf"), 300);
         t.files.nextOpenPaths = QStringList{path};
         t.bridge->answer(QStringLiteral("read"), {formJson()});
         // The file grows after the dialog gave its size, while the school is read again.
         t.bridge->onCall = [path](const QString& operation, int count) {
           // Counting starts after showForm, so the first read is the one before the file dialog
           // and the second the one after it. Acting on the second makes the change fall between
           // the size check and the upload.
           if (operation != u"read" || count != 2) return;
           QFile file(path);
           // The file grows from 300 to 500 bytes, still under the limit of 1000. What stops the
           // upload is therefore the difference from the declared size, not the school's limit.
           if (file.open(QIODevice::Append)) file.write(QByteArray(200, 'y'));
         };
         t.bridge->answer(QStringLiteral("upload_begin"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_chunk"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_abort"), {status("cancelled")});
       },
       [](LeaveApplicationPageState& page) { return page.pickAndUploadAttachment(); },
       {{}, {}, QStringLiteral("所选文件未能读取，尚未上传。请重新选择附件。"), false},
       {{"upload_begin", 1}, {"upload_chunk", 0}, {"upload_dispatch", 0}, {"upload_abort", 1}}},
      {"a file gone between the dialog and the read",
       [](LeaveFlowsTest& t) {
         const QString path = t.writtenFile(QStringLiteral("gone.pdf"), 300);
         t.files.nextOpenPaths = QStringList{path};
         t.bridge->answer(QStringLiteral("read"), {formJson()});
         t.bridge->onCall = [path](const QString& operation, int count) {
           // Removed at the same point as in the row before, after the dialog has handed over the
           // path and size.
           if (operation == u"read" && count == 2) QFile::remove(path);
         };
         t.bridge->answer(QStringLiteral("upload_begin"), {status("upload_buffering")});
         t.bridge->answer(QStringLiteral("upload_abort"), {status("cancelled")});
       },
       [](LeaveApplicationPageState& page) { return page.pickAndUploadAttachment(); },
       {{}, {}, QStringLiteral("所选文件未能读取，尚未上传。请重新选择附件。"), false},
       {{"upload_chunk", 0}, {"upload_dispatch", 0}}},
      {"a removal answered written with the file still listed",
       [](LeaveFlowsTest& t) {
         // Set in the script because the loop clears the dialog answers before each row.
         t.dialogAnswers[QStringLiteral("leave-remove-attachment")] = {QStringLiteral("accept")};
         t.bridge->answer(QStringLiteral("attachment_remove"), {status("written")});
         // The one file is still listed, so the "written" reply is not enough for the page to
         // report a removal.
         t.bridge->answer(QStringLiteral("read"), {formJson(1)});
       },
       [](LeaveApplicationPageState& page) { return page.confirmRemoveAttachment(page.form()->completion.files.first()); },
       {{}, {}, QStringLiteral("学校未确认附件移除，请核对状态；不会自动重试。"), false}, {{"attachment_remove", 1}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Restarting comes before the new bridge, which attaches to whatever controller the state
    // returns at that moment. It also keeps one row's lock and texts from reaching the next.
    state->restartLeaveSession();
    bridge = std::make_unique<ScriptedBridge>(state->webPageController());
    dialogAnswers.clear();
    showForm();
    test.script(*this);
    run(test.flow(*state));
    EXPECT_EQ(state->errorText(), test.left.errorText);
    EXPECT_EQ(state->courseNotice(), test.left.courseNotice);
    EXPECT_EQ(state->attachmentNotice(), test.left.attachmentNotice);
    EXPECT_EQ(state->formLocked(), test.left.formLocked);
    // Whatever the outcome, no row may leave the page busy or uploading, since either would mean a
    // flow that ended without tidying up its state.
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(state->uploading());
    for (const auto& [operation, times] : test.sent) EXPECT_EQ(bridge->count(operation), times) << operation.toStdString();
  }
}

TEST_F(LeaveFlowsTest, UploadSizesAreCheckedAgainstTheSchoolsLimitBeforeAnyByteIsSent) {
  struct Case {
    qsizetype size;
    qint64 maxBytes;
    bool sent;
  };
  // The limit is inclusive: 1000 of 1000 is sent and 1001 is not. An empty file is refused, and
  // with a limit of 0 even 10 bytes are refused.
  for (const Case& test : {Case{0, 1000, false}, Case{1000, 1000, true}, Case{1001, 1000, false}, Case{10, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << test.size << " of " << test.maxBytes);
    state->restartLeaveSession();
    bridge = std::make_unique<ScriptedBridge>(state->webPageController());
    showForm(formJson(1, true, true, test.maxBytes));
    files.nextOpenPaths = QStringList{writtenFile(QStringLiteral("p%1.pdf").arg(test.size), test.size)};
    // The flow reads the form again before uploading, so this reply has to carry the same limit as
    // the form shown.
    bridge->answer(QStringLiteral("read"), {formJson(1, true, true, test.maxBytes)});
    bridge->answer(QStringLiteral("upload_begin"), {status("upload_buffering")});
    bridge->answer(QStringLiteral("upload_chunk"), {status("upload_buffering")});
    bridge->answer(QStringLiteral("upload_dispatch"), {status("uploaded")});
    run(state->pickAndUploadAttachment());
    // upload_begin is the first step of an upload, so a count of zero shows that a refused file
    // never reached the school in part.
    EXPECT_EQ(bridge->count(QStringLiteral("upload_begin")), test.sent ? 1 : 0);
    EXPECT_EQ(state->attachmentNotice(),
              test.sent ? std::nullopt : std::optional<QString>(QStringLiteral("附件为空或超过学校允许的大小。")));
    if (test.sent) {
      // Adds up the decoded chunks, so the check holds however the file is split and fails if a
      // part is left out or sent twice.
      qsizetype bytes = 0;
      for (const Json& call : bridge->calls) {
        if (call["operation"] == "upload_chunk") bytes += QByteArray::fromBase64(QByteArray::fromStdString(call["data"].get<std::string>())).size();
      }
      EXPECT_EQ(bytes, test.size);
    }
  }
}

TEST_F(LeaveFlowsTest, TheSchoolsConfirmationsAreAnsweredAtMostTwiceAndOncePerToken) {
  struct Case {
    const char* name;
    // Must hold at least one reply, because the first is taken without a check.
    std::vector<Json> submitReplies;     // submit_confirmed, then each submit_decision
    // Its length is also the number of confirmation dialogs expected, so a question that must not
    // be shown simply has no answer here.
    std::deque<QString> answers;         // of the confirmation dialogs
    int decisions;
    bool started;                        // submissionStarted afterwards
    std::optional<QString> errorText;
  };
  const QString unconfirmed = QStringLiteral("学校未确认提交结果。为避免重复申请，已停止重试；当前不能确认申请成功。");
  const Json succeeded{{"status", "submission_succeeded"}, {"schoolMessage", "等待审批"}};
  // In the first row the submission returns k1, accepting it returns k2, and accepting that
  // returns success: two dialogs and two decisions. A repeated k1 or a third token k3 opens no
  // further dialog. Closing sends no decision and leaves the submission started, while cancelling
  // sends one decision and ends it.
  const QList<Case> cases{
      {"two confirmations, then success", {confirmationJson("k1"), confirmationJson("k2"), succeeded},
       {QStringLiteral("accept"), QStringLiteral("accept")}, 2, true, QStringLiteral("学校已确认申请提交成功，请等待审批。")},
      {"one token twice ends unconfirmed", {confirmationJson("k1"), confirmationJson("k1")}, {QStringLiteral("accept")}, 1, true,
       unconfirmed},
      {"a third confirmation ends unconfirmed", {confirmationJson("k1"), confirmationJson("k2"), confirmationJson("k3")},
       {QStringLiteral("accept"), QStringLiteral("accept")}, 2, true, unconfirmed},
      {"a dialog closed unanswered ends without an outcome", {confirmationJson("k1")}, {QStringLiteral("close")}, 0, true, {}},
      {"cancelled by the user returns to the form", {confirmationJson("k1"), status("submission_cancelled")},
       {QStringLiteral("cancel")}, 1, false, QStringLiteral("已取消学校提交确认，可以继续修改。")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    state->restartLeaveSession();
    bridge = std::make_unique<ScriptedBridge>(state->webPageController());
    showForm();
    dialogAnswers.clear();
    dialogsShown.clear();
    dialogAnswers[QStringLiteral("leave-summary")] = {QStringLiteral("accept")};
    dialogAnswers[QStringLiteral("leave-school-confirmation")] = test.answers;
    bridge->answer(QStringLiteral("read"), {formJson()});
    bridge->answer(QStringLiteral("acknowledge"), {status("acknowledged")});
    bridge->answer(QStringLiteral("submit_confirmed"), {test.submitReplies.front()});
    // The first reply answered the submission itself; the others answer the decisions in turn, so
    // reply i follows decision i.
    for (size_t i = 1; i < test.submitReplies.size(); ++i) bridge->answer(QStringLiteral("submit_decision"), {test.submitReplies[i]});
    // Asking for the result would bring success, so the rows that end unconfirmed show that the
    // flow stopped without taking its outcome from there.
    bridge->answer(QStringLiteral("submit_status"), {succeeded});
    run(state->applyFormAction(LeaveFormAction::review, {}, std::nullopt));
    EXPECT_EQ(bridge->count(QStringLiteral("submit_confirmed")), 1);
    EXPECT_EQ(bridge->count(QStringLiteral("acknowledge")), 1);
    EXPECT_EQ(bridge->count(QStringLiteral("submit_decision")), test.decisions);
    EXPECT_EQ(dialogsShown[QStringLiteral("leave-school-confirmation")], int(test.answers.size()));
    EXPECT_EQ(state->submissionStarted(), test.started);
    // This field carries the success text as well as the failures, so a text here does not by
    // itself mean an error.
    EXPECT_EQ(state->errorText(), test.errorText);
    EXPECT_FALSE(state->busy());
  }
}

TEST_F(LeaveFlowsTest, AfterAnUnansweredQuestionTheResultIsAskedForAndNothingIsSubmittedAgain) {
  showForm();
  dialogAnswers[QStringLiteral("leave-summary")] = {QStringLiteral("accept")};
  // The first answer is for the dialog during submission, the second for the same question when
  // the result is asked for later.
  dialogAnswers[QStringLiteral("leave-school-confirmation")] = {QStringLiteral("close"), QStringLiteral("accept")};
  bridge->answer(QStringLiteral("read"), {formJson()});
  bridge->answer(QStringLiteral("acknowledge"), {status("acknowledged")});
  bridge->answer(QStringLiteral("submit_confirmed"), {confirmationJson("k1")});
  // Repeats token k1. It was never decided on, so showing it a second time must still be allowed,
  // unlike a token that has already been answered.
  bridge->answer(QStringLiteral("submit_status"), {confirmationJson("k1")});
  bridge->answer(QStringLiteral("submit_decision"), {Json{{"status", "submission_succeeded"}}});
  run(state->applyFormAction(LeaveFormAction::review, {}, std::nullopt));
  // Closing the question does not undo the submission: it stays marked as started, which is what
  // the later result check builds on.
  ASSERT_TRUE(state->submissionStarted());
  EXPECT_FALSE(state->errorText());
  EXPECT_EQ(bridge->count(QStringLiteral("submit_decision")), 0);
  // The page's "查询学校提交结果": the school still asks; this run answers it, the submission stays one.
  bridge->answer(QStringLiteral("submit_status"), {Json{{"status", "submission_succeeded"}}});
  // The success added above waits behind the k1 confirmation, so this run first meets the question
  // again, accepts it, and gets success from the decision.
  run(state->checkSubmissionResult());
  EXPECT_TRUE(state->submissionSucceeded());
  EXPECT_EQ(state->errorText(), "学校已确认申请提交成功，请等待审批。");
  EXPECT_EQ(bridge->count(QStringLiteral("submit_decision")), 1);
  // Still one over both runs: asking for the result must not submit a second time.
  EXPECT_EQ(bridge->count(QStringLiteral("submit_confirmed")), 1);
  EXPECT_EQ(bridge->count(QStringLiteral("acknowledge")), 1);
  EXPECT_EQ(dialogsShown[QStringLiteral("leave-school-confirmation")], 2);
}

}  // namespace
}  // namespace zota

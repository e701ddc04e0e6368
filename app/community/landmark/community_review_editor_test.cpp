// The comment editor opened from the section against the back end's community route set over real HTTPS:
// what each kind of opening sends, the profile step once per sheet, refusals, the live policy, the
// 4000-character cut after composition, deletes and the sheet's life cycle; screenshots of its forms.
#include "app/community/landmark/landmark_reviews_test_support.h"

#include "app/base/uuid_text.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::kCanteen;
using testing::kCanteenComment;
using testing::kProfilePath;
using testing::runTask;
using testing::waitUntil;

// Parses a recorded request's JSON body. Input that isn't JSON throws, which fails the calling
// test. The result is not const, so reading an absent key from it yields null instead of breaking
// a precondition.
nlohmann::json bodyOf(const testing::FakeHttpRequest& request) {
  return nlohmann::json::parse(request.body.toStdString());
}

// Drives a real editor through its widgets and then compares three things: what the server
// recorded, what the sheet shows and what the section holds afterwards. A test binds a section,
// opens the sheet, types, publishes, and waits either for saving to end (a refusal leaves the
// sheet open) or for the opening task to finish (the sheet has closed).
class CommunityReviewEditorTest : public testing::LandmarkReviewsFixture {
 protected:
  // The theme belongs to the whole application, and the screenshot test ends its loops with the
  // dark one, so light is put back for whichever test runs next.
  void TearDown() override {
    applyApplicationTheme(lightThemeData());
    LandmarkReviewsFixture::TearDown();
  }

  // Opens the editor from a bound, loaded section; the opening runs on while the test drives the sheet.
  CommunityReviewEditor* open(LandmarkReviewsSectionState* state, std::optional<LandmarkReview> replyTarget = std::nullopt,
                              std::optional<LandmarkReview> toEdit = std::nullopt) {
    // The task completes when the sheet has closed, so waiting for it here would block the test.
    // It is kept in opening_ instead, and each new opening replaces the previous task, which makes
    // closed() speak of the latest sheet.
    opening_ = std::make_shared<QCoro::Task<void>>(state->openLandmarkCommentEditor(std::move(replyTarget), std::move(toEdit)));
    return shownEditor();
  }

  LandmarkReviewsSectionState* boundSection() {
    bindBob();
    return loadedSection(bob());
  }

  // Replaces the whole text: everything is selected first, so a second call in the same sheet
  // doesn't append to what the first one left.
  static void type(CommunityReviewEditor* editor, const QString& text) {
    editor->input()->setFocus();
    editor->input()->selectAll();
    editor->input()->insertPlainText(text);
  }
  static ZotaButton* submit(CommunityReviewEditor* editor) {
    return editor->findChild<ZotaButton*>(QStringLiteral("qx-comment-submit"));
  }
  // Checks the button before clicking, so that a disabled one fails at the caller's assertion and
  // not as a timeout in a later wait. True means that the click was made, not that the comment was
  // saved; the caller still has to wait for the outcome.
  static bool publish(CommunityReviewEditor* editor) {
    ZotaButton* button = submit(editor);
    if (!button->isEnabled()) return false;
    button->click();
    return true;
  }
  // Gives an empty string both when there is no error label and when it is hidden. isHidden()
  // looks at the label's own flag, so the answer doesn't depend on whether its parents are on
  // screen.
  static QString errorShown(CommunityReviewEditor* editor) {
    auto* error = editor->findChild<TranslatedText*>(QStringLiteral("qx-comment-error"));
    return error && !error->isHidden() ? error->sourceText() : QString();
  }
  // False before the first opening. The working state and its text outlive this by 400 ms, so a
  // true result doesn't mean that they are gone.
  bool closed() { return opening_ && opening_->isReady(); }

  // Processes events for 120 ms before grabbing the window, so that pending layout and painting
  // get done. A picture of the same name is overwritten, and a failed save is recorded without
  // stopping the remaining shots.
  void shoot(const QString& name) {
    QTest::qWait(120);
    QApplication::processEvents();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    EXPECT_TRUE(window_->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  std::shared_ptr<QCoro::Task<void>> opening_;
};

// Runs three openings through the same steps: check the starting form, type, publish anonymously,
// then compare the request body with the row.
TEST_F(CommunityReviewEditorTest, EachKindOfOpeningSendsItsOwnBody) {
  LandmarkReviewsSectionState* state = boundSection();
  // Bob's own reply, to edit later; and the section refreshed so that it knows the reply.
  runTask(state->client().putLandmarkComment(bob(), kCanteen, true, QStringLiteral("同意"), QStringLiteral("nc-2"),
                                              QStringLiteral("bob-reply"), 0));
  runTask(state->loadLandmarkReviews());
  // The replies are stored under their parent's id, so this load has to come before the lookup of
  // "nc-2" below: for an absent key value() gives an empty list, on which back() is not allowed.
  runTask(state->loadLandmarkReplies(state->reviews()[1]));
  const LandmarkReview ownReply = state->replies().value("nc-2").back();
  ASSERT_EQ(ownReply.id, QStringLiteral("bob-reply"));
  // Built by hand with values that tell carried fields from dropped ones: version 3 must reach the
  // request, while the old text and the anonymous flag must not show up in the sheet.
  LandmarkReview deleted;
  deleted.id = QStringLiteral("bob-old");
  deleted.body = QStringLiteral("删掉的旧评论");
  deleted.version = 3;
  deleted.deleted = true;
  deleted.anonymous = true;

  // What each row passes in and expects. An empty replyTo stands for a top-level comment, and
  // freshRequestId says whether the request id is a new UUID or the edited item's own id.
  struct Case {
    const char* name;
    std::optional<LandmarkReview> replyTarget;
    std::optional<LandmarkReview> toEdit;
    QString startText;
    QString submitLabel;
    bool deleteShown;
    bool freshRequestId;
    std::optional<std::string> replyTo;
    qint64 expectedVersion;
  };
  // The new reply takes its parent from the target and expects version 0. The edited reply gets no
  // target, yet must still send "nc-2" along with its own id and version. The deleted comment
  // opens like a new one, with empty text and "发布", but sends version 3.
  const Case cases[] = {
      {"a new reply", state->reviews()[0], std::nullopt, QString(), "发布", false, true, "nc-1", 0},
      {"an edited reply", std::nullopt, ownReply, QStringLiteral("同意"), "保存", true, false, "nc-2", ownReply.version},
      {"a deleted own comment", std::nullopt, deleted, QString(), "发布", false, true, std::nullopt, 3},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CommunityReviewEditor* editor = open(state, row.replyTarget, row.toEdit);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->input()->toPlainText(), row.startText);
    EXPECT_EQ(submit(editor)->labelSource(), row.submitLabel);
    EXPECT_EQ(!editor->findChild<ZotaButton*>(QStringLiteral("qx-comment-delete"))->isHidden(), row.deleteShown);
    if (row.toEdit && row.toEdit->deleted) EXPECT_FALSE(editor->state()->isAnonymous());
    // Read before publishing, because the state is dropped soon after the sheet closes and must
    // not be touched then.
    const QString requestId = editor->state()->requestId();
    community_.queueAnswer(kCanteenComment, FakeResponse::json(R"({"comment":null})"));
    // The spaces on both sides are there to show trimming: the body is expected to be "新的内容"
    // alone.
    type(editor, QStringLiteral("  新的内容  "));
    editor->state()->setAnonymous(true);
    ASSERT_TRUE(publish(editor));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    const nlohmann::json body = bodyOf(server_.requestsTo(kCanteenComment).back());
    EXPECT_EQ(body["body"], "新的内容");
    EXPECT_EQ(body["anonymous"], true);
    EXPECT_EQ(body["expected_version"], row.expectedVersion);
    // The parsed body is const here, and indexing a const object with an absent key is not
    // allowed, hence contains() first. An absent and a null reply_to both count as no parent.
    EXPECT_EQ(body.contains("reply_to") && !body["reply_to"].is_null() ? std::optional<std::string>(body["reply_to"]) : std::nullopt,
              row.replyTo);
    EXPECT_EQ(QString::fromStdString(body["request_id"]), requestId);
    EXPECT_EQ(isUuidV4(requestId), row.freshRequestId);
    if (!row.freshRequestId) EXPECT_EQ(requestId, row.toEdit->id);
    // Lets the section's reload finish, so that the next row doesn't open its editor in the middle
    // of it.
    ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  }
  EXPECT_EQ(requestsTo(kProfilePath), 0);  // all anonymous
}

// One sheet posts three times: a 503, a 200 whose body is HTML, then an answer from the back end
// itself. The profile must go out once and the three comments must share one request id.
TEST_F(CommunityReviewEditorTest, ANamedPostPublishesTheProfileOnceAndAFailedSaveKeepsItsRequest) {
  LandmarkReviewsSectionState* state = boundSection();
  CommunityReviewEditor* editor = open(state);
  EXPECT_FALSE(editor->state()->isAnonymous());
  EXPECT_EQ(editor->findChild<TapSurface*>(QStringLiteral("qx-comment-identity"))->toolTip(),
            QStringLiteral("公开显示Lernio姓名与头像"));
  // Drops the requests made while loading the section, so that the counts below cover just what
  // this sheet sends.
  server_.clearRequests();
  type(editor, QStringLiteral("   "));
  EXPECT_FALSE(submit(editor)->isEnabled());
  // Calls the save directly, since the disabled button can't be clicked. This shows that the state
  // itself refuses blank text, before any request.
  runTask(editor->state()->saveLandmarkComment());
  EXPECT_EQ(errorShown(editor), QStringLiteral("请输入评论内容"));
  EXPECT_EQ(server_.requestCount(), 0);

  type(editor, QStringLiteral("三楼的轻食不错"));
  community_.queueAnswer(kCanteenComment, FakeResponse::json(R"({"detail":"unavailable"})", 503));
  ASSERT_TRUE(publish(editor));
  // Relies on the busy flag being raised within the click. If it rose later, this wait would pass
  // at once and the error would be read too early.
  ASSERT_TRUE(waitUntil([&] { return !editor->state()->isSaving(); }));
  EXPECT_EQ(errorShown(editor), QStringLiteral("评价服务暂不可用"));
  EXPECT_EQ(editor->input()->toPlainText(), QStringLiteral("三楼的轻食不错"));
  // A success status with an unreadable body leaves open whether the comment was stored. That gets
  // its own message, and the retry repeats the same request id.
  community_.queueAnswer(kCanteenComment, FakeResponse::text(200, "<html>", "text/html"));
  ASSERT_TRUE(publish(editor));
  ASSERT_TRUE(waitUntil([&] { return !editor->state()->isSaving(); }));
  EXPECT_EQ(errorShown(editor), QStringLiteral("发布未确认，内容已保留，请重试"));
  ASSERT_TRUE(publish(editor));
  ASSERT_TRUE(waitUntil([&] { return closed(); }));

  EXPECT_EQ(identityReads_, 1);
  const QList<testing::FakeHttpRequest> profiles = server_.requestsTo(kProfilePath);
  ASSERT_EQ(profiles.size(), 1);
  EXPECT_EQ(bodyOf(profiles[0])["display_name"], "林小北");
  const QList<testing::FakeHttpRequest> comments = server_.requestsTo(kCanteenComment);
  ASSERT_EQ(comments.size(), 3);
  const QList<testing::FakeHttpRequest> all = server_.requests();
  // Index of the first request to a path, or -1 if there is none. A missing profile request would
  // give -1 and pass the "less than" check below, so the size assertion above has to stay. The
  // qsizetype cast keeps both return types equal, as the lambda's deduced type requires.
  const auto firstOf = [&all](const QString& path) {
    for (qsizetype i = 0; i < all.size(); ++i) {
      if (all[i].path == path) return i;
    }
    return qsizetype(-1);
  };
  EXPECT_LT(firstOf(kProfilePath), firstOf(kCanteenComment));
  for (const auto& comment : comments) EXPECT_EQ(bodyOf(comment)["request_id"], bodyOf(comments[0])["request_id"]);
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading() && state->viewer().comment; }));
  EXPECT_EQ(state->viewer().comment->body, QStringLiteral("三楼的轻食不错"));

  // Writing again edits that comment: its text, "保存", the delete; deleting asks nothing more.
  editor = open(state);
  EXPECT_EQ(editor->input()->toPlainText(), QStringLiteral("三楼的轻食不错"));
  EXPECT_EQ(submit(editor)->labelSource(), QStringLiteral("保存"));
  auto* remove = editor->findChild<ZotaButton*>(QStringLiteral("qx-comment-delete"));
  ASSERT_FALSE(remove->isHidden());
  remove->click();
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  EXPECT_FALSE(state->viewer().comment);
}

// Tries two unusable identities, a name made of two spaces and no identity at all. Both must stop
// the save before the profile request as well as before the comment.
TEST_F(CommunityReviewEditorTest, ANamedPostWithoutACoursePlatformNameSendsNothing) {
  LandmarkReviewsSectionState* state = boundSection();
  for (const std::optional<LernioProfile>& identity :
       {std::optional<LernioProfile>(LernioProfile{QStringLiteral("  "), std::nullopt}), std::optional<LernioProfile>()}) {
    identity_ = identity;
    CommunityReviewEditor* editor = open(state);
    server_.clearRequests();
    type(editor, QStringLiteral("很好"));
    ASSERT_TRUE(publish(editor));
    ASSERT_TRUE(waitUntil([&] { return !editor->state()->isSaving(); }));
    EXPECT_EQ(errorShown(editor), QStringLiteral("无法读取Lernio身份，请稍后重试"));
    EXPECT_EQ(server_.requestCount(), 0);
    // The failed save leaves the sheet open, so it is closed by hand before the next identity is
    // tried.
    editor->findChild<KitIconButton*>(QStringLiteral("qx-comment-close"))->click();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
  }
}

TEST_F(CommunityReviewEditorTest, ClosingDuringTheProfileStepSendsNoCommentAndTheTextGoesLater) {
  LandmarkReviewsSectionState* state = boundSection();
  // Holds the identity read until the latch is opened. It has to be in place before publishing, or
  // the save could run past the profile step.
  identityGate_ = std::make_shared<::zota::detail::AsyncLatch>();
  CommunityReviewEditor* editor = open(state);
  // QPointers turn null when their objects are destroyed, which lets the test watch the state and
  // the document go without keeping them alive.
  QPointer<CommunityReviewEditorState> working(editor->state());
  QPointer<QTextDocument> text(working->document());
  type(editor, QStringLiteral("写到一半"));
  ASSERT_TRUE(publish(editor));
  ASSERT_TRUE(waitUntil([&] { return identityReads_ == 1; }));
  EXPECT_FALSE(editor->findChild<KitIconButton*>(QStringLiteral("qx-comment-close"))->isEnabled());
  navigator_->pop();  // the modal's own dismissal
  ASSERT_TRUE(waitUntil([&] { return opening_->isReady(); }));
  EXPECT_TRUE(text);  // kept for the closing frames
  // The waiting save now resumes with its sheet already closed and has to stop there. Requests are
  // counted only after the text has gone, which gives the save time to send something if it were
  // going to.
  identityGate_->open();
  ASSERT_TRUE(waitUntil([&] { return !text; }));
  EXPECT_FALSE(working);
  EXPECT_EQ(requestsTo(kProfilePath) + requestsTo(kCanteenComment), 0);
}

TEST_F(CommunityReviewEditorTest, AnAccountSwitchedDuringTheProfileStepSendsNothing) {
  LandmarkReviewsSectionState* state = boundSection();
  identityGate_ = std::make_shared<::zota::detail::AsyncLatch>();
  CommunityReviewEditor* editor = open(state);
  type(editor, QStringLiteral("换账号之前写的"));
  ASSERT_TRUE(publish(editor));
  ASSERT_TRUE(waitUntil([&] { return identityReads_ == 1; }));
  server_.clearRequests();
  // Same landmark, other account, while the save is still waiting for the identity. Opening the
  // latch afterwards makes the save go on under an account that no longer matches its sheet.
  state->setInputs(kCanteen, QStringLiteral("北区食堂"), QStringLiteral("alice@") + schoolMailDomain());
  identityGate_->open();
  ASSERT_TRUE(waitUntil([&] { return !editor->state()->isSaving(); }));
  EXPECT_EQ(editor->state()->errorText(), QStringLiteral("无法读取Lernio身份，请稍后重试"));
  // Waits for the new account's page, so that the disabled button below can't be explained by a
  // load still running.
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading() && state->page(); }));
  EXPECT_FALSE(submit(editor)->isEnabled());  // the sheet belongs to the account it was opened for
  EXPECT_EQ(requestsTo(kProfilePath) + requestsTo(kCanteenComment), 0);
}

TEST_F(CommunityReviewEditorTest, ThePolicyAndARunningRatingDisableWriting) {
  LandmarkReviewsSectionState* state = boundSection();
  CommunityReviewEditor* editor = open(state);
  type(editor, QStringLiteral("好吃"));
  // The app's own check row, no native box: a tap on its mark or its text flips the flag; the tooltip follows.
  EXPECT_TRUE(editor->findChildren<QCheckBox*>().isEmpty());
  auto* box = editor->findChild<ZotaCheckRow*>(QStringLiteral("qx-comment-anonymous"));
  ASSERT_TRUE(box);
  TapSurface* identity = box->tile();
  // Taps 12 px from the right edge, then 12 px from the left. Both must flip the flag, which shows
  // that the tile responds at either end.
  QTest::mouseClick(identity, Qt::LeftButton, {}, QPoint(identity->width() - 12, identity->height() / 2));
  EXPECT_TRUE(editor->state()->isAnonymous());
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(identity->toolTip(), QStringLiteral("匿名同学"));
  QTest::mouseClick(identity, Qt::LeftButton, {}, QPoint(12, identity->height() / 2));
  EXPECT_FALSE(editor->state()->isAnonymous());
  EXPECT_FALSE(box->isChecked());
  auto* star = editor->findChild<QToolButton*>(QStringLiteral("qx-editor-rating-4"));
  ASSERT_TRUE(star);
  EXPECT_EQ(star->accessibleName(), QStringLiteral("4 星"));
  EXPECT_TRUE(submit(editor)->isEnabled());

  // A rating from the sheet: publish and the identity wait for it.
  community_.queueAnswerAfterApplying(testing::kCanteenRating, FakeResponse::json(R"({"detail":"slow"})", 503).withHeadersDelay(400ms));
  // The queued answer is held back for 400 ms, which leaves time to see the busy flag and the
  // disabled controls before the refusal arrives.
  star->click();
  EXPECT_TRUE(editor->state()->isRatingBusy());
  EXPECT_FALSE(submit(editor)->isEnabled());
  EXPECT_FALSE(identity->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !editor->state()->isRatingBusy(); }));
  EXPECT_TRUE(submit(editor)->isEnabled());
  // A refused rating is reported by a toast, and publishing becomes available again.
  EXPECT_EQ(toasts_.back(), QStringLiteral("评价服务暂不可用"));
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  EXPECT_EQ(state->viewer().stars, 4);  // applied before the refusal: the refresh shows it

  // The section's refresh turns writing off while the sheet is open.
  testing::campus::CommunityJson readOnly = testing::openPolicyJson();
  // Starts from the open policy and turns off comment writing without touching the ratings
  // entries, which is why the star is still enabled at the end.
  readOnly["level"] = 1;
  readOnly["write_comments"] = false;
  community_.setPolicy(QStringLiteral("landmark:north-canteen"), readOnly);
  runTask(state->loadLandmarkReviews(true));
  EXPECT_EQ(errorShown(editor), QStringLiteral("评价功能当前不可用。"));
  EXPECT_FALSE(submit(editor)->isEnabled());
  EXPECT_FALSE(identity->isEnabled());
  EXPECT_TRUE(star->isEnabled());  // ratings are still allowed
}

TEST_F(CommunityReviewEditorTest, TheTextStopsAt4000CharactersOnceCompositionEnds) {
  LandmarkReviewsSectionState* state = boundSection();
  CommunityReviewEditor* editor = open(state);
  CommentInput* input = editor->input();
  input->setFocus();
  // 3999 characters plus "ab" would make 4001, so the "a" fits as the 4000th and the "b" is cut.
  input->setPlainText(QString(3999, u'好'));
  input->moveCursor(QTextCursor::End);
  QTest::keyClicks(input, QStringLiteral("ab"));
  EXPECT_EQ(input->toPlainText().size(), kLandmarkCommentLimit);
  EXPECT_TRUE(input->toPlainText().endsWith(u'a'));

  // 3998 characters plus the committed "中文字" make 4001, left alone because "wen" is still being
  // composed. The last event adds "符" for 4002 and has no composing text, so the cut comes now:
  // "字符" goes and the text ends in "中文".
  input->setPlainText(QString(3998, u'好'));
  input->moveCursor(QTextCursor::End);
  QInputMethodEvent composing(QStringLiteral("zhongwen"), {});
  QApplication::sendEvent(input, &composing);
  EXPECT_TRUE(input->isComposing());
  QInputMethodEvent commitPart(QStringLiteral("wen"), {});
  commitPart.setCommitString(QStringLiteral("中文字"));
  QApplication::sendEvent(input, &commitPart);
  EXPECT_GT(input->toPlainText().size(), kLandmarkCommentLimit);  // still composing: not cut yet
  QInputMethodEvent done;
  done.setCommitString(QStringLiteral("符"));
  QApplication::sendEvent(input, &done);
  EXPECT_FALSE(input->isComposing());
  EXPECT_EQ(input->toPlainText().size(), kLandmarkCommentLimit);
  EXPECT_TRUE(input->toPlainText().endsWith(QStringLiteral("中文")));
}

// Each runTask here returns because the opening is refused; an opened sheet would keep its task
// running until closed. Only the signed-out case shows a toast, so the count is still 1 at the
// end.
TEST_F(CommunityReviewEditorTest, OpeningIsRefusedWhereNoEditorBelongs) {
  LandmarkReviewsSectionState* nobody = loadedSection(std::nullopt);
  runTask(nobody->openLandmarkCommentEditor());
  EXPECT_EQ(toasts_, QStringList({"请先登录"}));
  LandmarkReviewsSectionState* state = boundSection();
  runTask(state->openLandmarkCommentEditor(state->reviews()[3]));  // 星渡: read only
  runTask(state->openLandmarkCommentEditor(std::nullopt, state->reviews()[3]));
  // The back end says this viewer may not review.
  testing::campus::CommunityJson refusing = {{"comment", nullptr}, {"can_review", false}, {"rating", {{"version", 0}}},
                                              {"policy", testing::openPolicyJson()}};
  // Queued before the reload, so that the section's next read of the viewer's own data gets the
  // refusal.
  community_.queueAnswer(testing::kCanteenMine, FakeResponse::json(QByteArray::fromStdString(refusing.dump())));
  runTask(state->loadLandmarkReviews());
  EXPECT_FALSE(state->viewer().canReview);
  runTask(state->openLandmarkCommentEditor());
  EXPECT_FALSE(window_->findChild<CommunityReviewEditor*>());
  EXPECT_EQ(toasts_.size(), 1);
}

// Takes each form of the sheet in both themes and at two window widths. A file name joins form,
// theme and width, for example "landmark-comment-editor-reply-dark-600.png".
TEST_F(CommunityReviewEditorTest, Screenshots) {
  LandmarkReviewsSectionState* state = boundSection();
  runTask(state->rateLandmark(4));
  const LandmarkReview target = state->reviews()[1];
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      window_->resize(width, 860);
      QApplication::processEvents();
      const QString look = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
      // Opens one form, prepares it, takes the picture and closes the sheet. A failed ASSERT
      // inside returns from this lambda alone, so the following shots are still attempted.
      const auto shootOne = [&](const QString& name, std::optional<LandmarkReview> reply, std::optional<LandmarkReview> edit,
                                const std::function<void(CommunityReviewEditor*)>& prepare) {
        CommunityReviewEditor* editor = open(state, std::move(reply), std::move(edit));
        ASSERT_TRUE(editor);
        if (prepare) prepare(editor);
        shoot(QStringLiteral("landmark-comment-editor-") + name + u'-' + look);
        navigator_->pop();
        ASSERT_TRUE(waitUntil([&] { return opening_->isReady(); }));
        // Longer than the 400 ms for which a closed editor's state is kept, so each shot starts
        // after the previous state has been dropped.
        QTest::qWait(450);
      };
      shootOne(QStringLiteral("new"), std::nullopt, std::nullopt, nullptr);
      shootOne(QStringLiteral("reply"), target, std::nullopt, [](CommunityReviewEditor* editor) {
        type(editor, QStringLiteral("同意，早上七点前去最好。"));
      });
      LandmarkReview own = state->reviews()[0];
      own.anonymous = false;
      shootOne(QStringLiteral("edit"), std::nullopt, own, nullptr);
      shootOne(QStringLiteral("saving"), std::nullopt, std::nullopt, [this](CommunityReviewEditor* editor) {
        // A new, closed latch keeps the named save waiting for the identity, so the picture shows
        // the sheet while it is saving. It must be set before publish().
        identityGate_ = std::make_shared<::zota::detail::AsyncLatch>();
        type(editor, QStringLiteral("窗口多，出餐快。"));
        publish(editor);
        waitUntil([&] { return identityReads_ > 0 && editor->state()->isSaving(); });
      });
      // Opened after the sheet has closed, to let the held save finish. The reset then keeps the
      // latch out of the next round's first shots.
      if (identityGate_) identityGate_->open();
      identityGate_.reset();
      ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
    }
  }
  // Read only: the policy stops comments.
  testing::campus::CommunityJson readOnly = testing::openPolicyJson();
  readOnly["level"] = 1;
  readOnly["write_comments"] = false;
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {1280, 600}) {
      window_->resize(width, 860);
      // The previous round left the policy read only, so it is opened again before the sheet is.
      // The restriction then arrives while the sheet is already showing, and the picture captures
      // that change.
      community_.setPolicy(QStringLiteral("landmark:north-canteen"), testing::openPolicyJson());
      runTask(state->loadLandmarkReviews(true));
      CommunityReviewEditor* editor = open(state);
      ASSERT_TRUE(editor);
      community_.setPolicy(QStringLiteral("landmark:north-canteen"), readOnly);
      runTask(state->loadLandmarkReviews(true));
      shoot(QStringLiteral("landmark-comment-editor-read-only-%1-%2").arg(dark ? "dark" : "light").arg(width));
      navigator_->pop();
      ASSERT_TRUE(waitUntil([&] { return opening_->isReady(); }));
      QTest::qWait(450);
    }
  }
}

}  // namespace
}  // namespace zota

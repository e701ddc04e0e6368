// The compose pane of a wide mailbox on a real Dovecot, with a scripted page in place of the compose page
// (which sits above the mailbox): embedded with its key and the selection-mode notification, its exit
// question asked before another compose, pushed on narrow pages, closed by the account's change.
#include "app/mail/screens/mailbox/mailbox_dovecot_test_fixture.h"

#include "app/base/async_latch.h"

#include <QPointer>
#include <QWidget>

namespace zota {
namespace {

// What the scripted compose page does when asked to leave.
enum class ExitAnswer { close, keepEditing };

class MailboxComposePaneTest : public MailboxOnDovecot {
 protected:
  MailboxPageState& startWide(int width = 1400) {
    host_.width = width;
    MailboxPageInputs inputs{service_.get(), access_.get(), nullptr, &pending_, &host_};
    inputs.openCompose = [this](MailComposeOpening opening) -> QCoro::Task<void> {
      composeOpenings_ << opening;
      co_return;
    };
    inputs.buildComposePane = [this](MailComposeOpening opening, MailComposeEmbedding embedding) {
      built_ << opening;
      keys_ << embedding.key;
      auto* page = new QWidget;
      QPointer<QWidget> guard(page);
      auto close = std::make_shared<std::function<void()>>(embedding.onClose);
      closes_ << close;
      MailComposePane pane;
      pane.page = page;
      pane.confirmExit = [this, guard, close]() -> QCoro::Task<void> {
        ++questions_;
        // The page's own question is answered later, as a person would.
        co_await answered_->wait();
        answered_ = std::make_shared<detail::AsyncLatch>();
        if (guard && exitAnswer_ == ExitAnswer::close) (*close)();
      };
      return pane;
    };
    state_ = std::make_unique<MailboxPageState>(std::move(inputs));
    state_->start();
    EXPECT_TRUE(waitUntil([&] { return !state_->loading() && state_->page(); }));
    return *state_;
  }
  void answer(ExitAnswer choice) {
    exitAnswer_ = choice;
    answered_->open();
  }

  QList<MailComposeOpening> built_;
  QStringList keys_;
  QList<std::shared_ptr<std::function<void()>>> closes_;
  int questions_ = 0;
  ExitAnswer exitAnswer_ = ExitAnswer::close;
  std::shared_ptr<detail::AsyncLatch> answered_ = std::make_shared<detail::AsyncLatch>();
};

TEST_F(MailboxComposePaneTest, AWideDraftOpensInThePaneAndItsCloseReloadsTheDrafts) {
  save(kDrafts, "draft-a", 1, {QStringLiteral("\\Draft")});
  connectAccount();
  MailboxPageState& state = startWide();
  runTask(state.selectMailFolder(MailFolder::drafts));
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.page()->folder == MailFolder::drafts; }));
  QCoro::Task<void> opening = state.openMessage(shown(state, "draft-a"));
  ASSERT_TRUE(waitUntil([&] { return state.composePane() != nullptr; }));
  EXPECT_FALSE(state.paneMessage());
  EXPECT_TRUE(composeOpenings_.isEmpty());
  ASSERT_EQ(built_.size(), 1);
  ASSERT_TRUE(built_[0].draft);
  EXPECT_EQ(built_[0].draft->subject, QStringLiteral("draft-a"));
  EXPECT_EQ(state.composePane()->objectName(), keys_[0]);
  EXPECT_EQ(state.composeKey(), keys_[0]);
  EXPECT_TRUE(state.isComposePaneOpen());
  EXPECT_TRUE(host_.navigationHidden);
  EXPECT_TRUE(state.openingUid());
  EXPECT_FALSE(state.composeOpening());

  const int generation = state.loadGeneration();
  QPointer<QWidget> page = state.composePane();
  (*closes_[0])();
  EXPECT_FALSE(state.composePane());
  EXPECT_FALSE(host_.navigationHidden);
  ASSERT_TRUE(waitUntil([&] { return !state.openingUid() && !page; }));
  EXPECT_GT(state.loadGeneration(), generation);
  // A late second close of the same page changes nothing.
  (*closes_[0])();
  EXPECT_FALSE(state.composePane());
}

TEST_F(MailboxComposePaneTest, AnotherComposeAsksTheOpenPaneFirstAndAKeptPaneDropsIt) {
  saveNumbered(1);
  connectAccount();
  MailboxPageState& state = startWide();
  QCoro::Task<void> first = state.composeReplyOrForward(std::nullopt, false, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return state.composePane() != nullptr; }));
  QPointer<QWidget> firstPage = state.composePane();

  // The user keeps editing: the first page stays and nothing new opens.
  QCoro::Task<void> second = state.composeReplyOrForward(std::nullopt, false, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return questions_ == 1; }));
  EXPECT_TRUE(state.composeOpening());
  QCoro::Task<void> meanwhile = state.composeReplyOrForward(std::nullopt, false, std::nullopt);  // dropped
  answer(ExitAnswer::keepEditing);
  ASSERT_TRUE(waitUntil([&] { return !state.composeOpening(); }));
  EXPECT_EQ(state.composePane(), firstPage.data());
  EXPECT_EQ(built_.size(), 1);
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(host_.navigationHidden);

  // The user leaves it: the first page goes and the reply opens in its place.
  MailMessageDetail answered;
  answered.uid = 1;
  answered.subject = QStringLiteral("note-1");
  QCoro::Task<void> reply = state.composeReplyOrForward(answered, false, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return questions_ == 2; }));
  answer(ExitAnswer::close);
  ASSERT_TRUE(waitUntil([&] { return built_.size() == 2 && !firstPage; }));
  ASSERT_TRUE(built_[1].replyTo);
  EXPECT_EQ(built_[1].replyTo->subject, QStringLiteral("note-1"));
  EXPECT_NE(keys_[1], keys_[0]);
  EXPECT_EQ(state.composePane()->objectName(), keys_[1]);
  EXPECT_TRUE(host_.navigationHidden);
  EXPECT_TRUE(composeOpenings_.isEmpty());

  // Signed out: the pane closes without asking.
  access_->resetMailAccount();
  ASSERT_TRUE(waitUntil([&] { return !state.composePane(); }));
  EXPECT_EQ(questions_, 2);
}

TEST_F(MailboxComposePaneTest, NarrowPagesPushTheComposePageWithoutTheNotification) {
  saveNumbered(1);
  connectAccount();
  MailboxPageState& state = startWide(879);
  runTask(state.composeReplyOrForward(std::nullopt, false, std::nullopt));
  EXPECT_EQ(composeOpenings_.size(), 1);
  EXPECT_TRUE(built_.isEmpty());
  EXPECT_FALSE(state.composePane());
  EXPECT_FALSE(host_.navigationHidden);
  EXPECT_FALSE(state.composeOpening());
}

}  // namespace
}  // namespace zota

#include "app/mail/screens/compose/compose_mail_page_state.h"

#include "app/base/preferences_store.h"
#include "app/mail/screens/compose/recipient_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

class SilentComposeHost final : public ComposeMailPageHost {
 public:
  void showToast(const QString& text, ZotaToastKind) override { toasts << text; }
  void showMessengerText(const QString& text) override { toasts << text; }
  QCoro::Task<std::optional<ComposeExitChoice>> askExit() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> askLink() override { co_return std::nullopt; }
  void showPreview(const QString&, const QString&, const QString&) override {}
  void closeRoute() override {}
  QStringList toasts;
};

class ComposeStateWithoutServer : public ::testing::Test {
 protected:
  ComposeRequest request() {
    ComposeRequest request;
    request.account = mailCredentialsFor(u"li", QStringLiteral("pw"));
    request.suggester = &suggester_;
    request.preferences = &preferences_;
    return request;
  }
  QTemporaryDir folder_;
  PreferencesStore preferences_{folder_.filePath(QStringLiteral("preferences.json"))};
  testing::ScriptedSuggester suggester_;
  SilentComposeHost host_;
};

TEST_F(ComposeStateWithoutServer, AStoredSignatureArrivingFirstIsTheBaseline) {
  runTask(preferences_.setText(signaturePreferenceKey(request().account.address), QStringLiteral("zota-qx")));
  ComposeMailPageState untouched(request(), host_);
  untouched.start();
  ASSERT_TRUE(testing::waitUntil([&] { return untouched.signature() == ComposeSignature::zotaQx; }));
  EXPECT_FALSE(untouched.hasChanges()) << "an untouched reply is neither saved nor asked about";

  ComposeMailPageState chosen(request(), host_);
  chosen.start();
  chosen.changeComposeSignature(ComposeSignature::none);
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(chosen.signature(), ComposeSignature::none) << "the user's choice wins over the stored one";
  ASSERT_TRUE(testing::waitUntil([&] { return !preferences_.hasPendingWrite(); }));
  EXPECT_EQ(preferences_.readText(signaturePreferenceKey(request().account.address)), u"none");
}

TEST_F(ComposeStateWithoutServer, AttachmentsInAndOutAndCredentialsOfTheSameAccount) {
  ComposeMailPageState state(request(), host_);
  state.start();
  state.addAttachments({{QStringLiteral("a.pdf"), QByteArray(3, 'a')}});
  EXPECT_TRUE(state.hasChanges());
  state.removeAttachment(0);
  EXPECT_FALSE(state.hasChanges());

  MailCredentials renewed = state.request().account;
  renewed.password = QStringLiteral("new");
  state.takeNewCredentials(renewed);
  EXPECT_EQ(state.request().account.password, u"new");
  state.takeNewCredentials(mailCredentialsFor(u"other", QStringLiteral("x")));
  EXPECT_EQ(state.request().account.userName, u"li") << "another account never reaches a page";

  state.toText().setText(QStringLiteral("a@zota.edu.cn"));
  EXPECT_TRUE(state.hasValidRecipients());
  state.bccText().setText(QStringLiteral("bad"));
  EXPECT_FALSE(state.hasValidRecipients()) << "a hidden Bcc counts";
}

TEST_F(ComposeStateWithoutServer, TheLinkDialogSendsOnlySafeLinks) {
  struct LinkHost final : public ComposeMailPageHost {
    void showToast(const QString&, ZotaToastKind) override {}
    void showMessengerText(const QString&) override {}
    QCoro::Task<std::optional<ComposeExitChoice>> askExit() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> askLink() override { co_return answer; }
    void showPreview(const QString&, const QString&, const QString&) override {}
    void closeRoute() override {}
    std::optional<QString> answer;
  } host;
  struct RecordingPage final : public EditorWebController {
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override {
      scripts << script;
      done({});
    }
    QStringList scripts;
  };
  ComposeMailPageState state(request(), host);
  auto page = std::make_shared<RecordingPage>();
  state.editor().setWebController(page);
  state.editor().markReady();
  struct Row {
    std::optional<QString> answer;
    bool sent;
  } rows[] = {{QStringLiteral("  https://zota.edu.cn/a "), true}, {QStringLiteral("mailto:a@zota.edu.cn"), true},
              {QStringLiteral("javascript:alert(1)"), false},    {QStringLiteral("   "), false},
              {std::nullopt, false},                             {QStringLiteral("data:text/html,x"), false}};
  for (const Row& row : rows) {
    page->scripts.clear();
    host.answer = row.answer;
    runTask(state.insertLink());
    EXPECT_EQ(!page->scripts.isEmpty(), row.sent) << row.answer.value_or("<none>").toStdString();
    if (row.sent) {
      EXPECT_TRUE(page->scripts.first().contains(u"setLink"));
    }
  }
}

TEST_F(ComposeStateWithoutServer, AskingTheAssistantHandsOverTheDraftOrSaysWhyNot) {
  struct AssistantHost final : public ComposeMailPageHost {
    void showToast(const QString& text, ZotaToastKind kind) override { toasts << qMakePair(text, kind); }
    void showMessengerText(const QString&) override {}
    QCoro::Task<std::optional<ComposeExitChoice>> askExit() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> askLink() override { co_return std::nullopt; }
    void showPreview(const QString&, const QString&, const QString&) override {}
    void closeRoute() override {}
    std::optional<AssistantAskAboutItem> assistantLauncher() const override {
      if (!present) return std::nullopt;
      return AssistantAskAboutItem([this](AssistantItemReference item) -> QCoro::Task<void> {
        asked << item;
        if (fails) throw std::runtime_error("no conversation");
        co_return;
      });
    }
    bool present = true;
    bool fails = false;
    mutable QList<AssistantItemReference> asked;
    QList<QPair<QString, ZotaToastKind>> toasts;
  } host;
  ComposeMailPageState state(request(), host);
  state.toText().setText(QStringLiteral(" 王老师 <wang@zota.edu.cn> "));
  state.bccText().setText(QStringLiteral("me@zota.edu.cn"));
  state.subjectText().setText(QStringLiteral(" 请假 "));
  state.editor().storeSnapshot({QStringLiteral("<p>明天请假</p>"), {}, QStringLiteral("明天请假\n")});
  state.changeComposeSignature(ComposeSignature::zotaQx);

  runTask(state.attachDraftToAssistant());
  ASSERT_EQ(host.asked.size(), 1);
  ASSERT_TRUE(host.asked[0].mail.has_value());
  EXPECT_EQ(host.asked[0].kind, AssistantItemReference::Kind::mail);
  const AssistantMailReference& draft = *host.asked[0].mail;
  EXPECT_EQ(draft.kind, AssistantMailReferenceKind::draft);
  EXPECT_EQ(draft.recipients, u"收件人：王老师 <wang@zota.edu.cn>\n密送：me@zota.edu.cn");
  EXPECT_EQ(draft.subject, u"请假");
  EXPECT_EQ(draft.body, QStringLiteral("明天请假\n佐塔大ZOTA\n") + state.displayName() + QStringLiteral("\n来自ZOTA.QX"));
  EXPECT_TRUE(draft.folder.isEmpty());
  EXPECT_EQ(draft.uid, 0);
  EXPECT_FALSE(draft.receivedAt.has_value());
  EXPECT_TRUE(host.toasts.isEmpty());

  host.fails = true;
  runTask(state.attachDraftToAssistant());
  ASSERT_EQ(host.toasts.size(), 1);
  EXPECT_EQ(host.toasts.last(), qMakePair(QStringLiteral("暂时无法创建Kiwo对话。"), ZotaToastKind::danger));

  host.fails = false;
  state.subjectText().setText(QString(301, u'长'));
  runTask(state.attachDraftToAssistant());
  EXPECT_EQ(host.asked.size(), 2) << "a draft over a limit is not handed over";
  EXPECT_EQ(host.toasts.last(), qMakePair(QStringLiteral("草稿内容过长，暂时无法作为Kiwo附件。"), ZotaToastKind::warning));

  host.present = false;
  runTask(state.attachDraftToAssistant());
  EXPECT_EQ(host.toasts.last(), qMakePair(QStringLiteral("Kiwo当前不可用。"), ZotaToastKind::warning));
}

}  // namespace
}  // namespace zota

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
    if (row.sent) EXPECT_TRUE(page->scripts.first().contains(u"setLink"));
  }
}

}  // namespace
}  // namespace zota

/*
 * Pins down which text, retry flag and connection decision a failure ends up with, and how the
 * mail service refuses a folder whose identity or mailbox does not fit. The first two tests run
 * tables of cases through one loop, so a new case is one more row; the last asks a newly built
 * service for two mailbox paths. Nothing here opens a connection itself: the failures are built by
 * hand.
 */
#include "app/mail/engine/mail_failure.h"

#include "app/mail/access/mail_exception.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_client_errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

enum class Kind { plain, authentication };

// One row: the failure put in, and the text, flags and exception type expected back. The name only
// labels the trace when a row fails.
struct FailureCase {
  const char* name;
  std::exception_ptr failure;
  const char* text;
  bool retryable;
  bool drops;
  Kind kind = Kind::plain;
};

TEST(MailFailure, EveryKindOfFailureGetsItsText) {
  using Cause = MailClientError::Cause;
  // Without a cause the row tests the message words alone; "login: connection closed by the
  // server" must be recognised by its text.
  const auto client = [](const char* text, Cause cause = Cause::none) {
    return std::make_exception_ptr(MailClientError(QString::fromUtf8(text), cause));
  };
  // Rows that look alike separate the rules: "select refused" drops the connection only because of
  // its timeout cause, while "select refused [NONEXISTENT]" has neither a cause nor a connection
  // word and keeps it.
  const FailureCase cases[] = {
      {"socket", std::make_exception_ptr(NetworkError(QStringLiteral("cannot connect: refused"))),
       "邮箱服务器连接失败，请检查网络后重试。", true, true},
      {"time-out", std::make_exception_ptr(TimeoutError(QStringLiteral("tls handshake timed out"))),
       "邮箱服务器连接失败，请检查网络后重试。", true, true},
      {"lost stream", client("list: connection closed", Cause::socket), "邮箱连接中断，正在重新建立连接。", true, true},
      {"BYE", client("login: connection closed by the server"), "邮箱连接中断，正在重新建立连接。", true, true},
      {"stalled command", client("select refused", Cause::timeout), "邮箱连接中断，正在重新建立连接。", true, true},
      {"wrong password", client("authentication failed"), "邮箱验证失败，请输入邮箱密码；也请确认学校邮箱已开通。", false,
       false, Kind::authentication},
      {"server busy", client("login refused [UNAVAILABLE]"), "邮箱服务暂时不可用，请稍后重试。", false, false},
      {"network words beat refusal words", client("ssl handshake: login failed"), "邮箱服务暂时不可用，请稍后重试。",
       false, false},
      {"certificate", client("certificate refused: certificate has expired"), "邮箱服务暂时不可用，请稍后重试。", false,
       false},
      {"unknown mailbox", client("select refused [NONEXISTENT]"), "邮箱服务暂时不可用，请稍后重试。", false, false},
      {"raw command", std::make_exception_ptr(MailCommandError(QStringLiteral("SORT refused"))),
       "邮箱加载失败，请稍后重试。", false, false},
      {"host setting", std::make_exception_ptr(FormatError(QStringLiteral("ZOTA_MAIL_IMAP_HOST 必须是有效的邮件服务器主机名。"))),
       "邮箱加载失败，请稍后重试。", false, false},
      {"already classified", std::make_exception_ptr(MailException(QStringLiteral("收件箱已更新，请刷新后重试。"))),
       "收件箱已更新，请刷新后重试。", false, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassifiedMailFailure classified = classifyMailFailure(c.failure);
    EXPECT_EQ(classified.dropsConnection, c.drops);
    // The exception can be inspected only by throwing it again. The clause that catches it shows
    // its type, which is compared with the row's kind; an exception of another type leaves the
    // loop and fails the test.
    try {
      std::rethrow_exception(classified.error);
    } catch (const MailAuthenticationException& error) {
      EXPECT_EQ(c.kind, Kind::authentication);
      EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
    } catch (const MailException& error) {
      EXPECT_EQ(c.kind, Kind::plain);
      EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
      EXPECT_EQ(error.isRetryable(), c.retryable);
    }
  }
}

// A missing expected value passes with current 7 when identity is not required, and fails for
// drafts when it is. Once a value is expected, current must equal it: 8 against 7 fails, and so
// does no current value against 7, even with required false.
TEST(MailFailure, FolderIdentity) {
  struct Case {
    std::optional<quint32> current, expected;
    MailFolder folder;
    bool required;
    const char* failure;  // null: passes
  };
  const Case cases[] = {
      {7, std::nullopt, MailFolder::inbox, false, nullptr},
      {7, std::nullopt, MailFolder::drafts, true, "草稿箱身份不可用，请刷新后重试。"},
      {7, 7, MailFolder::sent, true, nullptr},
      {8, 7, MailFolder::trash, false, "已删除已更新，请刷新后重试。"},
      {std::nullopt, 7, MailFolder::inbox, false, "收件箱已更新，请刷新后重试。"},
  };
  for (const Case& c : cases) {
    try {
      ImapMailService::checkFolderIdentity(c.current, c.expected, c.folder, c.required);
      // Reached only when the check did not throw, so the row must expect no failure.
      EXPECT_EQ(c.failure, nullptr);
    } catch (const MailException& error) {
      // ASSERT leaves the test at once, so a null expected text is not compared below; the error's
      // own message is printed instead.
      ASSERT_NE(c.failure, nullptr) << error.what();
      EXPECT_EQ(error.text(), QString::fromUtf8(c.failure));
      EXPECT_FALSE(error.isRetryable());
    }
  }
}

TEST(MailFailure, JunkWithoutAMailboxIsRefused) {
  ImapMailService service;
  EXPECT_EQ(service.mailboxPathFor(MailFolder::sent), QStringLiteral("Sent Messages"));
  try {
    service.mailboxPathFor(MailFolder::junk);
    // Without this line the test would pass when no exception is thrown.
    ADD_FAILURE() << "no junk mailbox, yet a path";
  } catch (const MailException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("学校邮箱未提供可用的垃圾邮件箱。"));
  }
}

}  // namespace
}  // namespace zota

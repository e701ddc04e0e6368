#include "app/mail/engine/imap_mail_service.h"

#include "app/mail/engine/mail_utf7.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QTimer>

namespace zota {
namespace {

using testing::runTask;

// An operation that notes its start, waits `delayMs` on the event loop, notes its end and then succeeds
// or fails.
std::function<QCoro::Task<int>()> step(QStringList& log, QString name, int delayMs, bool fails = false) {
  return [&log, name, delayMs, fails]() -> QCoro::Task<int> {
    return [](QStringList* log, QString name, int delayMs, bool fails) -> QCoro::Task<int> {
      *log << name + QStringLiteral("+");
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(delayMs);
      co_await qCoro(&timer, &QTimer::timeout);
      *log << name + QStringLiteral("-");
      if (fails) throw MailException(name);
      co_return static_cast<int>(name.size());
    }(&log, name, delayMs, fails);
  };
}

QCoro::Task<QString> outcome(QCoro::Task<int> task) {
  try {
    const int value = co_await std::move(task);
    co_return QString::number(value);
  } catch (const MailException& error) {
    co_return QStringLiteral("failed ") + error.text();
  }
}

TEST(MailLanes, OneAtATimeNormalBeforeBackgroundErrorsStayWithTheirCaller) {
  ImapMailService service;
  QStringList log;
  // a is slow and running when the others arrive; bg waits while normal work keeps arriving.
  QCoro::Task<QString> a = outcome(service.runSerialized<int>(step(log, "a", 30)));
  QCoro::Task<QString> bg = outcome(service.runSerialized<int>(step(log, "bg", 1), true));
  QCoro::Task<QString> b = outcome(service.runSerialized<int>(step(log, "bb", 1, true)));
  QCoro::Task<QString> c = outcome(service.runSerialized<int>(step(log, "ccc", 1)));
  EXPECT_EQ(runTask(std::move(bg)), QStringLiteral("2"));
  EXPECT_EQ(runTask(std::move(a)), QStringLiteral("1"));
  EXPECT_EQ(runTask(std::move(b)), QStringLiteral("failed bb"));
  EXPECT_EQ(runTask(std::move(c)), QStringLiteral("3"));
  EXPECT_EQ(log, (QStringList{"a+", "a-", "bb+", "bb-", "ccc+", "ccc-", "bg+", "bg-"}));

  // A background operation that has started is not interrupted by normal work queued meanwhile.
  log.clear();
  QCoro::Task<QString> slow = outcome(service.runSerialized<int>(step(log, "slow", 30), true));
  QCoro::Task<QString> next = outcome(service.runSerialized<int>(step(log, "n", 1)));
  runTask(std::move(next));
  runTask(std::move(slow));
  EXPECT_EQ(log, (QStringList{"slow+", "slow-", "n+", "n-"}));
}

// What an operation leaves for after its delivery runs once its caller has the result and has taken its next
// step, whether the operation succeeded or failed.
TEST(MailLanes, WorkAfterDeliveryRunsOnceTheCallerHasTakenItsResult) {
  ImapMailService service;
  for (const bool fails : {false, true}) {
    QStringList log;
    std::function<QCoro::Task<int>()> operation = [&service, &log, fails]() -> QCoro::Task<int> {
      return [](ImapMailService* service, QStringList* log, bool fails) -> QCoro::Task<int> {
        service->afterDelivery([log] { *log << QStringLiteral("after"); });
        if (fails) throw MailException(QStringLiteral("refused"));
        co_return 1;
      }(&service, &log, fails);
    };
    auto caller = [](ImapMailService* service, QStringList* log,
                     std::function<QCoro::Task<int>()> operation) -> QCoro::Task<void> {
      QCoro::Task<QString> running = outcome(service->runSerialized<int>(std::move(operation)));
      *log << co_await std::move(running);
      *log << QStringLiteral("caller's next step");
    };
    runTask(caller(&service, &log, operation));
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() == 3; }));
    const QString result = fails ? QStringLiteral("failed refused") : QStringLiteral("1");
    EXPECT_EQ(log, (QStringList{result, "caller's next step", "after"})) << fails;
  }
}

ImapMailbox box(const char* path, char separator, QStringList flags = {}) {
  return ImapMailbox{QByteArray(path), decodeMailboxName(path), std::move(flags), separator};
}

// Roles by special use first, else by name below the personal prefix; the whole path is what is kept.
TEST(MailFolderRoles, FoundBelowThePersonalPrefixWithTheirWholePaths) {
  const QList<ImapMailbox> dotted = {box("INBOX", '.', {"\\haschildren"}), box("INBOX.Sent", '.'),
                                     box("INBOX.Drafts", '.'), box("INBOX.Trash", '.'), box("INBOX.Junk", '.')};
  const QMap<MailFolder, QByteArray> dottedRoles = {{MailFolder::inbox, "INBOX"},
                                                    {MailFolder::sent, "INBOX.Sent"},
                                                    {MailFolder::drafts, "INBOX.Drafts"},
                                                    {MailFolder::trash, "INBOX.Trash"},
                                                    {MailFolder::junk, "INBOX.Junk"}};
  const ImapNamespace inboxDot{"INBOX.", '.'};
  const struct {
    const char* name;
    QList<ImapMailbox> mailboxes;
    std::optional<ImapNamespace> personal;
    QMap<MailFolder, QByteArray> roles;
  } cases[] = {
      {"NAMESPACE prefix INBOX.", dotted, inboxDot, dottedRoles},
      {"the prefix without its separator", dotted, ImapNamespace{"INBOX", '.'}, dottedRoles},
      {"no NAMESPACE: LIST shows every folder below the inbox", dotted, std::nullopt, dottedRoles},
      {"the prefix in other letter case", {box("inbox", '.'), box("inbox.Sent", '.')}, inboxDot,
       {{MailFolder::inbox, "inbox"}, {MailFolder::sent, "inbox.Sent"}}},
      {"a Chinese name below the prefix", {box("INBOX", '.'), box("INBOX.&XfJT0ZAB-", '.')}, inboxDot,
       {{MailFolder::inbox, "INBOX"}, {MailFolder::sent, "INBOX.&XfJT0ZAB-"}}},
      {"special use wins over the name",
       {box("INBOX", '.'), box("INBOX.Sent", '.'), box("INBOX.Outbox", '.', {"\\sent"})}, inboxDot,
       {{MailFolder::inbox, "INBOX"}, {MailFolder::sent, "INBOX.Outbox"}}},
      {"a \\Noselect folder is no role", {box("INBOX", '.'), box("INBOX.Sent", '.', {"\\noselect"})}, inboxDot,
       {{MailFolder::inbox, "INBOX"}}},
      {"empty prefix: whole names",
       {box("INBOX", '/'), box("Sent Messages", '/'), box("Deleted Messages", '/'), box("Archive/Sent", '/')},
       ImapNamespace{"", '/'},
       {{MailFolder::inbox, "INBOX"}, {MailFolder::sent, "Sent Messages"}, {MailFolder::trash, "Deleted Messages"}}},
      // A folder of the student's own below the inbox is not the sent folder when others sit beside it.
      {"no NAMESPACE, folders beside the inbox", {box("INBOX", '/'), box("INBOX/Sent", '/'), box("Sent", '/')},
       std::nullopt, {{MailFolder::inbox, "INBOX"}, {MailFolder::sent, "Sent"}}},
      {"no NAMESPACE, a flat inbox", {box("INBOX", 0), box("Trash", 0)}, std::nullopt,
       {{MailFolder::inbox, "INBOX"}, {MailFolder::trash, "Trash"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folderRolesOf(c.mailboxes, c.personal), c.roles);
  }
}

}  // namespace
}  // namespace zota

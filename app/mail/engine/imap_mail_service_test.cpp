#include "app/mail/engine/imap_mail_service.h"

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

}  // namespace
}  // namespace zota

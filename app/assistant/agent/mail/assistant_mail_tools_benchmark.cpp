// One findMailMessages call over a 10,000-message inbox on Dovecot, beside `doveadm search` for the same
// criteria on the same server (the baseline a server-side search gives, process start included). The two
// take turns within each case. Cases: a sender search on the list rows only (four pages of 50, no body),
// and a body search (24 body reads in the scan, then the matches' bodies in one read). Counters: ours_ms,
// doveadm_ms, ratio_to_doveadm, imap_commands per call, scanned and matched. Needs root for Dovecot.
// Baseline: doveadm search. Target: ratio_to_doveadm at most 1.5 in every case.
//
// Warm: one tools object across the loop (its connection and the mail cache stay); cold: new tools and an
// empty cache every call (a fresh connection, login and folder discovery each time).
//
// Figures (RelWithDebInfo, shared 15-core host at load 8-18, 2026-12-19), ours_ms / doveadm_ms / imap_commands:
//   sender_rows_only cold 76 / 66-75 / 19 (ratio 1.0-1.1), warm 42-53 / 67-70 / 16 (0.6-0.8);
//   body_search cold 636-645 / 205-214 / 80 (3.0-3.1), warm 167-237 / 210-228 / 31 (0.8-1.0).
// Warm calls used to be slower than cold ones (sender case 553 against 330 ms, body search 724 / 1020 ms)
// although they sent fewer commands: every listed page and every body the scan read was written to the mail
// cache, and the next read of the cache waited behind that durable write (50-150 ms a page). Re-selecting
// the folder for each page costs about 5 ms. The search's pages and scanned bodies are no longer written.
#include "app/assistant/agent/mail/assistant_mail_tools.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::RecordedCommands;
using zota::testing::runToEnd;
using zota::testing::secondsSince;

constexpr int kMessages = 10'000;

const MailCredentials& bob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

QByteArray seededMessage(int n) {
  return "From: Teacher " + QByteArray::number(n % 40) + " <teacher" + QByteArray::number(n % 40) +
         "@zota.edu.cn>\r\nTo: bob@mail.zota.edu.cn\r\nSubject: weekly note " + QByteArray::number(n) +
         "\r\nDate: 1 Nov 2026 08:00:00 +0800\r\nMessage-ID: <bench" + QByteArray::number(n) +
         "@zota.edu.cn>\r\n\r\nThe notes of week " + QByteArray::number(n) + " are attached below, " +
         (n % 50 == 0 ? "with the exam rooms." : "as usual.") + "\r\n";
}

MailServerFixture* server() {
  static std::unique_ptr<MailServerFixture> made = []() -> std::unique_ptr<MailServerFixture> {
    if (!MailServerFixture::isAvailable()) return nullptr;
    auto fixture = std::make_unique<MailServerFixture>();
    fixture->addUser(bob().address, bob().password);
    fixture->start();
    for (int n = 1; n <= kMessages; ++n) fixture->saveMessage(bob().address, QStringLiteral("INBOX"), seededMessage(n));
    // Dovecot indexes the new files on its first look; that is not what is measured.
    fixture->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), bob().address,
                      QStringLiteral("messages"), QStringLiteral("INBOX")});
    return fixture;
  }();
  return made.get();
}

QCoro::Task<DataKey> benchKey() { co_return DataKey(QByteArray(32, 'k')); }

struct Tools {
  QTemporaryDir folder;
  std::shared_ptr<RecordedCommands> recorded = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache = std::make_unique<MailCacheStore>(folder.path(), &benchKey);
  MailServiceFactory factory{zota::testing::loopbackMailSettings(server()->imapsPort(), recorded), cache.get()};
  std::unique_ptr<AssistantMailTools> tools = std::make_unique<AssistantMailTools>(
      factory.create(), []() -> QCoro::Task<std::optional<MailCredentials>> { co_return std::optional(bob()); });

  ~Tools() {
    const std::weak_ptr<const bool> life = tools->service()->lifetime();
    tools.reset();
    while (!life.expired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    runToEnd(cache->readCacheRecord(QStringLiteral("none.bin")));
  }
};

struct Case {
  const char* name;
  const char* arguments;
  QStringList doveadmCriteria;
};

const Case kCases[] = {
    {"sender_rows_only", R"({"sender": "teacher7", "lookback_days": 0, "limit": 8, "include_body": false,
                            "search_scope": "metadata"})",
     {QStringLiteral("FROM"), QStringLiteral("teacher7")}},
    {"body_search", R"({"query": "exam rooms", "lookback_days": 0, "limit": 8, "search_scope": "body"})",
     {QStringLiteral("BODY"), QStringLiteral("exam rooms")}},
};

void BM_FindMailMessagesBesideDoveadm(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!server()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  const Case& row = kCases[state.range(0)];
  const bool warm = state.range(1) != 0;
  const MailSearchArgs args = parseFindMailMessagesArgs(parseJson(QByteArray(row.arguments)));
  std::unique_ptr<Tools> kept;
  if (warm) {
    kept = std::make_unique<Tools>();
    runToEnd(kept->tools->findMailMessages(args, 2));
  }
  QStringList doveadm{QStringLiteral("search"), QStringLiteral("-u"), bob().address, QStringLiteral("mailbox"),
                      QStringLiteral("INBOX")};
  doveadm << row.doveadmCriteria;
  double ours = 0;
  double baseline = 0;
  qint64 commands = 0;
  AssistantToolResult last;
  for (auto _ : state) {
    std::unique_ptr<Tools> fresh = warm ? nullptr : std::make_unique<Tools>();
    Tools& tools = warm ? *kept : *fresh;
    tools.recorded->take();
    auto started = std::chrono::steady_clock::now();
    last = runToEnd(tools.tools->findMailMessages(args, 2));
    const double oursSeconds = secondsSince(started);
    commands += tools.recorded->take().size();
    started = std::chrono::steady_clock::now();
    server()->doveadm(doveadm);
    const double baselineSeconds = secondsSince(started);
    ours += oursSeconds;
    baseline += baselineSeconds;
    state.SetIterationTime(oursSeconds);
  }
  const double iterations = double(state.iterations());
  state.counters["ours_ms"] = ours / iterations * 1000;
  state.counters["doveadm_ms"] = baseline / iterations * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_doveadm", ours / baseline, 1.5);
  state.counters["imap_commands"] = double(commands) / iterations;
  state.counters["scanned"] = double(last.scannedCount);
  state.counters["matched"] = double(last.matchedCount);
}

void caseNames(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"case", "warm"});
  for (int row = 0; row < int(std::size(kCases)); ++row)
    for (int warm : {0, 1}) benchmark->Args({row, warm});
}
BENCHMARK(BM_FindMailMessagesBesideDoveadm)->Apply(caseNames)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

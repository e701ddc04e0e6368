// One agent turn of ten scripted rounds with four client tool calls each (the current page and the mail
// rows of the screens), then the reply, against the fake back end over loopback HTTPS; beside it the same
// eleven requests sent bare with requestAgentTurn (the first one and ten continuations carrying outcomes
// read once before). Both cases go over POST (protocol 2) and over the event stream (protocol 3).
// Counters: turn_ms, bare_ms, ratio_to_bare, and client_ms_per_round, what the loop itself adds to one round (the
// checks, the concurrent batch, the snapshots and the merge).
// Baseline: the bare requests. Target: ratio_to_bare at most 1.2.
//
// Figures (RelWithDebInfo, shared 15-core host at load 14-26, 2026-12-19): protocol 2 turn 35.3 ms against
// bare 33.0 ms (ratio 1.07, 0.23 ms of the client's own per round); protocol 3 30.6 against 28.4 ms (1.08,
// 0.22 ms per round).
#include "app/assistant/agent/agent_turn_loop.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/base/uuid_text.h"
#include "app/settings/school_domains.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/benchmark_runner.h"
#include "testing/campus/fake_assistant_service.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/fake_https_server.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;
using zota::testing::runToEnd;
using zota::testing::secondsSince;
using zota::testing::campus::AssistantJson;
using zota::testing::campus::FakeAssistantService;

constexpr int kRounds = 10;
constexpr int kCallsPerRound = 4;

// The back end, a bound QX account with the assistant on, the client, and the screens the tools read.
struct Harness {
  QTemporaryDir folder;
  zota::testing::FakeHttpsServer server;
  zota::testing::campus::FakeQxService qx;
  FakeAssistantService assistant{qx};
  plugins::InMemorySecureStorage storage;
  std::unique_ptr<QxAccountService> account;
  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<AssistantServiceClient> client;
  AssistantScreenContextRegistry registry;
  std::shared_ptr<void> screen;
  std::unique_ptr<AssistantLocalTools> tools;
  std::unique_ptr<AssistantToolRunner> runner;
  QString address = QStringLiteral("bob@") + schoolMailDomain();

  Harness() {
    qx.mount(server);
    assistant.mount(server);
    QxAccountService::Options options;
    options.applicationSupportFolder = folder.path();
    options.baseUrl = server.baseUrl().toString();
    options.clientFactory = [] { return createHttpClient(6, zota::testing::testTlsConfiguration()); };
    account = std::make_unique<QxAccountService>(storage, options);
    account->setQxCurrentAccount(QStringLiteral("Bob"));
    const QString challenge = runToEnd(account->requestEmailChallenge(address));
    runToEnd(account->verifyEmailChallenge(address, challenge, *qx.codeOf(challenge)));
    preferences = std::make_unique<PreferencesStore>(folder.filePath(QStringLiteral("preferences.json")));
    runToEnd(preferences->setBool(assistantEnabledKey(address), true));
    AssistantServiceClient::Options clientOptions;
    clientOptions.baseUrl = server.baseUrl().toString();
    clientOptions.tls = zota::testing::testTlsConfiguration();
    client = std::make_unique<AssistantServiceClient>(*account, storage, *preferences, clientOptions);
    screen = registry.registerScreenContext(
        {.page = [] { return std::optional(AssistantPageContext{"mail", "收件箱", {}, {}, {}}); },
         .items = [] {
           QList<AssistantSnapshotMailSummary> rows;
           for (int uid = 1; uid <= 25; ++uid) {
             AssistantSnapshotMailSummary row;
             row.uid = uid;
             row.folder = "inbox";
             row.mailboxUidValidity = 7;
             row.subject = QStringLiteral("选课通知 %1").arg(uid);
             rows.push_back(row);
           }
           return rows;
         }});
    tools = std::make_unique<AssistantLocalTools>(nullptr, &registry, nullptr);
    runner = std::make_unique<AssistantToolRunner>(*tools, defaultPositionSource());
  }

  void queueRounds() {
    for (int round = 0; round < kRounds; ++round) {
      AssistantJson calls = AssistantJson::array();
      for (int call = 0; call < kCallsPerRound; ++call) {
        calls.push_back({{"call_id", "r" + std::to_string(round) + "c" + std::to_string(call)},
                         {"name", call % 2 ? "get_mail_summaries" : "get_current_page"},
                         {"arguments", AssistantJson::object()}});
      }
      assistant.queueAgentRound({{"tool_calls", calls}});
    }
    assistant.queueAgentRound({{"answer", "你在收件箱。"}});
  }

  AgentTurnInput firstInput(int protocol) const {
    AgentTurnInput input;
    input.protocolVersion = protocol;
    input.clientRequestId = newRandomUuid();
    input.conversationId = newRandomUuid();
    input.maxOutputTokens = 2000;
    input.account = QStringLiteral("bob");
    input.message = QStringLiteral("我现在在看什么？");
    input.sources = {AssistantContextSource::currentPage, AssistantContextSource::mailSummaries};
    return input;
  }
};

Harness& harness() {
  static Harness made;
  return made;
}

void BM_AgentTurnBesideBareRequests(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  Harness& h = harness();
  const int protocol = int(state.range(0));
  // The outcomes the bare requests carry, read once.
  QList<AssistantClientToolOutcome> outcomes;
  for (int call = 0; call < kCallsPerRound; ++call) {
    AssistantToolCallInput input;
    input.call = AgentToolCall{QStringLiteral("c%1").arg(call),
                               call % 2 ? QStringLiteral("get_mail_summaries") : QStringLiteral("get_current_page"),
                               Json::object()};
    input.contextProtocol = QStringLiteral("5");
    outcomes.push_back(runToEnd(h.runner->runClientToolCall(input)));
  }
  double turns = 0;
  double bare = 0;
  for (auto _ : state) {
    h.queueRounds();
    AssistantAgentTurnRequest request;
    request.protocolVersion = protocol;
    request.sources = {AssistantContextSource::currentPage, AssistantContextSource::mailSummaries};
    request.contextProtocol = QStringLiteral("5");
    request.timeBudget = std::chrono::seconds(480);
    request.maxOutputTokens = 2000;
    request.turnText = QStringLiteral("我现在在看什么？");
    request.requestId = newRandomUuid();
    request.account = QStringLiteral("bob");
    AgentLoopHooks hooks;
    AssistantServiceClient* client = h.client.get();
    AssistantToolRunner* runner = h.runner.get();
    hooks.sendRound = [client](AgentTurnInput input) { return requestAgentTurn(*client, std::move(input)); };
    hooks.runTool = [runner](AssistantToolCallInput input) { return runner->runClientToolCall(std::move(input)); };
    auto started = std::chrono::steady_clock::now();
    const std::optional<AssistantAgentTurnResult> result = runToEnd(runAgentLoop(request, hooks, systemClock()));
    const double turnSeconds = secondsSince(started);
    if (!result || result->snapshot.sources.size() != 2) state.SkipWithError("the turn did not finish with both sources");

    h.queueRounds();
    started = std::chrono::steady_clock::now();
    AgentTurnInput input = h.firstInput(protocol);
    AgentTurnResponse response = runToEnd(requestAgentTurn(*client, input));
    for (int round = 0; round < kRounds; ++round) {
      AgentTurnInput next = h.firstInput(protocol);
      next.conversationId = input.conversationId;
      next.message.clear();
      next.sources.clear();
      next.continuationToken = response.continuationToken;
      next.toolOutcomes = outcomes;
      for (qsizetype at = 0; at < next.toolOutcomes.size(); ++at) next.toolOutcomes[at].callId = response.toolCalls[at].callId;
      response = runToEnd(requestAgentTurn(*client, next));
    }
    const double bareSeconds = secondsSince(started);
    if (!response.reply) state.SkipWithError("the bare requests did not end with the reply");
    turns += turnSeconds;
    bare += bareSeconds;
    state.SetIterationTime(turnSeconds);
  }
  const double iterations = double(state.iterations());
  state.counters["turn_ms"] = turns / iterations * 1000;
  state.counters["bare_ms"] = bare / iterations * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_bare", turns / bare, 1.2);
  state.counters["client_ms_per_round"] = (turns - bare) / iterations * 1000 / kRounds;
}
BENCHMARK(BM_AgentTurnBesideBareRequests)->ArgName("protocol")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

// The assistant client against the fake back end over real HTTPS on loopback: the QX service binds the
// account and issues the device token; the assistant route set checks it, keeps the chat ledger and
// streams agent turns.
#include "app/accounts/qx/qx_test_support.h"
#include "app/assistant/service/agent_turn.h"
#include "app/assistant/service/assistant_chat.h"
#include "app/assistant/service/assistant_service_client.h"
#include "testing/campus/fake_assistant_service.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::campus::FakeAssistantService;
using Fault = FakeAssistantService::Fault;
using StreamFault = FakeAssistantService::StreamFault;

// Waits by moving the fake clock, so the agent's deadline sees the time pass.
class AdvancingSleeper final : public Sleeper {
 public:
  explicit AdvancingSleeper(FakeClock& clock) : clock_(clock) {}
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    clock_.advance(duration);
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;

 private:
  FakeClock& clock_;
};

class AssistantClientTest : public testing::QxServiceFixture {
 protected:
  void SetUp() override {
    QxServiceFixture::SetUp();
    assistant_.mount(server_);
    bind();
    preferences_ = std::make_unique<PreferencesStore>(folder_.filePath(QStringLiteral("preferences.json")));
    runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
    client_ = makeClient();
  }

  std::unique_ptr<AssistantServiceClient> makeClient() {
    AssistantServiceClient::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.tls = testing::testTlsConfiguration();
    options.timeouts.standard = 1500ms;
    options.timeouts.agent = 1500ms;
    options.clock = &clock_;
    options.sleeper = &sleeper_;
    return std::make_unique<AssistantServiceClient>(*service_, storage_, *preferences_, options);
  }

  QString token() { return *storedRecord()->deviceToken; }

  QCoro::Task<AssistantReply> chat(QString id, QString question = QStringLiteral("明天有什么课？"),
                                   AssistantValidityCheck isCurrent = {}) {
    AssistantContextSnapshot snapshot;
    snapshot.version = QStringLiteral("3");
    return requestAssistantChat(*client_, std::move(id), snapshot, {}, std::move(isCurrent), std::move(question),
                                [this](const AssistantRequestProgress& progress) { progress_.push_back(progress); },
                                QStringLiteral("bob"));
  }

  AgentTurnInput turn(QString message = QStringLiteral("你好"), int version = 3) {
    AgentTurnInput input;
    input.protocolVersion = version;
    input.clientRequestId = newRandomUuid();
    input.conversationId = newRandomUuid();
    input.account = QStringLiteral("bob");
    input.message = std::move(message);
    input.progress = [this](const AssistantRequestProgress& progress) { progress_.push_back(progress); };
    return input;
  }

  // The text of a failure, "enrollment" for DeviceEnrollmentRequired, else "ok".
  template <typename T>
  QString failure(QCoro::Task<T> task, QString* kind = nullptr) {
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const DeviceEnrollmentRequired&) {
      return QStringLiteral("enrollment");
    } catch (const AssistantServiceException& error) {
      if (kind) {
        if (dynamic_cast<const AssistantGatewayUnavailable*>(&error)) *kind = QStringLiteral("gateway");
        else if (dynamic_cast<const AgentNetworkRecoveryExhausted*>(&error)) *kind = QStringLiteral("agent-recovery");
        else if (dynamic_cast<const AssistantRetryableTransportException*>(&error)) *kind = QStringLiteral("retryable");
        else if (dynamic_cast<const AssistantTransportException*>(&error)) *kind = QStringLiteral("transport");
        else if (dynamic_cast<const AssistantQuotaExceededException*>(&error)) *kind = QStringLiteral("quota");
        else if (dynamic_cast<const AssistantHttpException*>(&error)) *kind = QStringLiteral("http");
        else *kind = QStringLiteral("service");
      }
      return error.text();
    } catch (const Error& error) {
      return error.text();
    }
  }

  std::vector<int> attempts() const {
    std::vector<int> values;
    for (const AssistantRequestProgress& progress : progress_)
      if (progress.attempt) values.push_back(*progress.attempt);
    return values;
  }

  FakeAssistantService assistant_{qx_};
  AdvancingSleeper sleeper_{clock_};
  std::unique_ptr<PreferencesStore> preferences_;
  std::unique_ptr<AssistantServiceClient> client_;
  std::vector<AssistantRequestProgress> progress_;
};

TEST_F(AssistantClientTest, OneExchangeMapsBodiesAndTransportFailures) {
  const QString quota = FakeAssistantService::quotaPath;
  const AssistantHttpResponse read = runTask(client_->sendAssistantJsonRequest("GET", quota, token()));
  EXPECT_EQ(read.status, 200);
  const testing::FakeHttpRequest sent = server_.lastRequest();
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + token().toUtf8());
  EXPECT_FALSE(sent.hasHeader("Content-Type"));
  runTask(client_->sendAssistantJsonRequest("PUT", quota, token(), Json::object()));
  EXPECT_EQ(server_.lastRequest().header("Content-Type"), "application/json");

  struct Row {
    testing::FakeResponse answer;
    bool idempotent;
    const char* kind;
    const char* text;
  } rows[] = {
      {testing::FakeResponse::json(QByteArray(2'097'152, ' ')), false, "ok", "200"},
      {testing::FakeResponse::oversized(2'097'153), true, "service", "Kiwo服务响应过大，已停止读取。"},
      {testing::FakeResponse::chunked({QByteArray(2'000'000, 'a'), QByteArray(97'153, 'a')}), true, "service",
       "Kiwo服务响应过大，已停止读取。"},
      {testing::FakeResponse::json("\xff\xfe{}", 200), true, "service", "Kiwo服务响应编码无效。"},
      {testing::FakeResponse::text(500, "\xc3"), false, "service", "Kiwo服务响应编码无效。"},
      {testing::FakeResponse::hang(), true, "retryable", "连接Kiwo服务超时。"},
      {testing::FakeResponse::hang(), false, "transport", "连接Kiwo服务超时。"},
      {testing::FakeResponse::slow("{\"a\":1}", 2, 2000ms), false, "transport", "连接Kiwo服务超时。"},
      {testing::FakeResponse::droppedMidBody("{\"a\"", 100), false, "transport", "网络传输出现波动。"},
      {testing::FakeResponse::redirect(302, "https://elsewhere.example/"), false, "ok", "302"},
  };
  for (const Row& row : rows) {
    assistant_.queueAnswer(quota, row.answer);
    QString kind = QStringLiteral("ok");
    QString text;
    try {
      const AssistantHttpResponse response =
          runTask(client_->sendAssistantJsonRequest("GET", quota, token(), std::nullopt, row.idempotent));
      text = QString::number(response.status);
    } catch (const AssistantRetryableTransportException& error) {
      kind = QStringLiteral("retryable");
      text = error.text();
    } catch (const AssistantTransportException& error) {
      kind = QStringLiteral("transport");
      text = error.text();
    } catch (const AssistantServiceException& error) {
      kind = QStringLiteral("service");
      text = error.text();
    }
    EXPECT_EQ(kind, QString::fromUtf8(row.kind)) << row.text;
    EXPECT_EQ(text, QString::fromUtf8(row.text)) << row.kind;
  }

  // Nothing listens: a connection failure.
  AssistantServiceClient::Options closed;
  closed.baseUrl = QStringLiteral("https://127.0.0.1:1");
  closed.tls = testing::testTlsConfiguration();
  AssistantServiceClient nowhere(*service_, storage_, *preferences_, closed);
  QString kind;
  EXPECT_EQ(failure(nowhere.sendAssistantJsonRequest("GET", quota, token(), std::nullopt, true), &kind),
            QStringLiteral("网络连接出现波动。"));
  EXPECT_EQ(kind, QStringLiteral("retryable"));
}

TEST_F(AssistantClientTest, ReadersAndStatusCheck) {
  EXPECT_FALSE(tryDecodeJsonObject(QStringLiteral("[1]")));
  EXPECT_FALSE(tryDecodeJsonObject(QString(300, u'[') + QString(300, u']')));
  EXPECT_TRUE(tryDecodeJsonObject(QStringLiteral(R"({"a":[[1]]})")));
  EXPECT_EQ(failure([]() -> QCoro::Task<void> {
              requireJsonObject(QString(2'000'000, u'['));
              co_return;
            }()),
            QStringLiteral("Kiwo服务响应格式无效。"));
  auto status = [](int code) {
    try {
      checkAssistantStatus(AssistantHttpResponse{code, {}}, QStringLiteral("读取Kiwo能力"));
      return QStringLiteral("ok");
    } catch (const AssistantServiceException& error) {
      return error.text();
    }
  };
  EXPECT_EQ(status(200), QStringLiteral("ok"));
  EXPECT_EQ(status(401), QStringLiteral("Kiwo设备身份已失效，请重新启用Kiwo。"));
  EXPECT_EQ(status(503), QStringLiteral("Kiwo暂未配置完成，请稍后再试。"));
  EXPECT_EQ(status(418), QStringLiteral("读取Kiwo能力失败（HTTP 418）。"));

  EXPECT_EQ(assistantEnabledKey(bob()), QStringLiteral("zota.ai_assistant.enabled.") + qxAccountDigest(bob()));
  EXPECT_TRUE(client_->isAssistantEnabledFor(QStringLiteral("BOB")));
  EXPECT_FALSE(client_->isAssistantEnabledFor(QStringLiteral("alice")));
  AssistantServiceClient::Options bad;
  bad.baseUrl = QStringLiteral("http://plain.example");
  EXPECT_THROW(AssistantServiceClient(*service_, storage_, *preferences_, bad), FormatError);
}

TEST_F(AssistantClientTest, ARejectedTokenIsDroppedOnlyWhileStored) {
  const QString quota = FakeAssistantService::quotaPath;
  // A 401 for the token still stored: dropped, the account reads unbound, and no token is left to try.
  assistant_.queueAnswer(quota, testing::FakeResponse::json("{}", 401));
  auto plain = [this, quota](QString bearer) { return client_->sendAssistantJsonRequest("GET", quota, std::move(bearer)); };
  EXPECT_EQ(failure(client_->withAssistantDeviceToken(QStringLiteral("bob"), plain)), QStringLiteral("enrollment"));
  EXPECT_EQ(storedRecord()->deviceToken, std::nullopt);
  EXPECT_FALSE(service_->isAccountBound(bob()));

  // A 401 for a token replaced meanwhile by a new binding: the new token survives and is tried once.
  bind();
  const QString old = token();
  const QString challenge = runTask(service_->requestEmailChallenge(bob()));
  std::vector<QString> bearers;
  AssistantServiceClient::AuthorisedRequest rebinding = [&, quota](QString bearer) -> QCoro::Task<AssistantHttpResponse> {
    bearers.push_back(bearer);
    if (bearers.size() == 1) {
      QCoro::Task<void> verifying = service_->verifyEmailChallenge(bob(), challenge, *qx_.codeOf(challenge));
      co_await std::move(verifying);
      assistant_.queueAnswer(quota, testing::FakeResponse::json("{}", 401));
    }
    QCoro::Task<AssistantHttpResponse> sending = client_->sendAssistantJsonRequest("GET", quota, bearer);
    AssistantHttpResponse response = co_await std::move(sending);
    co_return AssistantHttpResponse(response);
  };
  const AssistantHttpResponse response = runTask(client_->withAssistantDeviceToken(QStringLiteral("bob"), rebinding));
  EXPECT_EQ(response.status, 200);
  ASSERT_EQ(bearers.size(), 2u);
  EXPECT_EQ(bearers[0], old);
  EXPECT_NE(bearers[1], old);
  EXPECT_EQ(token(), bearers[1]);
  EXPECT_TRUE(service_->isAccountBound(bob()));
}

TEST_F(AssistantClientTest, TheEntryChecksBeforeSending) {
  const QString id = newRandomUuid();
  struct Row {
    QString id;
    QString question;
    const char* text;
  } rows[] = {
      {id, QString(4001, u'问'), "问题需要包含 1 至 4000 个字符。"},
      {id, QStringLiteral(" \n\t "), "问题需要包含 1 至 4000 个字符。"},
      {id, QStringLiteral("我的 PASSWORD= 是 123"), "问题中疑似包含密码、Cookie 或令牌，请移除后重试。"},
      {id.toUpper(), QStringLiteral("你好"), "Kiwo请求标识无效。"},
      {id + u'\n', QStringLiteral("你好"), "Kiwo请求标识无效。"},
      {QStringLiteral("0f0e0d0c-0b0a-1908-8706-050403020100"), QStringLiteral("你好"), "Kiwo请求标识无效。"},
  };
  for (const Row& row : rows) EXPECT_EQ(failure(chat(row.id, row.question)), QString::fromUtf8(row.text));
  EXPECT_EQ(failure(chat(id, QStringLiteral("你好"), [] { return false; })), QStringLiteral("本次Kiwo请求已失效。"));
  runTask(preferences_->setBool(assistantEnabledKey(bob()), false));
  EXPECT_EQ(failure(chat(id)), QStringLiteral("请先阅读说明并启用Kiwo。"));
  EXPECT_EQ(assistant_.requestCount(FakeAssistantService::chatPath), 0);

  runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
  EXPECT_EQ(runTask(chat(id, QString(4000, u'问'))).answer, QStringLiteral("Kiwo 收到：") + QString(4000, u'问'));
}

// Under every scripted fault: one charge for the identifier and exactly one reply.
TEST_F(AssistantClientTest, ChatIsNeverAppliedTwiceNorLost) {
  struct Row {
    std::optional<Fault> chatFault;
    int pendingPolls;
    int expectedPosts;
    std::vector<std::chrono::milliseconds> pauses;
  } rows[] = {
      {std::nullopt, 0, 1, {}},
      {Fault::dropBeforeApply, 0, 2, {850ms}},
      {Fault::dropAfterApply, 0, 1, {}},
      {Fault::dropAfterApply, 2, 1, {500ms, 500ms}},
      // Qt sends a request again by itself when the connection closes before any answer: the ledger
      // replays the stored result to the second post.
      {Fault::closeAfterApply, 0, 2, {}},
      {Fault::hang, 0, 2, {850ms}},
      {Fault::gatewayHtml, 0, 2, {850ms}},
      {Fault::slowBody, 0, 1, {}},
      {Fault::exactLimitBody, 0, 1, {}},
  };
  for (const Row& row : rows) {
    const int postsBefore = assistant_.requestCount(FakeAssistantService::chatPath);
    sleeper_.pauses.clear();
    if (row.chatFault) assistant_.queueFault(FakeAssistantService::chatPath, *row.chatFault);
    assistant_.setPendingPolls(row.pendingPolls);
    const QString id = newRandomUuid();
    const AssistantReply reply = runTask(chat(id, QStringLiteral("第 %1 题").arg(postsBefore)));
    EXPECT_EQ(reply.answer, QStringLiteral("Kiwo 收到：第 %1 题").arg(postsBefore));
    EXPECT_EQ(assistant_.chargesOf(id), 1);
    EXPECT_EQ(assistant_.requestCount(FakeAssistantService::chatPath) - postsBefore, row.expectedPosts) << int(row.chatFault.value_or(Fault::hang));
    EXPECT_EQ(sleeper_.pauses, row.pauses) << int(row.chatFault.value_or(Fault::hang));
  }
  // Every attempt sent the same identifier.
  for (const auto& body : assistant_.chatBodies()) EXPECT_TRUE(body.contains("client_request_id"));
}

TEST_F(AssistantClientTest, ChatStartsANewRequestOnlyWhenTheBackEndSaysSo) {
  const QString id = newRandomUuid();
  assistant_.queueFault(FakeAssistantService::chatPath, Fault::providerRetry);
  const AssistantReply reply = runTask(chat(id));
  EXPECT_FALSE(reply.answer.isEmpty());
  EXPECT_EQ(assistant_.chargesOf(id), 0);
  ASSERT_EQ(assistant_.chatBodies().size(), 2u);
  const std::string second = assistant_.chatBodies()[1]["client_request_id"];
  EXPECT_NE(QString::fromStdString(second), id);
  EXPECT_EQ(assistant_.chargesOf(QString::fromStdString(second)), 1);
  EXPECT_EQ(sleeper_.pauses, (std::vector<std::chrono::milliseconds>{850ms}));
  EXPECT_EQ(attempts(), (std::vector<int>{1}));

  // The same identifier with another body is refused, and the first result is replayed to the first body.
  EXPECT_EQ(failure(chat(id, QStringLiteral("另一个问题"))), QStringLiteral("本次Kiwo请求标识已被另一条不同请求使用，请不要重复发送同一请求。"));
  const QString again = QString::fromStdString(second);
  EXPECT_EQ(runTask(chat(again)).answer, reply.answer);
  EXPECT_EQ(assistant_.chargesOf(again), 1);
}

TEST_F(AssistantClientTest, ChatBudgetEndsRepeatedGatewayAnswers) {
  // Exactly as many gateway answers as the budget lets through: one post and nine status polls.
  assistant_.queueAnswer(FakeAssistantService::chatPath, testing::FakeResponse::html("<html>bad gateway</html>", 502));
  for (int i = 0; i < 9; ++i)
    assistant_.queueAnswer(FakeAssistantService::requestsPath, testing::FakeResponse::html("<html>bad gateway</html>", 502));
  QString kind;
  EXPECT_EQ(failure(chat(newRandomUuid()), &kind), QStringLiteral("Kiwo服务网关暂时不可用。"));
  EXPECT_EQ(kind, QStringLiteral("gateway"));
  EXPECT_EQ(attempts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(assistant_.requestCount(FakeAssistantService::chatPath), 1);
  EXPECT_EQ(assistant_.requestCount(FakeAssistantService::requestsPath), 9);
  std::vector<std::chrono::milliseconds> expected;
  for (int used = 2; used <= 9; ++used) expected.push_back(chatRetryBackoff(used));
  EXPECT_EQ(sleeper_.pauses, expected);

  // Provider retries use the same budget: the tenth asks for a new request no more.
  progress_.clear();
  for (int i = 0; i < 11; ++i)
    assistant_.queueAnswer(FakeAssistantService::chatPath,
                           testing::FakeResponse::json(R"({"detail":{"code":"provider_timeout","stage":"provider_request","retry_policy":"new_request"}})", 502));
  EXPECT_EQ(failure(chat(newRandomUuid()), &kind), QStringLiteral("请求Kiwo失败（HTTP 502）。"));
  EXPECT_EQ(kind, QStringLiteral("http"));
  EXPECT_EQ(attempts().size(), 10u);
}

TEST_F(AssistantClientTest, ARejectedChatTokenIsRenewedOnceAndTheRequestReconciledFirst) {
  // A 401 for the token still stored: it is dropped, and with none left the request asks for a binding.
  runTask(client_->assistantDeviceToken(bob()));  // a fresh status refresh: later asks read the record
  qx_.revokeToken(token());
  EXPECT_EQ(failure(chat(newRandomUuid())), QStringLiteral("enrollment"));
  EXPECT_EQ(storedRecord()->deviceToken, std::nullopt);
  EXPECT_FALSE(service_->isAccountBound(bob()));
  EXPECT_EQ(assistant_.requestCount(FakeAssistantService::chatPath), 1);

  // A 401 while another binding stores a newer token: the newer token is kept and used, and the second
  // run asks for the status of the same identifier before it posts again.
  bind();
  runTask(client_->assistantDeviceToken(bob()));
  const QString installation = runTask(service_->installationId());
  const QString newer = qx_.addOtherDevice(bob(), QStringLiteral("windows"));
  const SecureStore devices(storage_, SecureStoreOptionSet::device);
  std::optional<QCoro::Task<void>> storing;
  const QMetaObject::Connection hook =
      QObject::connect(&server_, &testing::FakeHttpsServer::requestReceived, [&](const testing::FakeHttpRequest& request) {
        if (request.path == FakeAssistantService::chatPath && !storing)
          storing.emplace(devices.write(deviceIdentityKey(installation, bob()),
                                        deviceIdentityText(DeviceIdentityRecord{installation, newer})));
      });
  assistant_.queueFault(FakeAssistantService::chatPath, Fault::unauthorized);
  server_.clearRequests();
  const QString id = newRandomUuid();
  EXPECT_FALSE(runTask(chat(id)).answer.isEmpty());
  QObject::disconnect(hook);
  EXPECT_EQ(assistant_.chargesOf(id), 1);
  EXPECT_EQ(token(), newer);
  QStringList order;
  for (const testing::FakeHttpRequest& request : server_.requests())
    if (request.path.startsWith(QStringLiteral("/v1/assistant/"))) order.append(request.method + u' ' + request.path.section(u'/', 3, 3));
  EXPECT_EQ(order, (QStringList{QStringLiteral("POST chat"), QStringLiteral("GET requests"), QStringLiteral("POST chat")}));
}

TEST_F(AssistantClientTest, TheTokenWrapperRenewsOnce) {
  const QString installation = runTask(service_->installationId());
  const SecureStore devices(storage_, SecureStoreOptionSet::device);
  runTask(client_->assistantDeviceToken(bob()));
  int runs = 0;
  bool current = true;
  // Each run stores a newer token (another binding) and is then refused.
  std::function<QCoro::Task<AssistantReply>(QString)> refused = [&](QString) -> QCoro::Task<AssistantReply> {
    ++runs;
    QCoro::Task<void> writing = devices.write(deviceIdentityKey(installation, bob()),
                                              deviceIdentityText(DeviceIdentityRecord{installation, qx_.addOtherDevice(bob(), QStringLiteral("windows"))}));
    co_await std::move(writing);
    throw AssistantUnauthorizedSignal();
  };
  EXPECT_EQ(failure(runWithDeviceToken(*client_, QStringLiteral("bob"), {}, refused)),
            QStringLiteral("Kiwo设备身份已失效，请重新启用Kiwo。"));
  EXPECT_EQ(runs, 2);

  // The validity check turning false during the renewal stops it before a second run.
  runs = 0;
  std::function<QCoro::Task<AssistantReply>(QString)> leaving = [&](QString) -> QCoro::Task<AssistantReply> {
    ++runs;
    current = false;
    co_await QCoro::sleepFor(0ms);
    throw AssistantUnauthorizedSignal();
  };
  EXPECT_EQ(failure(runWithDeviceToken(*client_, QStringLiteral("bob"), [&] { return current; }, leaving)),
            QStringLiteral("本次Kiwo请求已失效。"));
  EXPECT_EQ(runs, 1);
}

TEST_F(AssistantClientTest, ChatRefusesBadBodies) {
  struct Row {
    Fault fault;
    const char* text;
  } rows[] = {
      {Fault::oversizedBody, "Kiwo服务响应过大，已停止读取。"},
      {Fault::invalidUtf8, "Kiwo服务响应编码无效。"},
      {Fault::bracketBomb, "Kiwo服务响应格式无效。"},
  };
  for (const Row& row : rows) {
    assistant_.queueFault(FakeAssistantService::chatPath, row.fault);
    const QString id = newRandomUuid();
    EXPECT_EQ(failure(chat(id)), QString::fromUtf8(row.text));
    EXPECT_EQ(assistant_.chargesOf(id), 1);
  }
}

TEST_F(AssistantClientTest, PlainAgentTurnsRecoverWithinTheirLimits) {
  for (int i = 0; i < 4; ++i) assistant_.queueAnswer(FakeAssistantService::agentTurnPath, testing::FakeResponse(503));
  const AgentTurnResponse response = runTask(requestAgentTurn(*client_, turn(QStringLiteral("你好"), 2)));
  ASSERT_TRUE(response.reply);
  EXPECT_EQ(sleeper_.pauses, (std::vector<std::chrono::milliseconds>{700ms, 1400ms, 2800ms, 5600ms}));
  EXPECT_EQ(attempts(), (std::vector<int>{1, 2, 3, 4}));

  for (int i = 0; i < 5; ++i) assistant_.queueAnswer(FakeAssistantService::agentTurnPath, testing::FakeResponse(503));
  QString kind;
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn(QStringLiteral("你好"), 2)), &kind), QStringLiteral("Kiwo网络恢复尝试已达到安全上限。"));
  EXPECT_EQ(kind, QStringLiteral("agent-recovery"));

  sleeper_.pauses.clear();
  assistant_.queueAnswer(FakeAssistantService::agentTurnPath,
                         testing::FakeResponse::json(R"({"detail":{"code":"provider_rate_limited","stage":"provider_request","retry_policy":"retry_after","retry_after_ms":9000}})", 502));
  EXPECT_TRUE(runTask(requestAgentTurn(*client_, turn(QStringLiteral("你好"), 1))).reply);
  EXPECT_EQ(sleeper_.pauses, (std::vector<std::chrono::milliseconds>{9000ms}));

  assistant_.queueAnswer(FakeAssistantService::agentTurnPath,
                         testing::FakeResponse::json(R"({"detail":{"code":"provider_rate_limited","stage":"provider_request","retry_policy":"retry_after","retry_after_ms":179000}})", 503));
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn(QStringLiteral("你好"), 2))), QStringLiteral("Kiwo网络恢复已达到安全时限。"));
  assistant_.queueAnswer(FakeAssistantService::agentTurnPath,
                         testing::FakeResponse::json(R"({"detail":{"code":"provider_timeout","stage":"provider_request","retry_policy":"new_request"}})", 500));
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn(QStringLiteral("你好"), 2)), &kind), QStringLiteral("运行Kiwo Agent失败（HTTP 500）。"));
  EXPECT_EQ(kind, QStringLiteral("http"));
}

TEST_F(AssistantClientTest, AgentTurnChecksItsInputBeforeSending) {
  AgentTurnInput continuation = turn(QStringLiteral("还有消息"));
  continuation.continuationToken = QStringLiteral("ct");
  continuation.toolOutcomes = {AssistantClientToolOutcome{QStringLiteral("call-1"), {}, 5}};
  EXPECT_EQ(failure(requestAgentTurn(*client_, continuation)), QStringLiteral("Kiwo Agent 续接参数无效。"));
  AgentTurnInput badId = turn();
  badId.conversationId = QStringLiteral("local-1734");
  EXPECT_EQ(failure(requestAgentTurn(*client_, badId)), QStringLiteral("Kiwo Agent 请求标识无效。"));
  AgentTurnInput empty = turn(QStringLiteral("  "));
  EXPECT_EQ(failure(requestAgentTurn(*client_, empty)), QStringLiteral("Kiwo Agent 初始参数无效。"));
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn(QStringLiteral("cookie=abc")))), QStringLiteral("问题中疑似包含密码、Cookie 或令牌，请移除后重试。"));
  EXPECT_EQ(server_.requestsTo(FakeAssistantService::agentStreamPath).size(), 0);
}

TEST_F(AssistantClientTest, StreamedTurnsResumeAfterTransportFailures) {
  struct Row {
    std::optional<StreamFault> fault;
    int resumes;
  } rows[] = {
      {std::nullopt, 0},
      {StreamFault::crlfAndComments, 0},
      {StreamFault::splitEveryByte, 0},
      {StreamFault::dropAfterReady, 1},
      {StreamFault::dropMidEvent, 1},
      {StreamFault::stallAfterReady, 1},
  };
  for (const Row& row : rows) {
    const int postsBefore = assistant_.requestCount(FakeAssistantService::agentStreamPath);
    const int resumesBefore = assistant_.requestCount(FakeAssistantService::agentResumePath);
    if (row.fault) assistant_.queueStreamFault(*row.fault);
    AgentTurnInput input = turn(QStringLiteral("周五交什么作业？"));
    const AgentTurnResponse response = runTask(requestAgentTurn(*client_, input));
    ASSERT_TRUE(response.reply);
    // A question the demo does not know: the answer says so and names it.
    EXPECT_TRUE(response.reply->answer.contains(QStringLiteral("“周五交什么作业？”不在其中"))) << response.reply->answer.toStdString();
    EXPECT_EQ(response.conversationId, input.conversationId);
    EXPECT_EQ(assistant_.chargesOf(input.clientRequestId), 1);
    EXPECT_EQ(assistant_.requestCount(FakeAssistantService::agentStreamPath) - postsBefore, 1);
    EXPECT_EQ(assistant_.requestCount(FakeAssistantService::agentResumePath) - resumesBefore, row.resumes);
  }
  bool sawResume = false;
  for (const testing::FakeHttpRequest& request : server_.requests()) {
    if (!request.path.startsWith(FakeAssistantService::agentResumePath)) continue;
    sawResume = true;
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_TRUE(request.body.isEmpty());
  }
  EXPECT_TRUE(sawResume);
}

TEST_F(AssistantClientTest, StreamedToolRoundsAndErrorEvents) {
  AgentTurnInput first = turn(QStringLiteral("今天的课表"));
  const AgentTurnResponse tools = runTask(requestAgentTurn(*client_, first));
  ASSERT_TRUE(hasToolCalls(tools));
  EXPECT_EQ(tools.toolCalls[0].name, QStringLiteral("get_schedule"));
  AgentTurnInput next = turn(QString());
  next.conversationId = first.conversationId;
  next.continuationToken = tools.continuationToken;
  next.toolOutcomes = {AssistantClientToolOutcome{tools.toolCalls[0].callId, {}, 12}};
  next.toolOutcomes[0].context.version = QStringLiteral("3");
  EXPECT_EQ(runTask(requestAgentTurn(*client_, next)).reply->answer, QStringLiteral("读到的结果里没有能回答这个问题的内容。"));

  struct Row {
    int status;
    const char* code;
    const char* policy;
    const char* kind;
    const char* text;
  } rows[] = {
      {429, "quota_exceeded", "do_not_retry", "quota", "本月Kiwo额度已用完。"},
      {503, "provider_unavailable", "new_request", "http", "运行Kiwo Agent暂时不可用，请稍后再试。"},
  };
  for (const Row& row : rows) {
    const int posts = assistant_.requestCount(FakeAssistantService::agentStreamPath);
    assistant_.setErrorEvent(row.status, QString::fromUtf8(row.code), QString::fromUtf8(row.policy));
    assistant_.queueStreamFault(StreamFault::errorEvent);
    QString kind;
    EXPECT_EQ(failure(requestAgentTurn(*client_, turn()), &kind), QString::fromUtf8(row.text));
    EXPECT_EQ(kind, QString::fromUtf8(row.kind));
    EXPECT_EQ(assistant_.requestCount(FakeAssistantService::agentStreamPath) - posts, 1);
  }

  // An error event with status_code 401 goes to the token wrapper: the token is dropped.
  assistant_.setErrorEvent(401, QStringLiteral("device_token_invalid"), QStringLiteral("do_not_retry"));
  assistant_.queueStreamFault(StreamFault::errorEvent);
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn())), QStringLiteral("enrollment"));
  EXPECT_EQ(storedRecord()->deviceToken, std::nullopt);
}

TEST_F(AssistantClientTest, TheSandboxsDemoRepliesStream) {
  const AgentTurnResponse plan = runTask(requestAgentTurn(*client_, turn(QStringLiteral("帮我排一个线性代数复习计划"))));
  ASSERT_TRUE(plan.reply);
  EXPECT_TRUE(plan.reply->answer.contains(QStringLiteral("| 日期 | 内容 | 用时 |\n| --- | --- | --- |")));
  EXPECT_TRUE(plan.reply->answer.contains(QStringLiteral("$$\\det(A - \\lambda I) = 0$$")));
  EXPECT_TRUE(plan.reply->answer.contains(QStringLiteral("(assistant-action:exam-notice)")));
  ASSERT_EQ(plan.reply->actions.size(), 1);
  EXPECT_EQ(plan.reply->actions[0].type, AssistantActionType::openPage);
  EXPECT_EQ(plan.reply->actions[0].actionId, QStringLiteral("exam-notice"));

  const std::pair<const char*, int> mails[] = {{"帮我给王老师写邮件请假", 1}, {"帮我写两封邮件", 2}};
  for (const auto& [question, count] : mails) {
    const AgentTurnResponse reply = runTask(requestAgentTurn(*client_, turn(QString::fromUtf8(question))));
    ASSERT_TRUE(reply.reply);
    ASSERT_EQ(reply.reply->actions.size(), count) << question;
    for (const AssistantAction& action : reply.reply->actions) {
      EXPECT_EQ(action.type, AssistantActionType::composeEmail);
      EXPECT_FALSE(action.subject.isEmpty());
    }
  }
  EXPECT_EQ(failure(requestAgentTurn(*client_, turn(QStringLiteral("模拟出错")))),
            QStringLiteral("运行Kiwo Agent暂时不可用，请稍后再试。"));
}

}  // namespace
}  // namespace zota

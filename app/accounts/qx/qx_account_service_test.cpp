// The QX account service: the address derivation, the transport's answers, the status refresh, token
// drops, the installation id, the binding calls and the sync switch, against the fake QX back end.
#include "app/accounts/qx/qx_test_support.h"

#include "app/base/exclusive_run.h"
#include "app/settings/data_key_file_lock.h"
#include "testing/dead_object_slot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeQxService;

// Turns a task with a string result into one without, so that steps of different kinds fit the
// single Step type of the teardown table. An exception from the inner task still passes through
// co_await and reaches the test.
QCoro::Task<void> awaitIgnoringValue(QCoro::Task<QString> task) {
  const QString value = co_await std::move(task);
  Q_UNUSED(value);
}


TEST(SchoolMailAddress, DerivesTheLowerCasedLocalPart) {
  const QString domain = u'@' + schoolMailDomain();
  struct Row {
    const char* account;
    const char* expected;  // nullptr: fails
  };
  const Row rows[] = {
      {"Bob", "bob"},
      {"  Bob.Li_2 ", "bob.li_2"},
      {"BOB@elsewhere.example", "bob"},
      {"a-b@x@y", "a-b"},
      {".bob", nullptr},
      {"", nullptr},
      {"@bob", nullptr},
      {"bo b", nullptr},
      {"李雷", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.account);
    if (row.expected) {
      EXPECT_EQ(schoolMailAddressOf(QString::fromUtf8(row.account)), QString::fromUtf8(row.expected) + domain);
    } else {
      // A try block instead of EXPECT_THROW, because the user-visible text is checked as well as
      // the exception type.
      try {
        schoolMailAddressOf(QString::fromUtf8(row.account));
        ADD_FAILURE() << "accepted";
      } catch (const QxAccountException& error) {
        EXPECT_EQ(error.text(), QStringLiteral("无法从当前账号生成有效的学校邮箱。"));
      }
    }
  }
  // The local part may have 64 characters at most: 64 pass unchanged, 65 throw.
  EXPECT_EQ(schoolMailAddressOf(QString(64, u'a')), QString(64, u'a') + domain);
  EXPECT_THROW(schoolMailAddressOf(QString(65, u'a')), QxAccountException);
}

// A record with an id and no token is valid and must survive the round trip, since that is what
// remains in the keyring after a binding has been cleared. Malformed text gives no record instead
// of an exception, so a caller sees it as if nothing were stored.
TEST(DeviceIdentity, InvalidStoredRecordsReadAsNone) {
  const QString id(43, u'i');
  EXPECT_EQ(parseDeviceIdentity(deviceIdentityText({id, QStringLiteral("tok")})),
            (DeviceIdentityRecord{id, QStringLiteral("tok")}));
  EXPECT_EQ(parseDeviceIdentity(deviceIdentityText({id, std::nullopt})), (DeviceIdentityRecord{id, std::nullopt}));
  for (const char* stored : {"", "[]", "{}", "not json", R"({"installation_id":"short"})",
                             R"({"installation_id":"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii","device_token":5})"})
    EXPECT_FALSE(parseDeviceIdentity(QString::fromUtf8(stored))) << stored;
}

using QxTransport = testing::QxServiceFixture;

TEST_F(QxTransport, SendsTheInstallationKeyAndTheDeviceToken) {
  bind();
  const QString key = runTask(service_->installationKeyFor(bob()));
  EXPECT_TRUE(key.startsWith(QStringLiteral("qxn_")));
  // The prefix "qxn_" takes 4 characters, which leaves 43 for the rest of the key.
  EXPECT_EQ(key.size(), 47);
  runTask(service_->sendQxRequest(bob(), FakeQxService::statusPath));
  const auto request = server_.lastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8());
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-QX-Device-Token"), storedRecord()->deviceToken->toUtf8());
  // The key is kept: a new service on the same keyring and installation uses the same one.
  auto again = makeService();
  EXPECT_EQ(runTask(again->installationKeyFor(bob())), key);
}

// Each row queues one answer for a path and compares the text from outcome(), which is "ok" or the
// message of the exception. The rule behind clearsBinding is that a 401 drops the binding on the
// status path, while a 401 on the installation path leaves it alone. A known error code decides
// the message whatever the path, as the rate-limit code on the installation path shows.
TEST_F(QxTransport, AnswersByStatusAndPath) {
  struct Row {
    const char* name;
    QString path;
    FakeResponse answer;
    QString expected;
    bool clearsBinding;
  };
  const QString unavailable = QStringLiteral("QX 身份服务暂时不可用，请稍后重试。");
  auto detail = [](int status, const char* code) {
    return FakeResponse::json(QByteArray(R"({"detail":{"code":")") + code + "\"}}", status);
  };
  // The bytes in "m" are GBK and not valid UTF-8, so a strict UTF-8 parse of the whole body would
  // fail before the error code could be read.
  FakeResponse gbk = FakeResponse::text(400, QByteArray(R"({"detail":{"code":"qx_email_delivery_failed"},"m":")") +
                                                 QByteArray("\xd6\xd0\xce\xc4") + "\"}",
                                        "application/json; charset=gbk");
  // The size rows sit on both sides of the limit of 131072 bytes. The text around the padding has
  // 21 bytes before it and 2 after it, 23 in all, so 131072 - 23 letters give exactly 131072 bytes
  // and 131072 - 22 give 131073.
  const std::vector<Row> rows = {
      {"401 on status", FakeQxService::statusPath, FakeResponse(401), QStringLiteral("enrollment"), true},
      {"401 on installation", FakeQxService::installationPath, detail(401, "x"), unavailable, false},
      {"401 on installation, known code", FakeQxService::installationPath, detail(401, "qx_verification_rate_limited"),
       QStringLiteral("操作过于频繁，请稍后再试。"), false},
      {"not configured", FakeQxService::challengesPath, detail(503, "qx_email_not_configured"),
       QStringLiteral("邮箱验证尚未开放，请稍后再试。"), false},
      {"delivery failed, GBK body", FakeQxService::challengesPath, gbk, QStringLiteral("验证邮件发送失败，请稍后重试。"), false},
      {"wrong code", FakeQxService::verifyPath, detail(400, "qx_code_invalid_or_expired"),
       QStringLiteral("验证码错误或已过期，请重新获取。"), false},
      {"422 other code", FakeQxService::verifyPath, detail(422, "missing_field"),
       QStringLiteral("QX 账户验证请求格式有误，请更新应用后重试。"), false},
      {"500 without JSON", FakeQxService::devicesPath, FakeResponse::text(500, "oops"), unavailable, false},
      {"403", FakeQxService::devicesPath, FakeResponse(403), unavailable, false},
      {"redirect not followed", FakeQxService::devicesPath, FakeResponse::redirect(302, "/v2/qx/status"), unavailable, false},
      {"exactly 128 KiB", FakeQxService::devicesPath,
       FakeResponse::json(R"({"devices":[],"pad":")" + QByteArray(131072 - 23, 'p') + "\"}"), QStringLiteral("ok"), false},
      {"one byte more", FakeQxService::devicesPath,
       FakeResponse::json(R"({"devices":[],"pad":")" + QByteArray(131072 - 22, 'p') + "\"}"),
       QStringLiteral("身份服务响应过大"), false},
      {"not an object", FakeQxService::devicesPath, FakeResponse::json("[1]"), QStringLiteral("Invalid QX response"), false},
  };
  bind();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<QString> token = storedRecord()->deviceToken;
    // Without a stored token at the start of a row, the check that the binding was cleared would
    // pass for the wrong reason.
    ASSERT_TRUE(token);
    qx_.queueAnswer(row.path, row.answer);
    const int before = qx_.requestCount(FakeQxService::statusPath);
    Json body = Json::object();
    // The status and devices paths are read without a body. The other paths in the table get an
    // empty JSON object.
    const bool get = row.path == FakeQxService::statusPath || row.path == FakeQxService::devicesPath;
    EXPECT_EQ(outcome(get ? service_->sendQxRequest(bob(), row.path) : service_->sendQxRequest(bob(), row.path, body)),
              row.expected);
    // Clearing a binding removes the token and keeps the record with its installation id, so
    // storedRecord() still has a value to dereference here.
    EXPECT_EQ(!storedRecord()->deviceToken.has_value(), row.clearsBinding);
    EXPECT_EQ(service_->isAccountBound(bob()), !row.clearsBinding);
    // The redirect row points at the status path, so a followed redirect would raise this count.
    // It may grow by one in the row that asks for the status itself, and by nothing elsewhere.
    EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), before + (row.path == FakeQxService::statusPath ? 1 : 0));
    // The 401 on the status path took the token away, and the next row needs one again.
    if (row.clearsBinding) bind();
  }
}

// Retry-After is limited to 1 to 3600 seconds: "0" becomes 1 and "99999" becomes 3600. Blanks
// around the number are ignored, so " 75 " gives 75. A missing header or one that is no number
// gives 40.
TEST_F(QxTransport, RetryAfterOnChallengesSetsTheResendWait) {
  struct Row {
    const char* retryAfter;  // nullptr: no header
    int seconds;
  };
  for (const Row row : {Row{"0", 1}, Row{"99999", 3600}, Row{nullptr, 40}, Row{"soon", 40}, Row{" 75 ", 75}}) {
    SCOPED_TRACE(row.retryAfter ? row.retryAfter : "(missing)");
    FakeResponse limited = FakeResponse::json(R"({"detail":{"code":"qx_verification_rate_limited"}})", 429);
    if (row.retryAfter) limited.withHeader("Retry-After", row.retryAfter);
    qx_.queueAnswer(FakeQxService::challengesPath, limited);
    EXPECT_EQ(outcome(service_->requestEmailChallenge(bob())), QStringLiteral("操作过于频繁，请稍后再试。"));
    EXPECT_EQ(service_->resendWaitSeconds(bob()), row.seconds);
    // Two hours outlast the longest wait of 3600 seconds. Otherwise the next request would be
    // refused locally, and its queued answer would stay in the queue for a later row.
    clock_.advance(std::chrono::hours(2));
  }
  // A 429 elsewhere leaves the wait alone.
  qx_.queueAnswer(FakeQxService::installationPath, FakeResponse(429).withHeader("Retry-After", "500"));
  // A code request calls the installation path before it asks for a challenge, so the queued 429
  // ends it there. Its Retry-After of 500 must not show up as a resend wait, which is 0 because
  // the last one has run out.
  EXPECT_EQ(outcome(service_->requestEmailChallenge(bob())), QStringLiteral("QX 身份服务暂时不可用，请稍后重试。"));
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 0);
}

// The account is checked twice. A call for an account that is not the current one ends before it
// sends anything, and a call whose account changes while the answer is under way ends with the
// same message instead of returning the answer.
TEST_F(QxTransport, AnAccountChangeStopsTheCall) {
  EXPECT_EQ(outcome(service_->sendQxRequest(QStringLiteral("alice@") + schoolMailDomain(), FakeQxService::statusPath)),
            QStringLiteral("登录账号已变化，请返回当前账号重新操作。"));
  EXPECT_EQ(server_.requestCount(), 0);
  qx_.queueAnswer(FakeQxService::devicesPath, FakeResponse::json(R"({"devices":[]})").withHeadersDelay(300ms));
  QCoro::Task<Json> running = service_->sendQxRequest(bob(), FakeQxService::devicesPath);
  // The change comes after 100 ms, while the answer is held back for 300 ms, so it falls between
  // the sending and the arrival. The timer fires while outcome() runs the event loop.
  QTimer::singleShot(100ms, [this] { service_->setQxCurrentAccount(QStringLiteral("alice")); });
  EXPECT_EQ(outcome(std::move(running)), QStringLiteral("登录账号已变化，请返回当前账号重新操作。"));
}

using QxStatus = testing::QxServiceFixture;

TEST_F(QxStatus, RefreshesAtMostOncePerFiveMinutesWhileItSucceeds) {
  bind();
  DeviceTokenProvider provider(*service_, SecureStore(storage_, SecureStoreOptionSet::device));
  // The account may be given as a bare name in other letter case; it stands for the same address
  // as bob().
  const QString token = runTask(provider.deviceTokenFor(QStringLiteral("Bob")));
  EXPECT_EQ(token, *storedRecord()->deviceToken);
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), 1);
  clock_.advance(4min);
  EXPECT_EQ(runTask(provider.deviceTokenFor(bob())), token);
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), 1);
  // This makes six minutes since the refresh that succeeded, so the next token request has to ask
  // for the status again.
  clock_.advance(2min);
  // A failed refresh records no time: the next request tries again.
  qx_.queueAnswer(FakeQxService::statusPath, FakeResponse(500));
  EXPECT_EQ(outcome(provider.deviceTokenFor(bob())), QStringLiteral("QX 身份服务暂时不可用，请稍后重试。"));
  EXPECT_EQ(runTask(provider.deviceTokenFor(bob())), token);
  // The count goes from 1 to 3: one request for the refresh that got the 500 and one for the retry
  // right after it. Had the failure been recorded as a refresh, the retry would have sent nothing.
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), 3);
}

// A refresh that starts while another one for the same address is running joins it. The second
// call spells the account "BOB", so the sharing has to go by the derived address and not by the
// text passed in.
TEST_F(QxStatus, ConcurrentRefreshesShareOneRequest) {
  bind();
  qx_.queueAnswer(FakeQxService::statusPath,
                  FakeResponse::json(QByteArray(R"({"bound":true,"cloud_sync_enabled":true,"email":")") + bob().toUtf8() + "\"}")
                      .withHeadersDelay(100ms));
  // A QCoro task starts running when it is called, so both refreshes are under way before runTask
  // waits for the first. The delay of 100 ms keeps the first one open until the second has joined.
  QCoro::Task<void> first = service_->refreshAccountStatus(bob());
  QCoro::Task<void> second = service_->refreshAccountStatus(QStringLiteral("BOB"));
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), 1);
  EXPECT_TRUE(service_->isCloudSyncEnabled(bob()));
}

// An answer of "bound" counts only if it names the address that was asked about; for alice's
// address it is handled like "bound": false. The refresh itself ends without an exception in both
// cases, and it is the later token request that reports "enrollment".
TEST_F(QxStatus, AnotherAddressOrNotBoundClearsTheBinding) {
  for (const QByteArray& answer : {QByteArray(R"({"bound":true,"email":"alice@mail.zota.edu.cn"})"),
                                   QByteArray(R"({"bound":false})")}) {
    SCOPED_TRACE(answer.constData());
    bind();
    ASSERT_TRUE(service_->isAccountBound(bob()));
    qx_.queueAnswer(FakeQxService::statusPath, FakeResponse::json(answer));
    runTask(service_->refreshAccountStatus(bob()));
    EXPECT_FALSE(service_->isAccountBound(bob()));
    const auto record = storedRecord();
    ASSERT_TRUE(record);
    // Only the token goes. The installation id stays in the record, so the device keeps its
    // identity for a later binding.
    EXPECT_FALSE(record->deviceToken);
    EXPECT_EQ(record->installationId, runTask(service_->installationId()));
    DeviceTokenProvider provider(*service_, SecureStore(storage_, SecureStoreOptionSet::device));
    EXPECT_EQ(outcome(provider.deviceTokenFor(bob())), QStringLiteral("enrollment"));
  }
}

TEST_F(QxStatus, OnlyTheCurrentAccountGetsAToken) {
  bind();
  // Forgets the requests made by bind(), so that the final count covers the refused token requests
  // alone.
  server_.clearRequests();
  DeviceTokenProvider provider(*service_, SecureStore(storage_, SecureStoreOptionSet::device));
  EXPECT_EQ(outcome(provider.deviceTokenFor(QStringLiteral("alice"))), QStringLiteral("enrollment"));
  service_->setQxCurrentAccount(std::nullopt);
  EXPECT_EQ(outcome(provider.deviceTokenFor(bob())), QStringLiteral("enrollment"));
  // The stored binding is still there, but without a current account the service reports nobody as
  // bound.
  EXPECT_FALSE(service_->isAccountBound(bob()));
  EXPECT_EQ(server_.requestCount(), 0);
}

TEST_F(QxStatus, AStaleDropChangesNothingAndAVerifyRacingAnOldDropKeepsTheNewToken) {
  bind();
  const QString oldToken = *storedRecord()->deviceToken;
  DeviceTokenProvider provider(*service_, SecureStore(storage_, SecureStoreOptionSet::device));
  // A drop names the token that was rejected, and it takes effect only if that token is the one
  // stored. This keeps a late 401 for an old token from removing a newer one.
  runTask(provider.dropRejectedDeviceToken(bob(), QStringLiteral("qxd_long_gone")));
  EXPECT_EQ(storedRecord()->deviceToken, oldToken);
  EXPECT_TRUE(service_->isAccountBound(bob()));

  // A new binding is verified while a drop of the old token (another client's 401) is under way.
  const QString id = runTask(service_->requestEmailChallenge(bob()));
  // The verification is started first and not awaited, so the drop overlaps with it. The order in
  // which they reach the keyring must not matter: if the drop comes first, the new token is
  // written after it; if it comes later, the old token no longer matches.
  QCoro::Task<void> verifying = service_->verifyEmailChallenge(bob(), id, *qx_.codeOf(id));
  QCoro::Task<void> dropping = withAccountLock(QStringLiteral("https://other.example"), bob(), [&]() {
    return provider.dropRejectedDeviceToken(bob(), oldToken);
  });
  runTask(std::move(verifying));
  runTask(std::move(dropping));
  const std::optional<QString> newToken = storedRecord()->deviceToken;
  ASSERT_TRUE(newToken);
  EXPECT_NE(*newToken, oldToken);
  EXPECT_TRUE(service_->isAccountBound(bob()));

  // The counterpart of the stale drop: this token is the stored one, so the binding is cleared.
  runTask(provider.dropRejectedDeviceToken(bob(), *newToken));
  EXPECT_FALSE(storedRecord()->deviceToken);
  EXPECT_FALSE(service_->isAccountBound(bob()));
}

// The app's teardown destroys the service while a token request still waits for the keyring or the back
// end: the request ends without touching the dead service, and what is stored stays as it was.
TEST_F(QxStatus, ATokenRequestThatOutlivesTheServiceEndsWithoutIt) {
  // Each row stops a token request at another point, destroys the service there and lets the
  // request go on. The keyring calls are counted from the start of the request: 1 and 2 load the
  // stored binding, 3 and 4 prepare the status request, 5 writes the sync flag and 6 reads the
  // token. A new keyring call in this path shifts the numbers of the rows after it.
  bind();
  runTask(service_->setQxSyncEnabled(bob(), true));
  const std::optional<DeviceIdentityRecord> stored = storedRecord();
  const QString syncFlag = installationKeyName(runTask(service_->installationId()), bob()) + QStringLiteral(".sync");
  const QString disposed = QStringLiteral("QX account service disposed");
  // Says what the request is waiting for when the service goes: a held keyring call, the delayed
  // status answer, or its turn in the event loop once the refresh is over.
  enum class Wait { keyring, statusAnswer, refreshEnd };
  struct Row {
    const char* name;
    Wait wait;
    // The number of the keyring call to hold, or 0 in the rows that wait for something else.
    int keyringCall;
    QString outcome;
  };
  // The last row ends with "ok" because the sixth call goes through the SecureStore given to the
  // provider. By then the service has done its part, so its end does not fail the request.
  const Row rows[] = {
      {"stored binding: identity record", Wait::keyring, 1, disposed},
      {"stored binding: sync flag", Wait::keyring, 2, disposed},
      {"status request: identity record", Wait::keyring, 3, disposed},
      {"status request: installation key", Wait::keyring, 4, disposed},
      {"status request: the answer", Wait::statusAnswer, 0, disposed},
      {"sync flag write", Wait::keyring, 5, disposed},
      // The refresh has ended; its waiter resumes from the event loop, after the service went.
      {"the refresh's end", Wait::refreshEnd, 0, disposed},
      {"the token, read with the caller's store", Wait::keyring, 6, QStringLiteral("ok")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The back end says sync is on while the keyring says off, so the refresh writes the flag.
    runTask(SecureStore(storage_, SecureStoreOptionSet::installation).write(syncFlag, QStringLiteral("false")));
    // The delay of 300 ms leaves time to see that the request has arrived and to destroy the
    // service before the answer does.
    if (row.wait == Wait::statusAnswer)
      qx_.queueAnswer(FakeQxService::statusPath,
                      FakeResponse::json(QByteArray(R"({"bound":true,"cloud_sync_enabled":true,"email":")") + bob().toUtf8() + "\"}")
                          .withHeadersDelay(300ms));
    testing::GatedSecureStorage gated(storage_, row.keyringCall);
    testing::DeadObjectSlot<QxAccountService> dead;
    dead.emplace(gated, serviceOptions());
    dead->setQxCurrentAccount(bob());
    int changes = 0;
    // The second change is the flag's, the refresh's last step.
    QObject::connect(dead.get(), &QxAccountService::changed, [&] {
      // The destruction is queued because the slot runs inside a signal of the service; deleting
      // it there would return into a dead object. The count of changes moves only in the
      // refreshEnd row, as && stops at the first condition in the others.
      if (row.wait == Wait::refreshEnd && ++changes == 2)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { dead.destroy(); }, Qt::QueuedConnection);
    });
    DeviceTokenProvider provider(*dead, SecureStore(gated, SecureStoreOptionSet::device));
    // The count before the request; the wait below needs it to tell this row's status request from
    // those of earlier rows.
    const int requests = qx_.requestCount(FakeQxService::statusPath);
    QCoro::Task<QString> asking = provider.deviceTokenFor(bob());
    if (row.wait != Wait::refreshEnd) {
      ASSERT_TRUE(testing::waitUntil([&] {
        return row.wait == Wait::keyring ? gated.isHolding() : qx_.requestCount(FakeQxService::statusPath) > requests;
      }));
      // The order matters: the service must be gone before the held call returns, so that the
      // request resumes without it. In the refreshEnd row the queued call does this while
      // outcome() runs the event loop.
      dead.destroy();
      gated.release();
    }
    EXPECT_EQ(outcome(std::move(asking)), row.outcome);
    EXPECT_FALSE(dead.isAlive());
    // Compares the identity record only. The sync flag has its own key and may differ by now.
    EXPECT_EQ(storedRecord(), stored);
  }
}

using QxInstallation = testing::QxServiceFixture;

// The id has 43 characters, and the file holds exactly these bytes with no line end. A damaged
// file is reported by ordinary calls and left untouched, because a new id would silently give up
// the identity the device is bound with. Only a code request, which starts a new binding, may
// replace it.
TEST_F(QxInstallation, IdIsWrittenOnceAndACorruptOneIsReplacedOnlyByACodeRequest) {
  const QString id = runTask(service_->installationId());
  EXPECT_EQ(id.size(), 43);
  QFile file(service_->installationIdPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), id.toUtf8());
  file.close();

  // A trailing newline is corrupt; the file stays as it is.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(id.toUtf8() + "\n");
  file.close();
  // A new service has to read the damaged file itself, while service_ got its id when the file was
  // still good.
  auto fresh = makeService();
  fresh->setQxCurrentAccount(bob());
  EXPECT_EQ(outcome(fresh->installationId()), QStringLiteral("设备身份存储损坏，请重新绑定 QX 账户"));
  // A request needs the installation key, which belongs to the id, so it fails with the same
  // message as the id itself.
  EXPECT_EQ(outcome(fresh->sendQxRequest(bob(), FakeQxService::statusPath)), QStringLiteral("设备身份存储损坏，请重新绑定 QX 账户"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), id.toUtf8() + "\n");
  file.close();

  // Asking for a code rebinds: the corrupt file moves aside and a new id is made.
  const QString challenge = runTask(fresh->requestEmailChallenge(bob()));
  runTask(fresh->verifyEmailChallenge(bob(), challenge, *qx_.codeOf(challenge)));
  const QString newId = runTask(fresh->installationId());
  EXPECT_NE(newId, id);
  // The damaged file is renamed rather than deleted, so its content can still be looked at.
  EXPECT_TRUE(QFile::exists(service_->installationIdPath() + QStringLiteral(".corrupt")));
  EXPECT_TRUE(fresh->isAccountBound(bob()));
  // The new record must carry the new id; with the old one it would not belong to this
  // installation any more.
  EXPECT_EQ(runTask(fresh->readDeviceIdentity(bob()))->installationId, newId);
}

// The app's teardown destroys the service while an identity step waits for the lock file (held here, as
// another process would) or the keyring: the step ends without touching the dead service, and the keyring
// and the installation id file stay as they were.
TEST_F(QxInstallation, AnIdentityStepThatOutlivesTheServiceEndsWithoutIt) {
  using Step = std::function<QCoro::Task<void>(QxAccountService&)>;
  // One identity step with the state it needs. arrange runs on the ordinary service before the
  // state is recorded, and step then runs on the service that is destroyed.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    Step step;
    int keyringCall;  // 0: the lock file
  };
  // Shared by reference between the rows: bound fills it when arrange runs, and the token-dropping
  // step reads it later, so it holds the token of the current row.
  QString token;
  const auto bound = [&] {
    bind();
    token = *storedRecord()->deviceToken;
  };
  // The order of the rows counts. The first one needs a folder without an id file, which holds
  // only until a later arrange makes one, and the last one damages the file by appending a
  // newline.
  const Row rows[] = {
      {"a new installation id", [] {}, [](QxAccountService& s) { return awaitIgnoringValue(s.installationId()); }, 0},
      {"a new installation key", [&] { runTask(service_->installationId()); },
       [&](QxAccountService& s) { return awaitIgnoringValue(s.installationKeyFor(bob())); }, 0},
      {"clearing the binding", bound, [&](QxAccountService& s) { return s.clearQxBinding(bob()); }, 1},
      {"dropping a rejected token", bound, [&](QxAccountService& s) { return s.dropRejectedDeviceToken(bob(), token); }, 1},
      {"rebinding over a corrupt id",
       [&] {
         QFile file(service_->installationIdPath());
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write("\n");
       },
       [&](QxAccountService& s) { return awaitIgnoringValue(s.requestEmailChallenge(bob())); }, 0},
  };
  // Gives an empty array if the file cannot be opened, so in the first row "no file before" and
  // "no file after" compare as equal.
  const auto idFile = [&] {
    QFile file(service_->installationIdPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock_.advance(std::chrono::minutes(10));  // past any resend wait
    row.arrange();
    // The state is taken after arrange and before the step starts, so a difference at the end can
    // come only from the step.
    const auto entries = storage_.entries();
    const QByteArray id = idFile();
    testing::GatedSecureStorage gated(storage_, row.keyringCall);
    testing::DeadObjectSlot<QxAccountService> dead;
    dead.emplace(gated, serviceOptions());
    dead->setQxCurrentAccount(bob());
    testing::RecordingSleeper noWait;
    std::shared_ptr<DataKeyFileLock> lock;
    // The rows with 0 hold the lock file in the test itself, so the step cannot get past it. The
    // other rows leave the lock free and stop at the keyring instead.
    if (!row.keyringCall) lock = runTask(DataKeyFileLock::acquire(service_->lockFilePath(), noWait, 1s));
    QCoro::Task<void> step = row.step(*dead);
    if (row.keyringCall) {
      ASSERT_TRUE(testing::waitUntil([&] { return gated.isHolding(); }));
    } else {
      // The condition is never true, so this just runs the event loop for 100 ms, and the result
      // is ignored on purpose. Unlike the gate, a step that waits for the lock gives no sign the
      // test could ask for.
      testing::waitUntil([] { return false; }, 100ms);  // the step polls the lock meanwhile
    }
    // The service goes first, and only then are the keyring and the lock let go. The other way
    // round, the step could finish its write while the service was still alive, and the row would
    // prove nothing.
    dead.destroy();
    gated.release();
    lock.reset();
    EXPECT_EQ(outcome(std::move(step)), QStringLiteral("QX account service disposed"));
    EXPECT_EQ(storage_.entries(), entries);
    EXPECT_EQ(idFile(), id);
  }
}

TEST_F(QxInstallation, TwoServicesOnOneKeyringAndFolderGetOneKey) {
  // Two services stand for two processes: each reads "not found" before either writes.
  auto other = makeService();
  // Both tasks are started before either is awaited, which lets their reads and writes interleave.
  QCoro::Task<QString> first = service_->installationKeyFor(bob());
  QCoro::Task<QString> second = other->installationKeyFor(bob());
  const QString a = runTask(std::move(first));
  const QString b = runTask(std::move(second));
  // Equal keys show that the later service took over the stored key instead of writing its own
  // over it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(runTask(service_->installationId()), runTask(other->installationId()));
}

// The load runs once when it succeeds, but a failed attempt must not count as that one run.
// Otherwise a keyring that was locked at startup would leave the account unbound until the next
// start.
TEST_F(QxInstallation, ALockedKeyringFailsTheLoadWithoutKeepingTheFailure) {
  bind();
  auto restarted = makeService();
  restarted->setQxCurrentAccount(bob());
  storage_.setLocked(true);
  // The keyring's own exception reaches the caller, so a locked keyring can be told from one that
  // holds no binding.
  EXPECT_THROW(runTask(restarted->loadStoredBindingOnce(bob())), plugins::SecureStorageError);
  EXPECT_FALSE(restarted->isAccountBound(bob()));
  storage_.setLocked(false);
  runTask(restarted->loadStoredBindingOnce(bob()));
  EXPECT_TRUE(restarted->isAccountBound(bob()));
  // Nothing was minted while locked: the key is the one made before.
  EXPECT_EQ(runTask(restarted->installationKeyFor(bob())), runTask(service_->installationKeyFor(bob())));
}

using QxBinding = testing::QxServiceFixture;

TEST_F(QxBinding, ChallengeRegistersTheInstallationAndSetsTheResendWait) {
  struct Row {
    std::optional<qint64> resendAfter;
    int wait;
  };
  // The resend_after of a successful answer is limited to 40 to 3600 seconds: 5 becomes 40, 7200
  // becomes 3600, 90 stays, and a missing value gives 40. The lower limit is higher than that for
  // Retry-After, where 0 becomes 1.
  for (const Row row : {Row{5, 40}, Row{7200, 3600}, Row{std::nullopt, 40}, Row{90, 90}}) {
    SCOPED_TRACE(row.resendAfter.value_or(-1));
    qx_.setResendAfter(row.resendAfter);
    const QString id = runTask(service_->requestEmailChallenge(QStringLiteral("Bob")));
    EXPECT_EQ(id, *qx_.lastChallengeId());
    EXPECT_EQ(service_->resendWaitSeconds(bob()), row.wait);
    const auto sent = server_.requestsTo(FakeQxService::challengesPath).last();
    // The bare name "Bob" goes out as the full address, and the body has no other member.
    EXPECT_EQ(parseJson(sent.body), (Json{{"email", utf8Of(bob())}}));
    // Moves past the longest wait, 3600 seconds, so the next row's request is not refused.
    clock_.advance(std::chrono::hours(2));
  }
  EXPECT_TRUE(qx_.isRegisteredInstallation(runTask(service_->installationKeyFor(bob()))));
}

TEST_F(QxBinding, ASecondRequestDuringTheWaitSendsNothingAndTheWaitRoundsUp) {
  runTask(service_->requestEmailChallenge(bob()));
  const int sent = server_.requestCount();
  EXPECT_EQ(outcome(service_->requestEmailChallenge(bob())), QStringLiteral("操作过于频繁，请稍后再试。"));
  // The refusal comes from the service itself; neither the installation nor the challenge path is
  // called.
  EXPECT_EQ(server_.requestCount(), sent);
  // The wait is 60 seconds here. After 58.8 of them 1.2 are left, which rounds up to 2; after 200
  // ms more exactly 1 is left and stays 1. Rounding down would show 0 while a request is still
  // refused.
  clock_.advance(60s - 1200ms);
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 2);
  clock_.advance(200ms);
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 1);
  clock_.advance(1s);
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 0);
  clock_.advance(1s);
  // A second past the end the result is still 0 and not negative.
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 0);
}

TEST_F(QxBinding, BadChallengeAnswersAreTypeErrors) {
  // The number comes as a string, "60", which is not converted. No wait is set, so the user can
  // ask again at once.
  qx_.queueAnswer(FakeQxService::challengesPath, FakeResponse::json(R"({"challenge_id":"x","resend_after":"60"})"));
  EXPECT_EQ(outcome(service_->requestEmailChallenge(bob())), QStringLiteral("Invalid JSON member: resend_after"));
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 0);
  qx_.queueAnswer(FakeQxService::challengesPath, FakeResponse::json(R"({"resend_after":120})"));
  EXPECT_EQ(outcome(service_->requestEmailChallenge(bob())), QStringLiteral("Invalid JSON member: challenge_id"));
  // The wait is set before challenge_id is read, so it holds although the call fails. The back end
  // has accepted the request by then, and asking again at once would go against its limit.
  EXPECT_EQ(service_->resendWaitSeconds(bob()), 120);
}

TEST_F(QxBinding, VerifyStoresTheTokenWithSyncOff) {
  const QString id = runTask(service_->requestEmailChallenge(bob()));
  int notified = 0;
  // Connected after the code request, so the count covers the verification alone.
  QObject::connect(service_.get(), &QxAccountService::changed, [&] { ++notified; });
  // Blanks around a typed or pasted code are removed; the request body checked below holds the
  // bare code.
  runTask(service_->verifyEmailChallenge(bob(), id, QStringLiteral(" ") + *qx_.codeOf(id) + QStringLiteral(" ")));
  EXPECT_TRUE(service_->isAccountBound(bob()));
  EXPECT_FALSE(service_->isCloudSyncEnabled(bob()));
  EXPECT_GE(notified, 1);
  const auto request = parseJson(server_.requestsTo(FakeQxService::verifyPath).last().body);
  EXPECT_EQ(request["platform"], "windows");
  EXPECT_EQ(request["device_label"], "ZOTA.QX windows");
  EXPECT_EQ(request["app_version"], "1.2.5+2026102701");
  EXPECT_EQ(request["code"], utf8Of(*qx_.codeOf(id)));
  const QString syncKey = installationKeyName(runTask(service_->installationId()), bob()) + QStringLiteral(".sync");
  // The flag is written out as "false" and not left missing, so a "true" from an earlier binding
  // cannot live on.
  EXPECT_EQ(runTask(SecureStore(storage_, SecureStoreOptionSet::installation).read(syncKey)), QStringLiteral("false"));
}

// The app's teardown destroys the service while a binding step still waits for the keyring: the step ends
// without touching the dead service.
TEST_F(QxBinding, ABindingStepThatOutlivesTheServiceEndsWithoutIt) {
  bind();
  struct Row {
    const char* name;
    bool verify;      // else the sync switch
    int keyringCall;  // the verification's calls start after its request's two
  };
  // The numbers name the held call. In a verification calls 1 and 2 belong to its request, 3
  // writes the record and 4 the flag. For the sync switch the load takes 1 and 2, two more calls
  // come before the write, and the write is the fifth.
  const Row rows[] = {
      {"verification: identity record write", true, 3},
      {"verification: sync flag write", true, 4},
      {"sync switch: flag write", false, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock_.advance(std::chrono::minutes(10));  // past the resend wait
    // The code is requested through service_, whose keyring calls do not pass the gate and so do
    // not move the count.
    const QString challenge = row.verify ? runTask(service_->requestEmailChallenge(bob())) : QString();
    testing::GatedSecureStorage gated(storage_, row.keyringCall);
    testing::DeadObjectSlot<QxAccountService> dead;
    dead.emplace(gated, serviceOptions());
    dead->setQxCurrentAccount(bob());
    QCoro::Task<void> step;
    if (row.verify) {
      step = dead->verifyEmailChallenge(bob(), challenge, *qx_.codeOf(challenge));
    } else {
      // The switch refuses an account that is not bound, so the stored binding has to be loaded
      // first.
      runTask(dead->loadStoredBindingOnce(bob()));  // keyring calls 1 and 2
      step = dead->setQxSyncEnabled(bob(), true);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return gated.isHolding(); }));
    dead.destroy();
    gated.release();
    EXPECT_EQ(outcome(std::move(step)), QStringLiteral("QX account service disposed"));
  }
}

// The first answer has a token but names alice; the second names bob but has no token. Either way
// the answer is useless as a whole, and not even a record without a token is written. The
// challenge id "c" can be made up because the queued answer stands in for the back end's own
// check.
TEST_F(QxBinding, AVerifyAnswerForAnotherAddressStoresNothing) {
  for (const QByteArray& answer : {QByteArray(R"({"email":"alice@mail.zota.edu.cn","device_token":"t"})"),
                                   QByteArray(R"({"email":")") + bob().toUtf8() + "\"}"}) {
    qx_.queueAnswer(FakeQxService::verifyPath, FakeResponse::json(answer));
    EXPECT_EQ(outcome(service_->verifyEmailChallenge(bob(), QStringLiteral("c"), QStringLiteral("123456"))),
              QStringLiteral("enrollment"));
    EXPECT_FALSE(storedRecord());
    EXPECT_FALSE(service_->isAccountBound(bob()));
  }
}

TEST_F(QxBinding, SyncSwitchNeedsABindingAndStoresTheFlag) {
  EXPECT_EQ(outcome(service_->setQxSyncEnabled(bob(), true)), QStringLiteral("enrollment"));
  // The missing binding is noticed before anything is sent.
  EXPECT_EQ(qx_.requestCount(FakeQxService::syncPath), 0);
  bind();
  runTask(service_->setQxSyncEnabled(bob(), true));
  EXPECT_TRUE(service_->isCloudSyncEnabled(bob()));
  EXPECT_TRUE(qx_.syncEnabled(bob()));
  // A new service on the same keyring must find the switch on, which shows that the flag was
  // stored and not just kept in memory.
  auto restarted = makeService();
  restarted->setQxCurrentAccount(bob());
  runTask(restarted->loadStoredBindingOnce(bob()));
  EXPECT_TRUE(restarted->isCloudSyncEnabled(bob()));
  runTask(service_->setQxSyncEnabled(bob(), false));
  EXPECT_FALSE(service_->isCloudSyncEnabled(bob()));
}

// A revocation is followed by a status refresh, and it is the refresh that finds out whether this
// device is still bound. Its own revocation therefore ends in "enrollment" and clears the token,
// while that of another device ends normally.
TEST_F(QxBinding, RevokingThisDeviceLeavesItUnboundAfterTheRefresh) {
  bind();
  qx_.addOtherDevice(bob(), QStringLiteral("android"));
  runTask(service_->refreshAccountStatus(bob()));
  const QList<Json> devices = runTask(service_->listQxDevices(bob()));
  ASSERT_EQ(devices.size(), 2);
  QString mine, other;
  // The conditional expression yields one of the two strings as the target of the assignment, so
  // the "current" flag decides which one receives the id.
  for (const Json& device : devices) (device["current"].get<bool>() ? mine : other) = qStringOf(device["id"].get<std::string>());
  // Revoking another device keeps this one bound (the refresh runs again at once).
  const int statusBefore = qx_.requestCount(FakeQxService::statusPath);
  runTask(service_->revokeQxDevice(bob(), other));
  // The status was refreshed moments ago on the same clock, so the five-minute limit would have
  // held this request back. The refresh after a revocation has to ignore that limit.
  EXPECT_EQ(qx_.requestCount(FakeQxService::statusPath), statusBefore + 1);
  EXPECT_TRUE(service_->isAccountBound(bob()));
  EXPECT_EQ(runTask(service_->listQxDevices(bob())).size(), 1);
  EXPECT_EQ(outcome(service_->revokeQxDevice(bob(), mine)), QStringLiteral("enrollment"));
  EXPECT_FALSE(service_->isAccountBound(bob()));
  EXPECT_FALSE(storedRecord()->deviceToken);
}

TEST_F(QxBinding, LegacyDataIsFetchedAndRecovered) {
  bind();
  const Json legacy = runTask(service_->fetchLegacyData(bob()));
  EXPECT_TRUE(legacy["domains"]["memories"]["available"].get<bool>());
  // A domain that has nothing to recover gives an empty "existing" list and not an error.
  const Json none = runTask(service_->recoverLegacyData(bob(), {QStringLiteral("radar")}, {}));
  EXPECT_TRUE(none["existing"].empty());
  const Json some = runTask(service_->recoverLegacyData(bob(), {QStringLiteral("history")}, {QStringLiteral("m1")}));
  EXPECT_EQ(some["existing"].size(), 1u);
  // The whole body is compared, so the domains and the memory ids must go out as two arrays with
  // no further members.
  EXPECT_EQ(parseJson(server_.lastRequest().body),
            (Json{{"domains", Json::array({"history"})}, {"memory_ids", Json::array({"m1"})}}));
}

// The check of the resend wait and its setting after the answer must not be split by another
// request for the same address. Otherwise both calls would see no wait, and two mails would be
// sent.
TEST_F(QxBinding, CodeRequestsForOneAddressRunOneAfterTheOther) {
  runTask(service_->sendQxRequest(bob(), FakeQxService::installationPath, Json::object()));  // registered
  // The delay holds the first call at its registration step, before a wait has been set. That is
  // the moment when an unordered second call would slip through.
  qx_.queueAnswer(FakeQxService::installationPath, FakeResponse::json("{}").withHeadersDelay(200ms));
  QCoro::Task<QString> first = service_->requestEmailChallenge(bob());
  QCoro::Task<QString> second = service_->requestEmailChallenge(bob());
  EXPECT_EQ(outcome(std::move(first)), QStringLiteral("ok"));
  // The second started only after the first had set the wait.
  EXPECT_EQ(outcome(std::move(second)), QStringLiteral("操作过于频繁，请稍后再试。"));
  EXPECT_EQ(qx_.requestCount(FakeQxService::challengesPath), 1);
}

}  // namespace
}  // namespace zota

// zota_qx as a child process with the acceptance bridge switched on: the discovery file appears in the
// user's runtime folder for the user alone, the bridge answers its token, a termination request removes
// the file, and a second start on the same path reports its failure beside it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

QString programPath() { return QStringLiteral(ZOTA_QX_PATH); }

bool waitFor(const std::function<bool()>& condition, QProcess& process, int limitMs) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (process.state() != QProcess::Running || waited.elapsed() > limitMs) return condition();
    process.waitForFinished(100);
  }
  return true;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ZotaQxBridgeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = scratch.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    environment = QProcessEnvironment::systemEnvironment();
    // The real window system when the test environment has a display (Xvfb), else offscreen.
    if (!environment.contains("DISPLAY")) environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      environment.insert(name, scratch.filePath(QString::fromLatin1(name)));
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("KIWO_ACCEPTANCE_BRIDGE_ENABLED", "1");
    environment.remove("KIWO_ACCEPTANCE_DISCOVERY_FILE");
    discovery = runtime + "/zota-kiwo-acceptance.json";
  }

  void start(QProcess& process) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(programPath(), {});
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  QTemporaryDir scratch;
  QString runtime;
  QString discovery;
  QProcessEnvironment environment;
};

TEST_F(ZotaQxBridgeProcess, TheDiscoveryFileLivesAsLongAsTheBridge) {
  QProcess first;
  start(first);
  ASSERT_TRUE(waitFor([&] { return !readFile(discovery).isEmpty(); }, first, 90000));
  EXPECT_EQ(QFileInfo(discovery).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  const Json document = Json::parse(readFile(discovery).toStdString());
  EXPECT_EQ(document.at("pid").get<qint64>(), first.processId());
  const QUrl base(QString::fromStdString(document.at("base_url").get<std::string>()));
  EXPECT_EQ(base.host(), QStringLiteral("127.0.0.1"));

  QTcpSocket socket;
  socket.connectToHost(base.host(), quint16(base.port()));
  ASSERT_TRUE(socket.waitForConnected(10000));
  socket.write("GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
               QByteArray::fromStdString(document.at("token").get<std::string>()) + "\r\n\r\n");
  QByteArray answer;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) answer += socket.readAll();
  answer += socket.readAll();
  ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.toStdString();
  const Json status = Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString());
  EXPECT_EQ(status.at("schema_version"), 1);
  EXPECT_EQ(status.at("logged_in"), false);
  EXPECT_EQ(status.at("active_turns"), 0);

  // A second start on the same path refuses the existing file and says so beside it. It runs on other user
  // data: a start on the same data would hand over to the first copy and end.
  QProcess second;
  environment.insert("XDG_DATA_HOME", scratch.filePath(QStringLiteral("second-data")));
  start(second);
  const QString report = discovery + ".error";
  EXPECT_TRUE(waitFor([&] { return !readFile(report).isEmpty(); }, second, 90000));
  EXPECT_EQ(Json::parse(readFile(report).toStdString()),
            Json::parse(R"({"error": "bridge_start_failed", "message": "Kiwo验收桥发现文件已存在。"})"));
  second.terminate();
  ASSERT_TRUE(second.waitForFinished(30000));
  // Its stop leaves the first bridge's file alone.
  EXPECT_TRUE(QFileInfo::exists(discovery));

  first.terminate();  // SIGTERM
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(discovery));
}

}  // namespace

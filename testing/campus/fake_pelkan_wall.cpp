#include "testing/campus/fake_pelkan_wall.h"

#include "testing/campus/route_set_helpers.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zota::testing::campus {

namespace {

bool carriesLoginCookie(const FakeHttpRequest& request) {
  for (const QByteArray& pair : request.header("Cookie").split(';')) {
    if (pair.trimmed().startsWith(FakePelkanWall::loginCookieName + '=')) return true;
  }
  return false;
}

}  // namespace

QString FakePelkanWall::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/pelkan"); }

FakePelkanWall::FakePelkanWall(QString wallHost, QString demoDataFolder) : wallHost_(std::move(wallHost)) {
  const QString path = demoDataFolder + QStringLiteral("/notes.json");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const QByteArray bytes = file.readAll();
  nlohmann::json notes;
  try {
    notes = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error("invalid JSON in " + path.toStdString() + ": " + error.what());
  }
  for (const auto& note : notes) {
    notesHtml_ += "<article class=\"note\"><header><b>" + htmlEscaped(note.at("author").get<std::string>()) +
                  "</b> <span>" + htmlEscaped(note.at("time").get<std::string>()) + "</span></header><p>" +
                  htmlEscaped(note.at("text").get<std::string>()) + "</p></article>\n";
  }
}

QByteArray FakePelkanWall::wallPage(bool signedIn) const {
  const QByteArray host = wallHost_.toUtf8();
  QByteArray page =
      "<!doctype html><html lang=\"zh\"><head><meta charset=\"utf-8\"><title>佩坎校园墙</title>"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<style>body{font-family:sans-serif;margin:0;background:#f4f1ea;color:#222}"
      "main{max-width:680px;margin:0 auto;padding:16px}"
      ".note{background:#fff;border-radius:12px;padding:12px 16px;margin:12px 0}"
      ".note p{margin:6px 0 0}#login,#storage{color:#666;font-size:14px}"
      "nav a{display:inline-block;margin:4px 12px 4px 0}</style></head><body><main>"
      "<h1>佩坎校园墙</h1>";
  page += signedIn ? "<p id=\"login\">已登录：pelkan 用户 xiaoming</p>"
                   : "<p id=\"login\">未登录 · <a id=\"login-link\" href=\"/login\">登录</a></p>";
  page += "<p id=\"storage\"></p>";
  page += notesHtml_;
  page += "<nav><a id=\"subdomain-link\" href=\"https://m." + host + "/note/1\">手机版查看</a>"
          "<a id=\"outside-link\" href=\"https://news.campus-outside.test/2026/winter\">校外新闻</a>"
          "<a id=\"http-link\" href=\"http://radio.campus-outside.test/\">校园电台</a></nav>";
  page += "<script>var n=Number(localStorage.getItem('pelkan_visits')||'0')+1;"
          "localStorage.setItem('pelkan_visits',String(n));"
          "document.getElementById('storage').textContent='本机访问次数：'+n;</script>";
  page += "</main></body></html>";
  return page;
}

void FakePelkanWall::mount(FakeHttpsServer& server) {
  server.route("GET", QStringLiteral("/")).handle([this](const FakeHttpRequest& request) {
    ++wallRequests_;
    if (failures_ > 0) {
      --failures_;
      return FakeResponse::dropped();
    }
    lastSignedIn_ = carriesLoginCookie(request);
    return FakeResponse::html(wallPage(lastSignedIn_)).withHeader("Cache-Control", "no-store");
  });
  server.route("GET", QStringLiteral("/login")).handle([](const FakeHttpRequest&) {
    return FakeResponse::redirect(302, "/").withHeader(
        "Set-Cookie", loginCookieName + "=demo-pelkan-session; Path=/; Secure; HttpOnly; Max-Age=2592000");
  });
}

}  // namespace zota::testing::campus

#include "testing/campus/fake_portal.h"

#include "testing/campus/route_set_helpers.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <stdexcept>

namespace zota::testing::campus {

namespace {

using Json = nlohmann::ordered_json;

// The portal's home: six labelled blocks as the real portal lays them out on a wide screen, and links to
// the other school system, the course platform and an outside site.
QByteArray portalPage(const QString& misUrl, const QString& lernioUrl, std::size_t leaveApplications) {
  QByteArray page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ZOTA 统一门户</title>"
      "<style>body{font-family:sans-serif;margin:24px}.portal-blocks{display:grid;"
      "grid-template-columns:repeat(3,320px);gap:16px}.portal-block{border:1px solid #ccc;padding:12px}"
      "</style></head><body><div id=\"container\">ZOTA Portal</div><div class=\"portal-blocks\">";
  // What the student filed shows under "My Application"; the schedule block points to MIS rather than
  // naming a class that may be long over.
  const QByteArray applications = leaveApplications == 0 ? QByteArray("No applications")
                                  : leaveApplications == 1
                                      ? QByteArray("Leave application submitted")
                                      : QByteArray::number(qulonglong(leaveApplications)) + " leave applications submitted";
  const std::pair<const char*, QByteArray> blocks[] = {{"My Application", applications},
                                                       {"My Favorites", "Library, Card centre"},
                                                       {"Announcements", "Winter break notice"},
                                                       {"My To-do", "Nothing to do"},
                                                       {"My Schedule", "Today's classes are in MIS"},
                                                       {"Quick Links", ""}};
  for (const auto& [title, body] : blocks) {
    page += "<section class=\"portal-block\"><h2 class=\"portal-block-title\">" + QByteArray(title) + "</h2><p>" +
            QByteArray(body) + "</p>";
    if (QByteArray(title) == "Quick Links") {
      if (!misUrl.isEmpty()) page += "<a id=\"to-mis\" href=\"" + misUrl.toHtmlEscaped().toUtf8() + "\">MIS</a> ";
      if (!lernioUrl.isEmpty()) {
        page += "<a id=\"to-lernio\" href=\"" + lernioUrl.toHtmlEscaped().toUtf8() + "\">Lernio</a> ";
      }
      page += "<a id=\"to-outside\" href=\"https://outside.example/\">Outside</a> "
              "<button id=\"scripted-window\" onclick=\"window.open('/wui/index.html?from=window')\">Window</button>";
    }
    page += "</section>";
  }
  page += "</div></body></html>";
  return page;
}

QByteArray leaveWorkflowPage(const Json& form, const LeaveWorkflowScenario& scenario) {
  QByteArray page = readFile(QStringLiteral(ZOTA_CAMPUS_PAGES_DIR "/leave_workflow.html"));
  const Json data{{"form", form},
                  {"scenario",
                   {{"loadingMs", scenario.loadingMs},
                    {"busyMs", scenario.busyMs},
                    {"stallForever", scenario.stallForever},
                    {"conflictField", utf8(scenario.conflictField)},
                    {"uploadStaysUnconfirmed", scenario.uploadStaysUnconfirmed},
                    {"choiceNeverShows", scenario.choiceNeverShows},
                    {"pickerGoneAfterChoice", scenario.pickerGoneAfterChoice},
                    {"removalStays", scenario.removalStays},
                    {"confirmations", scenario.confirmations},
                    {"forgedMessage", scenario.forgedMessage}}}};
  // Inside a script element: "</" must not end it early.
  QByteArray json = QByteArray::fromStdString(data.dump());
  json.replace("</", "<\\/");
  page.replace("/*WF-DATA*/", json);
  return page;
}

}  // namespace

QString FakePortal::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/portal"); }

FakePortal::FakePortal(FakeSingleSignOn& sso, QString appId, QString demoDataFolder)
    : sso_(sso), appId_(std::move(appId)) {
  const QDir folder(demoDataFolder);
  const QByteArray bytes = readFile(folder.filePath(QStringLiteral("accounts.json")));
  Json accounts;
  try {
    accounts = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& error) {
    throw std::runtime_error(std::string("invalid portal accounts: ") + error.what());
  }
  for (const auto& [user, entry] : accounts.items()) {
    const QString id = QString::fromStdString(user);
    accounts_[id] = entry.at("account");
    cards_[id] = entry.value("resourceCard", Json::object());
    if (entry.contains("photo")) {
      const QString file = QString::fromStdString(entry["photo"].get<std::string>());
      setPhoto(QStringLiteral("/messager/usericon/") + file, readFile(folder.filePath(file)));
    }
  }
  if (folder.exists(QStringLiteral("leave_workflow.json"))) {
    const Json forms = readJsonFile(folder.filePath(QStringLiteral("leave_workflow.json")));
    for (const auto& [user, form] : forms.items()) {
      leaveForms_[QString::fromStdString(user)] = form;
    }
  }
}

void FakePortal::setLeaveWorkflowForm(const QString& user, Json form) { leaveForms_[user] = std::move(form); }

void FakePortal::setPhoto(const QString& path, QByteArray bytes, QByteArray contentType) {
  photos_[path] = {std::move(bytes), std::move(contentType)};
}

void FakePortal::setAccount(const QString& user, Json account) { accounts_[user] = std::move(account); }

void FakePortal::setResourceCard(const QString& user, Json card) { cards_[user] = std::move(card); }

int FakePortal::leaveChangeCount(const QString& prefix) const {
  return int(std::count_if(leaveChanges_.begin(), leaveChanges_.end(), [&](const QString& change) { return change.startsWith(prefix); }));
}

int FakePortal::requestCount(const QString& path) const {
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

FakeResponse FakePortal::count(const QString& path, FakeResponse response) {
  ++counts_[path];
  return response;
}

std::optional<QString> FakePortal::sessionUser(const FakeHttpRequest& request) {
  if (requestCookie(request, QStringLiteral("CAMPUS_TGC"))) campusCookieSeen_ = true;
  const std::optional<QString> session = requestCookie(request, QStringLiteral("ecology_JSessionid"));
  if (!session) return std::nullopt;
  const auto found = sessions_.find(*session);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

FakeResponse FakePortal::toSso() const {
  return FakeResponse::redirect(302, ssoBaseUrl_.toEncoded() + "/auth/sso/ssoLogin?service=" + appId_.toUtf8());
}

void FakePortal::mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl) {
  ssoBaseUrl_ = ssoBaseUrl;
  for (const QString path : {QStringLiteral("/"), QStringLiteral("/wui/index.html")}) {
    server.route("GET", path).handle([this, path](const FakeHttpRequest& request) {
      const std::optional<QString> session =
          sessionUser(request) ? requestCookie(request, QStringLiteral("ecology_JSessionid")) : std::nullopt;
      if (!session) return count(path, toSso());
      if (sessionsLastOneLoad_ && !loadedSessions_.insert(*session).second) {
        sessions_.erase(*session);
        return count(path, toSso());
      }
      // The portal renews a cookie of its own on every page, as the real one does with its load balancer.
      return count(path, FakeResponse::html(portalPage(misUrl_, lernioUrl_, leaveSubmissions_.size()))
                             .withHeader("Set-Cookie", "portal_route=r" + QByteArray::number(++serial_) +
                                                           "; Path=/; Secure"));
    });
  }
  server.route("GET", QStringLiteral("/sso/callback")).handle([this](const FakeHttpRequest& request) {
    sessionUser(request);
    const std::optional<QString> user = sso_.redeemTicket(request.queryItem(QStringLiteral("ticket")), appId_);
    if (!user) return count(QStringLiteral("/sso/callback"), toSso());
    const QString session = QStringLiteral("portal-%1").arg(++serial_);
    sessions_[session] = *user;
    return count(QStringLiteral("/sso/callback"),
                 FakeResponse::redirect(302, "/wui/index.html")
                     .withHeader("Set-Cookie", "ecology_JSessionid=" + session.toUtf8() + "; Path=/; Secure; HttpOnly"));
  });
  server.route("GET", QStringLiteral("/api/hrm/login/getAccountList")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/api/hrm/login/getAccountList");
    if (accountListLoginPage_) {
      return count(path, FakeResponse::html("<html><body>请先登录</body></html>"));
    }
    const std::optional<QString> user = sessionUser(request);
    if (!user || !accounts_.count(*user)) return count(path, jsonAnswer(Json{{"status", "0"}, {"data", Json::object()}}));
    return count(path, jsonAnswer(Json{{"status", "1"}, {"data", accounts_[*user]}}));
  });
  server.route("GET", QStringLiteral("/api/hrm/resource/getResourceCard")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/api/hrm/resource/getResourceCard");
    const std::optional<QString> user = sessionUser(request);
    if (!user) return count(path, FakeResponse(401));
    if (request.queryItem(QStringLiteral("operation")) != u"getResourceBaseView" ||
        request.queryItem(QStringLiteral("cmd")) != u"getResourceBaseData") {
      return count(path, FakeResponse(400));
    }
    return count(path, jsonAnswer(cards_.count(*user) ? cards_[*user] : Json::object()));
  });
  server.route("GET", QStringLiteral("/spa/workflow/static4form/index.html")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/spa/workflow/static4form/index.html");
    const std::optional<QString> user = sessionUser(request);
    if (!user) return count(path, toSso());
    const auto form = leaveForms_.find(*user);
    if (form == leaveForms_.end()) return count(path, FakeResponse::html("<html><body>无权限访问该流程</body></html>", 403));
    return count(path, FakeResponse::html(leaveWorkflowPage(form->second, leaveScenario_)));
  });
  server.route("POST", QStringLiteral("/api/workflow/leave/upload")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/api/workflow/leave/upload");
    if (!sessionUser(request)) return count(path, FakeResponse(401));
    leaveUploads_.push_back({request.queryItem(QStringLiteral("name")), request.body});
    return count(path, jsonAnswer(Json{{"key", "file-" + std::to_string(leaveUploads_.size())}}));
  });
  server.route("POST", QStringLiteral("/api/workflow/leave/log")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/api/workflow/leave/log");
    if (!sessionUser(request)) return count(path, FakeResponse(401));
    leaveChanges_.push_back(request.queryItem(QStringLiteral("event")));
    return count(path, jsonAnswer(Json::object()));
  });
  server.route("POST", QStringLiteral("/api/workflow/leave/submit")).handle([this](const FakeHttpRequest& request) {
    const QString path = QStringLiteral("/api/workflow/leave/submit");
    if (!sessionUser(request)) return count(path, FakeResponse(401));
    Json values;
    try {
      values = Json::parse(request.body.begin(), request.body.end());
    } catch (const Json::exception&) {
      return count(path, FakeResponse(400));
    }
    leaveSubmissions_.push_back(std::move(values));
    return count(path, jsonAnswer(Json{{"status", utf8(leaveScenario_.submitStatus)},
                                       {"message", utf8(leaveScenario_.submitMessage)}}));
  });
  server.routeWhen([this](const FakeHttpRequest& request) {
    return request.method == "GET" && photos_.count(request.path) != 0;
  }).handle([this](const FakeHttpRequest& request) {
    if (!sessionUser(request)) return count(request.path, toSso());
    const auto& [bytes, type] = photos_[request.path];
    return count(request.path, FakeResponse::text(200, bytes, type));
  });
}

}  // namespace zota::testing::campus

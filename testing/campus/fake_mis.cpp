#include "testing/campus/fake_mis.h"

namespace zota::testing::campus {

FakeMis::FakeMis(FakeSingleSignOn& sso, QString appId)
    : sso_(sso),
      appId_(std::move(appId)),
      landingPage_("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ZOTA MIS</title></head>"
                   "<body><h1>ZOTA MIS</h1><a href=\"/mis/student/tts/timetable_min.do\">课表</a></body></html>") {}

int FakeMis::requestCount(const QString& path) const {
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

void FakeMis::mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl) {
  ssoBaseUrl_ = ssoBaseUrl;
  auto toSso = [this] {
    return FakeResponse::redirect(302, ssoBaseUrl_.toEncoded() + "/auth/sso/ssoLogin?service=" + appId_.toUtf8());
  };
  server.route("GET", QStringLiteral("/mis/usr/index.do")).handle([this, toSso](const FakeHttpRequest& request) {
    ++counts_[QStringLiteral("/mis/usr/index.do")];
    if (requestCookie(request, QStringLiteral("CAMPUS_TGC"))) campusCookieSeen_ = true;
    const std::optional<QString> session = requestCookie(request, QStringLiteral("MIS_SESSION"));
    if (!session || !sessions_.count(*session)) return toSso();
    return FakeResponse::html(landingPage_);
  });
  server.route("GET", QStringLiteral("/mis/sso/callback")).handle([this, toSso](const FakeHttpRequest& request) {
    ++counts_[QStringLiteral("/mis/sso/callback")];
    if (requestCookie(request, QStringLiteral("CAMPUS_TGC"))) campusCookieSeen_ = true;
    const std::optional<QString> user = sso_.redeemTicket(request.queryItem(QStringLiteral("ticket")), appId_);
    if (!user) return toSso();
    const QString session = QStringLiteral("mis-%1").arg(++serial_);
    sessions_[session] = *user;
    return FakeResponse::redirect(302, "/mis/usr/index.do")
        .withHeader("Set-Cookie", "MIS_SESSION=" + session.toUtf8() + "; Path=/mis; Secure; HttpOnly");
  });
}

}  // namespace zota::testing::campus

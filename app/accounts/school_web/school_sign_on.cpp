// The single sign-on and the portal and MIS sessions of SchoolWebSession. Everything here runs inside one
// session operation and calls the other steps directly.
#include "app/accounts/school_web/school_web_json.h"
#include "app/accounts/school_web/school_web_session.h"
#include "app/accounts/school_web/sm2_password.h"
#include "app/base/url_origin.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace zota {

namespace {

constexpr int kMaxPageRedirects = 6;

// A URL query component, UTF-8, blank as "+".
QString queryComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, " ")).replace(u' ', u'+');
}

bool isValidAccountList(const Json& answer) {
  const Json& data = jsonMember(answer, "data");
  return jsonText(jsonMember(answer, "status")) == u"1" && data.is_object() && !data.empty();
}

struct SystemRoute {
  QString appId;
  QUrl origin;
  QString unreachable;  // no entry reached the system
};

}  // namespace

// --- SSO password login ---

QString SchoolWebSession::loginRandomValue() {
  // Five decimals cut, not rounded, so the value stays below 1.
  const double value = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  const double cut = std::floor(value * 100000.0) / 100000.0;
  const qint64 micros =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_->now().time_since_epoch()).count();
  return QString::number(cut, 'f', 5) + QString::number(micros, 16);
}

QCoro::Task<QString> SchoolWebSession::fetchSsoPublicKey() {
  QCoro::Task<Json> asking =
      sendSchoolJsonRequest("GET", QUrl(settings_.ssoBaseUrl + QStringLiteral("/auth/flow/login/getSm2PubK")));
  const Json answer = co_await std::move(asking);
  const QString key = jsonText(jsonMember(answer, "data"));
  if (key.isEmpty()) throw SchoolWebException(QStringLiteral("未获取到统一认证公钥。"), true);
  co_return key;
}

QCoro::Task<void> SchoolWebSession::ssoPasswordLogin(QString password, QString user) {
  QPointer<SchoolWebSession> self(this);
  requireCurrentOperation();
  resetSchoolWebSession();
  // The first visit only collects the SSO's first cookies.
  QCoro::Task<SchoolWebResponse> opening = getSchoolPage(QUrl(settings_.ssoBaseUrl + QStringLiteral("/")));
  co_await std::move(opening);
  if (!self) throw SchoolWebException(kSessionChanged);
  QCoro::Task<QString> fetchingKey = fetchSsoPublicKey();
  const QString key = co_await std::move(fetchingKey);
  if (!self) throw SchoolWebException(kSessionChanged);

  Json body = Json::object();
  body["userName"] = utf8Of(user);
  body["password"] = utf8Of(encryptSsoPassword(password, key));
  body["randomP"] = utf8Of(loginRandomValue());
  QCoro::Task<Json> posting = sendSchoolJsonRequest(
      "POST", QUrl(settings_.ssoBaseUrl + QStringLiteral("/auth/pwd/tencent/login")), {}, std::move(body));
  const Json answer = co_await std::move(posting);
  if (!self) throw SchoolWebException(kSessionChanged);

  const Json result = jsonObject(jsonMember(answer, "data"));
  const QString message = jsonText(jsonMember(result, "message"));
  if (jsonFlag(jsonMember(result, "success")) == true) {
    signedInSsoUser_ = user;
    co_return;
  }
  if (jsonFlag(jsonMember(result, "needVerifyCode")) == true) {
    throw SchoolSignOnRefused(message.isEmpty() ? QStringLiteral("统一认证要求验证码，当前版本暂不支持。") : message);
  }
  throw SchoolSignOnRefused(message.isEmpty() ? QStringLiteral("统一认证登录失败。") : message);
}

// --- Page redirects and login pages ---

std::optional<QString> SchoolWebSession::extractPageRedirect(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("redirect\\(['\"]([^'\"]+)['\"]\\)"), QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("location\\.replace\\(['\"]([^'\"]+)['\"]\\)"),
                         QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("<meta[^>]+http-equiv=['\"]refresh['\"][^>]+url=([^'\"> ]+)"),
                         QRegularExpression::CaseInsensitiveOption),
  };
  for (const QRegularExpression& pattern : patterns) {
    const QString target = pattern.match(text).captured(1).trimmed();
    if (!target.isEmpty()) return target;
  }
  return std::nullopt;
}

QCoro::Task<SchoolWebResponse> SchoolWebSession::followPageRedirects(SchoolWebResponse response) {
  QPointer<SchoolWebSession> self(this);
  SchoolWebResponse current = std::move(response);
  for (int step = 0; step < kMaxPageRedirects; ++step) {
    if (isSameUrlOrigin(current.url, misBase()) || isSameUrlOrigin(current.url, portalBase())) break;
    const std::optional<QString> target = extractPageRedirect(current.text);
    if (!target) break;
    QCoro::Task<SchoolWebResponse> following = getSchoolPage(current.url.resolved(QUrl(*target)));
    SchoolWebResponse next = co_await std::move(following);
    if (!self) throw SchoolWebException(kSessionChanged);
    current = std::move(next);
  }
  co_return current;
}

bool SchoolWebSession::isSsoLoginPage(const SchoolWebResponse& response) const {
  const QString page = response.text.toLower();
  if (page.contains(QLatin1String("<form")) && page.contains(QLatin1String("password")) &&
      page.contains(QLatin1String("login"))) {
    return true;
  }
  for (const QString& marker : {QStringLiteral("统一认证登录"), QStringLiteral("请先登录"), QStringLiteral("会话已过期"),
                                QStringLiteral("session expired")}) {
    if (page.contains(marker)) return true;
  }
  if (!isSameUrlOrigin(response.url, ssoBase())) return false;
  const QString path = response.url.path();
  return path.isEmpty() || path == u"/" || path.startsWith(QLatin1String("/login"));
}

bool SchoolWebSession::looksLikeSsoLoginPage(const SchoolWebResponse& response) const {
  if (!isSameUrlOrigin(response.url, misBase())) return true;
  const QString page = response.text.toLower();
  for (const QString& marker :
       {QStringLiteral("/auth/pwd/tencent/login"), QStringLiteral("统一身份认证"), QStringLiteral("统一认证登录"),
        QStringLiteral("请先登录"), QStringLiteral("登录超时"), QStringLiteral("会话已过期"),
        QStringLiteral("session expired"), QStringLiteral("session timeout")}) {
    if (page.contains(marker)) return true;
  }
  return page.contains(QLatin1String("<form")) && page.contains(QLatin1String("password")) &&
         page.contains(QLatin1String("login"));
}

bool SchoolWebSession::isSignedInMisPage(const SchoolWebResponse& response) const {
  return isSameUrlOrigin(response.url, misBase()) && response.text.contains(QLatin1String("ZOTA MIS")) &&
         !looksLikeSsoLoginPage(response);
}

// --- Opening a system through the SSO ---

QCoro::Task<void> SchoolWebSession::openSystemViaSso(QString user, OfficialWebTarget target) {
  QPointer<SchoolWebSession> self(this);
  const bool portal = target == OfficialWebTarget::portal;
  const QString appId = portal ? settings_.portalAppId : settings_.misAppId;
  const QUrl origin = portal ? portalBase() : misBase();
  QList<QUrl> candidates{
      QUrl(settings_.ssoBaseUrl + QStringLiteral("/auth/sso/login/") + appId + QStringLiteral("?service=") + appId +
           QStringLiteral("&accountName=") + queryComponent(user)),
      QUrl(settings_.ssoBaseUrl + QStringLiteral("/auth/sso/ssoLogin?service=") + appId),
  };
  if (portal) {
    candidates.append(QUrl(settings_.portalBaseUrl));
    candidates.append(schoolLandingUrl(OfficialWebTarget::portal));
  }
  bool loginSeen = false;
  bool reached = false;
  for (const QUrl& candidate : candidates) {
    QCoro::Task<SchoolWebResponse> opening = getSchoolPage(candidate);
    SchoolWebResponse page = co_await std::move(opening);
    if (!self) throw SchoolWebException(kSessionChanged);
    requireSchoolWebSuccess(page);
    QCoro::Task<SchoolWebResponse> following = followPageRedirects(std::move(page));
    const SchoolWebResponse last = co_await std::move(following);
    if (!self) throw SchoolWebException(kSessionChanged);
    requireSchoolWebSuccess(last);
    if (isSsoLoginPage(last)) loginSeen = true;
    if (isSameUrlOrigin(last.url, origin)) {
      reached = true;
      break;
    }
  }
  if (!reached) {
    throw SchoolWebException(portal ? QStringLiteral("未能打开统一门户入口。") : QStringLiteral("未能打开 MIS 单点登录入口。"),
                             true, loginSeen);
  }

  QCoro::Task<SchoolWebResponse> landing = getSchoolPage(schoolLandingUrl(target));
  const SchoolWebResponse page = co_await std::move(landing);
  if (!self) throw SchoolWebException(kSessionChanged);
  requireSchoolWebSuccess(page);
  if (portal) {
    if (isSameUrlOrigin(page.url, origin) && !isSsoLoginPage(page)) {
      QCoro::Task<Json> listing = fetchPortalAccountList();
      const Json answer = co_await std::move(listing);
      if (!self) throw SchoolWebException(kSessionChanged);
      if (isValidAccountList(answer)) {
        portalSession_ = true;
        co_return;
      }
    }
    throw SchoolWebException(QStringLiteral("统一门户会话建立失败，请重新登录后重试。"), true,
                             loginSeen || isSsoLoginPage(page));
  }
  if (isSignedInMisPage(page)) {
    misSession_ = true;
    co_return;
  }
  throw SchoolWebException(QStringLiteral("MIS 会话建立失败，请重新登录后重试。"), true, loginSeen || isSsoLoginPage(page));
}

// --- Portal ---

QCoro::Task<Json> SchoolWebSession::fetchPortalAccountList() {
  const qint64 millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
  const QUrl url(settings_.portalBaseUrl + QStringLiteral("/api/hrm/login/getAccountList?__random__=") +
                 QString::number(millis));
  return sendSchoolJsonRequest("GET", url,
                               {{"accept", "*/*"},
                                {"X-Requested-With", "XMLHttpRequest"},
                                {"referer", schoolLandingUrl(OfficialWebTarget::portal).toEncoded()}});
}

QCoro::Task<bool> SchoolWebSession::checkPortalSession() {
  QPointer<SchoolWebSession> self(this);
  bool valid = false;
  try {
    QCoro::Task<Json> listing = fetchPortalAccountList();
    const Json answer = co_await std::move(listing);
    valid = isValidAccountList(answer);
  } catch (const SchoolWebException& error) {
    if (!error.needsRelogin()) throw;
  }
  if (!self) throw SchoolWebException(kSessionChanged);
  portalSession_ = valid;
  co_return valid;
}

QCoro::Task<void> SchoolWebSession::openPortalViaSso(QString user) {
  return openSystemViaSso(std::move(user), OfficialWebTarget::portal);
}

QCoro::Task<void> SchoolWebSession::ensurePortalLogin(QString password, QString user, bool force) {
  return ensureSystemSession(OfficialWebTarget::portal, std::move(password), std::move(user), force);
}

// --- MIS ---

QCoro::Task<bool> SchoolWebSession::checkMisSession() {
  QPointer<SchoolWebSession> self(this);
  bool valid = false;
  try {
    QCoro::Task<SchoolWebResponse> landing = getSchoolPage(schoolLandingUrl(OfficialWebTarget::mis));
    const SchoolWebResponse page = co_await std::move(landing);
    requireSchoolWebSuccess(page);
    valid = isSignedInMisPage(page);
  } catch (const SchoolWebException& error) {
    if (!error.needsRelogin()) throw;
  }
  if (!self) throw SchoolWebException(kSessionChanged);
  misSession_ = valid;
  co_return valid;
}

QCoro::Task<void> SchoolWebSession::openMisViaSso(QString user) {
  return openSystemViaSso(std::move(user), OfficialWebTarget::mis);
}

QCoro::Task<void> SchoolWebSession::ensureMisSession(QString password, QString user, bool force) {
  return ensureSystemSession(OfficialWebTarget::mis, std::move(password), std::move(user), force);
}

// Portal and MIS sign on alike: a live session is checked first, then the same user reopens the
// system through the SSO cookie, and only a page asking for the login signs in with the password.
QCoro::Task<void> SchoolWebSession::ensureSystemSession(OfficialWebTarget target, QString password, QString user,
                                                        bool force) {
  QPointer<SchoolWebSession> self(this);
  const bool portal = target == OfficialWebTarget::portal;
  const bool sameUser = signedInSsoUser_ == user;
  if (!force && sameUser && (portal ? portalSession_ : misSession_)) {
    QCoro::Task<bool> checking = portal ? checkPortalSession() : checkMisSession();
    const bool working = co_await std::move(checking);
    if (working) co_return;
    if (!self) throw SchoolWebException(kSessionChanged);
  }
  if (force) {
    clearSchoolSystemCookies(target);
  } else {
    (portal ? portalSession_ : misSession_) = false;
  }
  if (sameUser) {
    bool relogin = false;
    try {
      QCoro::Task<void> opening = openSystemViaSso(user, target);
      co_await std::move(opening);
    } catch (const SchoolWebException& error) {
      if (!error.needsRelogin()) throw;
      relogin = true;
    }
    if (!relogin) co_return;
    if (!self) throw SchoolWebException(kSessionChanged);
  }
  QCoro::Task<void> login = ssoPasswordLogin(password, user);
  co_await std::move(login);
  if (!self) throw SchoolWebException(kSessionChanged);
  QCoro::Task<void> opening = openSystemViaSso(user, target);
  co_await std::move(opening);
}

// --- Page sessions ---

QCoro::Task<WebViewPolicy> SchoolWebSession::prepareSchoolPageSession(QString user, OfficialWebTarget target,
                                                                     QString password) {
  QPointer<SchoolWebSession> self(this);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool force = attempt == 1;
    QCoro::Task<void> setUp = target == OfficialWebTarget::mis ? ensureMisSession(password, user, force)
                                                                : ensurePortalLogin(password, user, force);
    co_await std::move(setUp);
    if (!self) throw SchoolWebException(kSessionChanged);
    if (hasLandingCookie(target)) break;
  }
  const WebViewPolicy policy = buildSchoolWebViewPolicy(target);
  if (policy.cookies.isEmpty() || !hasLandingCookie(target)) {
    throw SchoolWebException(QStringLiteral("学校系统会话建立失败，请稍后重试。"), true);
  }
  co_return policy;
}

QCoro::Task<WebViewPolicy> SchoolWebSession::queueSchoolPageSession(QString user, OfficialWebTarget target,
                                                                   QString password) {
  QPointer<SchoolWebSession> self(this);
  return enqueueSessionOperation<WebViewPolicy>([self, user, target, password]() -> QCoro::Task<WebViewPolicy> {
    if (!self) throw SchoolWebException(kSessionChanged);
    QCoro::Task<WebViewPolicy> preparing = self->prepareSchoolPageSession(user, target, password);
    WebViewPolicy policy = co_await std::move(preparing);
    co_return policy;
  });
}

}  // namespace zota

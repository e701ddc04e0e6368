#include "app/lernio/client/moodle_token_login.h"

#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"

#include <QPointer>

namespace zota {

QCoro::Task<MoodleLoginResult> tokenLogin(MoodleClient& clientRef, QString password, QString userName) {
  QPointer<MoodleClient> client(&clientRef);
  client->forgetToken();
  const QUrl url(client->baseUrl() + QStringLiteral("/login/token.php"));
  const FormFields fields{{QStringLiteral("username"), userName},
                          {QStringLiteral("password"), password},
                          {QStringLiteral("service"), QStringLiteral("moodle_mobile_app")}};
  const QString label = QStringLiteral("登录");
  MoodleFormResponse response = co_await client->postForm(url, fields, label);
  if (response.statusCode != 200) {
    throw MoodleApiException(QStringLiteral("登录接口失败（HTTP %1）。").arg(response.statusCode),
                             isRetryableMoodleStatus(response.statusCode));
  }
  Json answer = response.answerJson();
  if (!answer.is_object()) throw MoodleApiException(QStringLiteral("服务端返回结构异常。"));

  const QString token = firstNonBlankText(answer, {"token"});
  if (token.isEmpty()) {
    const QString code = firstNonBlankText(answer, {"errorcode"}).toLower();
    const QString message = wsErrorText(answer, QStringLiteral("未获取到 token，登录失败。"));
    if (code == u"invalidlogin") throw MoodleLoginRejectedException(message, false, code);
    if (code == u"requirecorrectaccess") {
      throw MoodleApiException(QStringLiteral("Lernio 登录地址与学校当前站点不一致，请更新客户端后重试。"), false, code);
    }
    throw MoodleApiException(message, false, code);
  }

  if (!client) throw StateError(QStringLiteral("Course platform client closed"));
  const QString siteInfoFunction = QStringLiteral("core_webservice_get_site_info");
  const Json noArguments = Json::object();
  const Json siteAnswer = co_await client->callWebService(siteInfoFunction, noArguments, token);
  const Json& site = requireMoodleObject(siteAnswer);
  auto siteInfo = std::make_shared<const MoodleSiteInfo>(parseSiteInfo(site));
  if (!client || client->isClosed()) throw StateError(QStringLiteral("Course platform client closed"));
  client->setLogin(token, siteInfo);

  MoodleLoginResult result;
  result.token = token;
  result.displayName = firstNonBlankText(site, {"fullname"}, userName);
  result.userId = readIntLoose(member(site, "userid"));
  result.siteInfo = std::move(siteInfo);
  co_return result;
}

}  // namespace zota

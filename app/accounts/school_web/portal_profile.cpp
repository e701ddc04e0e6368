#include "app/accounts/school_web/portal_profile.h"

#include "app/accounts/school_web/school_web_json.h"
#include "app/base/base_url.h"
#include "app/base/url_origin.h"
#include "app/net/http_error.h"

#include <QUrlQuery>

#include <cmath>

namespace zota {

namespace {

struct CardField {
  QString PortalProfile::*field;
  QStringList labels;
  QStringList keys;
};

const QList<CardField>& cardFields() {
  static const QList<CardField> fields{
      {&PortalProfile::faculty,
       {QStringLiteral("学院"), QStringLiteral("所属学院"), QStringLiteral("所在学院"), QStringLiteral("学部"),
        QStringLiteral("Faculty"), QStringLiteral("College"), QStringLiteral("School")},
       {QStringLiteral("college"), QStringLiteral("collegename"), QStringLiteral("faculty"), QStringLiteral("facultyname"),
        QStringLiteral("school"), QStringLiteral("schoolname"), QStringLiteral("academy"), QStringLiteral("academyname"),
        QStringLiteral("xy"), QStringLiteral("xymc"), QStringLiteral("ssxy"), QStringLiteral("ssxymc")}},
      {&PortalProfile::gender,
       {QStringLiteral("性别")},
       {QStringLiteral("sex"), QStringLiteral("sexname"), QStringLiteral("gender"), QStringLiteral("gendername"),
        QStringLiteral("xb"), QStringLiteral("xbmc")}},
      {&PortalProfile::studentLevel,
       {QStringLiteral("学生层次"), QStringLiteral("学生类别"), QStringLiteral("学生类型"), QStringLiteral("培养层次"),
        QStringLiteral("学历层次"), QStringLiteral("Student Level"), QStringLiteral("Student Type"),
        QStringLiteral("Student Category"), QStringLiteral("Programme Level")},
       {QStringLiteral("studentlevel"), QStringLiteral("studenttype"), QStringLiteral("studentcategory"),
        QStringLiteral("educationlevel"), QStringLiteral("programmelevel"), QStringLiteral("degreelevel"),
        QStringLiteral("pycc"), QStringLiteral("xslb"), QStringLiteral("xslx")}},
      {&PortalProfile::chineseName,
       {QStringLiteral("中文姓名"), QStringLiteral("中文名"), QStringLiteral("姓名"), QStringLiteral("Chinese Name")},
       {QStringLiteral("chinesename"), QStringLiteral("namecn"), QStringLiteral("chinesefullname"), QStringLiteral("xm"),
        QStringLiteral("lastname")}},
      {&PortalProfile::englishName,
       {QStringLiteral("英文姓名"), QStringLiteral("英文名"), QStringLiteral("English Name")},
       {QStringLiteral("englishname"), QStringLiteral("nameen"), QStringLiteral("englishfullname")}},
  };
  return fields;
}

// The first key whose value is a text that is not blank.
QString firstText(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QString text = jsonText(jsonMember(object, key));
    if (!text.isEmpty()) return text;
  }
  return {};
}

std::optional<qint64> userIdOf(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return jsonInt64(value);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    return qint64(std::trunc(number));
  }
  if (value.is_string()) {
    bool ok = false;
    const qint64 parsed = jsonText(value).toLongLong(&ok, 10);
    if (ok) return parsed;
  }
  return std::nullopt;
}

// A descriptor's name-like value matches when it (or any element of a list, searched recursively)
// normalises to one of the keys.
bool nameMatches(const Json& value, const QStringList& keys) {
  if (value.is_array()) {
    for (const Json& element : value)
      if (nameMatches(element, keys)) return true;
    return false;
  }
  if (!value.is_string()) return false;
  return keys.contains(normalizeProfileKey(QString::fromStdString(value.get<std::string>())));
}

QString firstFieldText(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QString text = profileFieldText(jsonMember(object, key));
    if (!text.isEmpty()) return text;
  }
  return {};
}

bool isRequestFailureToIgnore(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SchoolWebException&) {
    return true;
  } catch (const FormatError&) {
    return true;
  } catch (const HttpError& error) {
    return error.isTimeout() || error.kind() == HttpError::Kind::network || error.kind() == HttpError::Kind::tls;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool PortalProfile::isEmpty() const {
  return username.isEmpty() && jobs.isEmpty() && subcompanyName.isEmpty() && departmentName.isEmpty() &&
         faculty.isEmpty() && studentLevel.isEmpty() && gender.isEmpty() && dormitory.isEmpty();
}

QString normalizeProfileKey(const QString& text) {
  QString key;
  for (const QChar c : text.trimmed().toLower()) {
    const char16_t unit = c.unicode();
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || (unit >= 0x4E00 && unit <= 0x9FFF)) {
      key.append(c);
    }
  }
  return key;
}

PortalProfile parsePortalAccount(const Json& account) {
  PortalProfile profile;
  profile.username = firstText(account, {"username"});
  profile.chineseName = firstText(account, {"chineseName", "chinesename", "name_cn", "chinese_name", "xm"});
  profile.englishName = firstText(account, {"englishName", "englishname", "name_en", "english_name"});
  profile.jobs = firstText(account, {"jobs"});
  profile.subcompanyName = firstText(account, {"subcompanyname"});
  profile.departmentName = firstText(account, {"deptname"});
  profile.icon = firstText(account, {"icon"});
  profile.faculty = firstText(account, {"college", "collegename", "collegeName", "faculty", "facultyname", "facultyName",
                                        "school", "schoolname", "schoolName", "xy", "xymc"});
  profile.studentLevel =
      firstText(account, {"studentlevel", "studentLevel", "studenttype", "studentType", "studentcategory",
                          "studentCategory", "educationlevel", "educationLevel", "pycc", "xslb"});
  profile.gender = firstText(account, {"sex", "gender"});
  profile.dormitory = firstText(account, {"dormitory", "dorm"});
  profile.userId = userIdOf(jsonMember(account, "userid"));
  return profile;
}

QString profileFieldText(const Json& value) {
  if (value.is_string()) return jsonText(value);
  if (value.is_number_integer() || value.is_number_unsigned()) return QString::fromStdString(value.dump());
  if (value.is_number_float()) return QString::number(value.get<double>()).trimmed();
  if (value.is_object()) {
    return firstFieldText(value, {"displayValue", "displayvalue", "showName", "showname", "text", "label", "name", "value"});
  }
  return {};
}

QString findProfileField(const Json& node, const QStringList& labels, const QStringList& keys) {
  if (node.is_array()) {
    for (const Json& element : node) {
      const QString found = findProfileField(element, labels, keys);
      if (!found.isEmpty()) return found;
    }
    return {};
  }
  if (!node.is_object()) return {};
  for (const auto& [name, value] : node.items()) {
    if (!keys.contains(normalizeProfileKey(QString::fromStdString(name)))) continue;
    const QString text = profileFieldText(value);
    if (!text.isEmpty()) return text;
  }
  bool described = false;
  for (const char* key : {"name", "fieldname", "fieldName", "domkey", "domKey", "id"})
    if (nameMatches(jsonMember(node, key), keys)) described = true;
  for (const char* key : {"label", "title", "fieldlabel", "fieldLabel"})
    if (labels.contains(jsonText(jsonMember(node, key)))) described = true;
  if (described) {
    const QString text = firstFieldText(
        node, {"displayValue", "displayvalue", "showName", "showname", "valueSpan", "valuespan", "text", "value"});
    if (!text.isEmpty()) return text;
  }
  for (const auto& [name, value] : node.items()) {
    const QString found = findProfileField(value, labels, keys);
    if (!found.isEmpty()) return found;
  }
  return {};
}

PortalProfile mergeResourceCard(PortalProfile profile, const Json& card) {
  for (const CardField& field : cardFields()) {
    const QString found = findProfileField(card, field.labels, field.keys);
    if (!found.isEmpty()) profile.*(field.field) = found;
  }
  return profile;
}

std::optional<QUrl> portalPhotoUrl(const QString& icon, const QUrl& portalBase) {
  const QString link = icon.trimmed();
  if (link.isEmpty() || link.size() > 2048) return std::nullopt;
  QUrl url(link, QUrl::StrictMode);
  // QUrl drops an empty user information ("https://@host"): the written authority tells.
  const bool schemeRelative = link.startsWith(QLatin1String("//"));
  const bool absolute = schemeRelative || link.contains(QLatin1String("://"));
  if (!url.isValid() || !url.userInfo().isEmpty() ||
      (absolute && writtenUrlAuthority(schemeRelative ? QStringView(link).mid(2) : QStringView(link)).contains(u'@'))) {
    return std::nullopt;
  }
  if (url.scheme().isEmpty()) {
    url = schemeRelative ? QUrl(QStringLiteral("https:") + link, QUrl::StrictMode)
                                                 : portalBase.resolved(url);
    if (!url.isValid() || !url.userInfo().isEmpty()) return std::nullopt;
  }
  if (url.scheme().toLower() == u"http" && url.host().compare(portalBase.host(), Qt::CaseInsensitive) == 0 &&
      (url.port() == -1 || url.port() == 80)) {
    url.setScheme(QStringLiteral("https"));
    url.setPort(443);
  }
  if (!isSameUrlOrigin(url, portalBase)) return std::nullopt;
  return url;
}

namespace {

QCoro::Task<PortalProfile> runFetchPortalProfile(SchoolWebSession& session, QString user, QString password) {
  QPointer<SchoolWebSession> self(&session);
  QCoro::Task<void> login = session.ensurePortalLogin(password, user);
  co_await std::move(login);
  if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
  QCoro::Task<Json> listing = session.fetchPortalAccountList();
  const Json answer = co_await std::move(listing);
  if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
  if (jsonText(jsonMember(answer, "status")) != u"1") {
    throw SchoolWebException(QStringLiteral("统一门户用户信息加载失败。"));
  }
  PortalProfile profile = parsePortalAccount(jsonObject(jsonMember(answer, "data")));
  if (profile.isEmpty()) throw SchoolWebException(QStringLiteral("未获取到统一门户账号信息。"));
  if (profile.userId) {
    QUrl url(session.settings().portalBaseUrl + QStringLiteral("/api/hrm/resource/getResourceCard"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("operation"), QStringLiteral("getResourceBaseView"));
    query.addQueryItem(QStringLiteral("id"), QString::number(*profile.userId));
    query.addQueryItem(QStringLiteral("cmd"), QStringLiteral("getResourceBaseData"));
    url.setQuery(query);
    std::exception_ptr failure;
    Json card;
    try {
      QCoro::Task<Json> asking = session.sendSchoolJsonRequest(
          "GET", url,
          {{"accept", "*/*"},
           {"X-Requested-With", "XMLHttpRequest"},
           {"referer", session.schoolLandingUrl(OfficialWebTarget::portal).toEncoded()}});
      card = co_await std::move(asking);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
    // A card that does not come is no failure of the profile: the account list's fields stand.
    if (failure && !isRequestFailureToIgnore(failure)) std::rethrow_exception(failure);
    if (!failure) profile = mergeResourceCard(std::move(profile), card);
  }
  co_return profile;
}

QCoro::Task<std::optional<QByteArray>> runFetchPortalPhoto(SchoolWebSession& session, QUrl url, QString user,
                                                          QString password) {
  QPointer<SchoolWebSession> self(&session);
  QCoro::Task<void> login = session.ensurePortalLogin(password, user);
  co_await std::move(login);
  if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
  QCoro::Task<SchoolWebResponse> fetching = session.sendSchoolWebRequest(
      "GET", url,
      {{"accept", "image/avif,image/webp,image/*,*/*;q=0.8"},
       {"referer", session.schoolLandingUrl(OfficialWebTarget::portal).toEncoded()}},
      std::nullopt, kPortalPhotoMaxBytes);
  const SchoolWebResponse response = co_await std::move(fetching);
  const int status = response.statusCode;
  if (status < 200 || status > 299) {
    throw SchoolWebException(QStringLiteral("统一门户学生照片加载失败（HTTP %1）。").arg(status),
                             isRetryableSchoolStatus(status));
  }
  if (!response.mimeType || !response.mimeType->startsWith(QLatin1String("image/")) || response.bytes.isEmpty()) {
    throw SchoolWebException(QStringLiteral("统一门户学生照片格式异常。"));
  }
  std::optional<QByteArray> photo = response.bytes;
  co_return photo;
}

}  // namespace

// Not coroutines: the queued operations are made here, outside any coroutine frame.
QCoro::Task<PortalProfile> fetchPortalProfile(SchoolWebSession& session, QString user, QString password) {
  QPointer<SchoolWebSession> self(&session);
  return session.enqueueSessionOperation<PortalProfile>([self, user, password]() -> QCoro::Task<PortalProfile> {
    if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
    QCoro::Task<PortalProfile> running = runFetchPortalProfile(*self, user, password);
    PortalProfile profile = co_await std::move(running);
    co_return profile;
  });
}

QCoro::Task<std::optional<QByteArray>> fetchPortalPhoto(SchoolWebSession& session, QString icon, QString user,
                                                        QString password) {
  const std::optional<QUrl> url = portalPhotoUrl(icon, session.portalBase());
  if (!url) {
    return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
  }
  QPointer<SchoolWebSession> self(&session);
  const QUrl target = *url;
  return session.enqueueSessionOperation<std::optional<QByteArray>>(
      [self, target, user, password]() -> QCoro::Task<std::optional<QByteArray>> {
        if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
        QCoro::Task<std::optional<QByteArray>> running = runFetchPortalPhoto(*self, target, user, password);
        std::optional<QByteArray> photo = co_await std::move(running);
        co_return photo;
      });
}

}  // namespace zota

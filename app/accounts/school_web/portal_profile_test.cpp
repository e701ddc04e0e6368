// The portal profile's field search and photo link, and the profile and photo loads against the fake portal.
#include "app/accounts/school_web/portal_profile.h"

#include "app/accounts/school_web/school_web_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::kSchoolPassword;
using testing::kSchoolUser;
using testing::runTask;
using testing::SchoolCampus;

Json json(const char* text) { return Json::parse(text); }

TEST(PortalProfileTest, AccountListFieldsTakeTheFirstNonBlankText) {
  const PortalProfile profile = parsePortalAccount(json(R"({
    "username": " 2023 ", "chineseName": "  ", "chinesename": 7, "name_cn": "张三", "englishname": "San",
    "jobs": "本科生", "deptname": "物理系", "collegeName": "理学院", "studentType": "本科", "gender": "女",
    "dorm": "A-101", "icon": "/x.jpg", "userid": " 42 "})"));
  EXPECT_EQ(profile.username, QStringLiteral("2023"));
  EXPECT_EQ(profile.chineseName, QStringLiteral("张三"));  // blank and non-text values count as empty
  EXPECT_EQ(profile.englishName, QStringLiteral("San"));
  EXPECT_EQ(profile.faculty, QStringLiteral("理学院"));
  EXPECT_EQ(profile.studentLevel, QStringLiteral("本科"));
  EXPECT_EQ(profile.dormitory, QStringLiteral("A-101"));
  EXPECT_EQ(profile.userId, std::optional<qint64>(42));
  const struct {
    const char* value;
    std::optional<qint64> id;
  } ids[] = {{R"({"userid": 7})", 7}, {R"({"userid": 7.9})", 7}, {R"({"userid": "x7"})", std::nullopt},
             {R"({"userid": true})", std::nullopt}, {R"({})", std::nullopt}};
  for (const auto& row : ids) EXPECT_EQ(parsePortalAccount(json(row.value)).userId, row.id) << row.value;
  EXPECT_TRUE(parsePortalAccount(json(R"({"chineseName": "名", "icon": "/i", "userid": 1})")).isEmpty());
}

TEST(PortalProfileTest, TheCardIsSearchedByLabelsAndNormalisedKeys) {
  EXPECT_EQ(normalizeProfileKey(QStringLiteral(" XY-MC ")), QStringLiteral("xymc"));
  EXPECT_EQ(normalizeProfileKey(QStringLiteral("学院_Name!")), QStringLiteral("学院name"));
  const PortalProfile base = parsePortalAccount(json(R"({"username": "u", "gender": "男"})"));
  const struct {
    const char* card;
    const char* faculty;
  } rows[] = {
      {R"({"fields": [{"label": "学院", "displayValue": "工学院"}]})", "工学院"},
      {R"({"items": {"XY-MC": "商学院"}})", "商学院"},
      {R"({"list": [{"fieldName": ["x", ["ssxymc"]], "valueSpan": "法学院"}]})", "法学院"},
      {R"({"a": {"title": " College ", "value": {"showName": "Arts"}}})", "Arts"},
      {R"({"college": {"text": 12}})", "12"},
      {R"({"college": ""})", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(mergeResourceCard(base, json(row.card)).faculty, QString::fromUtf8(row.faculty)) << row.card;
  }
  const PortalProfile merged = mergeResourceCard(base, json(R"({"性别": "x", "data": [{"label": "性别", "value": "女"}]})"));
  EXPECT_EQ(merged.gender, QStringLiteral("女"));  // "性别" is a label, not a key
  EXPECT_EQ(merged.username, QStringLiteral("u"));
}

TEST(PortalProfileTest, PhotoLinksStayOnThePortal) {
  const QUrl portal(QStringLiteral("https://portal.campus.test"));
  const struct {
    QString icon;
    const char* url;
  } rows[] = {
      {"/messager/usericon/a.jpg", "https://portal.campus.test/messager/usericon/a.jpg"},
      {"usericon/a.jpg", "https://portal.campus.test/usericon/a.jpg"},
      {"//portal.campus.test/a.jpg", "https://portal.campus.test/a.jpg"},
      {"http://PORTAL.campus.test/a.jpg", "https://PORTAL.campus.test:443/a.jpg"},
      {"http://portal.campus.test:80/a.jpg", "https://portal.campus.test:443/a.jpg"},
      {"http://portal.campus.test:8080/a.jpg", nullptr},
      {"https://cdn.example/a.jpg", nullptr},
      {"//cdn.example/a.jpg", nullptr},
      {"https://u@portal.campus.test/a.jpg", nullptr},
      {"https://@portal.campus.test/a.jpg", nullptr},
      {"   ", nullptr},
      {"/" + QString(2048, u'a'), nullptr},
  };
  for (const auto& row : rows) {
    const std::optional<QUrl> url = portalPhotoUrl(row.icon, portal);
    if (row.url) {
      ASSERT_TRUE(url.has_value()) << row.icon.toStdString();
      EXPECT_TRUE(isSameUrlOrigin(*url, QUrl(QString::fromLatin1(row.url))));
      EXPECT_EQ(url->path(), QUrl(QString::fromLatin1(row.url)).path());
    } else {
      EXPECT_FALSE(url.has_value()) << row.icon.toStdString();
    }
  }
}

class PortalProfileLoadTest : public ::testing::Test {
 protected:
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  SchoolWebSession session{campus.options(&clock)};
};

TEST_F(PortalProfileLoadTest, TheProfileComesFromTheAccountListAndTheCard) {
  const PortalProfile profile = runTask(fetchPortalProfile(session, kSchoolUser, kSchoolPassword));
  EXPECT_EQ(profile.username, QStringLiteral("李明"));  // the portal's display name
  EXPECT_EQ(profile.faculty, QStringLiteral("工学院"));  // only the card has it, as a label object
  EXPECT_EQ(profile.studentLevel, QStringLiteral("本科"));
  EXPECT_EQ(profile.chineseName, QStringLiteral("李明"));  // the card's "lastname" key
  EXPECT_EQ(profile.userId, std::optional<qint64>(1024));
  const auto card = campus.portal.requestsTo(QStringLiteral("/api/hrm/resource/getResourceCard")).first();
  EXPECT_EQ(card.queryItem(QStringLiteral("id")), QStringLiteral("1024"));
  EXPECT_EQ(card.header("X-Requested-With"), "XMLHttpRequest");

  // A card that fails does not fail the profile.
  campus.portal.route("GET", QStringLiteral("/api/hrm/resource/getResourceCard")).respond(FakeResponse(503));
  EXPECT_EQ(runTask(fetchPortalProfile(session, kSchoolUser, kSchoolPassword)).faculty, QString());
  campus.portal.route("GET", QStringLiteral("/api/hrm/resource/getResourceCard")).respond(FakeResponse::html("<p>"));
  EXPECT_EQ(runTask(fetchPortalProfile(session, kSchoolUser, kSchoolPassword)).username, QStringLiteral("李明"));
}

TEST_F(PortalProfileLoadTest, ProfileFailures) {
  campus.portalFake.setAccount(kSchoolUser, Json{{"icon", "/i.jpg"}, {"userid", 3}});
  try {
    runTask(fetchPortalProfile(session, kSchoolUser, kSchoolPassword));
    ADD_FAILURE() << "an empty profile loaded";
  } catch (const SchoolWebException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("未获取到统一门户账号信息。"));
    EXPECT_FALSE(error.retryable());
  }
}

TEST_F(PortalProfileLoadTest, PhotosUpToFiveMebibytes) {
  const PortalProfile profile = runTask(fetchPortalProfile(session, kSchoolUser, kSchoolPassword));
  const std::optional<QByteArray> photo = runTask(fetchPortalPhoto(session, profile.icon, kSchoolUser, kSchoolPassword));
  ASSERT_TRUE(photo.has_value());
  EXPECT_TRUE(photo->startsWith("\xff\xd8"));  // the demo JPEG
  EXPECT_EQ(campus.portal.lastRequest().header("accept"), "image/avif,image/webp,image/*,*/*;q=0.8");

  campus.portalFake.setPhoto(QStringLiteral("/exact.jpg"), QByteArray(kPortalPhotoMaxBytes, 'j'));
  campus.portalFake.setPhoto(QStringLiteral("/over.jpg"), QByteArray(kPortalPhotoMaxBytes + 1, 'j'));
  campus.portalFake.setPhoto(QStringLiteral("/text.jpg"), "not a photo", "text/html");
  EXPECT_EQ(runTask(fetchPortalPhoto(session, QStringLiteral("/exact.jpg"), kSchoolUser, kSchoolPassword))->size(),
            kPortalPhotoMaxBytes);
  auto failure = [&](const QString& icon) {
    try {
      runTask(fetchPortalPhoto(session, icon, kSchoolUser, kSchoolPassword));
    } catch (const SchoolWebException& error) {
      return error.text();
    }
    return QStringLiteral("(no error)");
  };
  EXPECT_EQ(failure(QStringLiteral("/over.jpg")), QStringLiteral("学校接口返回的数据超过安全大小限制。"));
  EXPECT_EQ(failure(QStringLiteral("/text.jpg")), QStringLiteral("统一门户学生照片格式异常。"));
  campus.portal.route("GET", QStringLiteral("/gone.jpg")).respond(FakeResponse(500));
  EXPECT_EQ(failure(QStringLiteral("/gone.jpg")), QStringLiteral("统一门户学生照片加载失败（HTTP 500）。"));

  // A link on another host makes no request at all.
  const int requests = campus.portal.requestCount() + campus.sso.requestCount();
  EXPECT_FALSE(runTask(fetchPortalPhoto(session, QStringLiteral("https://cdn.example/a.jpg"), kSchoolUser, kSchoolPassword)));
  EXPECT_EQ(campus.portal.requestCount() + campus.sso.requestCount(), requests);
}

}  // namespace
}  // namespace zota

// Which MIS links are trusted, the candidates an attribute value gives, and the search for the exam
// timetable link on landing pages.
#include "app/schedule/mis/mis_links.h"
#include "app/schedule/mis/mis_test_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kMis = QStringLiteral("https://mis.zota.edu.cn");
const QUrl kLanding(QStringLiteral("https://mis.zota.edu.cn/mis/usr/index.do"));

TEST(MisLinksTest, TrustsOnlyHttpsMisPathsWithoutUserInfo) {
  const std::pair<const char*, bool> cases[] = {
      {"https://mis.zota.edu.cn/mis/student/exam.do", true},
      {"HTTPS://MIS.ZOTA.EDU.CN:443/mis/x", true},
      {"https://mis.zota.edu.cn:8443/mis/x", false},
      {"http://mis.zota.edu.cn/mis/x", false},
      {"https://user:pw@mis.zota.edu.cn/mis/x", false},
      {"https://user@mis.zota.edu.cn/mis/x", false},
      {"https://mis.zota.edu.cn/admin/x", false},
      {"https://mis.zota.edu.cn/mis", false},
      {"https://mis.zota.edu.cn/MIS/x", false},
      {"https://mis.zota.edu.cn.evil.example/mis/x", false},
      {"https://evil.example/mis/x", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [url, trusted] : cases) {
    EXPECT_EQ(isTrustedMisLink(QUrl(QString::fromLatin1(url)), kMis), trusted) << url;
  }
  EXPECT_TRUE(isOnMisOrigin(QUrl(QStringLiteral("https://Mis.Zota.Edu.Cn/anything")), kMis));
  EXPECT_FALSE(isOnMisOrigin(QUrl(QStringLiteral("http://mis.zota.edu.cn/")), kMis));
  EXPECT_TRUE(isOnMisOrigin(QUrl(QStringLiteral("https://127.0.0.1:8443/mis/")), QStringLiteral("https://127.0.0.1:8443")));
  // Dot segments are resolved before the path is checked.
  EXPECT_FALSE(isTrustedMisLink(kLanding.resolved(QUrl(QStringLiteral("/mis/../admin/x"))), kMis));
}

TEST(MisLinksTest, CandidatesOfAttributeValues) {
  const std::pair<const char*, QStringList> cases[] = {
      {" /mis/student/exam.do?term=2025B&x=1 ", {"/mis/student/exam.do?term=2025B&x=1"}},
      {"https://mis.zota.edu.cn/mis/a-b_c.do", {"https://mis.zota.edu.cn/mis/a-b_c.do"}},
      {"openPage('/mis/exam.do', \"main\")", {"/mis/exam.do", "main"}},
      {"#exam", {}},
      {"#' /mis/exam.do '", {"/mis/exam.do"}},
      {"javascript:go('/mis/exam.do')", {"/mis/exam.do"}},
      {"JavaScript:void(0)", {}},
      {"/mis/exam page.do", {}},  // a blank is not part of a plain URL text
      {"go('  ')", {}},
      {"", {}},
  };
  for (const auto& [value, candidates] : cases) {
    EXPECT_EQ(linkTargetCandidates(QString::fromLatin1(value)), candidates) << value;
  }
}

TEST(MisLinksTest, FindsTheTrustedExamLinkOfTheLandingPage) {
  // The mirror on another host and the javascript: href are passed over; the onclick path is taken.
  EXPECT_EQ(findExamTimetableLink(misFixture("landing_page.html"), kLanding, kMis),
            QUrl(QStringLiteral("https://mis.zota.edu.cn/mis/student/es/examSchedule.do?term=2025B")));
}

TEST(MisLinksTest, ExamLinkTrustPerPage) {
  struct Case {
    const char* markup;
    const char* link;  // null: none
  };
  const Case cases[] = {
      {"<a href='/mis/student/exam.do'>Exam Timetable</a>", "https://mis.zota.edu.cn/mis/student/exam.do"},
      {"<a href='exam.do'>考试安排</a>", "https://mis.zota.edu.cn/mis/usr/exam.do"},
      {"<a href='https://other.zota.edu.cn/mis/exam.do'>Exam Timetable</a>", nullptr},
      {"<a href='http://mis.zota.edu.cn/mis/exam.do'>Exam Timetable</a>", nullptr},
      {"<a href='https://u:p@mis.zota.edu.cn/mis/exam.do'>Exam Timetable</a>", nullptr},
      {"<a href='/portal/exam.do'>Exam Timetable</a>", nullptr},
      {"<a href='javascript:void(0)'>Exam Timetable</a>", nullptr},
      {"<a href='#' onclick=\"load('/mis/exam.do')\">Exam Timetable</a>", "https://mis.zota.edu.cn/mis/exam.do"},
      {"<a href='/mis/exam.do'>Timetable</a>", nullptr},  // not about exams
      {"<a href='/mis/exam.do' title='Exam   schedule'>Go</a>", "https://mis.zota.edu.cn/mis/exam.do"},
      {"<a href='/mis/exam.do' aria-label='EXAMINATION TIMETABLE'></a>", "https://mis.zota.edu.cn/mis/exam.do"},
      {"<area href='/mis/exam.do' name='examTimeTable'>", "https://mis.zota.edu.cn/mis/exam.do"},
      {"<form id='examSchedule' action='/mis/exam/list.do'></form>", "https://mis.zota.edu.cn/mis/exam/list.do"},
      // href before onclick; a later element when the first gives nothing trusted.
      {"<a href='/mis/a.do' onclick=\"go('/mis/b.do')\">考试时间表</a>", "https://mis.zota.edu.cn/mis/a.do"},
      {"<a href='http://x/'>考试时间表</a><a href='/mis/second.do'>考试时间表</a>", "https://mis.zota.edu.cn/mis/second.do"},
      {"<a href='  '>Exam Timetable</a>", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> link = findExamTimetableLink(QString::fromUtf8(c.markup), kLanding, kMis);
    if (c.link) {
      EXPECT_EQ(link, QUrl(QString::fromLatin1(c.link))) << c.markup;
    } else {
      EXPECT_EQ(link, std::nullopt) << c.markup;
    }
  }
}

}  // namespace
}  // namespace zota

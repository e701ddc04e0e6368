#include "app/schoolweb/screens/course_page_links.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kBase = QStringLiteral("https://lernio.campus.test");

TEST(CoursePageLinksTest, ResolvesPathsAgainstThePlatformBase) {
  struct Row {
    const char* text;
    const char* resolved;
  };
  const Row rows[] = {
      {"", ""},
      {"   ", ""},
      {"/course/view.php?id=42", "https://lernio.campus.test/course/view.php?id=42"},
      {"  /course/view.php?id=42#section-3 ", "https://lernio.campus.test/course/view.php?id=42#section-3"},
      {"mod/page/view.php?id=7", "https://lernio.campus.test/mod/page/view.php?id=7"},
      {"https://other.test/a", "https://other.test/a"},
      {"http://other.test/a", "http://other.test/a"},
      {"data:text/plain,hi", "data:text/plain,hi"},
      {"about:blank", "about:blank"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(resolveCoursePageUrl(QString::fromUtf8(row.text), kBase), QString::fromUtf8(row.resolved));
  }
  EXPECT_EQ(coursePageInitialUrl(QStringLiteral("/course/view.php?id=1"), QStringLiteral("  "), kBase),
            QStringLiteral("https://lernio.campus.test/course/view.php?id=1"));
  EXPECT_EQ(coursePageInitialUrl(QStringLiteral("/course/view.php?id=1"), QStringLiteral(" /pluginfile.php/9/a.pdf "),
                                 kBase),
            QStringLiteral("https://lernio.campus.test/pluginfile.php/9/a.pdf"));
}

TEST(CoursePageLinksTest, TellsFilesAndDocumentsFromPages) {
  struct Row {
    const char* name;
    QString title;
    QString path;
    QString explicitUrl;
    bool resource;
    bool directFile;
    bool document;
  };
  const Row rows[] = {
      {"course page", QStringLiteral("线性代数"), QStringLiteral("/course/view.php?id=42"), {}, false, false, false},
      {"pluginfile without extension", QStringLiteral("讲义"), QStringLiteral("/pluginfile.php/12/mod_resource/content/0/x"),
       {}, false, true, true},
      {"upper-case title on a module page", QStringLiteral("Week 3.PPTX"), QStringLiteral("/mod/resource/view.php?id=5"),
       {}, false, true, true},
      {"extension then a blank in the title", QStringLiteral("notes.pdf (2 MB)"), QStringLiteral("/mod/page/view.php?id=5"),
       {}, false, true, true},
      {"extension inside a word is not a file", QStringLiteral("the .pdfs folder"),
       QStringLiteral("/mod/folder/view.php?id=5"), {}, false, false, true},
      {"extension in the query is not a path", QStringLiteral("链接"), QStringLiteral("/mod/url/view.php?f=a.zip"), {},
       false, false, false},
      {"resource page without extension", QStringLiteral("课程资料"), QStringLiteral("/mod/resource/view.php?id=8"), {},
       true, false, true},
      {"blank explicit URL falls back to the path", QStringLiteral("主页"), QStringLiteral("/course/view.php?id=2"),
       QStringLiteral("   "), false, false, false},
      {"explicit URL wins over the path", QStringLiteral("主页"), QStringLiteral("/course/view.php?id=2"),
       QStringLiteral("/pluginfile.php/3/a"), false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString url = coursePageInitialUrl(row.path, row.explicitUrl, kBase);
    EXPECT_EQ(isDirectFileLink(row.title, url), row.directFile);
    EXPECT_EQ(looksLikeCourseDocument(row.resource, row.title, url), row.document);
  }
}

TEST(CoursePageLinksTest, ForcesDownloadOfPluginFilesOnly) {
  struct Row {
    const char* url;
    const char* forced;
  };
  const Row rows[] = {
      {"https://lernio.campus.test/pluginfile.php/1/a.pdf", "https://lernio.campus.test/pluginfile.php/1/a.pdf?forcedownload=1"},
      {"https://lernio.campus.test/pluginfile.php/1/a.pdf?lang=zh",
       "https://lernio.campus.test/pluginfile.php/1/a.pdf?lang=zh&forcedownload=1"},
      {"https://lernio.campus.test/pluginfile.php/1/a.pdf?forcedownload=0",
       "https://lernio.campus.test/pluginfile.php/1/a.pdf?forcedownload=0"},
      {"https://lernio.campus.test/course/view.php?id=1", "https://lernio.campus.test/course/view.php?id=1"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(forceDownloadUrl(QString::fromUtf8(row.url)), QString::fromUtf8(row.forced));
  }
}

TEST(CoursePageLinksTest, InfersNamesThatStayInTheirFolder) {
  struct Row {
    const char* name;
    QString url;
    QString given;
    QString inferred;
  };
  const QString file = QStringLiteral("https://lernio.campus.test/pluginfile.php/1/mod_resource/content/0/");
  const Row rows[] = {
      {"given name with a known extension", file + QStringLiteral("x.docx"), QStringLiteral(" 讲义.PDF "),
       QStringLiteral("讲义.PDF")},
      {"dotted last segment over a plain title", file + QStringLiteral("week%201.docx"), QStringLiteral("第一周"),
       QStringLiteral("week 1.docx")},
      {"dotted title when the segment has no dot", file + QStringLiteral("x"), QStringLiteral("report.v2"),
       QStringLiteral("report.v2")},
      {"neither has a dot", file + QStringLiteral("x"), QStringLiteral("讲义"), QString()},
      {"encoded climb stays one name", file + QStringLiteral("..%2F..%2Fx.pdf"), QStringLiteral("讲义"),
       QStringLiteral("x.pdf")},
      {"encoded backslash climb", file + QStringLiteral("..%5C..%5Cx.pdf"), QStringLiteral("讲义"),
       QStringLiteral("x.pdf")},
      {"given name with folders", file + QStringLiteral("x"), QStringLiteral("../../etc/cron.d/a.pdf"),
       QStringLiteral("a.pdf")},
      {"reserved characters", file + QStringLiteral("a%3Fb%2Ac.pdf"), QStringLiteral("讲义"), QStringLiteral("a_b_c.pdf")},
      {"a bare dot-dot segment", file + QStringLiteral("..%2F.."), QStringLiteral("讲义"),
       QStringLiteral("attachment.bin")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(inferDownloadFileName(row.url, row.given), row.inferred);
  }
}

TEST(CoursePageLinksTest, SortsWallLinks) {
  struct Row {
    const char* url;
    WallLinkAction action;
  };
  const Row rows[] = {
      {"https://pelkan.campus.test/note/1", WallLinkAction::refuseWallPage},
      {"https://m.pelkan.campus.test/note/1", WallLinkAction::refuseWallPage},
      {"https://M.PELKAN.campus.test/", WallLinkAction::refuseWallPage},
      {"http://m.pelkan.campus.test/note/1", WallLinkAction::askToLeave},
      {"https://news.test/a", WallLinkAction::askToLeave},
      {"https://notpelkan.campus.test/", WallLinkAction::askToLeave},
      {"https://news.test/a\nb", WallLinkAction::unsupported},
      {"https://news.test/\x7f", WallLinkAction::unsupported},
      {"https://me:pw@news.test/", WallLinkAction::unsupported},
      {"https://me@pelkan.campus.test/", WallLinkAction::unsupported},
      {"mailto:a@news.test", WallLinkAction::unsupported},
      {"/relative", WallLinkAction::unsupported},
      {"", WallLinkAction::unsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(classifyWallLink(QString::fromUtf8(row.url), QStringLiteral("pelkan.campus.test")), row.action);
  }
}

}  // namespace
}  // namespace zota

#include "app/lernio/course_data/course_files.h"

#include "app/lernio/client/moodle_api_exception.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kBase = QStringLiteral("https://lernio.zota.edu.cn");

TEST(CourseFilesTest, CookieDownloadUrls) {
  const QString page = kBase + QStringLiteral("/mod/page/view.php?id=347");
  struct Case {
    const char* link;
    const char* result;  // empty: none
  };
  const Case cases[] = {
      {"/webservice/pluginfile.php/9347/mod_page/content/3/a%20b.pdf?token=abc&x=1#frag",
       "https://lernio.zota.edu.cn/pluginfile.php/9347/mod_page/content/3/a%20b.pdf?forcedownload=1"},
      {"../../pluginfile.php/1/mod_resource/content/1/s.pdf", "https://lernio.zota.edu.cn/pluginfile.php/1/mod_resource/content/1/s.pdf?forcedownload=1"},
      {"https://LERNIO.zota.edu.cn:443/pluginfile.php/1/f.zip", "https://lernio.zota.edu.cn:443/pluginfile.php/1/f.zip?forcedownload=1"},
      {"   ", ""},
      {"https://other.example/pluginfile.php/1/f.zip", ""},
      {"https://lernio.zota.edu.cn:8443/pluginfile.php/1/f.zip", ""},
      {"https://eve@lernio.zota.edu.cn/pluginfile.php/1/f.zip", ""},
      {"http://lernio.zota.edu.cn/pluginfile.php/1/f.zip", ""},
      {"/mod/resource/view.php?id=1", ""},
      {"/draftfile.php/5/user/draft/1/x.pdf", ""},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> url = cookieDownloadUrl(QString::fromUtf8(c.link), page);
    EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string(), c.result) << c.link;
  }
  EXPECT_FALSE(cookieDownloadUrl(QStringLiteral("/pluginfile.php/1/f"), QStringLiteral("http://lernio.zota.edu.cn/")));
}

TEST(CourseFilesTest, PageOutline) {
  const QString html = QStringLiteral(
      "<p>Intro text.</p><h3>Resources</h3>"
      "<ul><li>Lecture notes<ul><li><a href='/pluginfile.php/9/mod_page/content/1/n1.pdf'>Notes 1</a></li></ul></li>"
      "<li><a href='https://example.org/x'>Outside</a></li></ul>"
      "Week 2<p><b>Exercises</b></p><a href='/pluginfile.php/9/mod_page/content/1/'></a>"
      "<a href='/pluginfile.php/9/mod_page/content/index.html'>Index</a>");
  const PageOutline outline = extractPageOutline(html, kBase);
  ASSERT_EQ(outline.links.size(), 4);
  EXPECT_EQ(outline.links[0].label, u"Resources / Lecture notes");
  EXPECT_EQ(outline.links[0].text, u"Notes 1");
  EXPECT_TRUE(outline.links[0].isFile);
  EXPECT_EQ(outline.links[0].url, kBase + QStringLiteral("/pluginfile.php/9/mod_page/content/1/n1.pdf?forcedownload=1"));
  EXPECT_EQ(outline.links[1].url, u"https://example.org/x");
  EXPECT_FALSE(outline.links[1].isFile);
  EXPECT_EQ(outline.links[2].label, u"Exercises");
  EXPECT_EQ(outline.links[2].text, u"文件");
  EXPECT_FALSE(outline.links[3].isFile);
  EXPECT_EQ(outline.text, u"Intro text.Lecture notes");  // text nodes as they stand, headings and links left out
  EXPECT_TRUE(outline.simple);

  EXPECT_FALSE(extractPageOutline(html + QStringLiteral("<img src=x>"), kBase).simple);
  EXPECT_FALSE(extractPageOutline(QStringLiteral("<a href='javascript:alert(1)'>x</a><a href='/pluginfile.php/1/a'>a</a>"),
                                  kBase).simple);
  EXPECT_FALSE(extractPageOutline(QStringLiteral("<p>") + QString(161, u'x') +
                                      QStringLiteral("</p><a href='/pluginfile.php/1/a'>a</a>"), kBase).simple);
}

MoodleModule module(qint64 id, const char* kind, const QString& description = {}) {
  MoodleModule m;
  m.id = id;
  m.instance = id + 1000;
  m.name = QStringLiteral("M%1").arg(id);
  m.modName = QString::fromUtf8(kind);
  m.description = description;
  m.userVisible = true;
  m.downloadContent = true;
  return m;
}

TEST(CourseFilesTest, CollectCourseFiles) {
  MoodleSection section;
  section.name = QStringLiteral("Week 1");
  section.userVisible = true;
  MoodleModule resource = module(1, "resource");
  MoodleModuleFile file;
  file.type = QStringLiteral("file");
  file.fileName = QStringLiteral("slides:1.pdf");
  file.fileUrl = kBase + QStringLiteral("/webservice/pluginfile.php/1/mod_resource/content/1/slides.pdf?forcedownload=1");
  file.fileSize = -4;
  resource.contents = {file};
  MoodleModule page = module(2, "page", QStringLiteral("<a href='/pluginfile.php/1/mod_resource/content/1/slides.pdf'>Slides</a>"));
  MoodleModule url = module(3, "url");
  url.url = kBase + QStringLiteral("/mod/url/view.php?id=3");
  MoodleModule hidden = module(4, "resource");
  hidden.downloadContent = false;
  hidden.contents = {file};
  MoodleModule quiz = module(5, "quiz", QStringLiteral("<a href='/pluginfile.php/5/q.pdf'>q</a>"));
  section.modules = {resource, page, url, hidden, quiz};
  MoodleSection closed = section;
  closed.visible = false;

  QMap<qint64, QString> pages;
  pages.insert(1002, QStringLiteral("<a href='/pluginfile.php/2/mod_page/content/1/extra.pdf'>Extra</a>"
                                    "<a href='/draftfile.php/5/user/draft/9/d.pdf'>d</a>"));
  const CourseFileSelection selection = collectCourseFiles(kBase, pages, {section, closed}, 3);
  ASSERT_EQ(selection.files.size(), 2);
  EXPECT_EQ(selection.files[0].fileName, u"slides_1.pdf");
  EXPECT_EQ(selection.files[0].size, 0);
  EXPECT_EQ(selection.files[0].title, u"Slides");  // the page's link names it
  EXPECT_EQ(selection.files[0].modulePath, u"M2");
  EXPECT_EQ(selection.files[1].fileName, u"extra.pdf");
  EXPECT_EQ(selection.failedPages, 3);
  EXPECT_EQ(selection.excludedLinks, 1);

  QString many;
  for (int i = 0; i <= kCourseFileLimit; ++i) many += QStringLiteral("<a href='/pluginfile.php/1/f%1.pdf'>f</a>").arg(i);
  section.modules = {module(6, "label", many)};
  EXPECT_THROW(collectCourseFiles(kBase, {}, {section}, 0), MoodleApiException);
}

// The page view's choice between its native list and the site page, and the section labels of its links.
TEST(CourseFilesTest, PageOutlineSimpleOrSiteAndSectionLabels) {
  const QString file = QStringLiteral("<a href='/pluginfile.php/9/mod_page/content/1/a.pdf'>A</a>");
  const auto text = [](int length) { return QStringLiteral("<p>") + QString(length, u'x') + QStringLiteral("</p>"); };
  struct Decision {
    const char* what;
    QString html;
    bool simple;
  };
  const Decision decisions[] = {
      {"160 characters and a file", text(160) + file, true},
      {"161 characters", text(161) + file, false},
      {"an image", QStringLiteral("<p>See <img src='/pluginfile.php/9/mod_page/content/1/i.png'></p>") + file, false},
      {"a table", QStringLiteral("<table><tr><td>Mon</td></tr></table>") + file, false},
      {"no file link", QStringLiteral("<p><a href='https://example.org/'>Elsewhere</a></p>"), false},
      {"a mailto link", QStringLiteral("<a href='mailto:ta@zota.edu.cn'>Mail the TA</a>") + file, false},
      {"only the page's own index", QStringLiteral("<a href='/pluginfile.php/9/mod_page/content/index.html'>i</a>"), false},
  };
  for (const Decision& d : decisions) EXPECT_EQ(extractPageOutline(d.html, kBase).simple, d.simple) << d.what;
  // A mailto target is never listed.
  EXPECT_EQ(extractPageOutline(decisions[5].html, kBase).links.size(), 1);

  struct Label {
    const char* what;
    QString html;
    QString label;
  };
  const QString weekLong = QStringLiteral("Week 3 ") + QString(74, u'y');  // 81 characters
  const Label labels[] = {
      {"Week 3 text node", QStringLiteral("Week 3") + file, QStringLiteral("Week 3")},
      {"LAB 2 in capitals", QStringLiteral("<div>LAB 2</div>") + file, QStringLiteral("LAB 2")},
      {"81 characters stay text", weekLong + file, QString()},
      {"a bold paragraph of 99 characters", QStringLiteral("<p><b>") + QString(99, u'z') + QStringLiteral("</b></p>") + file,
       QString(99, u'z')},
      {"a nested list item", QStringLiteral("<h3>Week 1</h3><ul><li>Slides<ul><li>") + file + QStringLiteral("</li></ul></li></ul>"),
       QStringLiteral("Week 1 / Slides")},
      {"the same link outside the list", QStringLiteral("<h3>Week 1</h3>") + file, QStringLiteral("Week 1")},
  };
  for (const Label& l : labels) {
    const PageOutline outline = extractPageOutline(l.html, kBase);
    ASSERT_EQ(outline.links.size(), 1) << l.what;
    EXPECT_EQ(outline.links[0].label, l.label) << l.what;
  }
  EXPECT_EQ(extractPageOutline(weekLong + file, kBase).text, weekLong);
  // With 100 characters the bold paragraph is content, not a heading.
  const PageOutline content =
      extractPageOutline(QStringLiteral("<p><b>") + QString(100, u'z') + QStringLiteral("</b></p>") + file, kBase);
  EXPECT_TRUE(content.links[0].label.isEmpty());
  EXPECT_EQ(content.text, QString(100, u'z'));
  // An anchor without a target is the site itself, listed as a link.
  const PageOutline bare = extractPageOutline(QStringLiteral("<a>Home</a>"), kBase);
  ASSERT_EQ(bare.links.size(), 1);
  EXPECT_FALSE(bare.links[0].isFile);
  EXPECT_TRUE(bare.links[0].url.startsWith(kBase));
}

// A course-platform file link on another host is counted as one the web session cannot fetch, never listed.
TEST(CourseFilesTest, AForeignHostsPluginFileIsSkippedNotCollected) {
  MoodleSection section;
  section.name = QStringLiteral("Week 1");
  section.userVisible = true;
  MoodleModule label = module(7, "label",
                              QStringLiteral("<a href='https://mirror.example.net/webservice/pluginfile.php/1/mod_label/intro/x.pdf'>x</a>"
                                             "<a href='/pluginfile.php/1/mod_label/intro/y.pdf'>y</a>"));
  section.modules = {label};
  const CourseFileSelection selection = collectCourseFiles(kBase, {}, {section}, 0);
  ASSERT_EQ(selection.files.size(), 1);
  EXPECT_EQ(selection.files[0].fileName, u"y.pdf");
  EXPECT_EQ(selection.excludedLinks, 1);
}

}  // namespace
}  // namespace zota

#include "app/lernio/course_pack/course_file_selection.h"

#include "app/lernio/course_pack/course_archive_builder.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kSite = QStringLiteral("https://lernio.zota.edu.cn");

MoodleModuleFile contentFile(const QString& url, const QString& name = QStringLiteral("a.pdf"), qint64 size = 10) {
  MoodleModuleFile file;
  file.type = QStringLiteral("file");
  file.fileName = name;
  file.fileUrl = url;
  file.fileSize = size;
  return file;
}

MoodleModule module(const QString& name, QList<MoodleModuleFile> files, bool visible = true, bool userVisible = true) {
  MoodleModule result;
  result.name = name;
  result.modName = QStringLiteral("resource");
  result.contents = std::move(files);
  result.visible = visible;
  result.userVisible = userVisible;
  return result;
}

MoodleSection section(const QString& name, QList<MoodleModule> modules, bool visible = true, bool userVisible = true) {
  MoodleSection result;
  result.name = name;
  result.modules = std::move(modules);
  result.visible = visible;
  result.userVisible = userVisible;
  return result;
}

BatchFileCandidate candidate(const QString& name, qint64 size) {
  return BatchFileCandidate{kSite + QStringLiteral("/pluginfile.php/1/") + name + QStringLiteral("?forcedownload=1"), name,
                            QStringLiteral("S"), QStringLiteral("M"), size};
}

TEST(CourseFileSelectionTest, DownloadUrls) {
  const struct {
    QString link;
    QString expected;  // empty: excluded
  } cases[] = {
      {kSite + "/webservice/pluginfile.php/9/mod_resource/content/1/a.pdf?token=abc&forcedownload=0",
       kSite + "/pluginfile.php/9/mod_resource/content/1/a.pdf?forcedownload=1"},
      {kSite + "/pluginfile.php/9/a.pdf?TOKEN=x&rev=3#page=2", kSite + "/pluginfile.php/9/a.pdf?rev=3&forcedownload=1"},
      {"/pluginfile.php/9/rel.pdf", kSite + "/pluginfile.php/9/rel.pdf?forcedownload=1"},
      {"  " + kSite + "/pluginfile.php/9/%E8%AF%BE%201.pdf  ", kSite + "/pluginfile.php/9/%E8%AF%BE%201.pdf?forcedownload=1"},
      {"https://files.example/pluginfile.php/9/a.pdf", ""},
      {"http://lernio.zota.edu.cn/pluginfile.php/9/a.pdf", ""},
      {"https://lernio.zota.edu.cn:8443/pluginfile.php/9/a.pdf", ""},
      {"https://eve@lernio.zota.edu.cn/pluginfile.php/9/a.pdf", ""},
      {kSite + "/mod/resource/view.php?id=9", ""},
      {"", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(batchDownloadUrl(test.link, kSite), test.expected) << test.link.toStdString();
  }
}

TEST(CourseFileSelectionTest, CandidatesSkipHiddenPartsDeduplicateAndCap) {
  const QString shared = kSite + QStringLiteral("/pluginfile.php/1/shared.pdf");
  QList<MoodleSection> sections{
      section(QStringLiteral("第一章"),
              {module(QStringLiteral("讲义"), {contentFile(shared, QStringLiteral("shared.pdf"), -5),
                                               contentFile(QStringLiteral("https://files.example/x.pdf")),
                                               contentFile(QStringLiteral("  "))}),
               module(QStringLiteral("复习"), {contentFile(shared)}),
               module(QStringLiteral("隐藏"), {contentFile(kSite + QStringLiteral("/pluginfile.php/2/h.pdf"))}, true, false)}),
      section(QStringLiteral("隐藏章"), {module(QStringLiteral("m"), {contentFile(kSite + QStringLiteral("/pluginfile.php/3/h.pdf")),
                                                                    contentFile(QStringLiteral("https://other.example/y"))})},
              false, true),
  };
  BatchCandidateList list = collectBatchCandidates(sections, kSite);
  ASSERT_EQ(list.files.size(), 1);
  EXPECT_EQ(list.files[0].url, shared + QStringLiteral("?forcedownload=1"));
  EXPECT_EQ(list.files[0].sectionName, u"第一章");
  EXPECT_EQ(list.files[0].moduleName, u"讲义");
  EXPECT_EQ(list.files[0].size, 0);
  EXPECT_EQ(list.duplicates, 1);
  EXPECT_EQ(list.excluded, 1);
  EXPECT_EQ(list.truncated, 0);

  QList<MoodleModuleFile> many;
  for (int i = 0; i < 130; ++i) many << contentFile(kSite + QStringLiteral("/pluginfile.php/%1/f.pdf").arg(i));
  list = collectBatchCandidates({section(QStringLiteral("S"), {module(QStringLiteral("M"), many)})}, kSite);
  EXPECT_EQ(list.files.size(), 100);
  EXPECT_EQ(list.truncated, 30);

  const CourseFileEntry entry = courseFileEntryOf(list.files[3]);
  EXPECT_EQ(entry.url, list.files[3].url);
  EXPECT_EQ(entry.modulePath, u"M");
  EXPECT_TRUE(entry.title.isEmpty());
}

TEST(CourseFileSelectionTest, KindsAndCategories) {
  const struct {
    QString name;
    QString category;
    QString extension;
  } files[] = {
      {"Slides.PPTX", "演示文稿", "pptx"}, {"notes.pdf", "PDF 课件/文档", "pdf"}, {"sheet.xlsx", "文档", "xlsx"},
      {"talk.webm", "音视频", "webm"},     {"setup.exe", "压缩包/安装文件", "exe"}, {"data.json", "JSON", "json"},
      {"Makefile", "其他文件", ""},        {"ends.", "其他文件", ""},
  };
  for (const auto& file : files) {
    EXPECT_EQ(fileCategoryLabel(file.name), file.category) << file.name.toStdString();
    EXPECT_EQ(fileExtension(file.name), file.extension) << file.name.toStdString();
  }
  const QList<BatchFileCandidate> candidates{candidate(QStringLiteral("Slides.PPTX"), 1), candidate(QStringLiteral("notes.pdf"), 1),
                                             candidate(QStringLiteral("sheet.xlsx"), 1)};
  const auto names = [](const QList<BatchFileCandidate>& chosen) {
    QStringList result;
    for (const BatchFileCandidate& c : chosen) result << c.fileName;
    return result;
  };
  EXPECT_EQ(names(preselectByScope(candidates, AssistantCourseFileScope::presentationsAndPdf)),
            (QStringList{"Slides.PPTX", "notes.pdf"}));
  EXPECT_EQ(names(preselectByScope(candidates, AssistantCourseFileScope::documents)), (QStringList{"notes.pdf", "sheet.xlsx"}));
  EXPECT_EQ(names(preselectByScope(candidates, AssistantCourseFileScope::media)), QStringList{});
  EXPECT_EQ(names(preselectByScope(candidates, AssistantCourseFileScope::all)).size(), 3);

  const QStringList wire{"all", "presentations", "presentations_and_pdf", "documents", "media", "archives"};
  const QStringList labels{"全部课程文件", "演示文稿", "演示文稿与 PDF 课件", "文档", "音视频", "压缩包"};
  for (int i = 0; i < wire.size(); ++i) {
    const AssistantCourseFileScope scope = allCourseFileScopes()[i];
    EXPECT_EQ(courseFileScopeWireName(scope), wire[i]);
    EXPECT_EQ(parseCourseFileScope(wire[i]), scope);
    EXPECT_EQ(scopeLabel(scope), labels[i]);
  }
  EXPECT_FALSE(parseCourseFileScope(QStringLiteral("presentationsAndPdf")));
}

TEST(CourseFileSelectionTest, CapAndSizes) {
  const qint64 mib = 1024 * 1024;
  QList<BatchFileCandidate> candidates{candidate(QStringLiteral("a.pdf"), 200 * mib), candidate(QStringLiteral("big.mp4"), 400 * mib),
                                       candidate(QStringLiteral("b.pdf"), 300 * mib), candidate(QStringLiteral("unknown.pdf"), 0),
                                       candidate(QStringLiteral("c.pdf"), 12 * mib)};
  QList<BatchFileCandidate> chosen = capSelection(candidates);
  ASSERT_EQ(chosen.size(), 4);
  EXPECT_EQ(chosen[1].fileName, u"b.pdf");
  EXPECT_EQ(chosen[2].fileName, u"unknown.pdf");
  EXPECT_EQ(chosen[3].fileName, u"c.pdf");

  QList<BatchFileCandidate> many;
  for (int i = 0; i < 120; ++i) many << candidate(QStringLiteral("f%1.pdf").arg(i), 0);
  EXPECT_EQ(capSelection(many).size(), 100);

  const struct {
    qint64 bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},          {1023, "1023 B"},        {1536, "1.5 KB"},
               {1048576, "1.0 MB"}, {536870912, "512.0 MB"}, {1073741824, "1.0 GB"}};
  for (const auto& size : sizes) EXPECT_EQ(formatByteSize(size.bytes), QString::fromUtf8(size.text));
}

}  // namespace
}  // namespace zota

// The folder view's rules: file order, the archive address, the cookie form of a file link, sizes, icons,
// the ZIP's name and the pane widths.
#include "app/lernio/screens/folder_module_view.h"

#include "app/lernio/screens/course_module_pages.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace zota {
namespace {

MoodleModuleFile folderFile(const QString& name, qint64 order = 0, const QString& mime = {}) {
  MoodleModuleFile file;
  file.fileName = name;
  file.sortOrder = order;
  file.mimeType = mime;
  return file;
}

TEST(FolderModuleRulesTest, FilesSortBySortOrderThenLowerCasedName) {
  const QList<MoodleModuleFile> sorted =
      sortFolderFiles({folderFile("b", 2), folderFile("B2", 1), folderFile("a", 1), folderFile("   ", 0), folderFile("", 0)});
  QStringList names;
  for (const MoodleModuleFile& file : sorted) names.append(file.fileName);
  EXPECT_EQ(names, (QStringList{"a", "B2", "b"}));
}

TEST(FolderModuleRulesTest, ArchiveUrlFromTheModuleUrlOrId) {
  const QString base = QStringLiteral("https://lernio.zota.edu.cn");
  const struct {
    QString url;
    qint64 id;
    QString archive;
  } cases[] = {
      {base + "/mod/folder/view.php?id=42", 7, base + "/mod/folder/download_folder.php?id=42"},
      {base + "/mod/folder/view.php", 7, base + "/mod/folder/download_folder.php?id=7"},
      {base + "/mod/folder/view.php?id=abc", 7, base + "/mod/folder/download_folder.php?id=7"},
      {QString(), 0, QString()},
      {base + "/mod/folder/view.php?id=0", 9, QString()},
  };
  for (const auto& c : cases) {
    MoodleModule module;
    module.url = c.url;
    module.id = c.id;
    EXPECT_EQ(folderArchiveUrl(base + QLatin1Char('/'), module), c.archive) << c.url.toStdString();
  }
}

TEST(FolderModuleRulesTest, FileLinksLoseTheTokenAndTheWebServicePath) {
  const QString base = QStringLiteral("https://lernio.zota.edu.cn");
  const struct {
    QString url;
    QString expected;
  } cases[] = {
      {base + "/webservice/pluginfile.php/5/mod_folder/content/0/a.pdf?forcedownload=1&token=T",
       base + "/pluginfile.php/5/mod_folder/content/0/a.pdf?forcedownload=1"},
      {base + "/webservice/pluginfile.php/5/mod_folder/content/0/a.pdf?token=T", base + "/pluginfile.php/5/mod_folder/content/0/a.pdf"},
      {"/pluginfile.php/5/x", base + "/pluginfile.php/5/x"},
      {base + "/pluginfile.php/5/x", base + "/pluginfile.php/5/x"},
      {"  ", QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(pluginFileDownloadUrl(base, c.url), c.expected) << c.url.toStdString();
}

TEST(FolderModuleRulesTest, SizesIconsNamesAndPanes) {
  const struct {
    qint64 bytes;
    const char* text;
  } sizes[] = {{0, "0 B"}, {-3, "0 B"}, {512, "512 B"}, {1536, "1.5 KB"}, {10240, "10 KB"},
               {5LL * 1024 * 1024 * 1024 * 1024, "5120 GB"}};
  for (const auto& c : sizes) EXPECT_EQ(formatFileSize(c.bytes), QLatin1String(c.text)) << c.bytes;

  const struct {
    const char* name;
    const char* mime;
    FolderFileIcon icon;
  } icons[] = {
      {"photo.JPG", "", FolderFileIcon::image},     {"scan", "image/png", FolderFileIcon::image},
      {"notes.pdf", "", FolderFileIcon::document},  {"x", "application/pdf", FolderFileIcon::document},
      {"talk.pptx", "", FolderFileIcon::presentation}, {"essay.docx", "", FolderFileIcon::document},
      {"x", "application/msword", FolderFileIcon::document}, {"marks.xlsx", "", FolderFileIcon::spreadsheet},
      {"x", "application/vnd.oasis.opendocument.spreadsheet", FolderFileIcon::spreadsheet},
      {"lab.rar", "", FolderFileIcon::archive},     {"x", "application/zip", FolderFileIcon::archive},
      {"readme", "", FolderFileIcon::file},         {"run.desktop", "text/plain", FolderFileIcon::file},
  };
  for (const auto& c : icons) {
    EXPECT_EQ(folderFileIcon(folderFile(QString::fromLatin1(c.name), 0, QString::fromLatin1(c.mime))), c.icon) << c.name;
  }

  EXPECT_EQ(sanitizeFolderFileName(QStringLiteral(" Week 1: Slides/Notes ")), QStringLiteral("Week 1_ Slides_Notes"));
  EXPECT_EQ(sanitizeFolderFileName(QStringLiteral("a\\b*c?d\"e<f>g|h")), QStringLiteral("a_b_c_d_e_f_g_h"));
  EXPECT_EQ(sanitizeFolderFileName(QStringLiteral("   ")), QStringLiteral("folder"));

  EXPECT_EQ(folderOverviewPaneWidth(879), std::nullopt);
  EXPECT_EQ(folderOverviewPaneWidth(880), 320);
  EXPECT_EQ(folderOverviewPaneWidth(1000), 360);
  EXPECT_EQ(folderOverviewPaneWidth(1200), 380);

  QWidget context;
  EXPECT_EQ(folderFileSubtitle(folderFile("empty.bin"), &context), QStringLiteral("点击预览"));
  MoodleModuleFile full = folderFile("a.pdf", 0, " application/pdf ");
  full.fileSize = 1536;
  full.timeModified = 1790000000;
  EXPECT_EQ(folderFileSubtitle(full, &context), QStringLiteral("1.5 KB · 2026年9月21日 22:13 · application/pdf"));
}

}  // namespace
}  // namespace zota

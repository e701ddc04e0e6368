#include "app/documents/download_naming.h"

#include "app/documents/download_folder.h"
#include "app/documents/platform_action_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ResolveDownloadFileNameTest, NamesFromTheDispositionTheLinkAndTheContentType) {
  const QString nbsp = QString(QChar(0xA0));
  const QString bom = QString(QChar(0xFEFF));
  const struct {
    const char* contentType;
    QString fallback;
    QString disposition;
    QString expected;
  } cases[] = {
      // filename* wins; its value is percent-decoded UTF-8, quotes removed.
      {"application/pdf", "x", "attachment; filename*=UTF-8''%E8%AF%BE%E4%BB%B6.pdf", QStringLiteral("课件.pdf")},
      {"", "x", "attachment; filename*=utf-8'zh'\"%E8%AF%BE.txt\"", QStringLiteral("课.txt")},
      // Broken percent-encoding or bytes that are not UTF-8: the quoted name, then the link's name.
      {"", "x", "attachment; filename*=UTF-8''bad%zz.pdf; filename=\"good.pdf\"", "good.pdf"},
      {"", "x", "attachment; filename*=UTF-8''%FF%FE.pdf; filename=\"good.pdf\"", "good.pdf"},
      {"", "link.pdf", "attachment; filename*=UTF-8''bad%2", "link.pdf"},
      // A quoted name keeps its semicolon; an unquoted one is found by the bare pattern.
      {"", "x", "attachment; filename=\"a;b.pdf\"", "a;b.pdf"},
      {"", "x", "attachment; filename=plain.pdf; size=3", "plain.pdf"},
      {"", "x", "INLINE; FILENAME = shout.PDF", "shout.PDF"},
      // ECMAScript's \s: a no-break space or a BOM around "=" still separates.
      {"", "x", "attachment; filename" + nbsp + "=" + bom + "\"spaced.pdf\"", "spaced.pdf"},
      {"", "x", "attachment; filename" + QString(QChar(0x3000)) + "=wide.pdf", "wide.pdf"},
      // Outside names are cleaned.
      {"", "x", "attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"", "x", "attachment; filename=\"a:b?.txt\"", "a_b_.txt"},
      {"", "", "", "attachment.bin"},
      // The content type's extension.
      {"application/pdf", "view.php", "", "view.pdf"},
      {"image/png", "data.bin", "", "data.png"},
      {"text/plain; charset=utf-8", "notes", "", "notes.txt"},
      {"application/pdf", "a.b", "", "a.b"},
      {"APPLICATION/PDF ; x=1", "download.ASPX", "", "download.pdf"},
      {"application/pdf", "report", "", "report.pdf"},
      {"application/octet-stream", "report", "", "report"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "slides.asp", "", "slides.pptx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveDownloadFileName(QLatin1String(c.contentType), c.fallback, c.disposition), c.expected)
        << c.disposition.toStdString() << " / " << c.fallback.toStdString();
  }
}

TEST(DownloadNamingTest, TheContentTypeTable) {
  EXPECT_EQ(downloadExtensionForContentType("image/jpeg"), ".jpg");
  EXPECT_EQ(downloadExtensionForContentType(" Image/WebP ;q=1"), ".webp");
  EXPECT_EQ(downloadExtensionForContentType("text/csv"), ".csv");
  EXPECT_EQ(downloadExtensionForContentType("application/vnd.ms-excel"), ".xls");
  EXPECT_EQ(downloadExtensionForContentType("text/html"), "");
}

TEST(UniqueDownloadTargetTest, FreeNamesAreNumberedFromTwo) {
  QTemporaryDir folder;
  const QString sep = QDir::separator();
  EXPECT_EQ(uniqueDownloadTarget(folder.path(), "a.pdf"), folder.path() + sep + "a.pdf");
  QFile(folder.filePath("a.pdf")).open(QIODevice::WriteOnly);
  EXPECT_EQ(uniqueDownloadTarget(folder.path(), "a.pdf"), folder.path() + sep + "a (2).pdf");
  QFile(folder.filePath("a (2).pdf")).open(QIODevice::WriteOnly);
  EXPECT_EQ(uniqueDownloadTarget(folder.path(), "a.pdf"), folder.path() + sep + "a (3).pdf");
  // A dot first or last does not split; a folder or a dangling link takes the name too.
  QDir(folder.path()).mkdir(".env");
  EXPECT_EQ(uniqueDownloadTarget(folder.path(), ".env"), folder.path() + sep + ".env (2)");
  QFile::link(folder.filePath("nowhere"), folder.filePath("end."));
  EXPECT_EQ(uniqueDownloadTarget(folder.path() + sep, "end."), folder.path() + sep + "end. (2)");
}

TEST(UniqueDownloadTargetTest, NineHundredNinetyNineTakenNamesFail) {
  QTemporaryDir folder;
  QFile(folder.filePath("x.txt")).open(QIODevice::WriteOnly);
  for (int n = 2; n <= 999; ++n) QFile(folder.filePath(QStringLiteral("x (%1).txt").arg(n))).open(QIODevice::WriteOnly);
  try {
    uniqueDownloadTarget(folder.path(), "x.txt");
    FAIL() << "no error";
  } catch (const PlatformActionError& error) {
    EXPECT_EQ(error.code(), "download_destination_unavailable");
    EXPECT_EQ(error.message(), QStringLiteral("下载目录中存在过多同名文件。"));
  }
}

TEST(FitFileNameTest, DerivedNamesStayWithin255BytesAndKeepTheExtension) {
  const QString stem = QString(100, QChar(0x8BFE));  // 课 x 100: 300 bytes
  const QString fitted = fitFileName(stem, " (2).pdf");
  EXPECT_LE(fileNameLength(fitted), 255);
  EXPECT_TRUE(fitted.endsWith(" (2).pdf"));
  EXPECT_EQ(fitted, QString(82, QChar(0x8BFE)) + " (2).pdf");  // 246 + 8 bytes
  // A character outside the BMP is never split.
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  const QString many = emoji.repeated(70);  // 280 bytes
  const QString cut = fitFileName(many, ".txt");
  EXPECT_LE(fileNameLength(cut), 255);
  EXPECT_EQ(cut, emoji.repeated(62) + ".txt");
  EXPECT_EQ(fitFileName("short", ".pdf"), "short.pdf");
  // Such names can be created.
  QTemporaryDir folder;
  QFile file(folder.filePath(fitted));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  const QString part = fitFileName(QString(250, u'a') + ".pdf", ".part-1790000000000000");
  EXPECT_EQ(fileNameLength(part), 255);
  EXPECT_TRUE(part.endsWith(".part-1790000000000000"));
}

TEST(DownloadFolderFileNameTest, TheCopyNameRule) {
  const struct {
    QString input;
    QString expected;  // empty: Invalid filename
  } cases[] = {
      {"a/b\\c.pdf", "c.pdf"},
      {" :*?\"<>| ", "_______"},
      {QStringLiteral("x") + QChar(0x7F) + QChar(0x1F) + "y", "x__y"},
      {"  报告.pdf  ", QStringLiteral("报告.pdf")},
      {"   ", ""},
      {"dir/", ""},
      {".", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    if (c.expected.isEmpty()) {
      EXPECT_THROW(downloadFolderFileName(c.input), FormatError) << c.input.toStdString();
    } else {
      EXPECT_EQ(downloadFolderFileName(c.input), c.expected) << c.input.toStdString();
    }
  }
}

}  // namespace
}  // namespace zota

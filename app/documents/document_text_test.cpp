#include "app/documents/document_text.h"

#include "app/base/errors.h"
#include "app/documents/document_test_fixtures.h"
#include "app/documents/office_zip_reader.h"
#include "app/documents/pdf_bytes_document.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DocumentFixtures;

QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const FormatError& error) {
    return error.text();
  }
  return QStringLiteral("<no failure>");
}

QStringList namesOf(const QList<OfficeZipEntry>& entries) {
  QStringList names;
  for (const OfficeZipEntry& entry : entries) names << entry.name;
  return names;
}

TEST(OfficeZipReaderTest, ReadsEntriesInDirectoryOrderAndLeavesDirectoriesOut) {
  const QList<OfficeZipEntry> entries = readOfficeXmlEntries(DocumentFixtures::bytes("directory.docx"));
  EXPECT_EQ(namesOf(entries), (QStringList{"[Content_Types].xml", "word/document.xml", "word/footnotes.xml",
                                           "word/styles.xml", "word/media/image1.png"}));
  EXPECT_EQ(entries[4].bytes, QByteArray("\x89PNG not really"));
}

TEST(OfficeZipReaderTest, FindsTheEndRecordBehindTheLongestComment) {
  EXPECT_EQ(readOfficeXmlEntries(DocumentFixtures::bytes("comment.docx")).size(), 5);
}

TEST(OfficeZipReaderTest, TakesSizesAndOffsetFromAnEntrysZip64Block) {
  const QList<OfficeZipEntry> entries = readOfficeXmlEntries(DocumentFixtures::bytes("zip64_extra.docx"));
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].bytes.contains("zip64 sizes"));
}

TEST(OfficeZipReaderTest, RefusesHostileArchivesWithTheirMessages) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"tiny.docx", "Office 文件大小或格式无效"},
      {"trailing.docx", "Office ZIP 目录无效"},
      {"two_disks.docx", "Office ZIP 目录超出限制"},
      {"directory_past_end.docx", "Office ZIP 目录超出限制"},
      {"zip64_end.docx", "Office ZIP 目录超出限制"},
      {"entries_4097.docx", "Office ZIP 目录超出限制"},
      {"headers_4097.docx", "Office ZIP 条目无效"},
      {"local_past_end.docx", "Office ZIP 条目无效"},
      {"method12.docx", "Office ZIP 条目不受支持"},
      {"method14.docx", "Office ZIP 条目不受支持"},
      {"encrypted_central.docx", "Office ZIP 条目不受支持"},
      {"encrypted_local.docx", "Office ZIP 条目不受支持"},
      {"disk.docx", "Office ZIP 条目不受支持"},
      {"link.docx", "Office ZIP 条目不受支持"},
      {"name_dotdot.docx", "Office ZIP 条目不受支持"},
      {"name_absolute.docx", "Office ZIP 条目不受支持"},
      {"name_backslash.docx", "Office ZIP 条目不受支持"},
      {"name_tab.docx", "Office ZIP 条目不受支持"},
      {"name_delete.docx", "Office ZIP 条目不受支持"},
      {"duplicate.docx", "Office ZIP 条目不受支持"},
      {"bomb_within.docx", "Office ZIP 内容校验失败"},
      {"bomb_past.docx", "Office 文档解压超过内存预算"},
      {"video_70mib.pptx", "Office 文档解压超过内存预算"},
      {"crc.docx", "Office ZIP 内容校验失败"},
      {"no_local_signature.docx", "Office ZIP 内容校验失败"},
      {"announces_five.docx", "Office ZIP 目录不完整"},
  };
  for (const auto& row : cases) {
    const QByteArray bytes = DocumentFixtures::bytes(row.file);
    EXPECT_EQ(failureOf([&] { readOfficeXmlEntries(bytes); }), QString::fromUtf8(row.message)) << row.file;
  }
}

TEST(OfficeZipReaderTest, BudgetCountsEveryEntry) {
  const QByteArray bytes = DocumentFixtures::bytes("two_45mib.pptx");
  EXPECT_EQ(readOfficeXmlEntries(bytes).size(), 4);
  EXPECT_EQ(failureOf([&] { readOfficeXmlEntries(bytes, 83'886'080); }), QStringLiteral("Office 文档解压超过内存预算"));
}

TEST(OfficeZipReaderTest, RefusesFilesAboveTheLimitAndBrokenDeflate) {
  EXPECT_EQ(failureOf([] { readOfficeXmlEntries(QByteArray(kOfficeFileLimit + 1, '\0')); }),
            QStringLiteral("Office 文件大小或格式无效"));
  // The deflate stream of the first entry cut in half: zlib's own complaint, not a size message.
  QByteArray bytes = DocumentFixtures::bytes("sample.docx");
  const qsizetype data = 30 + qsizetype(qstrlen("[Content_Types].xml"));
  for (qsizetype i = data; i < data + 20; ++i) bytes[i] = char(0xFF);
  EXPECT_TRUE(failureOf([&] { readOfficeXmlEntries(bytes); }).startsWith(QStringLiteral("Invalid deflate data")));
}

TEST(DocumentTextTest, OfficeTextInNaturalOrderFromTheTextParts) {
  EXPECT_EQ(extractDocumentText("课件.DOCX", DocumentFixtures::bytes("sample.docx")),
            QStringLiteral("第一段 Hello\n  spaced  \n\na < b & c\n脚注\n"));
  EXPECT_EQ(extractDocumentText("slides.pptx", DocumentFixtures::bytes("sample.pptx")),
            QStringLiteral("Notes one\nSlide one\nSlide two\nSlide ten\n"));
}

TEST(DocumentTextTest, RefusesWhatItCannotReadStrictly) {
  const struct {
    const char* name;
    const char* fixture;
    const char* prefix;
  } cases[] = {
      {"sheet.xlsx", "sample.xlsx", "该文件格式尚不能提取正文"},
      {"pdf", "sample.docx", "该文件格式尚不能提取正文"},
      {"noext", "sample.docx", "该文件格式尚不能提取正文"},
      {"broken.docx", "broken.docx", "Invalid XML"},
      {"doctype.docx", "doctype.docx", "Invalid XML"},
      {"extra_root.docx", "extra_root.docx", "Invalid XML"},
      {"latin1.docx", "latin1.docx", "Invalid UTF-8"},
      {"trailing.docx", "trailing.docx", "Office ZIP 目录无效"},
  };
  for (const auto& row : cases) {
    const QByteArray bytes = DocumentFixtures::bytes(row.fixture);
    EXPECT_TRUE(failureOf([&] { extractDocumentText(row.name, bytes); }).startsWith(QString::fromUtf8(row.prefix)))
        << row.name << ": " << failureOf([&] { extractDocumentText(row.name, bytes); }).toStdString();
  }
  EXPECT_EQ(failureOf([] { extractDocumentText("big.txt", QByteArray(kDocumentTextFileLimit + 1, 'a')); }),
            QStringLiteral("文件超过本机解析内存预算"));
}

TEST(DocumentTextTest, PlainTextAndHtml) {
  EXPECT_EQ(extractDocumentText("a.md", "# 标题\n"), QStringLiteral("# 标题\n"));
  EXPECT_EQ(failureOf([] { extractDocumentText("a.csv", "a,\xff"); }), QStringLiteral("Invalid UTF-8"));
  EXPECT_EQ(extractDocumentText("page.HTM", "<html><head><title>t</title></head><body><p>一</p><p>two</p></body>"),
            QStringLiteral("一two"));
  EXPECT_EQ(extractDocumentText("page.html", ""), QString());
}

TEST(DocumentTextTest, PdfPagesInOrderAndTheScannedAndBrokenOnes) {
  const QString text = extractDocumentText("notes.pdf", DocumentFixtures::textPdf(10));
  for (int page = 1; page <= 10; ++page) EXPECT_TRUE(text.contains(QStringLiteral("Page %1 text").arg(page))) << page;
  EXPECT_LT(text.indexOf("Page 2 text"), text.indexOf("Page 10 text"));
  EXPECT_EQ(text, text.trimmed());
  EXPECT_EQ(failureOf([] { extractDocumentText("scan.pdf", DocumentFixtures::scannedPdf()); }),
            QStringLiteral("扫描PDF需要图像识别，当前未取得文字"));
  EXPECT_EQ(failureOf([] { extractDocumentText("locked.pdf", DocumentFixtures::bytes("password.pdf")); }),
            QStringLiteral("PDF could not be opened: password required"));
  const QByteArray whole = DocumentFixtures::textPdf(2);
  EXPECT_TRUE(failureOf([&] { extractDocumentText("cut.pdf", whole.left(whole.size() / 3)); })
                  .startsWith(QStringLiteral("PDF could not be opened")));
}

// The share of dark pixels inside the field's rectangle (page 300 x 800 pt drawn at 300 x 800 px).
double darkShareOfField(const QByteArray& pdf) {
  const PdfBytesDocument document(pdf);
  // On white, as the viewer shows it (the engine leaves what it does not draw transparent).
  QImage page(300, 800, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.drawImage(0, 0, document.render(0, QSize(300, 800)));
  painter.end();
  int dark = 0;
  int all = 0;
  for (int y = 62; y < 98; ++y) {
    for (int x = 52; x < 248; ++x) {
      ++all;
      if (qGray(page.pixel(x, y)) < 80) ++dark;
    }
  }
  return double(dark) / all;
}

TEST(DocumentTextTest, QtPdfDrawsNoFormFields) {
  // The reason the viewer draws with poppler: QtPdf 6.4 leaves even a field with its own appearance
  // blank (pictures for the assistant keep QtPdf; a blank field there loses no text).
  EXPECT_LT(darkShareOfField(DocumentFixtures::bytes("form.pdf")), 0.05);
}

TEST(DocumentTextTest, NaturalOrderPadsDigitRunsToSix) {
  EXPECT_TRUE(naturalNameLess("slide2.xml", "slide10.xml"));
  EXPECT_FALSE(naturalNameLess("slide10.xml", "slide2.xml"));
  EXPECT_TRUE(naturalNameLess("ppt/notesSlides/notesSlide9.xml", "ppt/slides/slide1.xml"));
  // Beyond six digits the runs compare as text.
  EXPECT_TRUE(naturalNameLess("s1234567", "s999999"));
}

}  // namespace
}  // namespace zota

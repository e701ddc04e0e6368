#include "app/documents/attachment_texts.h"

#include "app/base/errors.h"
#include "app/documents/document_pictures.h"
#include "app/documents/document_test_fixtures.h"
#include "testing/coroutine_runner.h"
#include "testing/test_images.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DocumentFixtures;
using testing::runTask;

// The mail service's part fetch, with a short wait so that two readers really overlap.
struct StubParts {
  QMap<QString, QByteArray> parts;
  QStringList fetched;
  int inFlight = 0;
  int mostInFlight = 0;
  std::function<void(const QString&)> onFetch;

  QCoro::Task<QByteArray> fetch(QString partId) {
    fetched << partId;
    if (onFetch) onFetch(partId);
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    --inFlight;
    if (partId == u"broken-connection") throw StateError(QStringLiteral("connection lost"));
    const QByteArray bytes = parts.value(partId);
    co_return bytes;
  }
};

class ExpiredRequest : public Error {
 public:
  ExpiredRequest() : Error(QStringLiteral("本次Kiwo请求已失效。")) {}
};

AttachmentReadRequest requestFor(StubParts& stub, std::function<bool()> isCurrent = [] { return true; }) {
  return AttachmentReadRequest{std::move(isCurrent), [&stub](QString id) { return stub.fetch(std::move(id)); },
                               [] { return std::make_exception_ptr(ExpiredRequest()); }};
}

RadarAttachment attachment(const QString& name, const QString& partId, qint64 declared = 1000) {
  return RadarAttachment{name, declared, partId.isNull() ? std::nullopt : std::optional<QString>(partId)};
}

TEST(AttachmentTextsTest, ReadsSixOfEightTwoAtATimeInInputOrder) {
  StubParts stub;
  QList<RadarAttachment> attachments;
  for (int i = 0; i < 8; ++i) {
    const QString id = QString::number(i + 1);
    stub.parts[id] = QStringLiteral("text of %1").arg(i + 1).toUtf8();
    attachments << attachment(QStringLiteral("a%1.txt").arg(i + 1), id);
  }
  const QList<AttachmentTextResult> results = runTask(extractAttachmentTexts(attachments, requestFor(stub)));
  ASSERT_EQ(results.size(), 8);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(results[i], (AttachmentTextResult{attachments[i].name, QStringLiteral("text of %1").arg(i + 1), {}, {}, true}));
  }
  for (int i = 6; i < 8; ++i) {
    EXPECT_EQ(results[i], (AttachmentTextResult{attachments[i].name, {}, {}, QStringLiteral("未读取：本次附件预算已用完"), true}));
  }
  EXPECT_EQ(stub.fetched, (QStringList{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(stub.mostInFlight, 2);
  EXPECT_TRUE(runTask(extractAttachmentTexts({}, requestFor(stub))).isEmpty());
}

TEST(AttachmentTextsTest, NotesForWhatIsNotReadAndTheFormatsThatAre) {
  StubParts stub;
  stub.parts["big"] = QByteArray(30 * 1024 * 1024, 'a');
  stub.parts["scan"] = DocumentFixtures::scannedPdf();
  stub.parts["pdf"] = DocumentFixtures::textPdf(2);
  stub.parts["broken"] = DocumentFixtures::bytes("broken.docx");
  stub.parts["xlsx"] = DocumentFixtures::bytes("sample.xlsx");
  stub.parts["bad-zip"] = DocumentFixtures::bytes("trailing.docx");
  stub.parts["long"] = QByteArray(300'000, 'x');
  stub.parts["odd"] = "caf\xe9";
  const QList<RadarAttachment> attachments = {
      attachment("huge.pdf", "never", 25 * 1024 * 1024),
      attachment("liar.txt", "big", 1024 * 1024),
      attachment("empty.txt", "nothing"),
      attachment("nopart.txt", QString()),
      attachment("blank.txt", "  "),
  };
  const QList<AttachmentTextResult> skipped = runTask(extractAttachmentTexts(attachments, requestFor(stub)));
  const QStringList notes = {"已跳过超过 20 MB 的附件", "已跳过超过 20 MB 的附件", "附件内容为空", "附件缺少可读取标识",
                             "附件缺少可读取标识"};
  for (int i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(skipped[i], (AttachmentTextResult{attachments[i].name, {}, {}, notes[i], true})) << i;
  }
  EXPECT_FALSE(stub.fetched.contains("never"));

  const QList<RadarAttachment> more = {
      attachment("setup.exe", "x"),          attachment("scan.pdf", "scan"),     attachment("notes.PDF", "pdf"),
      attachment("report.docx", "broken"),   attachment("marks.xlsx", "xlsx"),   attachment("bad.pptx", "bad-zip"),
  };
  const QList<AttachmentTextResult> read = runTask(extractAttachmentTexts(more, requestFor(stub)));
  EXPECT_EQ(read[0].note, QStringLiteral("已跳过不安全或未知格式"));
  EXPECT_EQ(read[1].note, QStringLiteral("未提取到可分析内容"));
  EXPECT_TRUE(read[2].text.startsWith(QStringLiteral("第 1 页：")));
  EXPECT_TRUE(read[2].text.contains(QStringLiteral("第 2 页：")));
  EXPECT_FALSE(read[2].complete);
  EXPECT_EQ(read[3], (AttachmentTextResult{"report.docx", "still here\n", {}, {}, false}));  // the broken part passed over
  EXPECT_EQ(read[4].text, QStringLiteral("Name\n张三\n0\n42\n"));
  EXPECT_EQ(read[5], (AttachmentTextResult{"bad.pptx", {}, {}, QStringLiteral("本机读取失败"), true}));

  const QList<AttachmentTextResult> texts = runTask(extractAttachmentTexts(
      {attachment("long.md", "long"), attachment("odd.csv", "odd"), attachment("lost.txt", "broken-connection")},
      requestFor(stub)));
  EXPECT_EQ(texts[0].text.size(), 120'000);
  EXPECT_FALSE(texts[0].complete);
  EXPECT_EQ(texts[1], (AttachmentTextResult{"odd.csv", QStringLiteral("caf\uFFFD"), {}, {}, true}));
  EXPECT_EQ(texts[2].note, QStringLiteral("本机读取失败"));
}

TEST(AttachmentTextsTest, AnExpiredRequestFailsTheCallWithinOneStep) {
  StubParts stub;
  QList<RadarAttachment> attachments;
  for (int i = 0; i < 6; ++i) {
    stub.parts[QString::number(i)] = "text";
    attachments << attachment(QStringLiteral("%1.txt").arg(i), QString::number(i));
  }
  bool current = true;
  stub.onFetch = [&](const QString& id) {
    if (id == u"2") current = false;
  };
  EXPECT_THROW(runTask(extractAttachmentTexts(attachments, requestFor(stub, [&] { return current; }))), ExpiredRequest);
  // The fetches in flight when it expired end; no reader starts another.
  EXPECT_EQ(stub.fetched, (QStringList{"0", "1", "2"}));
}

TEST(AttachmentTextsTest, PicturesOfPdfPagesAndOfficeMediaWhenAsked) {
  const DocumentExtractionOptions withImages{true};
  const AttachmentContent ten = attachmentTextsForRadar(withImages, "notes.pdf", "pdf", DocumentFixtures::textPdf(10));
  QStringList names;
  for (const DocumentPicture& picture : ten.images) names << picture.name;
  EXPECT_EQ(names, (QStringList{"notes.pdf_page_1.jpg", "notes.pdf_page_6.jpg", "notes.pdf_page_10.jpg"}));
  // Drawn 1400 wide (A4: 1981 high), then brought down to 1800 on the longer side.
  EXPECT_EQ(QImage::fromData(ten.images[0].bytes, "JPEG").size(), QSize(1272, 1800));
  EXPECT_EQ(ten.images[0].mimeType, QStringLiteral("image/jpeg"));
  EXPECT_EQ(attachmentTextsForRadar(withImages, "two.pdf", "pdf", DocumentFixtures::textPdf(2)).images.size(), 2);
  EXPECT_TRUE(attachmentTextsForRadar({}, "notes.pdf", "pdf", DocumentFixtures::textPdf(10)).images.isEmpty());
  EXPECT_EQ(pdfSamplePages(0), std::set<int>{});
  EXPECT_EQ(pdfSamplePages(3), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(pdfSamplePages(4), (std::set<int>{0, 2, 3}));
}

// A JPEG as a camera writes it: the pixels as stored plus an EXIF orientation mark.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
  const QByteArray plain = testing::encodedImage(image, "JPEG");
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  const char entry[] = {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation), 0, 0, 0, 0, 0, 0, 0};
  tiff.append(entry, sizeof entry);
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xFF\xE1", 2);
  segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF)).append(exif);
  return plain.left(2) + segment + plain.mid(2);
}

TEST(DocumentPicturesTest, UprightSmallEnoughJpegs) {
  EXPECT_EQ(compactedPictureSize(QSize(4000, 3000)), QSize(1800, 1350));
  EXPECT_EQ(compactedPictureSize(QSize(1801, 3)), QSize(1800, 3));     // 2.997 rounds to 3
  EXPECT_EQ(compactedPictureSize(QSize(3600, 1)), QSize(1800, 1));     // 0.5 rounds away from zero
  EXPECT_EQ(compactedPictureSize(QSize(1800, 1000)), QSize(1800, 1000));
  EXPECT_EQ(jpegPictureName("scan.page.png"), QStringLiteral("scan.page.jpg"));
  EXPECT_EQ(jpegPictureName("photo"), QStringLiteral("photo"));

  QImage wide(4000, 3000, QImage::Format_RGB32);
  wide.fill(QColor(30, 120, 200));
  const std::optional<DocumentPicture> big = compactImageAttachment("wide.png", wide);
  ASSERT_TRUE(big);
  EXPECT_EQ(QImage::fromData(big->bytes).size(), QSize(1800, 1350));
  EXPECT_EQ(big->name, QStringLiteral("wide.jpg"));

  // Stored landscape with the camera's "rotate 90°" mark: handed over upright (portrait).
  QImage landscape(400, 200, QImage::Format_RGB32);
  landscape.fill(Qt::white);
  const QByteArray rotated = jpegWithOrientation(landscape, 6);
  QBuffer plainBuffer;
  plainBuffer.setData(rotated);
  QImageReader plain(&plainBuffer);
  plain.setAutoTransform(false);
  ASSERT_EQ(plain.read().size(), QSize(400, 200));
  const std::optional<DocumentPicture> upright = decodeAndCompactImage("photo.jpeg", rotated);
  ASSERT_TRUE(upright);
  EXPECT_EQ(QImage::fromData(upright->bytes).size(), QSize(200, 400));

  EXPECT_FALSE(decodeAndCompactImage("broken.png", QByteArray("\x89PNG\r\n\x1a\n broken")));
  // Noise too large at quality 88 comes down the qualities until it fits. (No picture of at most
  // 1800 x 1800 stays above 2 MiB at 56: noise is about 1.4 MB there, so that exit is never reached.)
  const QImage noise = DocumentFixtures::noise(1800, 1800);
  ASSERT_GT(testing::encodedImage(noise, "JPEG", 88).size(), kPictureByteLimit);
  const std::optional<DocumentPicture> squeezed = compactImageAttachment("noise.png", noise);
  ASSERT_TRUE(squeezed);
  EXPECT_LE(squeezed->bytes.size(), kPictureByteLimit);
  EXPECT_EQ(QImage::fromData(squeezed->bytes).size(), QSize(1800, 1800));
}

}  // namespace
}  // namespace zota

#include "app/documents/attachment_texts.h"

#include "app/base/errors.h"
#include "app/base/utf8.h"
#include "app/base/worker.h"
#include "app/documents/document_text.h"
#include "app/documents/office_zip_reader.h"
#include "app/documents/pdf_bytes_document.h"

#include <QCoroFuture>
#include <QRegularExpression>

#include <memory>

namespace zota {

namespace {

// Raised inside the call when isCurrent answered false; the caller's own error replaces it at the end.
struct RequestExpired {};

const QString kBudgetNote = QStringLiteral("未读取：本次附件预算已用完");
const QString kUnknownFormatNote = QStringLiteral("已跳过不安全或未知格式");
const QString kTooLargeNote = QStringLiteral("已跳过超过 20 MB 的附件");
const QString kNoPartNote = QStringLiteral("附件缺少可读取标识");
const QString kEmptyNote = QStringLiteral("附件内容为空");
const QString kNothingFoundNote = QStringLiteral("未提取到可分析内容");
const QString kReadFailedNote = QStringLiteral("本机读取失败");

bool isRadarExtension(const QString& extension) {
  static const QStringList known = {"jpg", "jpeg", "png", "webp", "gif", "pdf", "docx",
                                    "pptx", "xlsx", "txt", "md", "csv"};
  return known.contains(extension);
}

bool isPictureExtension(const QString& extension) {
  return extension == u"jpg" || extension == u"jpeg" || extension == u"png" || extension == u"webp" ||
         extension == u"gif";
}

AttachmentTextResult noted(const QString& name, const QString& note) {
  return AttachmentTextResult{name, QString(), {}, note, true};
}

AttachmentContent compactPdfPages(DocumentExtractionOptions options, const QString& name, QByteArrayView bytes) {
  const PdfBytesDocument document(bytes.toByteArray());
  const int pages = document.pageCount();
  const std::set<int> rendered = options.includeImages ? pdfSamplePages(pages) : std::set<int>();
  AttachmentContent content;
  for (int page = 0; page < pages && (options.includeImages || content.text.size() < kRadarTextLimit); ++page) {
    if (content.text.size() < kRadarTextLimit) {
      const QString text = document.pageText(page);
      if (!text.trimmed().isEmpty()) {
        content.text += QStringLiteral("第 %1 页：").arg(page + 1) + text + u'\n';
      }
    }
    if (rendered.contains(page)) {
      const QSizeF points = document.pageSize(page);
      if (points.width() <= 0 || points.height() <= 0) continue;
      const int height = qRound(points.height() * kRadarPdfPageWidth / points.width());
      QImage image = document.render(page, QSize(kRadarPdfPageWidth, std::max(1, height)));
      if (image.isNull()) continue;
      std::optional<DocumentPicture> picture =
          compactImageAttachment(name + QStringLiteral("_page_%1.jpg").arg(page + 1), image);
      image = QImage();  // the page's pixels go before the next page is drawn
      if (picture) content.images.append(std::move(*picture));
    }
  }
  content.text = capExtractedText(content.text);
  return content;
}

AttachmentContent officeAttachmentContent(DocumentExtractionOptions options, const QString& name, QByteArrayView bytes) {
  static const QRegularExpression picturePattern(QStringLiteral("\\.(png|jpe?g|webp|gif)\\z"));
  const QList<OfficeZipEntry> entries = readOfficeXmlEntries(bytes, kRadarOfficeBudget);
  AttachmentContent content;
  for (const OfficeZipEntry& entry : entries) {
    const QString lower = entry.name.toLower();
    if (lower.endsWith(QLatin1String(".xml")) && content.text.size() < kRadarTextLimit) {
      // A broken part is passed over whole; the others still count.
      QString part;
      try {
        const QString xml = decodeUtf8(entry.bytes);
        forEachOfficeText(xml, [&](const QString& piece) {
          const QString trimmed = piece.trimmed();
          if (!trimmed.isEmpty()) {
            part += trimmed;
            part += u'\n';
          }
          return content.text.size() + part.size() < kRadarTextLimit;
        });
        content.text += part;
      } catch (const FormatError&) {
      }
    }
    if (options.includeImages && content.images.size() < kOfficePicturesTaken && picturePattern.match(lower).hasMatch()) {
      const QString segment = entry.name.mid(entry.name.lastIndexOf(u'/') + 1);
      if (std::optional<DocumentPicture> picture = decodeAndCompactImage(name + u'_' + segment, entry.bytes)) {
        content.images.append(std::move(*picture));
      }
    }
  }
  content.text = capExtractedText(content.text);
  return content;
}

// The extraction as a worker job, made outside any coroutine (g++ 12 and closures in coroutines).
QFuture<WorkerOutcome<AttachmentContent>> startExtraction(DocumentExtractionOptions options, QString name,
                                                          QString extension, QByteArray bytes) {
  return startOnWorker([options, name, extension, bytes] { return attachmentTextsForRadar(options, name, extension, bytes); });
}

struct RadarRun {
  QList<RadarAttachment> attachments;
  QList<AttachmentTextResult> results;
  AttachmentReadRequest request;
  qsizetype next = 0;
  bool expired = false;
};

void requireCurrent(const RadarRun& run) {
  if (run.expired || !run.request.isCurrent || !run.request.isCurrent()) throw RequestExpired{};
}

QCoro::Task<AttachmentTextResult> readAttachmentForRadar(std::shared_ptr<RadarRun> run, RadarAttachment attachment) {
  requireCurrent(*run);
  const QString extension = documentExtension(attachment.name);
  if (!isRadarExtension(extension)) co_return noted(attachment.name, kUnknownFormatNote);
  if (attachment.declaredSize > kRadarAttachmentLimit) co_return noted(attachment.name, kTooLargeNote);
  const QString partId = attachment.partId.value_or(QString()).trimmed();
  if (partId.isEmpty()) co_return noted(attachment.name, kNoPartNote);

  auto fetching = run->request.fetchPart(partId);
  const QByteArray bytes = co_await std::move(fetching);
  requireCurrent(*run);
  if (bytes.isEmpty()) co_return noted(attachment.name, kEmptyNote);
  if (bytes.size() > kRadarAttachmentLimit) co_return noted(attachment.name, kTooLargeNote);

  const DocumentExtractionOptions options;  // the radar never asks for pictures
  AttachmentContent content;
  if (extension == u"pdf") {
    content = attachmentTextsForRadar(options, attachment.name, extension, bytes);
  } else {
    QFuture<WorkerOutcome<AttachmentContent>> extracting = startExtraction(options, attachment.name, extension, bytes);
    WorkerOutcome<AttachmentContent> extracted = co_await extracting;
    content = takeOutcome(std::move(extracted));
  }
  requireCurrent(*run);
  if (content.images.isEmpty() && content.text.trimmed().isEmpty()) co_return noted(attachment.name, kNothingFoundNote);
  const bool plain = extension == u"txt" || extension == u"md" || extension == u"csv";
  AttachmentTextResult result{attachment.name, content.text, content.images, QString(),
                              plain && content.text.size() < kRadarTextLimit};
  co_return result;
}

QCoro::Task<void> radarReader(std::shared_ptr<RadarRun> run) {
  while (!run->expired && run->next < run->attachments.size()) {
    const qsizetype index = run->next++;
    const RadarAttachment attachment = run->attachments[index];
    if (index >= kRadarAttachmentsRead) {
      run->results[index] = noted(attachment.name, kBudgetNote);
      continue;
    }
    bool expired = false;
    std::optional<AttachmentTextResult> result;
    try {
      auto reading = readAttachmentForRadar(run, attachment);
      AttachmentTextResult read = co_await std::move(reading);
      result = read;
    } catch (const RequestExpired&) {
      expired = true;
    } catch (...) {
      result = noted(attachment.name, kReadFailedNote);
    }
    if (expired) {
      run->expired = true;
      co_return;
    }
    run->results[index] = *result;
  }
}

}  // namespace

QString capExtractedText(const QString& text) { return text.size() <= kRadarTextLimit ? text : text.left(kRadarTextLimit); }

std::set<int> pdfSamplePages(int pageCount) {
  if (pageCount < 1) return {};
  if (pageCount <= 3) {
    std::set<int> all;
    for (int page = 0; page < pageCount; ++page) all.insert(page);
    return all;
  }
  return {0, pageCount / 2, pageCount - 1};
}

AttachmentContent attachmentTextsForRadar(DocumentExtractionOptions options, const QString& name,
                                          const QString& extension, QByteArrayView bytes) {
  if (isPictureExtension(extension)) {
    AttachmentContent content;
    if (options.includeImages) {
      if (std::optional<DocumentPicture> picture = decodeAndCompactImage(name, bytes)) content.images.append(*picture);
    }
    return content;
  }
  if (extension == u"pdf") return compactPdfPages(options, name, bytes);
  if (extension == u"docx" || extension == u"pptx" || extension == u"xlsx") return officeAttachmentContent(options, name, bytes);
  return AttachmentContent{{}, capExtractedText(QString::fromUtf8(bytes.data(), bytes.size()))};
}

QCoro::Task<QList<AttachmentTextResult>> extractAttachmentTexts(QList<RadarAttachment> attachments,
                                                                AttachmentReadRequest request) {
  if (attachments.isEmpty()) co_return QList<AttachmentTextResult>();
  auto run = std::make_shared<RadarRun>();
  run->results.resize(attachments.size());
  run->attachments = std::move(attachments);
  run->request = std::move(request);
  QCoro::Task<void> first = radarReader(run);
  if (run->attachments.size() > 1) {
    QCoro::Task<void> second = radarReader(run);
    co_await std::move(first);
    co_await std::move(second);
  } else {
    co_await std::move(first);
  }
  if (run->expired) {
    std::exception_ptr error = run->request.expiredError ? run->request.expiredError() : nullptr;
    if (!error) error = std::make_exception_ptr(StateError(QStringLiteral("Request expired")));
    std::rethrow_exception(error);
  }
  QList<AttachmentTextResult> results = run->results;
  co_return results;
}

}  // namespace zota

// The mail radar's reading of one message's attachments: at most six per call, two at a time, each at most
// 20 MiB declared and delivered, text capped at 120,000 UTF-16 units, and a short note for every
// attachment that was not read.
//
// The documents know nothing of mail: the caller describes each attachment (name, declared size, part id)
// and hands over the function that fetches a part's bytes (the mail service's downloadPartBytes for the
// message) and the request-expired error it wants raised. The two readers run as coroutines on the calling
// thread and share only the next index and the result slots, touched between awaits. isCurrent is asked
// before and after every awaited step; once it answers false the call fails with the caller's error as
// soon as both readers have stopped (each within its current step). PDFs are read on the calling thread;
// every other format on a worker with its own copy of the bytes.
#pragma once

#include "app/documents/document_pictures.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <set>

namespace zota {

inline constexpr int kRadarAttachmentsRead = 6;
inline constexpr qint64 kRadarAttachmentLimit = 20'971'520;
inline constexpr qsizetype kRadarTextLimit = 120'000;
inline constexpr qint64 kRadarOfficeBudget = 83'886'080;
inline constexpr int kRadarPdfPageWidth = 1400;
inline constexpr int kOfficePicturesTaken = 3;

struct DocumentExtractionOptions {
  bool includeImages = false;
};

struct RadarAttachment {
  QString name;
  qint64 declaredSize = 0;
  std::optional<QString> partId;
};

struct AttachmentTextResult {
  QString name;
  QString text;
  QList<DocumentPicture> images;
  QString note;           // empty when the attachment was read
  bool complete = false;  // the text is the whole content (or nothing more can be read)

  friend bool operator==(const AttachmentTextResult&, const AttachmentTextResult&) = default;
};

struct AttachmentReadRequest {
  std::function<bool()> isCurrent;                           // the radar request is still wanted
  std::function<QCoro::Task<QByteArray>(QString)> fetchPart;  // the part's bytes by its (trimmed) id
  std::function<std::exception_ptr()> expiredError;          // what the call fails with once not current
};

// One result per attachment, in input order.
QCoro::Task<QList<AttachmentTextResult>> extractAttachmentTexts(QList<RadarAttachment> attachments,
                                                                AttachmentReadRequest request);

struct AttachmentContent {
  QList<DocumentPicture> images;
  QString text;
};

// One attachment's pictures and text by its extension (jpg, jpeg, png, webp, gif, pdf, docx, pptx, xlsx;
// anything else is read as UTF-8 text with malformed bytes replaced). Failures of the PDF engine and the
// Office reader pass on; pictures never fail it.
AttachmentContent attachmentTextsForRadar(DocumentExtractionOptions options, const QString& name,
                                          const QString& extension, QByteArrayView bytes);

// The first 120,000 UTF-16 units.
QString capExtractedText(const QString& text);

// Zero-based pages to render: none below 1 page, all up to 3, else the first, the middle (n / 2) and the last.
std::set<int> pdfSamplePages(int pageCount);

}  // namespace zota

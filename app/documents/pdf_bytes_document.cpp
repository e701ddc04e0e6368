#include "app/documents/pdf_bytes_document.h"

#include "app/base/errors.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>

namespace zota {

namespace {

QString pdfErrorText(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("password required");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("unsupported security");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("invalid file format");
    case QPdfDocument::Error::DataNotYetAvailable: return QStringLiteral("data not available");
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("no data");
    default: return QStringLiteral("unknown error");
  }
}

}  // namespace

PdfBytesDocument::PdfBytesDocument(QByteArray bytes)
    : bytes_(std::move(bytes)), buffer_(std::make_unique<QBuffer>(&bytes_)), document_(std::make_unique<QPdfDocument>()) {
  buffer_->open(QIODevice::ReadOnly);
  document_->load(buffer_.get());
  if (document_->status() != QPdfDocument::Status::Ready || document_->error() != QPdfDocument::Error::None) {
    const QString reason = pdfErrorText(document_->error());
    document_->close();
    buffer_->close();
    throw FormatError(QStringLiteral("PDF could not be opened: ") + reason);
  }
}

PdfBytesDocument::~PdfBytesDocument() {
  document_->close();
  buffer_->close();
}

int PdfBytesDocument::pageCount() const { return document_->pageCount(); }

QString PdfBytesDocument::pageText(int page) const { return document_->getAllText(page).text(); }

QSizeF PdfBytesDocument::pageSize(int page) const { return document_->pagePointSize(page); }

QImage PdfBytesDocument::render(int page, QSize size) const {
  QPdfDocumentRenderOptions options;
  options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
  return document_->render(page, size, options);
}

}  // namespace zota

// A PDF opened from bytes in memory for text and page pictures, closed again when the object goes, on
// every path. FormatError "PDF could not be opened: ..." when the engine refuses the bytes (damaged,
// password). The engine serialises its own calls; one object belongs to one thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

class QBuffer;
class QPdfDocument;

namespace zota {

class PdfBytesDocument {
 public:
  explicit PdfBytesDocument(QByteArray bytes);
  ~PdfBytesDocument();
  PdfBytesDocument(const PdfBytesDocument&) = delete;
  PdfBytesDocument& operator=(const PdfBytesDocument&) = delete;

  int pageCount() const;
  QString pageText(int page) const;
  // In points.
  QSizeF pageSize(int page) const;
  // The whole page at that size with annotations and form fields; a null image when the engine gives none.
  QImage render(int page, QSize size) const;

 private:
  QByteArray bytes_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QPdfDocument> document_;
};

}  // namespace zota

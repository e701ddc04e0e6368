// The app's PDF viewer, for the file preview page and the official calendar documents: pages one below
// the other with a 3 px margin (at zoom 1 as wide as the view allows, at most 960 px), on the theme's page
// background, each with its drop shadow; it starts at page 1, zooms between 0.1 and 8 times the fitted
// width (Ctrl + wheel, pinch, Ctrl + "+"/"-"), and pans in every direction (scroll bars, wheel, dragging).
// Only pages on screen are drawn and a few are kept; far in, only the part of a page on screen is drawn.
//
// The pages are drawn by poppler, with annotations and form fields. QtPdf 6.4 draws no form field at all
// (it never sets up PDFium's form layer, and PDFium leaves widgets to it), and QPdfView has neither page
// shadows nor a way to replace its empty error state; so the viewer paints the pages itself. A document that does not open either shows the viewer's
// own banner "文档无法打开" (the calendar style) or only emits loadFailed (the preview style, whose page
// shows its fallback panel instead). UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>

#include <memory>
#include <vector>

namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

namespace zota {

class TranslatedText;

struct PdfViewerStyle {
  qreal shadowOpacity = 0.54;  // of black
  QPointF shadowOffset{2, 2};
  qreal shadowBlur = 4;
  qreal shadowSpread = 2;
  bool ownErrorBanner = false;

  // The file preview page.
  static PdfViewerStyle preview() { return {}; }
  // The official calendar documents.
  static PdfViewerStyle calendar() { return PdfViewerStyle{0.16, {0, 4}, 12, 0, true}; }
};

class PdfViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int pageMargin = 3;
  static constexpr qreal minimumZoom = 0.1;
  static constexpr qreal maximumZoom = 8;

  explicit PdfViewer(PdfViewerStyle style = PdfViewerStyle::preview(), QWidget* parent = nullptr);
  ~PdfViewer() override;

  // Opens the document; false (and loadFailed) when the engine refuses it.
  bool openFile(const QString& path);
  bool openBytes(QByteArray bytes);

  bool isLoaded() const { return pageCount_ > 0; }
  bool hasFailed() const { return failed_; }
  int pageCount() const { return pageCount_; }
  const PdfViewerStyle& style() const { return style_; }
  qreal zoom() const { return zoom_; }
  // Clamped to 0.1 .. 8, keeping the point under `anchor` (viewport coordinates; the centre when none).
  void setZoom(qreal zoom, std::optional<QPointF> anchor = std::nullopt);
  // The page at the top of the viewport, from 0.
  int currentPage() const;
  // Where the page lies in content coordinates at the current zoom.
  QRectF pageRect(int page) const;
  // The banner of the calendar style; null otherwise or while the document is fine.
  TranslatedText* errorBanner() const { return banner_; }

 signals:
  void loadFailed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  bool finishLoad();
  void relayout();
  QImage pageImage(int page, QSize pixels);
  // The part `clip` (pixels) of the page drawn at `pixels` for the whole page; all of it when clip is null.
  QImage renderPage(int page, QSize pixels, QRect clip) const;
  void paintShadow(QPainter& painter, const QRectF& page) const;

  PdfViewerStyle style_;
  QByteArray bytes_;
  std::unique_ptr<Poppler::Document> document_;
  std::vector<std::unique_ptr<Poppler::Page>> pages_;
  QList<QSizeF> pagePoints_;
  QList<QRectF> pageRects_;  // at zoom 1, content coordinates
  int pageCount_ = 0;
  bool failed_ = false;
  qreal zoom_ = 1;
  QSizeF contentSize_;
  QHash<int, QImage> rendered_;
  QList<int> renderedOrder_;
  QColor background_;
  std::optional<QPoint> dragFrom_;
  TranslatedText* banner_ = nullptr;
};

}  // namespace zota

#include "app/documents/pdf_viewer.h"

#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

constexpr int kKeptPages = 8;
// At zoom 1 pages fill the width up to this, so a wide window does not blow a page up past reading size.
constexpr int kFittedPageWidth = 960;
// Pages up to this many pixels are drawn whole and kept; larger ones only where they are on screen.
constexpr qint64 kWholePagePixels = 16'000'000;
constexpr qint64 kKeptPixels = 48'000'000;

}  // namespace

PdfViewer::PdfViewer(PdfViewerStyle style, QWidget* parent)
    : QAbstractScrollArea(parent), style_(style) {
  setObjectName(QStringLiteral("pdf-viewer"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  viewport()->grabGesture(Qt::PinchGesture);
  background_ = appThemeTokensOf(this).background;
}

PdfViewer::~PdfViewer() = default;

bool PdfViewer::openFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return openBytes(QByteArray());
  return openBytes(file.readAll());
}

bool PdfViewer::openBytes(QByteArray bytes) {
  pages_.clear();
  // Poppler reads the bytes in place: they stay with the viewer as long as the document.
  document_.reset();
  bytes_ = std::move(bytes);
  if (!bytes_.isEmpty()) document_ = Poppler::Document::loadFromData(bytes_);
  if (document_ && !document_->isLocked()) {
    document_->setRenderHint(Poppler::Document::Antialiasing, true);
    document_->setRenderHint(Poppler::Document::TextAntialiasing, true);
    document_->setRenderBackend(Poppler::Document::SplashBackend);
    for (int page = 0; page < document_->numPages(); ++page) {
      std::unique_ptr<Poppler::Page> loaded = document_->page(page);
      if (!loaded) {
        pages_.clear();
        break;
      }
      pages_.push_back(std::move(loaded));
    }
  }
  return finishLoad();
}

bool PdfViewer::finishLoad() {
  rendered_.clear();
  renderedOrder_.clear();
  pagePoints_.clear();
  const bool ready = !pages_.empty();
  pageCount_ = int(pages_.size());
  for (int page = 0; page < pageCount_; ++page) {
    QSizeF points = pages_[size_t(page)]->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0) points = QSizeF(595, 842);
    pagePoints_.append(points);
  }
  failed_ = !ready;
  if (failed_ && style_.ownErrorBanner && !banner_) {
    banner_ = new TranslatedText(QStringLiteral("文档无法打开"), viewport());
    banner_->setObjectName(QStringLiteral("pdf-viewer-error"));
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setWordWrap(true);
    banner_->setTextStyle(AppTextStyle::bodyMedium);
    banner_->setGeometry(viewport()->rect());
    banner_->show();
  }
  zoom_ = 1;
  relayout();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  if (failed_) emit loadFailed();
  return ready;
}

void PdfViewer::relayout() {
  const qreal available = std::clamp(viewport()->width() - 2 * pageMargin, 1, kFittedPageWidth);
  pageRects_.clear();
  qreal y = pageMargin;
  qreal widest = 0;
  for (const QSizeF& points : pagePoints_) {
    const QSizeF size(available, available * points.height() / points.width());
    pageRects_.append(QRectF(QPointF(0, y), size));
    y += size.height() + 2 * pageMargin;
    widest = std::max(widest, size.width());
  }
  contentSize_ = QSizeF(widest, pageRects_.isEmpty() ? 0 : y - pageMargin);
  const QSize scaled(int(std::ceil(contentSize_.width() * zoom_ + 2 * pageMargin)),
                     int(std::ceil((contentSize_.height() - 2 * pageMargin) * zoom_ + 2 * pageMargin)));
  horizontalScrollBar()->setRange(0, std::max(0, scaled.width() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(40);
  verticalScrollBar()->setRange(0, std::max(0, scaled.height() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(40);
  if (banner_) banner_->setGeometry(viewport()->rect().adjusted(16, 16, -16, -16));
}

QRectF PdfViewer::pageRect(int page) const {
  if (page < 0 || page >= pageRects_.size()) return {};
  const QRectF base = pageRects_[page];
  const qreal width = base.width() * zoom_;
  // Pages narrower than the viewport stay centred.
  const qreal x = std::max<qreal>(pageMargin, (viewport()->width() - width) / 2);
  const qreal y = pageMargin + (base.top() - pageMargin) * zoom_;
  return QRectF(x, y, width, base.height() * zoom_);
}

int PdfViewer::currentPage() const {
  const qreal top = verticalScrollBar()->value();
  for (int page = 0; page < pageRects_.size(); ++page) {
    if (pageRect(page).bottom() + pageMargin > top) return page;
  }
  return std::max(0, int(pageRects_.size()) - 1);
}

void PdfViewer::setZoom(qreal zoom, std::optional<QPointF> anchor) {
  zoom = std::clamp(zoom, minimumZoom, maximumZoom);
  if (qFuzzyCompare(zoom, zoom_)) return;
  const QPointF at = anchor.value_or(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
  const QPointF content(horizontalScrollBar()->value() + at.x(), verticalScrollBar()->value() + at.y());
  const qreal factor = zoom / zoom_;
  zoom_ = zoom;
  rendered_.clear();
  renderedOrder_.clear();
  relayout();
  horizontalScrollBar()->setValue(int(std::lround(content.x() * factor - at.x())));
  verticalScrollBar()->setValue(int(std::lround(content.y() * factor - at.y())));
  viewport()->update();
}

QImage PdfViewer::pageImage(int page, QSize pixels) {
  auto found = rendered_.find(page);
  if (found != rendered_.end() && found->size() == pixels) return *found;
  QImage image = renderPage(page, pixels, QRect());
  rendered_.insert(page, image);
  renderedOrder_.removeAll(page);
  renderedOrder_.append(page);
  const auto keptPixels = [this] {
    qint64 total = 0;
    for (const QImage& kept : std::as_const(rendered_)) total += qint64(kept.width()) * kept.height();
    return total;
  };
  while (renderedOrder_.size() > 1 && (renderedOrder_.size() > kKeptPages || keptPixels() > kKeptPixels)) {
    rendered_.remove(renderedOrder_.takeFirst());
  }
  return image;
}

QImage PdfViewer::renderPage(int page, QSize pixels, QRect clip) const {
  const QSizeF points = pagePoints_[page];
  const double xres = 72.0 * pixels.width() / points.width();
  const double yres = 72.0 * pixels.height() / points.height();
  if (clip.isNull()) return pages_[size_t(page)]->renderToImage(xres, yres);
  return pages_[size_t(page)]->renderToImage(xres, yres, clip.x(), clip.y(), clip.width(), clip.height());
}

void PdfViewer::paintShadow(QPainter& painter, const QRectF& page) const {
  // A box shadow: the rectangle grown by the spread, its edge fading linearly over twice the blur.
  const QRectF base = page.translated(style_.shadowOffset).adjusted(-style_.shadowSpread, -style_.shadowSpread,
                                                                      style_.shadowSpread, style_.shadowSpread);
  const int steps = std::max(1, int(std::lround(style_.shadowBlur * 2)));
  const qreal alpha = style_.shadowOpacity / steps;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
  for (int step = 0; step < steps; ++step) {
    const qreal grow = style_.shadowBlur - step - 0.5;
    painter.drawRect(base.adjusted(-grow, -grow, grow, grow));
  }
}

void PdfViewer::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), background_);
  if (!isLoaded()) return;
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const QRectF visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                       viewport()->height());
  const qreal ratio = devicePixelRatioF();
  const qreal reach = style_.shadowBlur + style_.shadowSpread + 8;
  for (int page = 0; page < pageCount_; ++page) {
    const QRectF rect = pageRect(page);
    if (!rect.adjusted(-reach, -reach, reach, reach).intersects(visible)) continue;
    paintShadow(painter, rect);
    painter.fillRect(rect, Qt::white);
    const QSize pixels(std::max(1, int(std::lround(rect.width() * ratio))), std::max(1, int(std::lround(rect.height() * ratio))));
    if (qint64(pixels.width()) * pixels.height() <= kWholePagePixels) {
      const QImage image = pageImage(page, pixels);
      if (!image.isNull()) painter.drawImage(rect, image);
      continue;
    }
    // Zoomed far in, only the part of the page on screen is drawn (a whole page at 8x would take
    // hundreds of MiB), and not kept.
    const QRectF shown = rect.intersected(visible);
    if (shown.isEmpty()) continue;
    const QRect clip = QRectF((shown.topLeft() - rect.topLeft()) * ratio, shown.size() * ratio).toAlignedRect();
    const QImage part = renderPage(page, pixels, clip);
    if (!part.isNull()) painter.drawImage(QRectF(rect.topLeft() + QPointF(clip.topLeft()) / ratio, QSizeF(clip.size()) / ratio), part);
  }
}

void PdfViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const qreal before = verticalScrollBar()->maximum() > 0 ? qreal(verticalScrollBar()->value()) / verticalScrollBar()->maximum() : 0;
  rendered_.clear();
  renderedOrder_.clear();
  relayout();
  verticalScrollBar()->setValue(int(std::lround(before * verticalScrollBar()->maximum())));
}

void PdfViewer::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const qreal steps = event->angleDelta().y() / 120.0;
    setZoom(zoom_ * std::pow(1.15, steps), event->position());
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void PdfViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragFrom_ = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event) {
  if (dragFrom_) {
    const QPoint now = event->position().toPoint();
    const QPoint delta = now - *dragFrom_;
    dragFrom_ = now;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void PdfViewer::mouseReleaseEvent(QMouseEvent* event) {
  dragFrom_.reset();
  viewport()->unsetCursor();
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void PdfViewer::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) return setZoom(zoom_ * 1.25);
    if (event->key() == Qt::Key_Minus) return setZoom(zoom_ / 1.25);
    if (event->key() == Qt::Key_0) return setZoom(1);
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool PdfViewer::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      setZoom(zoom_ * (1 + gesture->value()), gesture->position());
      return true;
    }
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void PdfViewer::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    background_ = appThemeTokensOf(this).background;
    viewport()->update();
  }
}

void PdfViewer::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace zota

#include "moc_pdf_viewer.cpp"

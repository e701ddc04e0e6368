// The decorative picture behind a page header: one slot of the page artwork.
//
// The slot key is the slot name, "/" and the brightness of the widget's theme ("user/dark"). The picture
// is the artwork the start-up load found for that slot, else the slot's fallback asset image, both decoded
// by the service and shared between views; it covers the widget (cropped, not stretched) at the given
// alignment and is drawn at the slot's published opacity, else the default opacity. The widget's object name is "page-backdrop-" and the slot key. It
// follows theme changes and the service's one notification, and starts the artwork's background refresh
// when created. UI thread only; the source must outlive the view (the process-wide one always does).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace zota {

class PageArtworkSource;

class PageBackdrop : public QWidget {
  Q_OBJECT

 public:
  // Draws from the process's default artwork source.
  PageBackdrop(QString slotName, Qt::Alignment alignment, double defaultOpacity, QWidget* parent = nullptr);
  PageBackdrop(QString slotName, Qt::Alignment alignment, double defaultOpacity, PageArtworkSource& service,
               QWidget* parent = nullptr);

  QString slotName() const { return slotName_; }
  QString slotKey() const { return slotKey_; }
  double effectiveOpacity() const { return opacity_; }
  const QImage& picture() const { return picture_; }
  bool showsFallback() const { return showsFallback_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  PageArtworkSource& service_;
  QString slotName_;
  Qt::Alignment alignment_;
  double defaultOpacity_;
  QString slotKey_;
  double opacity_ = 1.0;
  QImage picture_;
  bool showsFallback_ = true;
};

}  // namespace zota

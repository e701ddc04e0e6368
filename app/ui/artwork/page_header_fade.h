// PageHeaderFade: the background of a floating page header: the page colour, the page's artwork (slot
// "directory", "qx-life", ...) at a default opacity of 0.3 aligned at the top centre, and a gradient that
// melts it into the page colour towards the lower edge ("page-header-fade-<slot>").
//
// With a fade distance above 0 the whole background turns translucent over that distance at its lower
// edge (down to 128/255 of its opacity), so content sliding under the header stays visible; that form
// ("page-header-translucency-<slot>") lets mouse input pass through to what lies under it. With 0 it is
// opaque and takes input like any background. Follows theme changes. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace zota {

class PageBackdrop;
class PageArtworkSource;

class PageHeaderFade : public QWidget {
  Q_OBJECT

 public:
  // service: the artwork source (default: the process's one).
  PageHeaderFade(QString slotName, qreal fadeDistance, PageArtworkSource* service = nullptr,
                 QWidget* parent = nullptr);

  QString slotName() const { return slotName_; }
  qreal fadeDistance() const { return fadeDistance_; }
  PageBackdrop* backdrop() const { return backdrop_; }
  // Where the translucency starts, as a fraction of the height (1: nowhere).
  qreal maskStop() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateMask();

  QString slotName_;
  qreal fadeDistance_;
  QWidget* content_;
  PageBackdrop* backdrop_;
  QWidget* gradient_;
  QGraphicsOpacityEffect* effect_ = nullptr;
};

}  // namespace zota

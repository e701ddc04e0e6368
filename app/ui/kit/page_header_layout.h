// PageHeaderLayout: a header floating over the top of a page's body, with the body starting a little
// (the overlap) above the header's lower edge.
//
// The header gets the full width and the height it asks for at that width, clamped to the layout's
// height; the body starts at that height minus the overlap (clamped to the layout) and fills the rest.
// The header is painted over the body; both are clipped to the layout. The two children are wrapped in
// boxes named "header" and "body", so the views keep their own names. UI thread only.
#pragma once

#include <QRect>
#include <QWidget>

namespace zota {

struct PageHeaderGeometry {
  QRect header;
  QRect body;
  friend bool operator==(const PageHeaderGeometry&, const PageHeaderGeometry&) = default;
};

// Where the header and the body go in a layout of `size` for a header that wants `headerHeight`.
PageHeaderGeometry pageHeaderGeometry(QSize size, int headerHeight, qreal overlap);

class PageHeaderLayout : public QWidget {
  Q_OBJECT

 public:
  PageHeaderLayout(QWidget* header, QWidget* body, qreal overlap, QWidget* parent = nullptr);

  QWidget* header() const { return header_; }
  QWidget* body() const { return body_; }
  qreal overlap() const { return overlap_; }
  // A different overlap lays the children out again; the same one does nothing.
  void setOverlap(qreal overlap);
  // How many times the children were laid out (tests of the relayout rule).
  int layoutPasses() const { return layoutPasses_; }

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  int headerHeightFor(int width) const;

  QWidget* header_;
  QWidget* body_;
  QWidget* headerBox_;
  QWidget* bodyBox_;
  qreal overlap_;
  int layoutPasses_ = 0;
};

}  // namespace zota

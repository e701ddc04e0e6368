// The app's card: a surface of the given colour (surface by default) with a 1 px border (the border
// colour by default), medium-radius corners, the child inside with a padding (16 by default), and tap
// feedback with onTap when given. Colour changes animate over 200 ms.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <QMargins>

#include <functional>

namespace zota {

class ZotaCard : public TapSurface {
  Q_OBJECT

 public:
  explicit ZotaCard(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  void setPadding(const QMargins& padding);
  // Overrides of the default colours and radius (unset: the tokens' surface, border and radiusM).
  void setColor(ColorPicker color) { setFill(std::move(color)); }
  void setBorderColor(ColorPicker color) { setBorder(std::move(color)); }
  void setBorderRadius(std::optional<qreal> radius);
  void setOnTap(std::function<void()> onTap);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* child_ = nullptr;
  std::function<void()> onTap_;
  std::optional<qreal> radius_;
};

}  // namespace zota

// A 40 × 40 icon button with an 18 px icon and the label as tooltip: icon in the text colour on the
// surface, disabled in the tertiary text colour on the muted surface, small-radius corners and a 1 px
// border in the border colour. Without onPressed it is disabled.
#pragma once

#include "app/ui/kit/kit_icon_button.h"

namespace zota {

class IconLabelButton : public KitIconButton {
  Q_OBJECT

 public:
  IconLabelButton(const QString& label, char32_t icon, std::function<void()> onPressed, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  QString applied_;
};

}  // namespace zota

// A settings-style row: tap feedback with onTap, 16 px horizontal padding, at least 52 high; the label
// (body text style, 16 px) in half of the width, a gap of 20 and the value view right-aligned in the
// other half. The label is a source text.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <functional>

namespace zota {

class ToneText;

class LabeledValueRow : public TapSurface {
  Q_OBJECT

 public:
  LabeledValueRow(const QString& key, const QString& label, QWidget* value, std::function<void()> onTap = {},
                  QWidget* parent = nullptr);
  ToneText* labelText() const { return label_; }
  QWidget* valueView() const { return value_; }

 private:
  ToneText* label_;
  QWidget* value_;
  std::function<void()> onTap_;
};

}  // namespace zota

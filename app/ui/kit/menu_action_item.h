// The app's pop-up menu entry and the colour of a selected row.
//
// selectedTintColor: the accent (primary) colour at 12 % opacity composited over the surface colour,
// opaque. MenuActionItem: 48 high, an optional 20 px icon and 11 px gap, the label at 17 px / 400 in the
// danger colour when destructive, the accent colour when selected, else the text colour (the muted
// colour while disabled); a selected entry sits on selectedTintColor with radius 5; a 0.5 px bottom
// line in the border colour at 50 %. Selected entries are announced as selected. The label is a source
// text. initMenuActionItem fills the fields of an entry. UI thread only.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <QVariant>

#include <optional>

namespace zota {

class LucideIconView;
class ToneText;

QColor selectedTintColor(const AppThemeTokens& tokens);

struct MenuActionItemSpec {
  QVariant value;
  QString label;
  bool enabled = true;
  bool destructive = false;
  bool selected = false;
  std::optional<char32_t> icon;
};

class MenuActionItem : public TapSurface {
  Q_OBJECT

 public:
  static constexpr int itemHeight = 48;

  explicit MenuActionItem(QWidget* parent = nullptr);

  const MenuActionItemSpec& spec() const { return spec_; }
  const QVariant& value() const { return spec_.value; }
  bool isSelected() const { return spec_.selected; }
  bool isDestructive() const { return spec_.destructive; }
  bool isItemEnabled() const { return spec_.enabled; }
  ToneText* labelText() const { return label_; }
  // The colour of the label and icon now.
  QColor contentColor() const;

  // Applies the fields (used by initMenuActionItem).
  void apply(const MenuActionItemSpec& spec);

 signals:
  void chosen(const QVariant& value);

 protected:
  void paintDecoration(QPainter& painter) override;

 private:
  MenuActionItemSpec spec_;
  LucideIconView* icon_;
  ToneText* label_;
};

// Fills `item` with the label, the value and the options; returns it.
MenuActionItem* initMenuActionItem(MenuActionItem* item, const QString& label, const QVariant& value,
                                   bool enabled = true, bool destructive = false, bool selected = false,
                                   std::optional<char32_t> icon = std::nullopt);

}  // namespace zota

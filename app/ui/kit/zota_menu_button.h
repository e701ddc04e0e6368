// The app's pop-up menu button. itemBuilder makes the entries each time the menu opens; they are
// rewritten one by one: a MenuActionItem entry stays; a plain entry that is disabled and lower than 44
// stays as it is (a header line); a plain entry with a value, or with a text, becomes a MenuActionItem
// with the same text, value and enabled flag, selected when it is a checked checkable entry, or (for
// others) when its value equals initialValue; anything else (dividers) stays. The menu opens under the
// button (ending at the button's right edge when it would pass the window's), on the muted surface with
// radius 8, between 224 and 320 wide. UI thread only.
#pragma once

#include "app/ui/kit/menu_action_item.h"

#include <QToolButton>

#include <functional>
#include <variant>

class QMenu;

namespace zota {

struct PlainMenuEntry {
  QVariant value;
  QString text;
  bool enabled = true;
  int height = 48;
  bool checkable = false;
  bool checked = false;
};
struct MenuDivider {
  int height = 16;
};
using ZotaMenuEntry = std::variant<MenuActionItemSpec, PlainMenuEntry, MenuDivider>;

// The rewrite of one entry; a PlainMenuEntry left as it is stays plain.
ZotaMenuEntry rewriteMenuEntry(const ZotaMenuEntry& entry, const QVariant& initialValue);

class ZotaMenuButton : public QToolButton {
  Q_OBJECT

 public:
  using ItemBuilder = std::function<QList<ZotaMenuEntry>()>;

  ZotaMenuButton(ItemBuilder itemBuilder, QWidget* parent = nullptr);

  void setInitialValue(const QVariant& value) { initialValue_ = value; }
  const QVariant& initialValue() const { return initialValue_; }
  void setMenuWidth(int minimum, int maximum);
  // Bottom bars: the menu opens above the button, at most as high as the limit asked at each opening
  // (none: no limit).
  void setOpensAbove(bool above) { opensAbove_ = above; }
  void setMenuHeightLimit(std::function<int()> limit) { heightLimit_ = std::move(limit); }

  // Builds the entries as the menu would show them (and the widgets in `menu` when given).
  QList<ZotaMenuEntry> entries() const;
  // Opens the menu under the button.
  void openMenu();
  // Where a menu of that width opens (global): under the button, ending at its right edge when it would
  // pass the window's right edge.
  QPoint menuPosition(int menuWidth) const;
  QMenu* shownMenu() const { return menu_; }

 signals:
  void selected(const QVariant& value);
  void canceled();
  void opened();

 private:
  ItemBuilder itemBuilder_;
  QVariant initialValue_;
  int minimumWidth_ = 224;
  int maximumWidth_ = 320;
  bool opensAbove_ = false;
  std::function<int()> heightLimit_;
  QMenu* menu_ = nullptr;
};

}  // namespace zota

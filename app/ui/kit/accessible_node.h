// One accessibility node for a whole composite control (a card, a tile): the texts inside add no nodes of
// their own, and the control reads as one element with a role, a label, a value and a hint.
//
// The node's texts live beside the widget and may change at any time; screen readers read them when
// they ask. A node with a press action offers the press action (a button node should have one). The
// widget must be given its node before anything asks for its accessibility interface (in practice: in
// its constructor). UI thread only.
#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zota {

struct AccessibleNodeSpec {
  QAccessible::Role role = QAccessible::Grouping;
  QString name;
  QString value;
  QString description;  // the hint
  std::function<void()> press;
  // Set for a control that is chosen or not (a radio item): read as checkable with this state.
  std::optional<bool> checked;
  // Set for an entry of a choice row (a tab): read as selectable with this state.
  std::optional<bool> selected;
};

void setAccessibleNode(QWidget* widget, AccessibleNodeSpec spec);
// The widget's node, or none when it has none.
const AccessibleNodeSpec* accessibleNodeOf(const QWidget* widget);

}  // namespace zota

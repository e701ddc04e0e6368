#include "app/ui/kit/accessible_node.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace zota {
namespace {

QHash<const QObject*, AccessibleNodeSpec>& nodes() {
  static QHash<const QObject*, AccessibleNodeSpec> table;
  return table;
}

class NodeAccessible : public QAccessibleWidget {
 public:
  explicit NodeAccessible(QWidget* widget) : QAccessibleWidget(widget, nodes().value(widget).role) {}

  const AccessibleNodeSpec* spec() const { return accessibleNodeOf(widget()); }

  QAccessible::Role role() const override { return spec() ? spec()->role : QAccessibleWidget::role(); }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    const AccessibleNodeSpec* node = spec();
    if (!node) return QAccessibleWidget::text(t);
    switch (t) {
      case QAccessible::Name:
        return node->name;
      case QAccessible::Value:
        return node->value;
      case QAccessible::Description:
        return node->description;
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (const AccessibleNodeSpec* node = spec(); node && node->checked) {
      state.checkable = true;
      state.checked = *node->checked;
    }
    if (const AccessibleNodeSpec* node = spec(); node && node->selected) {
      state.selectable = true;
      state.selected = *node->selected;
    }
    return state;
  }
  QStringList actionNames() const override {
    const AccessibleNodeSpec* node = spec();
    if (node && node->press) return QStringList{pressAction()};
    return {};
  }
  void doAction(const QString& actionName) override {
    const AccessibleNodeSpec* node = spec();
    if (node && node->press && actionName == pressAction()) node->press();
  }
};

QAccessibleInterface* nodeFactory(const QString&, QObject* object) {
  if (object && object->isWidgetType() && nodes().contains(object)) {
    return new NodeAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

void setAccessibleNode(QWidget* widget, AccessibleNodeSpec spec) {
  static const bool installed = [] {
    QAccessible::installFactory(nodeFactory);
    return true;
  }();
  (void)installed;
  const bool known = nodes().contains(widget);
  nodes().insert(widget, std::move(spec));
  if (!known) QObject::connect(widget, &QObject::destroyed, [widget] { nodes().remove(widget); });
}

const AccessibleNodeSpec* accessibleNodeOf(const QWidget* widget) {
  auto it = nodes().constFind(widget);
  return it == nodes().constEnd() ? nullptr : &it.value();
}

}  // namespace zota

#include "app/core/user/settings_groups.h"

#include "app/services/campus_card/settings_group_box.h"

#include <QEvent>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

QWidget* makeSettingsGroupCard(const QList<QWidget*>& rows, const QString& key) {
  auto* box = new SettingsGroupBox(rows);
  if (!key.isEmpty()) box->setObjectName(key);
  return box;
}

namespace {

// Gives its one child the whole width up to 760 px, centred, at the child's height for that width.
class CenteredGroup : public QWidget {
 public:
  explicit CenteredGroup(QWidget* child) : child_(child) {
    child->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return childHeight(std::min(width, kSettingsGroupMaxWidth)); }
  QSize sizeHint() const override {
    const int width = std::min(child_->sizeHint().width(), kSettingsGroupMaxWidth);
    return {width, childHeight(width)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      place();
    }
    return QWidget::event(event);
  }

 private:
  int childHeight(int width) const {
    if (child_->hasHeightForWidth()) return child_->heightForWidth(width);
    const QLayout* layout = child_->layout();
    if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
    return child_->sizeHint().height();
  }
  void place() {
    const int width = std::min(this->width(), kSettingsGroupMaxWidth);
    child_->setGeometry((this->width() - width) / 2, 0, width, height());
  }

  QWidget* child_;
};

}  // namespace

QWidget* centeredSettingsGroup(QWidget* card) { return new CenteredGroup(card); }

}  // namespace zota

#include "app/ui/kit/expandable_tile.h"

#include "app/ui/icons/lucide_icon_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zota {

ExpandableTile::ExpandableTile(QWidget* header, QWidget* content, QWidget* parent)
    : QWidget(parent), headerRow_(new QWidget(this)), content_(content) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout(headerRow_);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(8);
  row->addWidget(header, 1);
  chevron_ = new LucideIconView(lucide::chevronDown, 20, [](const AppThemeTokens& tokens) { return tokens.textSecondary; },
                                headerRow_);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  headerRow_->setCursor(Qt::PointingHandCursor);
  headerRow_->installEventFilter(this);
  header->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(headerRow_);
  content_->setParent(this);
  column->addWidget(content_);
  content_->setVisible(false);
}

void ExpandableTile::setStorage(PageStorage* storage, const QString& key) {
  storage_ = storage;
  key_ = key;
  if (storage_) setExpanded(storage_->read(key_).toBool());
}

void ExpandableTile::setExpanded(bool expanded) {
  if (storage_) storage_->write(key_, expanded);
  if (expanded == expanded_) return;
  expanded_ = expanded;
  content_->setVisible(expanded);
  chevron_->setCodePoint(expanded ? lucideCodePoint(QStringLiteral("chevron-up")).value_or(lucide::chevronDown)
                                  : lucide::chevronDown);
  emit expandedChanged(expanded);
}

void ExpandableTile::setHeaderPadding(const QMargins& padding) { headerRow_->layout()->setContentsMargins(padding); }

bool ExpandableTile::eventFilter(QObject* watched, QEvent* event) {
  if (watched == headerRow_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && headerRow_->rect().contains(mouse->position().toPoint())) toggle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zota

#include "moc_expandable_tile.cpp"

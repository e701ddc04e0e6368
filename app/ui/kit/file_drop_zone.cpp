#include "app/ui/kit/file_drop_zone.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/kit/tone_text.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

FileDropZone::FileDropZone(bool enabled, std::function<void(const QList<DroppedFile>&)> onFilesDropped,
                           std::function<void()> onTap, QWidget* child, QWidget* parent)
    : QWidget(parent), enabled_(enabled), onFilesDropped_(std::move(onFilesDropped)), onTap_(std::move(onTap)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  zone_ = new TapSurface(this);
  zone_->setObjectName(QStringLiteral("assignment-file-drop-zone"));
  zone_->setAccessibleDescription(QStringLiteral("button"));
  zone_->setRadius(10);
  zone_->setBorderWidth(2);
  zone_->setTransitionMilliseconds(160);
  zone_->setMinimumHeight(160);
  zone_->setFeedback([](const AppThemeTokens& tokens) { return tokens.primary; });
  auto* inner = new QVBoxLayout(zone_);
  inner->setContentsMargins(24, 24, 24, 24);
  inner->setSpacing(12);
  inner->addStretch();
  auto accent = [this](const AppThemeTokens& tokens) { return isDropEnabled() ? tokens.primary : tokens.textTertiary; };
  icon_ = new LucideIconView(lucide::upload, 28, accent, zone_);
  inner->addWidget(icon_, 0, Qt::AlignHCenter);
  // Both texts share one place so the zone keeps its size when the highlight swaps them.
  auto* texts = new QWidget(zone_);
  auto* stack = new QStackedLayout(texts);
  stack->setStackingMode(QStackedLayout::StackAll);
  idle_ = new ToneText(QStringLiteral("点击选择或拖入文件"), 16, 500, accent, texts);
  release_ = new ToneText(QStringLiteral("松手上传"), 16, 500, accent, texts);
  for (ToneText* text : {idle_, release_}) {
    text->setAlignment(Qt::AlignCenter);
    stack->addWidget(text);
  }
  inner->addWidget(texts);
  inner->addStretch();
  column->addWidget(zone_);
  if (child) column->addWidget(child);
  connect(zone_, &TapSurface::tapped, this, [this] {
    if (isDropEnabled() && onTap_) onTap_();
  });
  rebuild();
}

void FileDropZone::setZoneEnabled(bool enabled) {
  enabled_ = enabled;
  rebuild();
}

bool FileDropZone::isDropEnabled() const {
  if (!enabled_) return false;
  if (Route* route = Route::of(this); route && !route->isCurrent()) return false;
  // The enclosing enable scope: an ancestor that switched interaction off.
  return !parentWidget() || parentWidget()->isEnabled();
}

void FileDropZone::setDropHighlight(bool value) {
  if (value == highlight_) return;
  if (inLayout_ || zone_->paintingActive() || paintingActive()) {
    // Not in the middle of a layout or paint: apply it after the frame, if the zone is still there.
    addPostFrameCallback(this, [this, value] { setDropHighlight(value && isDropEnabled()); });
    return;
  }
  highlight_ = value;
  rebuild();
}

void FileDropZone::rebuild() {
  setAcceptDrops(enabled_);
  const bool enabled = isDropEnabled();
  const bool highlighted = enabled && highlight_;
  zone_->setTappable(enabled);
  zone_->setEnabled(enabled);
  zone_->setFill([highlighted](const AppThemeTokens& tokens) {
    return highlighted ? selectedTintColor(tokens) : tokens.surface;
  });
  zone_->setBorder([highlighted](const AppThemeTokens& tokens) { return highlighted ? tokens.primary : tokens.border; });
  idle_->setVisible(!highlighted);
  release_->setVisible(highlighted);
  auto accent = [this](const AppThemeTokens& tokens) { return isDropEnabled() ? tokens.primary : tokens.textTertiary; };
  idle_->setColorPicker(accent);
  release_->setColorPicker(accent);
  icon_->update();
  zone_->setAccessibleName(translateAppText(this, QStringLiteral("点击选择或拖入文件")));
}

void FileDropZone::followRoute() {
  Route* route = Route::of(this);
  if (route != route_) {
    disconnect(routeConnection_);
    route_ = route;
    // The zone rebuilds when its page stops or starts being the current one.
    if (route) routeConnection_ = connect(route, &Route::currentChanged, this, [this] {
      if (!isDropEnabled()) highlight_ = false;
      rebuild();
    });
  }
  rebuild();
}

QList<DroppedFile> FileDropZone::filesOf(const QMimeData* mime) {
  QList<DroppedFile> files;
  if (!mime) return files;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    files.append({path, QFileInfo(path).fileName()});
  }
  return files;
}

void FileDropZone::dragEnterEvent(QDragEnterEvent* event) {
  if (filesOf(event->mimeData()).isEmpty()) return event->ignore();
  // Taken even while not drop-enabled, so that leave and drop arrive here and are turned down here.
  event->acceptProposedAction();
  setDropHighlight(isDropEnabled());
}

void FileDropZone::dragMoveEvent(QDragMoveEvent* event) {
  event->acceptProposedAction();
  setDropHighlight(isDropEnabled());
}

void FileDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  setDropHighlight(false);
}

void FileDropZone::dropEvent(QDropEvent* event) {
  setDropHighlight(false);
  if (!isDropEnabled()) return event->ignore();
  const QList<DroppedFile> files = filesOf(event->mimeData());
  event->acceptProposedAction();
  if (!files.isEmpty() && onFilesDropped_) onFilesDropped_(files);
}

void FileDropZone::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) followRoute();
  if (event->type() == QEvent::EnabledChange) rebuild();
  if (event->type() == QEvent::LanguageChange) rebuild();
}

void FileDropZone::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followRoute();
}

void FileDropZone::resizeEvent(QResizeEvent* event) {
  inLayout_ = true;
  QWidget::resizeEvent(event);
  inLayout_ = false;
}

}  // namespace zota

#include "moc_file_drop_zone.cpp"

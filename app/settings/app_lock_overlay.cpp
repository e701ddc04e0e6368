/*
 * Keeps the content and the lock screen in one grid cell and switches between them when the
 * service emits changed. rebuild() acts only when isCovered() differs from covering_; it then
 * closes the content's popups, remembers the focus, and disables or enables the container.
 */
#include "app/settings/app_lock_overlay.h"

#include "app/settings/app_lock_screen.h"
#include "app/settings/app_lock_service.h"

#include <QApplication>
#include <QGridLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace zota {

AppLockOverlay::AppLockOverlay(AppLockService& service, QWidget* content, QWidget* parent)
    : QWidget(parent), service_(service), content_(content) {
  container_ = new QWidget;
  container_->setObjectName(QStringLiteral("app-protection-content"));
  auto* containerLayout = new QVBoxLayout(container_);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  if (content_) containerLayout->addWidget(content_);

  lockScreen_ = new AppLockScreen(service_);
  lockScreen_->hide();

  // Both in one cell: the lock screen over the content, each filling the overlay.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(container_, 0, 0);
  layout->addWidget(lockScreen_, 0, 0);

  // The lock screen connected to this signal in its own constructor, so its refresh() runs before
  // rebuild(): the button's state is current when rebuild() asks it to take the focus.
  connect(&service_, &AppLockService::changed, this, &AppLockOverlay::rebuild);
  rebuild();
}

// Menus and tool tips are windows of their own, above the lock screen; those of the content close.
void AppLockOverlay::closeContentPopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) {
    // isAncestorOf() does not look past a window's border, and a popup is a window, so the test is
    // made on its parent.
    const QWidget* owner = popup->parentWidget();
    if (!owner || !(owner == container_ || container_->isAncestorOf(owner))) break;
    popup->close();
    // A popup that refuses to close would otherwise keep the loop running for ever.
    if (QApplication::activePopupWidget() == popup) break;
  }
  if (QToolTip::isVisible()) QToolTip::hideText();
}

void AppLockOverlay::rebuild() {
  const bool covered = service_.isCovered();
  // Progress and message notifications during a cover end here, so they cannot overwrite
  // focusBeforeCover_.
  if (covered == covering_) return;
  covering_ = covered;
  if (covered) {
    closeContentPopups();
    // Read before the container is disabled, which takes the focus away.
    QWidget* focused = QApplication::focusWidget();
    focusBeforeCover_ = focused && container_->isAncestorOf(focused) ? focused : nullptr;
    container_->setEnabled(false);
    lockScreen_->show();
    lockScreen_->raise();
    if (focusBeforeCover_) lockScreen_->focusUnlockButton();
  } else {
    // The container is enabled before the check below, since a child of a disabled widget reports
    // itself disabled.
    lockScreen_->hide();
    container_->setEnabled(true);
    if (focusBeforeCover_ && focusBeforeCover_->isEnabled() && focusBeforeCover_->isVisible()) {
      focusBeforeCover_->setFocus(Qt::OtherFocusReason);
    }
    focusBeforeCover_ = nullptr;
  }
}

}  // namespace zota

#include "moc_app_lock_overlay.cpp"

#include "app/ui/kit/zota_card.h"

#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zota {

ZotaCard::ZotaCard(QWidget* child, QWidget* parent) : TapSurface(parent) {
  setFill([](const AppThemeTokens& tokens) { return tokens.surface; });
  setBorder([](const AppThemeTokens& tokens) { return tokens.border; });
  setRadius(appThemeTokensOf(this).radiusM);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);
  connect(this, &TapSurface::tapped, this, [this] {
    if (onTap_) onTap_();
  });
  if (child) setChild(child);
}

void ZotaCard::setChild(QWidget* child) {
  if (child_) child_->deleteLater();
  child_ = child;
  if (child) layout()->addWidget(child);
}

void ZotaCard::setPadding(const QMargins& padding) { layout()->setContentsMargins(padding); }

void ZotaCard::setBorderRadius(std::optional<qreal> radius) {
  radius_ = radius;
  setRadius(radius.value_or(appThemeTokensOf(this).radiusM));
}

void ZotaCard::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setTappable(bool(onTap_));
}

void ZotaCard::changeEvent(QEvent* event) {
  TapSurface::changeEvent(event);
  if (!radius_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)) {
    setRadius(appThemeTokensOf(this).radiusM);
  }
}

}  // namespace zota

#include "moc_zota_card.cpp"

/*
 * Lays out an icon and a label whose colours follow the current kind, and paints the rounded
 * background behind them. The kind is the shared state: the colour pickers and paintEvent look it
 * up when they run, so setKind stores it first and then refreshes. The label's minimum width is
 * measured from its translated text and has to be measured again when language or style changes.
 */
#include "app/ui/notices/status_badge.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/notices/zota_status_kind.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace zota {

StatusBadge::StatusBadge(const QString& label, ZotaStatusKind kind, char32_t icon, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  // Captures the badge and not the kind, so the same picker gives the new colour after setKind.
  auto foreground = [this](const AppThemeTokens& tokens) { return zotaStatusColors(kind_, tokens).foreground; };
  icon_ = new LucideIconView(icon, 14, foreground, this);
  // The small label style at weight 600.
  const AppTextStyleSpec& small = appTextStyleSpec(AppTextStyle::labelSmall);
  label_ = new ToneText(label, small.pixelSize, 600, foreground, this);
  label_->setWordWrap(true);
  label_->setMaximumLines(2);
  label_->setElideMode(Qt::ElideRight);
  label_->setMaximumWidth(180);
  fitLabel();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(4);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  setMinimumHeight(28);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusBadge::fitLabel() {
  // A wrapping label would ask for its narrowest width; the badge wants one line up to 180.
  const int oneLine = label_->fontMetrics().horizontalAdvance(label_->translatedText()) + 2;
  // A text of 60 px gets a minimum of 62 and stays on one line; one of 230 px gets 180, the
  // label's maximum, and wraps.
  label_->setMinimumWidth(std::min(180, oneLine));
}

void StatusBadge::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) fitLabel();
}

void StatusBadge::setKind(ZotaStatusKind kind) {
  kind_ = kind;
  label_->setColorPicker([this](const AppThemeTokens& tokens) { return zotaStatusColors(kind_, tokens).foreground; });
  icon_->update();
  update();
}

void StatusBadge::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const ZotaStatusColors colors = zotaStatusColors(kind_, tokens);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor border = colors.foreground;
  border.setAlphaF(0.24);
  painter.setPen(QPen(border, 1));
  painter.setBrush(colors.background);
  // The 1 px pen is centred on the path, so the half-pixel inset keeps the whole border inside the
  // widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tokens.radiusS, tokens.radiusS);
}

}  // namespace zota

#include "moc_status_badge.cpp"

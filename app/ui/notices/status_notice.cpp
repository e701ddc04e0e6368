/*
 * Builds a row of icon, text and optional action, aligned at the top so that the icon and action
 * stay level with the first lines of a long text. Everything is set in the constructor.
 */
#include "app/ui/notices/status_notice.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/notices/zota_status_kind.h"

#include <QHBoxLayout>

namespace zota {

StatusNotice::StatusNotice(const QString& text, ZotaStatusKind kind, std::optional<char32_t> icon, QWidget* action,
                           QWidget* parent)
    : QWidget(parent), kind_(kind) {
  // The kind is captured by value, as it has no setter here.
  icon_ = new LucideIconView(icon.value_or(zotaStatusDefaultIcon(kind)), 20,
                             [kind](const AppThemeTokens& tokens) { return zotaStatusColors(kind, tokens).foreground; },
                             this);
  // The medium body size, in the main text colour rather than the body style's secondary one.
  const AppTextStyleSpec& body = appTextStyleSpec(AppTextStyle::bodyMedium);
  text_ = new ToneText(text, body.pixelSize, body.weight, tone::of(&AppThemeTokens::textPrimary), this);
  text_->setWordWrap(true);
  text_->setMaximumLines(8);
  text_->setElideMode(Qt::ElideRight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(0);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addSpacing(12);
  // Stretch 1 gives the text all spare width.
  row->addWidget(text_, 1, Qt::AlignTop);
  if (action) {
    row->addSpacing(8);
    // Raises the minimum size where it is below 48 and keeps a larger one.
    action->setMinimumSize(action->minimumSize().expandedTo(QSize(48, 48)));
    row->addWidget(action, 0, Qt::AlignTop);
  }
}

}  // namespace zota

#include "moc_status_notice.cpp"

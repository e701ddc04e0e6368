/*
 * Stacks a leading widget, one or two wrapped texts and an optional action in a column, with equal
 * stretches at both ends that keep the block in the middle of any spare height. The loading, error
 * and empty views only choose the leading widget and leave the rest to the shared constructor.
 */
#include "app/ui/notices/icon_notice.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/text/translated_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zota {
namespace {

TranslatedText* centredText(const QString& source, AppTextStyle style, int lines, QWidget* parent) {
  auto* text = new TranslatedText(source, parent);
  text->setTextStyle(style);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setWordWrap(true);
  text->setMaximumLines(lines);
  text->setElideMode(Qt::ElideRight);
  return text;
}

}  // namespace

IconNotice::IconNotice(QWidget* leading, const QString& title, const QString& message, QWidget* action,
                       QWidget* parent)
    : QWidget(parent), leading_(leading), action_(action) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column->addStretch(1);
  // The layout makes the leading widget, and below the action, a child of this notice, which then
  // owns it. Without a leading widget the 12 px gap is still added.
  if (leading) column->addWidget(leading, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  title_ = centredText(title, AppTextStyle::titleSmall, 4, this);
  title_->setObjectName(QStringLiteral("icon-notice-title"));
  column->addWidget(title_);
  if (!message.isEmpty()) {
    column->addSpacing(8);
    message_ = centredText(message, AppTextStyle::bodyMedium, 8, this);
    column->addWidget(message_);
  }
  if (action) {
    column->addSpacing(16);
    // The larger value wins in each direction: a minimum of 100 × 30 becomes 100 × 48, so a bigger
    // action is not shrunk.
    action->setMinimumSize(action->minimumSize().expandedTo(QSize(48, 48)));
    column->addWidget(action, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

namespace {

// Created without a parent, because it is an argument of the base constructor and the notice is
// not yet a widget at that point. Adding it to the column gives it its owner.
QWidget* spinnerBox() {
  auto* box = new QWidget;
  box->setFixedSize(28, 28);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new CenteredSpinner(box));
  return box;
}

}  // namespace

LoadingStateView::LoadingStateView(const QString& title, QWidget* parent)
    : IconNotice(spinnerBox(), title, {}, nullptr, parent) {}

StatusMessageView::StatusMessageView(const QString& title, const QString& message, QWidget* action, QWidget* parent)
    : IconNotice(new LucideIconView(lucide::circleAlert, 32, tone::of(&AppThemeTokens::dangerForeground), nullptr,
                                    LucideWeight::w300),
                 title, message, action, parent) {}

EmptyStateView::EmptyStateView(const QString& title, const QString& message, QWidget* action, QWidget* parent)
    : IconNotice(new LucideIconView(lucide::inbox, 32, tone::of(&AppThemeTokens::textTertiary), nullptr,
                                    LucideWeight::w300),
                 title, message, action, parent) {}

}  // namespace zota

#include "moc_icon_notice.cpp"

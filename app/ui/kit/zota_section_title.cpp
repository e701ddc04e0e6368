/*
 * Lays out a heading row whose title takes all the width the optional trailing widget leaves, so a
 * long title wraps to a second line and then elides.
 */
#include "app/ui/kit/zota_section_title.h"

#include "app/ui/text/translated_text.h"

#include <QAccessible>
#include <QHBoxLayout>

namespace zota {

ZotaSectionTitle::ZotaSectionTitle(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
  setAccessibleDescription(QStringLiteral("heading"));
  title_ = new TranslatedText(title, this);
  title_->setTextStyle(AppTextStyle::titleSmall);
  title_->setWordWrap(true);
  title_->setMaximumLines(2);
  title_->setElideMode(Qt::ElideRight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(8);
  row->addWidget(title_, 1);
  if (trailing) {
    // Raises each side on its own: a minimum of 60 × 20 becomes 60 × 48, so a larger minimum is
    // kept.
    trailing->setMinimumSize(trailing->minimumSize().expandedTo(QSize(48, 48)));
    row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
}

}  // namespace zota

#include "moc_zota_section_title.cpp"

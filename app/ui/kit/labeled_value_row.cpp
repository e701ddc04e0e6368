#include "app/ui/kit/labeled_value_row.h"

#include "app/ui/kit/tone_text.h"

#include <QHBoxLayout>

namespace zota {

LabeledValueRow::LabeledValueRow(const QString& key, const QString& label, QWidget* value, std::function<void()> onTap,
                                 QWidget* parent)
    : TapSurface(parent), value_(value), onTap_(std::move(onTap)) {
  if (!key.isEmpty()) setObjectName(key);
  setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  setRadius(0);
  setMinimumHeight(52);
  label_ = new ToneText(label, 16, 400, tone::of(&AppThemeTokens::textPrimary), this);
  label_->setElideMode(Qt::ElideRight);
  label_->setMaximumLines(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(20);
  row->addWidget(label_, 1);
  auto* valueBox = new QHBoxLayout;
  valueBox->addStretch();
  if (value) valueBox->addWidget(value);
  row->addLayout(valueBox, 1);
  setTappable(bool(onTap_));
  connect(this, &TapSurface::tapped, this, [this] {
    if (onTap_) onTap_();
  });
}

}  // namespace zota

#include "moc_labeled_value_row.cpp"

#include "app/ui/kit/choice_option_tile.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {

class ChoiceMark : public QWidget {
 public:
  explicit ChoiceMark(ChoiceRowFrame* row, QWidget* parent) : QWidget(parent), row_(row) {
    setFixedSize(22, 22);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    row_->paintMark(painter, QRectF(1, 1, 20, 20));
  }

 private:
  ChoiceRowFrame* row_;
};

ChoiceRowFrame::ChoiceRowFrame(const QString& title, const std::optional<QString>& subtitle, bool plain, QWidget* parent)
    : QWidget(parent), plain_(plain) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 4, 5, 4);
  tile_ = new TapSurface(this);
  tile_->setRadius(5);
  tile_->setTappable(true);
  tile_->setMinimumHeight(48);
  tile_->setFill([this](const AppThemeTokens& tokens) {
    return marked_ && !plain_ ? selectedTintColor(tokens) : QColor(Qt::transparent);
  });
  auto* row = new QHBoxLayout(tile_);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ToneText(title, 17, 400,
                        [this](const AppThemeTokens& tokens) { return marked_ ? tokens.primary : tokens.textPrimary; },
                        tile_);
  title_->setWordWrap(true);
  texts->addWidget(title_);
  if (subtitle) {
    auto* sub = new ToneText(*subtitle, 12, 400, tone::of(&AppThemeTokens::textSecondary), tile_);
    sub->setWordWrap(true);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  mark_ = new ChoiceMark(this, tile_);
  row->addWidget(mark_, 0, Qt::AlignVCenter);
  outer->addWidget(tile_);
  connect(tile_, &TapSurface::tapped, this, &ChoiceRowFrame::tapped);
}

void ChoiceRowFrame::setMarked(bool marked) {
  if (marked_ == marked) return;
  marked_ = marked;
  tile_->setFill([this](const AppThemeTokens& tokens) {
    return marked_ && !plain_ ? selectedTintColor(tokens) : QColor(Qt::transparent);
  });
  title_->setColorPicker([this](const AppThemeTokens& tokens) { return marked_ ? tokens.primary : tokens.textPrimary; });
  mark_->update();
  update();
}

void ChoiceRowFrame::setPlain(bool plain) {
  if (plain_ == plain) return;
  plain_ = plain;
  tile_->update();
  update();
}

void ChoiceRowFrame::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.fillRect(rect(), plain_ ? tokens.surface : tokens.surfaceMuted);
  if (!plain_) {
    QColor hairline = tokens.border;
    hairline.setAlphaF(0.5);
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), hairline);
  }
}

ChoiceOptionTile::ChoiceOptionTile(const QString& key, const QVariant& value, bool selected, const QString& label,
                                   bool plain, QWidget* parent)
    : ChoiceRowFrame(label, std::nullopt, plain, parent), value_(value) {
  if (!key.isEmpty()) setObjectName(key);
  setMarked(selected);
  tile()->setAccessibleName(titleText()->translatedText());
  connect(this, &ChoiceRowFrame::tapped, this, [this] { emit chosen(value_); });
}

void ChoiceOptionTile::paintMark(QPainter& painter, const QRectF& square) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QRectF ring = square.adjusted(1, 1, -1, -1);
  painter.setPen(QPen(isMarked() ? tokens.primary : tokens.textTertiary, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ring);
  if (isMarked()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.primary);
    painter.drawEllipse(ring.center(), 5, 5);
  }
}

ZotaCheckRow::ZotaCheckRow(bool checked, const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : ChoiceRowFrame(title, subtitle, false, parent) {
  setMarked(checked);
  connect(this, &ChoiceRowFrame::tapped, this, [this] {
    setMarked(!isMarked());
    emit changed(isMarked());
  });
}

void ZotaCheckRow::paintMark(QPainter& painter, const QRectF& square) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QRectF box = square.adjusted(1, 1, -1, -1);
  if (isMarked()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens.primary);
    painter.drawRoundedRect(box, 4, 4);
    const QColor tick = tokens.surface;
    paintLucideIcon(painter, box.adjusted(2, 2, -2, -2), 0xE06C, tick, LucideWeight::w500);
  } else {
    painter.setPen(QPen(tokens.textTertiary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 4, 4);
  }
}

}  // namespace zota

#include "moc_choice_option_tile.cpp"

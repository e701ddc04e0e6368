#include "app/ui/kit/primary_action_button.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/progress_spinner.h"

#include <QEvent>

namespace zota {

PrimaryActionButton::PrimaryActionButton(const QString& label, std::function<void()> onPressed, qreal fontSize,
                                         QWidget* parent)
    : QPushButton(parent), label_(label), onPressed_(std::move(onPressed)), fontSize_(fontSize) {
  spinner_ = new ProgressSpinner(16, this);
  spinner_->hide();
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, [this] {
    if (!busy_ && onPressed_) onPressed_();
  });
  refresh();
}

void PrimaryActionButton::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void PrimaryActionButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  refresh();
}

QSize PrimaryActionButton::sizeHint() const {
  QFont font = this->font();
  const int text = QFontMetrics(font).horizontalAdvance(translateAppText(this, label_));
  return QSize(std::max(44, text + 16), 44);
}

void PrimaryActionButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ParentChange) {
    refresh();
  }
}

void PrimaryActionButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void PrimaryActionButton::refresh() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QString sheet = QStringLiteral(
                            "QPushButton { color: %1; background: transparent; border: none; padding: 0px 8px;"
                            " min-width: 44px; min-height: 44px; font-size: %2px; font-weight: 500;"
                            " border-radius: %3px; }"
                            "QPushButton:hover { background: %4; }"
                            "QPushButton:disabled { color: %5; }")
                            .arg(tokens.primary.name(), QString::number(qRound(fontSize_)),
                                 QString::number(tokens.radiusS), tokens.surfaceMuted.name(),
                                 tokens.textTertiary.name());
  if (sheet != appliedSheet_) {
    appliedSheet_ = sheet;
    setStyleSheet(sheet);
  }
  const QString text = busy_ ? QString() : translateAppText(this, label_);
  if (this->text() != text) setText(text);
  setAccessibleName(translateAppText(this, label_));
  spinner_->setColor(tokens.primary);
  spinner_->setVisible(busy_);
  setEnabled(bool(onPressed_));
  updateGeometry();
}

}  // namespace zota

#include "moc_primary_action_button.cpp"

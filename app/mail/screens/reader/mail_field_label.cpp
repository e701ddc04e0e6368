#include "app/mail/screens/reader/mail_field_label.h"

#include <QMouseEvent>

namespace zota {

MailFieldLabel::MailFieldLabel(const QString& text, QWidget* parent, std::function<void()> onTap) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setOnTap(std::move(onTap));
}

void MailFieldLabel::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  if (onTap_)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void MailFieldLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onTap_) {
    // A copy: the handler may rebuild the header and delete this label.
    const std::function<void()> tap = onTap_;
    tap();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

ElidedFieldLabel::ElidedFieldLabel(QString text, QWidget* parent) : MailFieldLabel(QString(), parent), full_(std::move(text)) {
  setToolTip(plainToolTipText(full_));
  setMinimumWidth(20);
}

QSize ElidedFieldLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 1, QLabel::sizeHint().height()};
}

void ElidedFieldLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()));
}

QString plainToolTipText(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace zota

#include "app/ui/notices/toast_messenger.h"

#include "app/ui/text/translated_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace zota {

QString textOfWidget(const QWidget* widget) {
  if (!widget) return QStringLiteral("操作状态已更新");
  if (auto* translated = qobject_cast<const TranslatedText*>(widget)) return translated->sourceText();
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  }
  if (auto* richText = qobject_cast<const QTextEdit*>(widget)) return richText->toPlainText();
  if (auto* box = qobject_cast<QBoxLayout*>(widget->layout())) {
    QStringList parts;
    for (int i = 0; i < box->count(); ++i) {
      const QWidget* child = box->itemAt(i)->widget();
      if (!child) continue;
      const QString part = textOfWidget(child);
      if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
  }
  return QStringLiteral("操作状态已更新");
}

void ToastMessenger::showSnackBarAsToast(const SnackBarRequest& request) const {
  if (!context_) return;
  const QString text = textOfWidget(request.content);
  showToast(context_, text, toastKindForText(text), request.duration);
}

void ToastMessenger::showText(const QString& text, std::chrono::milliseconds duration) const {
  if (!context_) return;
  showToast(context_, text, toastKindForText(text), duration);
}

void ToastMessenger::hideCurrentToast() const {
  if (context_) hideToast(context_, false);
}

}  // namespace zota

/*
 * Builds the sheet in which a message is rewritten and reports the outcome. Each change of the
 * field passes through the clamp, so typed and pasted text are treated alike. The send button goes
 * through submit, which trims the text and stops at a blank one, while the close button calls
 * finish directly with no value. Finish hands either outcome to onFinished or, without a handler,
 * to the enclosing route.
 */
#include "app/assistant/screens/page/edit_message_sheet.h"

#include "app/assistant/screens/assistant_page_theme.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zota {
namespace {

// Keeps the field at the limit whatever is typed or pasted.
void clampToLimit(QPlainTextEdit* field) {
  const QString text = field->toPlainText();
  // setPlainText below emits textChanged and so enters this function again; the second pass ends
  // here, because the text is then exactly at the limit.
  if (text.size() <= kEditMessageLimit) return;
  QTextCursor cursor = field->textCursor();
  // Read before setPlainText moves the cursor. Pasting 10 characters at the end of 3,995 puts it
  // at 4,005, and it comes back at 4,000; pasted at the front, it stays at 10 and the last 5
  // characters of the text drop off.
  const int position = qMin(cursor.position(), kEditMessageLimit);
  field->setPlainText(text.left(kEditMessageLimit));
  cursor = field->textCursor();
  cursor.setPosition(position);
  field->setTextCursor(cursor);
}

}  // namespace

EditMessageSheet::EditMessageSheet(const QString& initialText, bool dialog, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("assistant-edit-message-sheet"));
  const AppThemeTokens tokens = appThemeTokensOf(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* title = new TranslatedText(QStringLiteral("编辑消息"), this);
  title->setTextStyle(AppTextStyle::titleMedium);
  header->addWidget(title, 1);
  if (dialog) {
    auto* close = new KitIconButton(lucideCodePoint(QStringLiteral("x")).value_or(U'?'), 18, QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("assistant-edit-message-close"));
    close->setAction([this] { finish(std::nullopt); });
    header->addWidget(close);
  }
  column->addLayout(header);
  auto* label = new TranslatedText(QStringLiteral("消息"), this);
  label->setTextStyle(AppTextStyle::labelMedium);
  column->addWidget(label);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("assistant-edit-message-field"));
  field_->setPlainText(initialText.left(kEditMessageLimit));
  field_->moveCursor(QTextCursor::End);
  const int line = field_->fontMetrics().lineSpacing();
  // A line spacing of 16 gives a field between 84 and 180 pixels high.
  field_->setMinimumHeight(line * 4 + 20);
  field_->setMaximumHeight(line * 10 + 20);
  field_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px; padding: 6px; background: %2; color: %3; }")
                            .arg(assistantCssColor(tokens.border), assistantCssColor(tokens.surface), assistantCssColor(tokens.textPrimary)));
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { clampToLimit(field_); });
  column->addWidget(field_, 1);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  auto* send = new QPushButton(translateAppText(this, QStringLiteral("从这里发送")), this);
  send->setObjectName(QStringLiteral("assistant-edit-message-send"));
  send->setIcon(lucideIcon(lucideCodePoint(QStringLiteral("send")).value_or(U'?'), tokens.surface));
  send->setCursor(Qt::PointingHandCursor);
  send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; padding: 0px 18px; min-height: 0px; font-weight: 600; }")
                          .arg(assistantCssColor(tokens.primary), assistantCssColor(tokens.surface)));
  send->setFixedHeight(36);
  connect(send, &QPushButton::clicked, this, &EditMessageSheet::submit);
  footer->addWidget(send);
  column->addLayout(footer);
  field_->setFocus();
}

void EditMessageSheet::submit() {
  const QString text = field_->toPlainText().trimmed();
  if (text.isEmpty()) return;
  finish(text.left(kEditMessageLimit));
}

// A handler in onFinished replaces the route, so the sheet does not close itself then. Otherwise
// the route closes with the text, or with an invalid QVariant on cancel, which keeps a cancel
// distinct from a text. If no route is found, nothing happens.
void EditMessageSheet::finish(std::optional<QString> text) {
  if (onFinished) {
    onFinished(std::move(text));
    return;
  }
  if (Route* route = Route::of(this)) route->close(text ? QVariant(*text) : QVariant());
}

}  // namespace zota

#include "moc_edit_message_sheet.cpp"

#include "app/mail/screens/mailbox/mail_search_scope_panel.h"

#include "app/mail/listing/mailbox_queries.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/overflow_row.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zota {

MailSearchScopePanel::MailSearchScopePanel(bool desktop, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), desktop_(desktop), callbacks_(std::move(callbacks)) {
  setObjectName(desktop ? QStringLiteral("mail-desktop-search-scopes") : QStringLiteral("mail-search-scopes"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(8);
  // The chips wrap rather than squeeze: in English three do not fit beside each other in 260 px.
  auto* chips = new OverflowRow(this);
  chips->setGap(8);
  chips->setWrapAllowed(true);
  const QList<QPair<MailSearchScope, QString>> choices = {
      {MailSearchScope::subject, QStringLiteral("仅主题")},
      {MailSearchScope::from, QStringLiteral("按发件人")},
      {MailSearchScope::to, QStringLiteral("按收件人")},
  };
  for (const auto& [scope, label] : choices) {
    auto* chip = new QToolButton(this);
    chip->setObjectName(QStringLiteral("mail-search-scope-") +
                        (scope == MailSearchScope::subject ? QStringLiteral("subject")
                         : scope == MailSearchScope::from  ? QStringLiteral("from")
                                                           : QStringLiteral("to")));
    chip->setProperty("sourceText", label);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setMinimumHeight(32);
    const MailSearchScope chosen = scope;
    connect(chip, &QToolButton::clicked, this, [this, chosen] {
      if (callbacks_.scopeChosen) callbacks_.scopeChosen(chosen);
    });
    chips->addChild(chip);
    chips_ << qMakePair(scope, chip);
  }
  layout->addWidget(chips);

  addressRow_ = new QWidget(this);
  addressRow_->setMinimumHeight(48);
  auto* row = new QHBoxLayout(addressRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  addressLabel_ = new TranslatedText(QString(), addressRow_);
  row->addWidget(addressLabel_);
  field_ = new QLineEdit(addressRow_);
  field_->setObjectName(QStringLiteral("mail-search-address"));
  field_->setFrame(false);
  row->addWidget(field_, 1);
  clear_ = new KitIconButton(0xE1B2 /* x */, 16, QStringLiteral("清除邮箱地址"), addressRow_);
  clear_->setObjectName(QStringLiteral("mail-search-address-clear"));
  clear_->setAction([this] {
    field_->clear();
    reportAddress(QString());
  });
  row->addWidget(clear_);
  layout->addWidget(addressRow_);
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { reportAddress(text); });
  if (desktop_) setFixedWidth(260);
}

void MailSearchScopePanel::reportAddress(const QString& text) {
  clear_->setVisible(!text.isEmpty());
  if (scope_ == MailSearchScope::from && callbacks_.senderChanged) callbacks_.senderChanged(text);
  if (scope_ == MailSearchScope::to && callbacks_.recipientChanged) callbacks_.recipientChanged(text);
}

void MailSearchScopePanel::render(MailSearchScope scope, const QString& senderAddress, const QString& recipientAddress) {
  scope_ = scope;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  for (const auto& [chipScope, chip] : chips_) {
    const bool on = chipScope == scope;
    chip->setChecked(on);
    chip->setText(translateAppText(this, chip->property("sourceText").toString()));
    // A pill 32 high, not an icon button: the app's touch-size minimum of icon buttons would make it a tall block.
    chip->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 22px; border-radius: 16px;"
                                       " padding: 4px 12px; border: 1px solid %1;"
                                       " background: %2; color: %3; }")
                            .arg(on ? tokens.primary.name() : tokens.border.name(),
                                 on ? selectedTintColor(tokens).name() : tokens.surface.name(),
                                 on ? tokens.primary.name() : tokens.textSecondary.name()));
  }
  const bool address = scope == MailSearchScope::from || scope == MailSearchScope::to;
  addressRow_->setVisible(address);
  if (address) {
    addressLabel_->setSourceText(scope == MailSearchScope::from ? QStringLiteral("发件人邮箱：") : QStringLiteral("收件人邮箱："));
    const QString& text = scope == MailSearchScope::from ? senderAddress : recipientAddress;
    if (field_->text() != text) field_->setText(text);
    field_->setPlaceholderText(translateAppText(this, QStringLiteral("输入邮箱地址...")));
    clear_->setVisible(!text.isEmpty());
  }
  adjustSize();
}

void MailSearchScopePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  if (desktop_) {
    painter.setPen(QPen(tokens.border, 1));
    painter.setBrush(tokens.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  } else {
    painter.fillRect(rect(), tokens.surface);
  }
}

}  // namespace zota

#include "moc_mail_search_scope_panel.cpp"

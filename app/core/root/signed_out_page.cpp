#include "app/core/root/signed_out_page.h"

#include "app/ui/notices/icon_notice.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/text/translated_text.h"

#include <QVBoxLayout>

namespace zota {

SignedOutPage::SignedOutPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("login-page"));
  auto* icon = new LucideIconView(0xE10D /* log-in */, 32, [](const AppThemeTokens& tokens) { return tokens.primary; });
  auto* notice = new IconNotice(icon, QStringLiteral("登录学校账户"), QStringLiteral("此版本尚不能登录学校账户。"), nullptr, this);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  // Wide enough that the one-line message does not wrap into a narrow column.
  if (QWidget* message = notice->messageText()) message->setMinimumWidth(360);
  layout->addWidget(notice, 0, Qt::AlignCenter);
  layout->addStretch(1);
}

}  // namespace zota

#include "app/mail/screens/mailbox/mailbox_menus.h"

#include "app/base/enum_text.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {

QList<ZotaMenuEntry> mailFilterMenuEntries(bool unreadOnly, MailSortOrder order) {
  return {
      MenuActionItemSpec{QStringLiteral("all"), QStringLiteral("全部"), true, false, !unreadOnly},
      MenuActionItemSpec{QStringLiteral("unread"), QStringLiteral("未读"), true, false, unreadOnly},
      MenuDivider{16},
      MenuActionItemSpec{QStringLiteral("newest"), QStringLiteral("由新到旧"), true, false,
                         order == MailSortOrder::newestFirst},
      MenuActionItemSpec{QStringLiteral("oldest"), QStringLiteral("由旧到新"), true, false,
                         order == MailSortOrder::oldestFirst},
  };
}

QList<ZotaMenuEntry> mailMarkMenuEntries(bool radarAvailable, bool radarView) {
  QList<ZotaMenuEntry> entries{
      MenuActionItemSpec{QStringLiteral("seen"), QStringLiteral("标为已读")},
      MenuActionItemSpec{QStringLiteral("unseen"), QStringLiteral("标为未读")},
      MenuActionItemSpec{QStringLiteral("star"), QStringLiteral("添加星标")},
      MenuActionItemSpec{QStringLiteral("unstar"), QStringLiteral("取消星标")},
  };
  if (radarAvailable)
    entries << MenuActionItemSpec{QStringLiteral("radar"),
                                  radarView ? QStringLiteral("标记完成") : QStringLiteral("加入雷达")};
  return entries;
}

char32_t mailFolderIcon(MailFolder folder) {
  switch (folder) {
    case MailFolder::inbox:
      return 0xE0F7;  // inbox
    case MailFolder::sent:
      return 0xE152;  // send
    case MailFolder::drafts:
      return 0xE31F;  // file-pen
    case MailFolder::trash:
      return 0xE18E;  // trash-2
    case MailFolder::junk:
      return 0xE1FE;  // shield-alert
  }
  return 0xE0F7;
}

QList<MailFolderChoice> mailFolderChoices() {
  QList<MailFolderChoice> choices;
  for (const QString& key : {QStringLiteral("inbox"), QStringLiteral("starred"), QStringLiteral("drafts"),
                             QStringLiteral("sent"), QStringLiteral("trash"), QStringLiteral("junk")}) {
    const std::optional<MailFolder> folder = enumFromValueName<MailFolder>(key);
    choices << MailFolderChoice{key, folder ? mailFolderLabel(*folder) : QStringLiteral("星标邮件"),
                                folder ? mailFolderIcon(*folder) : char32_t(0xE176) /* star */};
  }
  return choices;
}

QList<MailMoveEntry> mailMoveEntries(const QList<MailMessageSummary>& messages,
                                     const QMap<MailFolder, MailFolderStatus>& counts) {
  QList<MailMoveEntry> entries;
  const bool anyInTrash = std::any_of(messages.begin(), messages.end(),
                                      [](const MailMessageSummary& m) { return m.folder == MailFolder::trash; });
  if (anyInTrash) entries << MailMoveEntry{QStringLiteral("restore"), QStringLiteral("恢复到原文件夹"), 0xE2CD};
  for (MailFolder folder : {MailFolder::inbox, MailFolder::sent, MailFolder::drafts, MailFolder::trash, MailFolder::junk}) {
    if (folder == MailFolder::junk && !counts.contains(MailFolder::junk)) continue;
    entries << MailMoveEntry{enumValueName(folder), mailFolderLabel(folder), mailFolderIcon(folder)};
  }
  return entries;
}

namespace {

// A tappable line of icon and text, 52 high.
class MailSheetRow : public TapSurface {
 public:
  MailSheetRow(const MailMoveEntry& entry, QWidget* parent) : TapSurface(parent) {
    setObjectName(QStringLiteral("mail-move-") + entry.value);
    setMinimumHeight(52);
    setTappable(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(14);
    auto* icon = new LucideIconView(entry.icon, 20, [](const AppThemeTokens& t) { return t.textSecondary; }, this);
    layout->addWidget(icon);
    auto* label = new TranslatedText(entry.label, this);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    layout->addWidget(label, 1);
  }
};

}  // namespace

QWidget* buildMailMoveSheet(const QList<MailMoveEntry>& entries, std::function<void(const QString&)> chosen) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("mail-move-sheet"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(0);
  auto* title = new TranslatedText(QStringLiteral("移动到"), sheet);
  QFont font = title->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  title->setContentsMargins(20, 0, 20, 8);
  layout->addWidget(title);
  for (const MailMoveEntry& entry : entries) {
    auto* row = new MailSheetRow(entry, sheet);
    const QString value = entry.value;
    QObject::connect(row, &TapSurface::tapped, sheet, [chosen, value] { chosen(value); });
    layout->addWidget(row);
  }
  layout->addStretch();
  return sheet;
}

// ---- folder menu ----

namespace {

class MailFolderMenuRow : public TapSurface {
 public:
  MailFolderMenuRow(const MailFolderMenuEntry& entry, qreal height, bool divider, QWidget* parent)
      : TapSurface(parent), entry_(entry), divider_(divider) {
    setObjectName(QStringLiteral("mail-folder-menu-") + entry.key);
    setFixedHeight(qRound(height));
    setTappable(true);
    setAccessibleName(translateAppText(this, entry.label));
    // The badge counts the unread mails only, unlike the desktop pane's count of all: said on hover.
    if (entry.badge) {
      setToolTip(translateAppText(this, QString::number(*entry.badge) + QStringLiteral(" 封未读")));
      setAccessibleName(accessibleName() + QLatin1Char(' ') + toolTip());
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    TapSurface::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QRectF box = QRectF(rect()).adjusted(6, 2, -6, -2);
    if (entry_.selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(selectedTintColor(tokens));
      painter.drawRoundedRect(box, 8, 8);
    }
    const QColor iconColor = entry_.selected ? tokens.primary : tokens.textSecondary;
    const QColor labelColor = entry_.selected ? tokens.primary : tokens.textPrimary;
    const qreal iconSize = 20;
    paintLucideIcon(painter, QRectF(18, (height() - iconSize) / 2, iconSize, iconSize), entry_.icon, iconColor);
    QFont font = this->font();
    font.setPixelSize(16);
    font.setWeight(entry_.selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(labelColor);
    qreal right = width() - 16;
    if (entry_.badge) {
      QFont badgeFont = font;
      badgeFont.setPixelSize(12);
      badgeFont.setWeight(QFont::DemiBold);
      const QString text = QString::number(*entry_.badge);
      const qreal w = std::max<qreal>(22, QFontMetricsF(badgeFont).horizontalAdvance(text) + 12);
      const QRectF pill(right - w, (height() - 20) / 2.0, w, 20);
      QColor tint = tokens.textSecondary;
      tint.setAlphaF(0.14);
      painter.setPen(Qt::NoPen);
      painter.setBrush(tint);
      painter.drawRoundedRect(pill, 10, 10);
      painter.setFont(badgeFont);
      painter.setPen(tokens.textSecondary);
      painter.drawText(pill, Qt::AlignCenter, text);
      right = pill.left() - 8;
      painter.setFont(font);
      painter.setPen(labelColor);
    }
    const QRectF textBox(50, 0, right - 50, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(translateAppText(this, entry_.label), Qt::ElideRight, textBox.width()));
    if (divider_) {
      QColor line = tokens.border;
      line.setAlphaF(0.6);
      painter.fillRect(QRectF(50, height() - 0.5, width() - 50, 0.5), line);
    }
  }

 private:
  MailFolderMenuEntry entry_;
  bool divider_;
};

}  // namespace

MailFolderMenu::MailFolderMenu(const MailFolderMenuModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("mail-folder-menu"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_StyledBackground);
  const AppThemeTokens tokens = appThemeTokensOf(parent);
  setStyleSheet(QStringLiteral("#mail-folder-menu { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(tokens.surface.name(), tokens.border.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(0);
  account_ = model.account;
  auto* header = header_ = new QLabel(this);
  header->setObjectName(QStringLiteral("mail-folder-menu-account"));
  header->setTextFormat(Qt::PlainText);
  header->setFixedHeight(34);
  header->setContentsMargins(18, 0, 16, 0);
  QFont font = header->font();
  font.setPixelSize(13);
  header->setFont(font);
  header->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.textTertiary.name()));
  header->setToolTip(model.account);
  layout->addWidget(header);
  for (qsizetype i = 0; i < model.entries.size(); ++i) {
    const MailFolderMenuEntry& entry = model.entries[i];
    auto* row = new MailFolderMenuRow(entry, model.entryHeight, entry.key != u"junk", this);
    const QString key = entry.key;
    connect(row, &TapSurface::tapped, this, [this, key] {
      chose_ = true;
      emit chosen(key);
      close();
    });
    layout->addWidget(row);
  }
}

void MailFolderMenu::popUpUnder(QWidget* anchor) {
  const int width = std::clamp(anchor->width(), 224, 260);
  setFixedWidth(width);
  adjustSize();
  move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
}

void MailFolderMenu::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Cut to the room the header has in the menu's own width, with an ellipsis, never by its edge.
  header_->setText(header_->fontMetrics().elidedText(account_, Qt::ElideRight, header_->contentsRect().width()));
}

void MailFolderMenu::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (!chose_) {
    chose_ = true;
    emit canceled();
  }
}

}  // namespace zota

#include "moc_mailbox_menus.cpp"

// How the mailbox list rows are drawn: MailListRow (the narrow list), MailDesktopRow (beside the reading
// pane) and MailRowAvatar (avatar and unread dot). The rows are painted by the list's delegate, never built
// as widgets, so that a folder of thousands of messages scrolls at the cost of the rows on screen; what a
// row shows comes from its summary and the look the page hands in. Pure painting, UI thread only.
#pragma once

#include "app/mail/engine/mail_records.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace zota {

class MailAvatarPhotos;

struct MailRowTag {
  QString label;  // source text
  QColor color;
};

// The desktop row's third line for a radar item: two labels, then the item's text.
struct MailRadarLine {
  MailRowTag priority;
  MailRowTag category;
  QString text;
};

// One swipe cell as drawn: the action's source label, icon and colour.
struct MailSwipeCell {
  QString label;
  char32_t icon = 0;
  QColor color;
};

inline constexpr int kMailListRowHeight = 84;
inline constexpr int kMailDesktopRowHeight = 76;
inline constexpr QColor kMailDesktopHighlight{0x31, 0x87, 0xF4};

// What a row draws besides its summary.
struct MailRowPaintContext {
  AppThemeTokens tokens;
  QFont baseFont;
  std::function<QString(const QString&)> translate;  // source text → shown text
  MailAvatarPhotos* photos = nullptr;
  bool highContrast = false;
};

struct MailListRowLook {
  QString timeLabel;
  bool selectionMode = false;
  bool selected = false;
  bool busy = false;
  QList<MailRowTag> tags;
  std::optional<QColor> subjectColor;
  qreal swipeOffset = 0;  // -cells × 72 … 0
  QList<MailSwipeCell> cells;
};

struct MailDesktopRowLook {
  QString timeLabel;
  bool highlighted = false;
  bool opening = false;
  std::optional<MailRadarLine> radar;  // in place of the preview
};

// Sent and drafts rows name their recipients (when not blank), all others the sender.
QString mailRowPartyText(const MailMessageSummary& summary);
// "无主题邮件" for a blank subject (the desktop row), else the subject.
QString mailDesktopSubject(const MailMessageSummary& summary);

void paintMailListRow(QPainter& painter, const QRect& rect, const MailMessageSummary& summary,
                      const MailListRowLook& look, const MailRowPaintContext& context);
void paintMailDesktopRow(QPainter& painter, const QRect& rect, const MailMessageSummary& summary,
                         const MailDesktopRowLook& look, const MailRowPaintContext& context);
// The avatar of the sender text with the unread dot, `size` wide, its top left at `topLeft`.
void paintMailRowAvatar(QPainter& painter, QPointF topLeft, qreal size, const QString& party, bool unread,
                        const MailRowPaintContext& context);

// Where the swipe cells of an open row lie (rect is the row's), one per cell, left to right.
QList<QRect> mailSwipeCellRects(const QRect& rect, int cellCount);
// The avatar box of a narrow row (for hit tests and tests).
QRectF mailListRowAvatarRect(const QRect& rect, bool selectionMode);

}  // namespace zota

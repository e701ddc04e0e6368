#include "app/mail/screens/mailbox/mail_row_painting.h"

#include "app/mail/engine/mail_preview_text.h"
#include "app/mail/radar/mail_radar_item.h"
#include "app/mail/sending/recipient_names.h"
#include "app/mail/screens/mailbox/mail_sender_avatar.h"
#include "app/mail/screens/mailbox/mailbox_layout.h"
#include "app/ui/icons/lucide_icons.h"

#include <QFontMetrics>
#include <QPainter>

namespace zota {
namespace {

constexpr char32_t kPaperclipIcon = 0xE12D;
constexpr char32_t kStarIcon = 0xE176;
constexpr char32_t kCheckIcon = 0xE06C;

QFont fontOf(const QFont& base, int pixelSize, int weight) {
  QFont font = base;
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// One line, elided at the right; returns the width used.
qreal drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align = Qt::AlignLeft) {
  if (box.width() <= 0) return 0;
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  // Line breaks and other controls in a subject must not wrap or run out of the line.
  QString flat = text;
  for (QChar& c : flat)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  const QString shown = metrics.elidedText(flat, Qt::ElideRight, box.width());
  painter.drawText(box, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
  return std::min(box.width(), metrics.horizontalAdvance(shown));
}

void drawBusyMark(QPainter& painter, const QPointF& centre, qreal radius, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 2);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, 270 * 16);
  painter.restore();
}

// The placeholders the app itself puts in a row's data (a mail without subject, an item waiting for its
// analysis) are shown in the interface language; everything else is the mail's own text.
QString shownRowText(const MailRowPaintContext& context, const QString& text) {
  if ((text == u"(无主题)" || text == kRadarPendingSummary) && context.translate) return context.translate(text);
  return text;
}

}  // namespace

QString mailRowPartyText(const MailMessageSummary& summary) {
  if ((summary.folder == MailFolder::sent || summary.folder == MailFolder::drafts) &&
      !summary.recipients.trimmed().isEmpty())
    return summary.recipients;
  return summary.sender;
}

QString mailDesktopSubject(const MailMessageSummary& summary) {
  return summary.subject.trimmed().isEmpty() ? QStringLiteral("无主题邮件") : summary.subject;
}

QList<QRect> mailSwipeCellRects(const QRect& rect, int cellCount) {
  QList<QRect> cells;
  const int left = rect.right() + 1 - cellCount * kMailSwipeCellWidth;
  for (int i = 0; i < cellCount; ++i)
    cells << QRect(left + i * kMailSwipeCellWidth, rect.top(), kMailSwipeCellWidth, rect.height());
  return cells;
}

QRectF mailListRowAvatarRect(const QRect& rect, bool selectionMode) {
  const qreal left = rect.left() + 16 + (selectionMode ? 34 : 0);
  return QRectF(left, rect.top() + 14, 40, 40);
}

void paintMailRowAvatar(QPainter& painter, QPointF topLeft, qreal size, const QString& party, bool unread,
                        const MailRowPaintContext& context) {
  const QRectF box(topLeft, QSizeF(size, size));
  const std::optional<QPixmap> photo = context.photos ? context.photos->photoFor(party) : std::nullopt;
  if (photo)
    paintMailAvatarPhoto(painter, box, *photo);
  else
    paintMailSenderMark(painter, box, party, context.tokens);
  if (!unread) return;
  const qreal dot = size >= 40 ? 11 : 9;
  const QRectF ring(box.right() - dot + 1, box.top() - 1, dot, dot);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(context.tokens.surface, 2));
  painter.setBrush(context.tokens.primary);
  painter.drawEllipse(ring);
  painter.restore();
}

void paintMailListRow(QPainter& painter, const QRect& rect, const MailMessageSummary& summary,
                      const MailListRowLook& look, const MailRowPaintContext& context) {
  const AppThemeTokens& t = context.tokens;
  const QColor secondary = context.highContrast ? t.textSecondary : t.textTertiary;
  painter.save();
  painter.setClipRect(rect);
  const qreal offset = look.selectionMode ? 0 : look.swipeOffset;
  if (offset < 0 && !look.cells.isEmpty()) {
    const QList<QRect> cells = mailSwipeCellRects(rect, int(look.cells.size()));
    for (qsizetype i = 0; i < cells.size(); ++i) {
      const MailSwipeCell& cell = look.cells[i];
      painter.fillRect(cells[i], cell.color);
      const QRect iconBox(cells[i].center().x() - 10, cells[i].top() + rect.height() / 2 - 20, 20, 20);
      paintLucideIcon(painter, iconBox, cell.icon, Qt::white);
      drawLine(painter, QRectF(cells[i].left() + 2, iconBox.bottom() + 4, cells[i].width() - 4, 18),
               context.translate(cell.label), fontOf(context.baseFont, 12, 500), Qt::white, Qt::AlignHCenter);
    }
  }
  painter.translate(offset, 0);
  painter.fillRect(rect, look.selected && look.selectionMode ? t.surfaceMuted : t.surface);

  if (look.selectionMode) {
    const QRectF mark(rect.left() + 16, rect.top() + 23, 22, 22);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(t.primary);
      painter.drawEllipse(mark);
      paintLucideIcon(painter, mark.adjusted(4, 4, -4, -4), kCheckIcon, Qt::white);
    } else {
      painter.setPen(QPen(secondary, 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    }
  }
  const QString party = mailRowPartyText(summary);
  const QRectF avatar = mailListRowAvatarRect(rect, look.selectionMode);
  paintMailRowAvatar(painter, avatar.topLeft(), 40, party, !summary.isSeen, context);

  const qreal left = avatar.right() + 12;
  const qreal right = rect.right() - 16;
  // Line 1: name, clip and star, time.
  const QFont timeFont = fontOf(context.baseFont, 12, 400);
  const qreal timeWidth = look.timeLabel.isEmpty() ? 0 : QFontMetricsF(timeFont).horizontalAdvance(look.timeLabel) + 2;
  drawLine(painter, QRectF(right - timeWidth, rect.top() + 12, timeWidth, 22), look.timeLabel, timeFont, secondary,
           Qt::AlignRight);
  const qreal icons = (summary.hasAttachments ? 18 : 0) + (summary.isFlagged ? 18 : 0);
  const qreal nameRoom = std::max<qreal>(0, right - timeWidth - 8 - left - icons);
  const qreal nameWidth = drawLine(painter, QRectF(left, rect.top() + 12, nameRoom, 22), displayNameForAddress(party),
                                   fontOf(context.baseFont, 16, summary.isSeen ? 400 : 500), t.textPrimary);
  qreal x = left + nameWidth + 4;
  if (summary.hasAttachments) {
    paintLucideIcon(painter, QRectF(x, rect.top() + 16, 14, 14), kPaperclipIcon, secondary);
    x += 18;
  }
  if (summary.isFlagged) paintLucideIcon(painter, QRectF(x, rect.top() + 16, 14, 14), kStarIcon, t.primary);
  // Line 2: the subject as it is.
  drawLine(painter, QRectF(left, rect.top() + 35, right - left, 20), shownRowText(context, summary.subject),
           fontOf(context.baseFont, 14, 400),
           look.subjectColor.value_or(t.textPrimary));
  // Line 3: tags, preview, the busy mark.
  const QRectF third(left, rect.top() + 56, right - left - (look.busy ? 18 : 0), 18);
  qreal tagX = third.left();
  for (qsizetype i = 0; i < std::min<qsizetype>(2, look.tags.size()); ++i) {
    const qreal used = drawLine(painter, QRectF(tagX, third.top(), third.width() * 0.3, third.height()),
                                context.translate(look.tags[i].label), fontOf(context.baseFont, 12, 500),
                                look.tags[i].color);
    tagX += used + 6;
  }
  drawLine(painter, QRectF(tagX, third.top(), std::max<qreal>(0, third.right() - tagX), third.height()),
           shownRowText(context, decodePreviewEntities(summary.preview)), fontOf(context.baseFont, 13, 400), secondary);
  if (look.busy) drawBusyMark(painter, QPointF(right - 6, third.center().y()), 6, secondary);
  // The divider starts below the text column.
  QColor divider = t.border;
  painter.fillRect(QRectF(left, rect.bottom(), rect.right() - left + 1, 1), divider);
  painter.restore();
}

void paintMailDesktopRow(QPainter& painter, const QRect& rect, const MailMessageSummary& summary,
                         const MailDesktopRowLook& look, const MailRowPaintContext& context) {
  const AppThemeTokens& t = context.tokens;
  const bool unread = !summary.isSeen;
  QColor text = t.textPrimary;
  QColor secondary = t.textTertiary;
  QColor background = unread ? t.surface : t.background;
  if (look.highlighted) {
    background = kMailDesktopHighlight;
    text = Qt::white;
    secondary = QColor(255, 255, 255, qRound(255 * 0.78));
  }
  painter.save();
  painter.setClipRect(rect);
  painter.fillRect(rect, background);
  paintMailRowAvatar(painter, QPointF(rect.left() + 12, rect.top() + 12), 32, summary.sender, unread, context);
  const qreal left = rect.left() + 56;
  const qreal right = rect.right() - 12;
  const int weight = unread ? 600 : 400;
  const QFont timeFont = fontOf(context.baseFont, 12, 400);
  qreal timeWidth = 0;
  if (look.opening) {
    timeWidth = 16;
    drawBusyMark(painter, QPointF(right - 7, rect.top() + 21), 6, secondary);
  } else if (!look.timeLabel.isEmpty()) {
    timeWidth = QFontMetricsF(timeFont).horizontalAdvance(look.timeLabel) + 2;
    const QColor timeColor = look.highlighted ? secondary : (unread ? t.textSecondary : t.textTertiary);
    drawLine(painter, QRectF(right - timeWidth, rect.top() + 10, timeWidth, 22), look.timeLabel, timeFont, timeColor,
             Qt::AlignRight);
  }
  drawLine(painter, QRectF(left, rect.top() + 10, std::max<qreal>(0, right - timeWidth - 8 - left), 22),
           displayNameForAddress(mailRowPartyText(summary)), fontOf(context.baseFont, 14, weight), text);
  const qreal clip = summary.hasAttachments ? 18 : 0;
  const QString subject =
      summary.subject.trimmed().isEmpty() ? context.translate(QStringLiteral("无主题邮件")) : shownRowText(context, summary.subject);
  const qreal subjectWidth = drawLine(painter, QRectF(left, rect.top() + 31, right - left - clip, 20), subject,
                                      fontOf(context.baseFont, 13, weight), text);
  if (summary.hasAttachments)
    paintLucideIcon(painter, QRectF(left + subjectWidth + 4, rect.top() + 34, 13, 13), kPaperclipIcon, secondary);
  const QRectF third(left, rect.top() + 51, right - left, 18);
  if (look.radar) {
    qreal x = third.left();
    const QFont labelFont = fontOf(context.baseFont, 12, 600);
    // The tags keep their words in a narrow column (the priority at most 40 % of the line, the category what
    // is left); the text after them is what gets cut.
    const qreal priorityLimit = third.width() * 0.4;
    for (const MailRowTag& tag : {look.radar->priority, look.radar->category}) {
      const qreal limit = x == third.left() ? priorityLimit : std::max<qreal>(0, third.right() - x);
      x += drawLine(painter, QRectF(x, third.top(), limit, third.height()), context.translate(tag.label), labelFont,
                    look.highlighted ? QColor(Qt::white) : tag.color) +
           8;
    }
    drawLine(painter, QRectF(x, third.top(), std::max<qreal>(0, third.right() - x), third.height()),
             shownRowText(context, look.radar->text),
             fontOf(context.baseFont, 12, 400), secondary);
  } else {
    drawLine(painter, third, shownRowText(context, decodePreviewEntities(summary.preview)), fontOf(context.baseFont, 12, 400),
             secondary);
  }
  if (!look.highlighted) painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), t.border);
  painter.restore();
}

}  // namespace zota

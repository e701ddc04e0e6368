/*
 * Builds the widgets for one chat message from its record and an offers value that says which
 * buttons it gets. setMessage stores both and calls build when either differs, and a style change
 * that brings new theme tokens calls it too. build throws the old contents away and makes a user
 * row or a reply from message_ and offers_, so neither layout updates its widgets in place.
 * Presses leave as signals of the bubble, and the bubble never changes the record itself. Painted
 * parts such as chips and attachment cards read the theme on each paint, while frames and tints
 * are fixed when built.
 */
#include "app/assistant/screens/page/assistant_message_bubble.h"

#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/markdown/markdown_view.h"
#include "app/assistant/screens/page/tool_step_list.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_write_summary.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zota {
namespace {

// An icon name the Lucide table does not know draws a question mark instead of failing, so a
// misspelt name shows up only on screen.
char32_t bubbleIcon(const QString& name) { return lucideCodePoint(name).value_or(U'?'); }

// Lays its children out in rows, wrapping at its width.
class WrapRow : public QWidget {
 public:
  WrapRow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    // The height policy is Preferred and not Fixed because the hint is the height of a single row,
    // while a narrow row needs more.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  // Only resizeEvent places the items, so add them before the row gets its size, as buildReply
  // does.
  void add(QWidget* child) {
    child->setParent(this);
    items_.append(child);
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override {
    int width = 0;
    for (QWidget* item : items_) width += item->sizeHint().width() + spacing_;
    // The sum carries one spacing too many, which is taken off here; with no items that gives -8
    // for a spacing of 8, hence the floor of 0. The height is measured at a width where all items
    // fit in one line.
    return {qMax(0, width - spacing_), place(qMax(width, 1), false)};
  }
  // The height follows the current width, so it grows as the row gets narrower. The small fixed
  // width lets the column shrink below the widest chip, which place then squeezes.
  QSize minimumSizeHint() const override { return {32, place(qMax(width(), 32), false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Layouts above may ask for the plain size hint; the wrapped height is the one to keep.
    setMinimumHeight(place(width(), true));
  }

 private:
  // Both measures and places, so the reported height and the real positions come from the same
  // arithmetic. With spacing 8, width 200 and three items of 90 by 34, the first two sit at x 0
  // and 98; the third would end at 196 + 90 = 286, so it moves to y 42 and the result is 76.
  int place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* item : items_) {
      const QSize size = item->sizeHint();
      // An item wider than the row is cut to the row's width; text in a chip is then elided by its
      // own painting.
      const int w = qMin(size.width(), width);
      // The x > 0 test keeps the first item of a line where it is however wide it is, otherwise an
      // empty line would be opened above it.
      if (x > 0 && x + w > width) {
        x = 0;
        y += line + spacing_;
        line = 0;
      }
      if (apply) item->setGeometry(x, y, w, size.height());
      x += w + spacing_;
      line = qMax(line, size.height());
    }
    // The last line has not been added to y yet. With no items both are 0.
    return y + line;
  }
  int spacing_;
  QList<QWidget*> items_;
};

// The key becomes the object name, by which the button can be found. The colour is passed as a
// function of the tokens, not as a fixed colour.
KitIconButton* compactIconButton(const QString& icon, const QString& tooltip, const QString& key,
                                 KitIconButton::ColorPicker color, QWidget* parent) {
  auto* button = new KitIconButton(bubbleIcon(icon), 17, tooltip, parent);
  button->setObjectName(key);
  button->setFixedSize(32, 32);
  button->setColorPicker(std::move(color));
  return button;
}

QColor tertiaryInk(const AppThemeTokens& tokens) { return tokens.textTertiary; }

// A tonal filled button: an icon and the action's title. A chip whose press writes at once is drawn apart
// (warning-toned, outlined, squarer) and says under its title what it will write.
class ActionChip : public QAbstractButton {
 public:
  // Icon, write flag and summary are taken from the action once, here; the chip keeps no link to
  // the action. The write flag and the summary are independent: the first picks the warning look,
  // the second adds the second line.
  ActionChip(const AssistantAction& action, QWidget* parent)
      : QAbstractButton(parent),
        icon_(actionChipIconName(action.type)),
        writes_(writesOnPress(action.type)),
        summary_(writeSummaryOf(action)) {
    setText(action.title);
    setCursor(Qt::PointingHandCursor);
    // The flag is also readable from outside as a dynamic property, since the class is local to
    // this source file.
    setProperty("writesOnPress", writes_);
    restyle();
  }
  // The summary line as shown (translated lead, then the data), empty without one.
  QString summaryLine() const {
    if (!summary_) return {};
    return translateAppText(this, summary_->lead) + QStringLiteral(" · ") + summary_->detail;
  }
  QSize sizeHint() const override {
    // The 52 px are 38 before the text (14 margin, 16 icon, 8 gap) and 14 after it. paintEvent
    // subtracts the same 52 to get its room, so a chip at its hinted width shows its text whole;
    // change both together.
    const int title = fontMetrics().horizontalAdvance(text()) + 52;
    if (!summary_) return {title, 34};
    // The wider of the two lines sets the width. The height is the 34 px title band plus 18 px for
    // the summary.
    return {std::max(title, QFontMetrics(summaryFont()).horizontalAdvance(summaryLine()) + 52), 52};
  }

 protected:
  void changeEvent(QEvent* event) override {
    QAbstractButton::changeEvent(event);
    // restyle calls setFont, which raises a FontChange event. That type must stay out of this
    // test, or restyling would call itself again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) restyle();
  }
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 px outline, which is drawn centred on the frame's edge and
    // would otherwise be clipped by the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor iconInk = tokens.textPrimary;
    if (writes_) {
      QColor fill = tokens.warningBackground;
      // QColor::darker with a factor below 100 lightens. On a light background hovering darkens
      // the fill slightly (104), on a dark one it brightens it (80 is 1.25 times the brightness).
      if (underMouse()) fill = fill.darker(tokens.background.lightness() > 128 ? 104 : 80);
      painter.setPen(QPen(tokens.warningForeground, 1.5));
      painter.setBrush(fill);
      painter.drawRoundedRect(frame, 10, 10);
      iconInk = tokens.warningForeground;
    } else {
      QColor fill = tokens.primary;
      fill.setAlphaF(underMouse() ? 0.2 : 0.12);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(frame, 17, 17);
    }
    const int titleHeight = 34;
    // The icon is centred in the title band and not in the whole chip, so it stays beside the
    // title when a summary line makes the chip taller.
    paintLucideIcon(painter, QRectF(14, (titleHeight - 16) / 2.0, 16, 16), bubbleIcon(icon_), iconInk);
    painter.setPen(tokens.textPrimary);
    painter.setFont(font());
    // The eliding measure of mixed Latin and Han text runs wider than the advance the hint was sized by:
    // a title that fits by its advance is drawn whole.
    const int room = width() - 52;
    const QString shown = fontMetrics().horizontalAdvance(text()) <= room ? text()
                                                                           : fontMetrics().elidedText(text(), Qt::ElideRight, room);
    painter.drawText(QRect(38, 0, width() - 48, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (summary_) {
      const QFont small = summaryFont();
      const QFontMetrics metrics(small);
      painter.setFont(small);
      painter.setPen(tokens.textSecondary);
      const QString line = summaryLine();
      const QString fitted = metrics.horizontalAdvance(line) <= room ? line : metrics.elidedText(line, Qt::ElideRight, room);
      // The summary starts 6 px inside the title band to sit close under the title. In a chip 52
      // px high it takes y 28 to 46, which leaves 6 px below it.
      painter.drawText(QRect(38, titleHeight - 6, width() - 48, height() - titleHeight), Qt::AlignLeft | Qt::AlignTop, fitted);
    }
  }

 private:
  // Derived from the chip's current font on each call, and used by both sizeHint and paintEvent,
  // so the measured and the drawn text match.
  QFont summaryFont() const {
    QFont small = QAbstractButton::font();
    small.setWeight(QFont::Normal);
    small.setPointSizeF(small.pointSizeF() * 0.86);
    return small;
  }
  // Runs at construction and again after a style or parent change, when the inherited font may be
  // another one: it puts the bold weight back and renews the description for screen readers.
  void restyle() {
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setAccessibleDescription(summaryLine());
    update();
  }
  QString icon_;
  bool writes_ = false;
  std::optional<AssistantWriteSummary> summary_;
};

}  // namespace

// A pure function of its arguments. The offers may hold more than a message shows: the user layout
// reads only edit, and a reply shows retry only when it is also an error.
MessageActionOffers messageActionOffers(const AssistantMessage& message, qsizetype index, qsizetype count,
                                        qsizetype navigatorRow, bool sending, int branchIndex, int branchCount) {
  MessageActionOffers offers;
  const bool user = message.isUser();
  // Editing and regenerating both wait until nothing is being sent; feedback does not depend on
  // sending.
  offers.edit = user && !sending;
  offers.regenerate = !user && !message.isError && !sending;
  offers.feedback = !user && !message.isError;
  // Only the last message can be retried, and only if the controller accepts it too.
  offers.retry = index == count - 1 && AssistantController::canRetryMessage(message);
  // branchIndex counts from 0. The navigator sits on one row of the conversation, and a single
  // branch gets none, as there is nothing to switch to.
  if (index == navigatorRow && branchCount >= 2) offers.branch = std::make_pair(branchIndex, branchCount);
  return offers;
}

// Types that share an icon are grouped. The default takes every type not listed, so a newly added
// action type compiles without a warning and gets the sparkles icon until it has a case here.
QString actionChipIconName(AssistantActionType type) {
  switch (type) {
    case AssistantActionType::composeEmail:
    case AssistantActionType::submitQuizAttempt: return QStringLiteral("send");
    case AssistantActionType::submitAssignment:
    case AssistantActionType::uploadAssignmentFile: return QStringLiteral("upload");
    case AssistantActionType::openCampusPage:
    case AssistantActionType::openTaCourseManager:
    case AssistantActionType::updateTaCourse: return QStringLiteral("school");
    case AssistantActionType::openQxLifeEntry:
    case AssistantActionType::openDirectoryEntry:
    case AssistantActionType::openOfficialSystem: return QStringLiteral("building-2");
    case AssistantActionType::openPage: return QStringLiteral("external-link");
    case AssistantActionType::openAssignment: return QStringLiteral("clipboard-list");
    case AssistantActionType::openCourse: return QStringLiteral("book-open");
    case AssistantActionType::openMail: return QStringLiteral("mail-open");
    case AssistantActionType::showCampusPlace: return QStringLiteral("map-pin");
    case AssistantActionType::prepareCoursePack: return QStringLiteral("package");
    case AssistantActionType::downloadAttachment: return QStringLiteral("download");
    case AssistantActionType::batchDownloadCourseFiles: return QStringLiteral("folder-down");
    case AssistantActionType::startQuizAttempt: return QStringLiteral("play");
    case AssistantActionType::saveQuizAnswers: return QStringLiteral("save");
    case AssistantActionType::setLernioCompletion: return QStringLiteral("circle-check");
    case AssistantActionType::submitLernioChoice: return QStringLiteral("list-checks");
    case AssistantActionType::deleteMail: return QStringLiteral("trash-2");
    case AssistantActionType::restoreMail: return QStringLiteral("archive-restore");
    case AssistantActionType::openAppTab: return QStringLiteral("layout-grid");
    case AssistantActionType::addTaCourse: return QStringLiteral("calendar-plus");
    case AssistantActionType::deleteTaCourse: return QStringLiteral("calendar-x");
    case AssistantActionType::scheduleNotification: return QStringLiteral("bell");
    default: return QStringLiteral("sparkles");
  }
}


// A given mail reference overrides both name and kind. The thumbnail and mail pointers are read
// only during construction, so they need not outlive it; either may be null.
MessageAttachmentCard::MessageAttachmentCard(const QString& name, AssistantAttachmentReferenceKind kind,
                                             const AssistantOutgoingAttachment* thumbnail,
                                             const AssistantMailReference* mail, QWidget* parent)
    : QWidget(parent), name_(mail ? mailReferenceTitle(*mail) : name) {
  setFixedSize(240, 56);
  if (mail) {
    icon_ = QStringLiteral("mail");
    setAccessibleName(translateAppText(this, QStringLiteral("邮件 ")) + name_);
  } else {
    icon_ = kind == AssistantAttachmentReferenceKind::resource ? QStringLiteral("library")
            : kind == AssistantAttachmentReferenceKind::image  ? QStringLiteral("image")
                                                               : QStringLiteral("file");
    setAccessibleName(translateAppText(this, QStringLiteral("附件 ")) + name_);
  }
  if (thumbnail) {
    thumbnail_.loadFromData(thumbnail->bytes);
    // Bytes that do not decode leave a null image, and the card falls back to the picture icon.
    if (!thumbnail_.isNull()) {
      // The marker paints nothing; paintEvent draws the picture. It covers the same 44 px square,
      // gives the thumbnail an object name to be found by, and lets mouse events pass to the card.
      auto* marker = new QWidget(this);
      marker->setObjectName(QStringLiteral("assistant-user-image-thumbnail"));
      marker->setGeometry(6, 6, 44, 44);
      marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
      icon_ = QStringLiteral("image");
    }
  }
}

void MessageAttachmentCard::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokens.surfaceMuted);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
  const QRectF square(6, 6, 44, 44);
  if (!thumbnail_.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(square, 8, 8);
    painter.setClipPath(clip);
    // The image is scaled in device pixels to cover the square, then the middle is cut out. At a
    // pixel ratio of 2 the square is 88 by 88; a 400 by 200 image scales to 176 by 88 and the
    // source starts at x = (176 - 88) / 2 = 44.
    const QImage scaled = thumbnail_.scaled((square.size() * devicePixelRatioF()).toSize(), Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
    const QRectF source((scaled.width() - square.width() * devicePixelRatioF()) / 2,
                        (scaled.height() - square.height() * devicePixelRatioF()) / 2, square.width() * devicePixelRatioF(),
                        square.height() * devicePixelRatioF());
    painter.drawImage(square, scaled, source);
    // The clip must go before the name is drawn, as the name lies wholly outside the square.
    painter.setClipping(false);
  } else {
    paintLucideIcon(painter, square.adjusted(12, 12, -12, -12), bubbleIcon(icon_), tokens.textSecondary);
  }
  painter.setPen(tokens.textPrimary);
  QFont font = this->font();
  font.setPixelSize(13);
  painter.setFont(font);
  // The text starts 8 px right of the square and ends 8 px before the card's edge: 174 px in a
  // card 240 px wide.
  const QRect text(58, 6, width() - 66, height() - 12);
  const QFontMetrics metrics(font);
  // Two lines at most, the second elided.
  QString first = name_;
  QString second;
  // Takes characters off the end until the first line fits, so the break may fall inside a word.
  // If the whole name fits, cut stays at its length and there is no second line.
  int cut = static_cast<int>(name_.size());
  while (cut > 0 && metrics.horizontalAdvance(name_.left(cut)) > text.width()) --cut;
  if (cut < name_.size()) {
    first = name_.left(cut);
    second = metrics.elidedText(name_.mid(cut), Qt::ElideRight, text.width());
  }
  const QString shown = second.isEmpty() ? first : first + u'\n' + second;
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

MessageAttachmentList::MessageAttachmentList(const AssistantMessage& message, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("assistant-user-attachment-list"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  const QList<AssistantOutgoingAttachment>& kept = message.sentAttachments;
  // A kept attachment serves as a thumbnail only if it is typed as an image and still has its
  // bytes.
  const auto isImage = [](const AssistantOutgoingAttachment& a) { return a.mimeType.startsWith(QStringLiteral("image/")) && !a.bytes.isEmpty(); };
  for (qsizetype i = 0; i < message.attachmentReferences.size(); ++i) {
    const AssistantAttachmentReference& reference = message.attachmentReferences[i];
    const AssistantOutgoingAttachment* thumbnail = nullptr;
    if (reference.kind == AssistantAttachmentReferenceKind::image) {
      // The same position is tried first, so two pictures both named a.png each get their own
      // bytes. The search by name below covers lists that do not line up: with references doc and
      // a.png and only a.png kept, index 1 is out of range and the search finds entry 0.
      if (i < kept.size() && kept[i].name == reference.name && isImage(kept[i])) thumbnail = &kept[i];
      for (qsizetype k = 0; !thumbnail && k < kept.size(); ++k)
        if (kept[k].name == reference.name && isImage(kept[k])) thumbnail = &kept[k];
    }
    auto* card = new MessageAttachmentCard(reference.name, reference.kind, thumbnail, nullptr, this);
    card->setObjectName(QStringLiteral("assistant-user-attachment-") + QString::number(i));
    column->addWidget(card, 0, Qt::AlignRight);
  }
  for (qsizetype i = 0; i < message.mailReferences.size(); ++i) {
    // The empty name and the file kind are placeholders, which the card ignores when it has a mail
    // reference. Mail cards count from 0 again under their own object name prefix.
    auto* card = new MessageAttachmentCard({}, AssistantAttachmentReferenceKind::file, nullptr, &message.mailReferences[i], this);
    card->setObjectName(QStringLiteral("assistant-user-mail-attachment-") + QString::number(i));
    column->addWidget(card, 0, Qt::AlignRight);
  }
}

AssistantMessageBubble::AssistantMessageBubble(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 6, 0, 6);
  column_->setSpacing(0);
}

// A null message is never the same as the one held, so it leads to build, which then leaves the
// bubble empty. The same pointer counts as unchanged without a look at its fields.
void AssistantMessageBubble::setMessage(AssistantMessagePtr message, MessageActionOffers offers) {
  // A conversation read again brings equal messages in new objects: a rebuild would take the chip or link
  // from under a pointer about to press it.
  const bool same = message_ && message && (message == message_ || *message == *message_);
  // The new object is kept even when it equals the old one and nothing is rebuilt, so message()
  // returns the latest one. The widgets on screen may then stem from an earlier object and must
  // not hold references into it.
  message_ = std::move(message);
  if (same && offers == offers_) return;
  offers_ = offers;
  build();
}

void AssistantMessageBubble::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Frames and tints are style sheets made from the tokens in force.
  if (event->type() == QEvent::StyleChange && content_ && message_ && appThemeTokensOf(this) != tokens_) build();
}

void AssistantMessageBubble::build() {
  ++builds_;
  tokens_ = appThemeTokensOf(this);
  // The steps keep their expanded flag while the message keeps its place.
  const ToolStepList* oldSteps = content_ ? content_->findChild<ToolStepList*>() : nullptr;
  // Has to be read before the old contents are deleted, as the step list goes with them.
  const bool expanded = oldSteps && oldSteps->isExpanded();
  // Deletes the whole widget tree at once, which also takes it out of the layout. On the first
  // build the pointer is null and this does nothing.
  delete content_;
  // Cleared before the early return, so that a null message leaves no dangling pointer for
  // changeEvent or the next build.
  content_ = nullptr;
  if (!message_) return;
  content_ = message_->isUser() ? buildUserMessage() : buildReply();
  column_->addWidget(content_);
  // A shown bubble built again (a new theme) shows its new row in the next frame: the layout alone would
  // show it one queued call later, leaving a frame without the message.
  if (isVisible()) {
    content_->show();
    column_->activate();
  }
  if (auto* steps = content_->findChild<ToolStepList*>(); steps && expanded) steps->setExpanded(true);
}

QWidget* AssistantMessageBubble::buildUserMessage() {
  const AssistantMessage& message = *message_;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("assistant-user-message"));
  auto* outer = new QHBoxLayout(row);
  outer->setContentsMargins(0, 0, 0, 0);
  // This stretch takes the space the column cannot use beyond its 620 px and so pushes the message
  // to the right.
  outer->addStretch(1);
  auto* column = new QWidget(row);
  column->setMaximumWidth(620);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  // Text of white space only counts as none: the message then shows its attachments without a
  // bubble, copy or edit.
  const bool hasText = !message.content.trimmed().isEmpty();
  if (hasText) {
    auto* bubble = new QLabel(message.content, column);
    bubble->setObjectName(QStringLiteral("assistant-user-text-bubble"));
    // What the user typed is shown literally; without this QLabel could take it for rich text.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setWordWrap(true);
    bubble->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QColor tint = tokens.primary;
    tint.setAlphaF(0.12);
    QFont font = bubble->font();
    font.setPixelSize(15);
    bubble->setFont(font);
    bubble->setStyleSheet(QStringLiteral("#assistant-user-text-bubble { background: %1; color: %2; border-radius: 16px; padding: 10px 14px; }")
                              .arg(assistantCssColor(tint), assistantCssColor(tokens.textPrimary)));
    // A wrapping label asks for a narrow column: short texts get their own width, long ones 620 px.
    const QFontMetrics metrics(font);
    // 592 is 620 less the style sheet's padding of 14 px on each side; the 44 added back are that
    // padding and 16 px to spare. Text 100 px wide gives 144, while a full line gives 636 and is
    // capped at 620.
    const int natural = metrics.boundingRect(QRect(0, 0, 592, 100000), Qt::TextWordWrap, message.content).width() + 44;
    bubble->setMaximumWidth(qMin(620, natural));
    bubble->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    // The large stretch factor gives the bubble nearly the whole line until it reaches its maximum
    // width; what is left goes to the stretch on its left.
    line->addWidget(bubble, 1000);
    stack->addLayout(line);
  }
  if (!message.attachmentReferences.isEmpty() || !message.mailReferences.isEmpty())
    stack->addWidget(new MessageAttachmentList(message, column), 0, Qt::AlignRight);
  if (hasText) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* copy = compactIconButton(QStringLiteral("copy"), QStringLiteral("复制"), QStringLiteral("assistant-user-copy"), tertiaryInk, column);
    copy->setAction([this] { emit copyRequested(); });
    buttons->addWidget(copy);
    if (offers_.edit) {
      auto* edit = compactIconButton(QStringLiteral("pencil"), QStringLiteral("编辑并创建分支"), QStringLiteral("assistant-user-edit"),
                                     tertiaryInk, column);
      edit->setAction([this] { emit editRequested(); });
      buttons->addWidget(edit);
    }
    stack->addLayout(buttons);
  }
  outer->addWidget(column, 1);
  return row;
}

// Stacks the parts from top to bottom, leaving out those the record has nothing for. A compact
// error keeps its steps, chips, suggestions and retry button but loses the Markdown and the copy
// button.
QWidget* AssistantMessageBubble::buildReply() {
  const AssistantMessage& message = *message_;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("assistant-reply"));
  auto* column = new QVBoxLayout(frame);
  column->setSpacing(8);
  const bool framed = message.isError && !message.compactError;
  if (framed) {
    // The style sheet below selects by this object name, so the frame and not its children gets
    // the border; rename both together.
    frame->setObjectName(QStringLiteral("assistant-error-reply"));
    // A theme without a danger background gets a tint of the foreground colour instead. The alpha
    // is set afterwards and so applies to either.
    QColor fill = tokens.dangerBackground.isValid() ? tokens.dangerBackground : tokens.dangerForeground;
    fill.setAlphaF(0.42);
    QColor border = tokens.dangerForeground;
    border.setAlphaF(0.22);
    frame->setStyleSheet(QStringLiteral("#assistant-error-reply { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(assistantCssColor(fill), assistantCssColor(border)));
    column->setContentsMargins(14, 12, 14, 10);
  } else {
    column->setContentsMargins(0, 0, 0, 0);
  }
  if (!message.activities.isEmpty()) {
    auto* steps = new ToolStepList(frame);
    steps->setSteps(message.activities, false);
    column->addWidget(steps);
  }
  if (!message.compactError) {
    auto* markdown = new MarkdownView(frame);
    markdown->setObjectName(QStringLiteral("assistant-response-content"));
    // The Markdown view gets the actions as well, so an action can be reached from the text or
    // from its chip; both end in actionChosen.
    markdown->setContent(message.content, message.actions);
    connect(markdown, &MarkdownView::actionActivated, this, &AssistantMessageBubble::actionChosen);
    column->addWidget(markdown);
  }
  if (!message.actions.isEmpty()) {
    auto* chips = new WrapRow(8, frame);
    chips->setObjectName(QStringLiteral("assistant-response-action-chips"));
    for (qsizetype i = 0; i < message.actions.size(); ++i) {
      auto* chip = new ActionChip(message.actions[i], chips);
      chip->setObjectName(QStringLiteral("assistant-action-chip-") + QString::number(i));
      // A copy, held by the handler: setMessage may swap the record without a rebuild, and a
      // reference into the old one would then dangle.
      const AssistantAction action = message.actions[i];
      connect(chip, &QAbstractButton::clicked, this, [this, action] { emit actionChosen(action); });
      chips->add(chip);
    }
    column->addWidget(chips);
  }
  // Null entries and suggestions already dealt with are left out; if none remain, no panel is
  // made.
  QList<AssistantMemorySuggestionPtr> pending;
  for (const AssistantMemorySuggestionPtr& suggestion : message.memorySuggestions)
    if (suggestion && suggestion->status == AssistantMemorySuggestionStatus::pending) pending.append(suggestion);
  if (!pending.isEmpty()) {
    auto* panel = new MemorySuggestionPanel(pending, frame);
    connect(panel, &MemorySuggestionPanel::saveRequested, this,
            [this](const AssistantMemorySuggestionPtr& suggestion) { emit memorySuggestionSaveRequested(suggestion, false); });
    connect(panel, &MemorySuggestionPanel::editRequested, this,
            [this](const AssistantMemorySuggestionPtr& suggestion) { emit memorySuggestionSaveRequested(suggestion, true); });
    connect(panel, &MemorySuggestionPanel::dismissRequested, this, &AssistantMessageBubble::memorySuggestionDismissRequested);
    column->addWidget(panel);
  }
  // For a compact error the row exists only to carry the branch navigator, so that the user can
  // still switch to another branch.
  if (!message.compactError || offers_.branch) {
    auto* actions = new QWidget(frame);
    actions->setObjectName(QStringLiteral("assistant-response-actions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!message.compactError) {
      auto* copy = compactIconButton(QStringLiteral("copy"), QStringLiteral("复制"), QStringLiteral("assistant-response-copy"), tertiaryInk, actions);
      copy->setAction([this] { emit copyRequested(); });
      row->addWidget(copy);
    }
    if (offers_.regenerate) {
      auto* regenerate = compactIconButton(QStringLiteral("refresh-cw"), QStringLiteral("重新生成并创建分支"),
                                           QStringLiteral("assistant-response-regenerate"), tertiaryInk, actions);
      regenerate->setAction([this] { emit regenerateRequested(); });
      row->addWidget(regenerate);
    }
    if (offers_.feedback) {
      // Copied into the handlers and colour pickers below, which outlive this call. They keep the
      // rating the reply was built with.
      const std::optional<AssistantMessageFeedback> feedback = message.feedback;
      auto* like = compactIconButton(QStringLiteral("thumbs-up"), QStringLiteral("赞"), QStringLiteral("assistant-response-like"),
                                     [feedback](const AppThemeTokens& t) {
                                       return feedback == AssistantMessageFeedback::up ? t.primary : t.textTertiary;
                                     },
                                     actions);
      // Pressing the lit thumb takes the rating back, pressing the other replaces it. With
      // feedback up, like emits an empty value and dislike emits down.
      like->setAction([this, feedback] {
        emit feedbackChosen(feedback == AssistantMessageFeedback::up ? std::nullopt
                                                                     : std::optional(AssistantMessageFeedback::up));
      });
      row->addWidget(like);
      auto* dislike = compactIconButton(QStringLiteral("thumbs-down"), QStringLiteral("踩"), QStringLiteral("assistant-response-dislike"),
                                        [feedback](const AppThemeTokens& t) {
                                          return feedback == AssistantMessageFeedback::down ? t.dangerForeground : t.textTertiary;
                                        },
                                        actions);
      dislike->setAction([this, feedback] {
        emit feedbackChosen(feedback == AssistantMessageFeedback::down ? std::nullopt
                                                                       : std::optional(AssistantMessageFeedback::down));
      });
      row->addWidget(dislike);
    }
    if (offers_.branch) row->addWidget(buildBranchNavigator(offers_.branch->first, offers_.branch->second, actions));
    row->addStretch(1);
    column->addWidget(actions);
  }
  // The offer alone is not enough, as it is computed without looking at isError itself. A compact
  // error gets the button too.
  if (message.isError && offers_.retry) {
    auto* retry = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重新生成这轮回复"),
                                 [this] { emit retryRequested(); }, frame);
    retry->setObjectName(QStringLiteral("assistant-message-retry"));
    retry->setIcon(lucideIcon(bubbleIcon(QStringLiteral("refresh-cw")), tokens.textPrimary));
    retry->setCursor(Qt::PointingHandCursor);
    column->addWidget(retry, 0, Qt::AlignLeft);
  }
  return frame;
}

// index counts from 0 and the display from 1. For index 0 of 3 the label reads 1/3, the previous
// button has an empty action and the next one emits branchChosen(1).
QWidget* AssistantMessageBubble::buildBranchNavigator(int index, int count, QWidget* parent) {
  auto* navigator = new QWidget(parent);
  navigator->setObjectName(QStringLiteral("assistant-branch-navigator"));
  navigator->setAccessibleName(translateAppText(
      this, QStringLiteral("对话分支 ") + QString::number(index + 1) + QStringLiteral("，共 ") + QString::number(count) + QStringLiteral(" 个")));
  auto* row = new QHBoxLayout(navigator);
  row->setContentsMargins(4, 0, 0, 0);
  row->setSpacing(0);
  auto* previous = compactIconButton(QStringLiteral("chevron-left"), QStringLiteral("上一个分支"),
                                     QStringLiteral("assistant-previous-branch"), tertiaryInk, navigator);
  // At either end the button stays in the row with an empty action, so the label and the other
  // button keep their places.
  if (index >= 1) previous->setAction([this, index] { emit branchChosen(index - 1); });
  else previous->setAction({});
  auto* position = new QLabel(QStringLiteral("%1/%2").arg(index + 1).arg(count), navigator);
  position->setObjectName(QStringLiteral("assistant-branch-position"));
  position->setAlignment(Qt::AlignCenter);
  position->setFixedHeight(32);
  // The colour is fixed in the style sheet; a theme change reaches it through the bubble's
  // rebuild.
  position->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(appThemeTokensOf(this).textSecondary)));
  auto* next = compactIconButton(QStringLiteral("chevron-right"), QStringLiteral("下一个分支"), QStringLiteral("assistant-next-branch"),
                                 tertiaryInk, navigator);
  if (index + 1 < count) next->setAction([this, index] { emit branchChosen(index + 1); });
  else next->setAction({});
  row->addWidget(previous);
  row->addWidget(position);
  row->addWidget(next);
  return navigator;
}

}  // namespace zota

#include "moc_assistant_message_bubble.cpp"

/*
 * Builds the chat page once and then keeps it in step with the controller, the page state and the
 * library. Their change signals lead to the rebuild methods, which copy current values into
 * widgets that mostly stay alive, while presses go the other way, into the state or the controller
 * as detached tasks. One header and one sidebar serve both layouts and are moved between panes and
 * drawer on resize. Text edits and state changes are written to a draft store, except while a
 * draft is being restored. Work that is deferred or awaited checks that the page still exists
 * before touching it.
 */
#include "app/assistant/screens/assistant_page.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/assistant/service/assistant_conversation.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/screens/assistant_attachment_sheet.h"
#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page_controls.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/ui/theme/surrounding_theme.h"
#include "app/assistant/screens/page/conversation_view.h"
#include "app/assistant/screens/page/edit_message_sheet.h"
#include "app/assistant/screens/page/memories_panel.h"
#include "app/assistant/screens/page/resource_library_panel.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/zota_choice_dialog.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/app_state/floating_launcher_cover.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace zota {
namespace {

// A name the icon table does not know shows as a question mark instead of failing.
char32_t pageIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(U'?'); }

// A conversation keeps the app's own default title until it gets one of its own: that one is translated.
QString shownConversationTitle(const QWidget* context, const QString& title) {
  // Only the shown text is translated; the stored title stays as it is, so it still matches the
  // constant after a language switch.
  return title == QString::fromUtf16(kNewConversationTitle) ? translateAppText(context, title) : title;
}

// One sidebar entry: icon and label on one line, the count after the label when above 0.
class SidebarEntry : public QAbstractButton {
 public:
  // label_ keeps the untranslated text. paintEvent translates it at each paint, so the drawn label
  // follows the language without being set again.
  SidebarEntry(char32_t icon, const QString& label, QWidget* parent) : QAbstractButton(parent), icon_(icon), label_(label) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setAccessibleName(translateAppText(this, label));
  }
  // No count and a count of 0 both draw nothing; paintEvent shows numbers from 1 up.
  void setCount(std::optional<int> count) {
    count_ = count;
    update();
  }
  std::optional<int> count() const { return count_; }
  // Without an action the entry looks the same but a press does nothing.
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(action_); }

 protected:
  void nextCheckState() override {}
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The base class goes first to end its pressed state. The action then runs only for a release
    // inside the entry, so dragging off before letting go cancels it.
    QAbstractButton::mouseReleaseEvent(event);
    if (action_ && rect().contains(event->position().toPoint())) action_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // The action runs on the key press, and the event stops here so that the base class does not
    // treat the same key as a click of its own. Without an action the key takes the normal route.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) && action_) {
      action_();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(tokens.surfaceMuted);
      painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    }
    paintLucideIcon(painter, QRectF(14, (height() - 18) / 2.0, 18, 18), icon_, tokens.textTertiary);
    QRect textRect = rect().adjusted(42, 0, -12, 0);
    QString countText = count_ && *count_ > 0 ? QString::number(*count_) : QString();
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The count's room is taken off before the label is elided, so a long label never pushes the
    // number out. In an entry 224 wide the text area is 170; a count 14 wide takes 22 with its
    // gap, which leaves 148 for the label.
    const int countWidth = countText.isEmpty() ? 0 : metrics.horizontalAdvance(countText) + 8;
    const QString label = metrics.elidedText(translateAppText(this, label_), Qt::ElideRight, textRect.width() - countWidth);
    painter.setPen(tokens.textPrimary);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    if (!countText.isEmpty()) {
      painter.setPen(tokens.textTertiary);
      painter.drawText(textRect.adjusted(metrics.horizontalAdvance(label) + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       countText);
    }
  }

 private:
  char32_t icon_;
  QString label_;
  std::optional<int> count_;
  std::function<void()> action_;
};


}  // namespace

// Sets up a frameless field that grows with its text. Height is refitted from two signals:
// textChanged, and the layout's size change, which also covers wrapping after a resize. Tab moves
// the focus on instead of entering a tab character.
AssistantComposerInput::AssistantComposerInput(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("assistant-composer-input"));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setHint(QStringLiteral("问问Kiwo"));
  setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; padding: 0px; margin: 0px; }"));
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // A paste or a programmatic text longer than the limit is cut, as the field's length limit does.
    const QString text = toPlainText();
    if (text.size() > kComposerTextLimit) {
      QTextCursor cursor = textCursor();
      // Replacing the whole text moves the caret to the start, so its place is noted first. A
      // caret beyond the cut lands on the limit, the end of the shortened text.
      const int position = qMin(cursor.position(), kComposerTextLimit);
      // setPlainText would raise textChanged again from inside this handler. Slots connected
      // later, such as the page's, run after this one and read the shortened text.
      const QSignalBlocker blocker(this);
      setPlainText(text.left(kComposerTextLimit));
      cursor = textCursor();
      cursor.setPosition(position);
      setTextCursor(cursor);
      emit textChanged();
    }
    fitHeight();
  });
  // Lines are known only once the document is laid out.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
  fitHeight();
}

int AssistantComposerInput::visibleLines() const {
  const qreal line = fontMetrics().lineSpacing();
  const qreal content = document()->documentLayout()->documentSize().height() * line;
  Q_UNUSED(content);
  // Counts wrapped lines, not paragraphs: three paragraphs of which one wraps to two lines make 4.
  // A block that has no laid-out lines yet counts as one, and the result stays within 1 to 5.
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
  return qBound(1, lines, 5);
}

void AssistantComposerInput::fitHeight() {
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
  // Past five lines the field scrolls instead of growing.
  setVerticalScrollBarPolicy(lines > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // Whatever the style adds around the text area counts too.
  const int chrome = frameWidth() * 2 + contentsMargins().top() + contentsMargins().bottom();
  // The document keeps this margin above and below the text, hence twice.
  const int margins = static_cast<int>(document()->documentMargin() * 2);
  // Chinese text falls back to a font with taller lines than the field's own: measure the laid-out blocks.
  qreal textHeight = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    textHeight += blockBoundingRect(block).height();
  const qreal lineHeight = lines > 0 && textHeight > 0 ? qMax<qreal>(fontMetrics().lineSpacing(), textHeight / lines)
                                                       : fontMetrics().lineSpacing();
  setFixedHeight(static_cast<int>(std::ceil(qBound(1, lines, 5) * lineHeight)) + margins + chrome + 4);
}

void AssistantComposerInput::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  // The field's own placeholder stays hidden while it has focus; the hint shows whenever it is empty.
  if (!document()->isEmpty()) return;
  // A text edit is a scroll area, so its content is painted on the viewport; a painter on the
  // widget itself would not work here.
  QPainter painter(viewport());
  painter.setPen(appThemeTokensOf(this).textTertiary);
  const int margin = static_cast<int>(document()->documentMargin());
  painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, 0), Qt::AlignLeft | Qt::AlignTop, hint_);
}

// Takes the untranslated text and keeps it, so changeEvent can translate it again after a language
// switch. The page calls this at every composer rebuild, including each typed character, so an
// unchanged hint returns before the repaint.
void AssistantComposerInput::setHint(const QString& source) {
  hintSource_ = source;
  const QString hint = translateAppText(this, source);
  if (hint == hint_) return;
  hint_ = hint;
  setAccessibleDescription(hint_);
  viewport()->update();
}

void AssistantComposerInput::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) setHint(hintSource_);
  QPlainTextEdit::changeEvent(event);
}

// The break replaces the selection, so the selected characters do not count against the limit. A
// full field with three characters selected takes the break; with nothing selected the key does
// nothing.
void AssistantComposerInput::insertComposerLineBreak() {
  QTextCursor cursor = textCursor();
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  if (toPlainText().size() - selected >= kComposerTextLimit) return;
  cursor.insertText(QStringLiteral("\n"));
  setTextCursor(cursor);
}

// Return and the keypad's Enter never reach the base class: with Shift they insert a break,
// otherwise they ask the page to send. The text is left alone here, since the page may refuse and
// then the text must stay.
void AssistantComposerInput::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (event->modifiers() & Qt::ShiftModifier)
      insertComposerLineBreak();
    else
      emit sendRequested();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void AssistantComposerInput::insertFromMimeData(const QMimeData* source) {
  // Only text is pasted; the room left after replacing the selection bounds it.
  if (!source || !source->hasText()) return;
  const QTextCursor cursor = textCursor();
  // With a limit of 100, 90 characters in the field and 20 of them selected, the room is 100 - (90
  // - 20) = 30. The paste is cut to that length.
  const int room = kComposerTextLimit - (toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart()));
  if (room <= 0) return;
  textCursor().insertText(source->text().left(room));
}

// The order matters here. The state needs the filled seams, the widgets need the state, and the
// signal handlers use the widgets. The draft is applied after the handlers are connected, under
// the flag that keeps it from being written back, and the first rebuild then shows the result.
// Controller, library and QX account may each be null.
AssistantPage::AssistantPage(Links links, QList<AssistantOutgoingAttachment> initialAttachments, QWidget* parent)
    : QWidget(parent), links_(std::move(links)), controller_(links_.controller), library_(links_.library) {
  setObjectName(QStringLiteral("assistant-page"));
  setFocusPolicy(Qt::StrongFocus);
  // A copy of the caller's seams. Those for drawer, scrolling and translation are replaced by the
  // page's own, while the clipboard, toast, editor, confirmation and library ones are filled in
  // only where the caller left them empty.
  AssistantPageState::Seams seams = links_.seams;
  fillDesktopAttachmentSeams(seams, this);
  seams.isDrawerOpen = [this] { return isDrawerOpen(); };
  seams.closeDrawer = [this] { closeDrawer(); };
  seams.scheduleScrollToEnd = [this] { scheduleScrollToEnd(); };
  seams.translate = [this](const QString& text) { return translateAppText(this, text); };
  fillDialogSeams(seams);
  // The lambda reads state_ when it is called, through the captured page; at this point the state
  // has not been created.
  if (!seams.openResourceLibrary)
    seams.openResourceLibrary = [this](bool pick) { return openResourceLibrary(this, library_, state_, pick); };
  state_ = new AssistantPageState(controller_, library_, std::move(seams), this);
  state_->setComposerAttachments(initialAttachments.mid(0, kComposerAttachmentLimit));
  // applyLauncherDraft reads this to decide whether the kept draft is restored or replaced, so it
  // must be set before that call.
  openedWithOwnAttachments_ = !initialAttachments.isEmpty();

  // Black and white of the app's brightness, again at each theme switch while the page is open.
  followSurroundingTheme(this, buildAssistantPageTheme);
  // Inside a route the page paints its own background, not the navigator's.
  setAutoFillBackground(true);
  buildWidgets();

  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    saveComposerDraft();
    rebuildComposer();
  });
  connect(state_, &AssistantPageState::changed, this, [this] {
    rebuildComposer();
    saveComposerDraft();
  });
  // A controller or account change can touch every part of the page, so it rebuilds all of it; a
  // library change shows in the sidebar alone.
  if (controller_) connect(controller_, &AssistantController::changed, this, &AssistantPage::rebuild);
  if (library_) connect(library_, &AssistantResourceLibrary::changed, this, &AssistantPage::rebuildSidebar);
  if (links_.qxAccount) connect(links_.qxAccount, &QxAccountService::changed, this, &AssistantPage::rebuild);

  applyLauncherDraft();
  rebuild();

  const QPointer<AssistantPage> self(this);
  // Loading starts on the next turn of the event loop, after the constructor has returned. Without
  // a controller the library is not loaded from here either.
  QTimer::singleShot(0, this, [self] {
    if (!self || self->disposed_ || !self->controller_) return;
    startDetached(self->controller_->ensureAssistantLoaded());
    if (self->library_) startDetached(self->library_->loadAssistantLibrary());
  });
}

AssistantPage::~AssistantPage() {
  // Set before anything else, since the rebuild methods and scroll handlers return early on it.
  // The child widgets are still alive in this body and go later, in the QWidget destructor, where
  // their last signals would otherwise reach a page that is half gone.
  disposed_ = true;
  scrollAnimation_->stop();
  disconnect(messages_->verticalScrollBar(), nullptr, this, nullptr);
  if (qApp) qApp->removeEventFilter(this);
  if (links_.cover) links_.cover->releaseLauncherObstacle(this);
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  screenContext_.reset();
  // Saved while the input and the state still exist to be read.
  saveComposerDraft();
  disconnect(input_, nullptr, this, nullptr);
  state_->setShown(false);
}

// Runs once, from the constructor. The single header and sidebar are placed here for the first
// time; buildAssistantLayout moves them later. The scroll handlers at the end rely on messages_,
// which buildChatColumn sets, so the chat column has to be built before them.
void AssistantPage::buildWidgets() {
  rootLayout_ = new QVBoxLayout(this);
  rootLayout_->setContentsMargins(0, 0, 0, 0);
  rootLayout_->setSpacing(0);

  header_ = new QWidget(this);
  header_->setFixedHeight(56);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(8, 0, 12, 0);
  headerRow->setSpacing(4);
  backButton_ = new KitIconButton(pageIcon("chevron-left"), 20, QStringLiteral("返回"), header_);
  backButton_->setAction([this] {
    // Asked again at the press, because the answer may have changed since the header decided to
    // show the button.
    if (links_.canGoBack && links_.canGoBack() && links_.goBack) links_.goBack();
  });
  headerRow->addWidget(backButton_);
  headerTitle_ = new ElidedLineLabel(header_);
  headerTitle_->setObjectName(QStringLiteral("assistant-header-title"));
  QFont titleFont = headerTitle_->font();
  titleFont.setPixelSize(17);
  titleFont.setWeight(QFont::DemiBold);
  headerTitle_->setFont(titleFont);
  headerRow->addSpacing(4);
  headerRow->addWidget(headerTitle_, 1);
  historyButton_ = new KitIconButton(pageIcon("panel-left"), 20, QStringLiteral("对话与资源"), header_);
  historyButton_->setObjectName(QStringLiteral("assistant-desktop-history"));
  historyButton_->setAction([this] { openDrawer(); });
  headerRow->addWidget(historyButton_);
  newConversationButton_ = new KitIconButton(pageIcon("square-pen"), 20, QStringLiteral("新对话"), header_);
  newConversationButton_->setObjectName(QStringLiteral("assistant-compact-new-conversation"));
  newConversationButton_->setAction([this] { startDetached(state_->startNewConversationFromPage()); });
  headerRow->addWidget(newConversationButton_);
  quotaBadge_ = new QLabel(header_);
  quotaBadge_->setObjectName(QStringLiteral("assistant-quota-badge"));
  quotaBadge_->setToolTip(translateAppText(this, QStringLiteral("剩余额度")));
  quotaBadge_->setFixedHeight(26);
  headerRow->addWidget(quotaBadge_, 0, Qt::AlignVCenter);

  auto* panes = new QWidget(this);
  panesLayout_ = new QHBoxLayout(panes);
  panesLayout_->setContentsMargins(0, 0, 0, 0);
  panesLayout_->setSpacing(0);
  sidebarPane_ = new QWidget(panes);
  sidebarPane_->setObjectName(QStringLiteral("assistant-desktop-history-pane"));
  sidebarPaneLayout_ = new QVBoxLayout(sidebarPane_);
  sidebarPaneLayout_->setContentsMargins(0, 0, 0, 0);
  // buildSidebar adds its widget to sidebarPaneLayout_, so that layout must exist by now.
  sidebar_ = buildSidebar();
  panesLayout_->addWidget(sidebarPane_);
  auto* chatPane = new QWidget(panes);
  chatPane->setObjectName(QStringLiteral("assistant-chat-pane"));
  chatPaneLayout_ = new QVBoxLayout(chatPane);
  chatPaneLayout_->setContentsMargins(0, 0, 0, 0);
  chatPaneLayout_->setSpacing(0);
  chatColumn_ = buildChatColumn();
  chatPaneLayout_->addWidget(chatColumn_, 1);
  panesLayout_->addWidget(chatPane, 1);
  rootLayout_->addWidget(header_);
  rootLayout_->addWidget(panes, 1);

  // The drawer lies over the page and belongs to no layout; placeDrawer sets its geometry. It
  // covers the whole page, and eventFilter paints its scrim and handles presses beside the panel.
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("assistant-history-drawer"));
  drawer_->hide();
  drawer_->installEventFilter(this);
  drawerPanel_ = new QWidget(drawer_);
  drawerPanel_->setObjectName(QStringLiteral("assistant-history-drawer-panel"));
  drawerPanel_->setAttribute(Qt::WA_StyledBackground);
  drawerLayout_ = new QVBoxLayout(drawerPanel_);
  drawerLayout_->setContentsMargins(0, 0, 0, 0);

  scrollAnimation_ = new QVariantAnimation(this);
  scrollAnimation_->setDuration(220);
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // An ease-out curve: the scroll sets off quickly and slows towards the end.
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  scrollAnimation_->setEasingCurve(curve);
  connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { messages_->verticalScrollBar()->setValue(value.toInt()); });
  // The rows of a turn finish their layout while the list scrolls: the end moves with them. A list read at
  // its end stays there when it is laid out again (a resize, a theme switch rebuilding the rows).
  QScrollBar* bar = messages_->verticalScrollBar();
  // Tracks whether the list is at its end. With a maximum of 900, a value of 900 sets the flag and
  // scrolling up to 850 clears it. If the range then grows to 1000, the handler below moves the
  // bar only when the flag is set, so someone reading further up is not pulled down.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!disposed_) followsEnd_ = value >= bar->maximum();
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    // The list's rows go before the page's own children while the page is torn down.
    if (disposed_) return;
    // A running scroll gets the new end as its target rather than a jump, so it still arrives at
    // the bottom when rows grow under way.
    if (scrollAnimation_->state() == QAbstractAnimation::Running)
      scrollAnimation_->setEndValue(maximum);
    else if (followsEnd_)
      bar->setValue(maximum);
  });
  connect(scrollAnimation_, &QVariantAnimation::finished, this, [this] {
    if (disposed_) return;
    // Lands on the maximum of this moment, whatever value the last animation step gave.
    QScrollBar* bar = messages_->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
}

QWidget* AssistantPage::buildSidebar() {
  auto* sidebar = new QWidget(sidebarPane_);
  sidebar->setObjectName(QStringLiteral("assistant-sidebar"));
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(8, 12, 8, 8);
  column->setSpacing(2);
  auto* brand = new QLabel(QStringLiteral("Kiwo"), sidebar);
  brand->setObjectName(QStringLiteral("assistant-sidebar-brand"));
  QFont brandFont = brand->font();
  brandFont.setPixelSize(22);
  brandFont.setWeight(QFont::Bold);
  brand->setFont(brandFont);
  brand->setIndent(14);
  brand->setContentsMargins(0, 4, 0, 12);
  column->addWidget(brand);

  // Has no action yet. rebuildSidebar supplies one when the controller is not loading and takes it
  // away while it is; the memory entry gets its action there too.
  auto* newEntry = new SidebarEntry(pageIcon("square-pen"), QStringLiteral("新对话"), sidebar);
  newEntry->setObjectName(QStringLiteral("assistant-new-conversation"));
  newConversationEntry_ = newEntry;
  column->addWidget(newEntry);
  auto* libraryEntry = new SidebarEntry(pageIcon("library"), QStringLiteral("资源库"), sidebar);
  libraryEntry->setObjectName(QStringLiteral("assistant-resource-heading"));
  libraryEntry_ = libraryEntry;
  // Without a library the entry ignores taps; the browser closes the drawer first itself.
  if (library_) libraryEntry->setAction([this] { startDetached(state_->openLibraryBrowser()); });
  column->addWidget(libraryEntry);
  auto* memoryEntry = new SidebarEntry(pageIcon("brain"), QStringLiteral("记忆"), sidebar);
  memoryEntry->setObjectName(QStringLiteral("assistant-memory-heading"));
  memoryEntry_ = memoryEntry;
  column->addWidget(memoryEntry);
  // Emptied and refilled by rebuildSidebar; it hides itself when there is nothing to preview.
  previews_ = new QWidget(sidebar);
  auto* previewColumn = new QVBoxLayout(previews_);
  previewColumn->setContentsMargins(16, 0, 0, 4);
  previewColumn->setSpacing(0);
  column->addWidget(previews_);

  auto* heading = new TranslatedText(QStringLiteral("对话"), sidebar);
  heading->setObjectName(QStringLiteral("assistant-conversations-heading"));
  heading->setIndent(14);
  heading->setContentsMargins(0, 14, 0, 6);
  QFont headingFont = heading->font();
  headingFont.setPixelSize(12);
  heading->setFont(headingFont);
  column->addWidget(heading);

  auto* scroll = new QScrollArea(sidebar);
  scroll->setObjectName(QStringLiteral("assistant-conversation-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  conversationList_ = new QVBoxLayout(list);
  conversationList_->setContentsMargins(0, 0, 0, 0);
  conversationList_->setSpacing(0);
  // Keeps the rows at the top. rebuildSidebar inserts each row at its own index, which leaves this
  // stretch behind the last one.
  conversationList_->addStretch(1);
  scroll->setWidget(list);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  sidebarPaneLayout_->addWidget(sidebar);
  return sidebar;
}

// Builds the loading text and the chat content side by side; rebuild shows one or the other. Both
// banners belong to the content, so they disappear with it while loading.
QWidget* AssistantPage::buildChatColumn() {
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("assistant-history-swipe"));
  column->setAccessibleDescription(translateAppText(this, QStringLiteral("对话与资源")));
  auto* outer = new QVBoxLayout(column);
  outer->setContentsMargins(0, 0, 0, 0);
  loadingText_ = new TranslatedText(QStringLiteral("正在唤醒Kiwo"), column);
  loadingText_->setObjectName(QStringLiteral("assistant-loading"));
  loadingText_->setAlignment(Qt::AlignCenter);
  outer->addWidget(loadingText_, 1);

  chatContent_ = new QWidget(column);
  chatContent_->setMaximumWidth(kAssistantChatMaxWidth);
  auto* content = new QVBoxLayout(chatContent_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  auto* binding = new QPushButton(translateAppText(this, QStringLiteral("绑定 QX 账户，继续使用Kiwo")), chatContent_);
  binding->setObjectName(QStringLiteral("assistant-bind-qx"));
  binding->setFlat(true);
  connect(binding, &QPushButton::clicked, this, [this] {
    // The account is read at the press, so the binding opens for the one bound to the controller
    // now, not the one at build time.
    const std::optional<QString> account = controller_ ? controller_->boundAccountId() : std::nullopt;
    if (account && links_.openBinding) links_.openBinding(*account);
  });
  bindingBanner_ = binding;
  content->addWidget(binding);
  statusBanner_ = new AssistantStatusBanner(chatContent_);
  connect(statusBanner_, &AssistantStatusBanner::closeRequested, this, [this] {
    if (controller_) controller_->clearStatusText();
  });
  content->addWidget(statusBanner_);

  ConversationView::Links conversationLinks;
  conversationLinks.controller = controller_;
  conversationLinks.state = state_;
  conversationLinks.fillComposer = [this](const QString& text) {
    // Changing the text raises textChanged, so a filled-in message is saved as the draft and
    // refreshes the composer just like typing does.
    input_->setPlainText(text.left(kComposerTextLimit));
    input_->moveCursor(QTextCursor::End);
  };
  conversationLinks.scheduleScrollToEnd = [this] { scheduleScrollToEnd(); };
  conversationLinks.isPageShown = [this] { return !disposed_ && state_->isShown() && isVisible(); };
  conversation_ = new ConversationView(std::move(conversationLinks), chatContent_);
  // The scroll area comes from the conversation view; the page keeps the pointer for its scroll
  // animation and for following the end.
  messages_ = conversation_->messageScrollArea();
  content->addWidget(conversation_, 1);
  composer_ = buildComposerArea();
  content->addWidget(composer_);

  auto* centred = new QHBoxLayout;
  centred->addStretch(0);
  centred->addWidget(chatContent_, 1);
  centred->addStretch(0);
  outer->addLayout(centred, 1);
  return column;
}

QWidget* AssistantPage::buildComposerArea() {
  auto* area = new QWidget(chatContent_);
  area->setObjectName(QStringLiteral("assistant-composer-area"));
  auto* outer = new QVBoxLayout(area);
  outer->setContentsMargins(16, 4, 16, 16);
  // An empty slot that rebuildSuggestionStrip fills and hides. Its layout stays, so a strip can be
  // replaced without touching the rest of the composer.
  suggestions_ = new QWidget(area);
  suggestions_->setObjectName(QStringLiteral("assistant-suggestion-slot"));
  auto* suggestionColumn = new QVBoxLayout(suggestions_);
  suggestionColumn->setContentsMargins(0, 0, 0, 8);
  outer->addWidget(suggestions_);
  auto* surface = new QFrame(area);
  surface->setObjectName(QStringLiteral("assistant-composer"));
  auto* column = new QVBoxLayout(surface);
  column->setContentsMargins(12, 10, 10, 8);
  column->setSpacing(6);
  chips_ = new QWidget(surface);
  chips_->setObjectName(QStringLiteral("assistant-attachment-chips"));
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(8);
  column->addWidget(chips_);
  input_ = new AssistantComposerInput(surface);
  // Lets eventFilter see the focus come and go, which the frame's border depends on.
  input_->installEventFilter(this);
  connect(input_, &AssistantComposerInput::sendRequested, this, &AssistantPage::sendComposerMessage);
  column->addWidget(input_);
  auto* actions = new QHBoxLayout;
  addContent_ = new KitIconButton(pageIcon("plus"), 20, QStringLiteral("添加内容"), surface);
  addContent_->setObjectName(QStringLiteral("assistant-add-content"));
  addContent_->setAction([this] { startDetached(state_->chooseAttachmentSource()); });
  actions->addWidget(addContent_);
  actions->addStretch(1);
  // Low and disabled are placeholders until rebuildComposer passes in the controller's values.
  thinking_ = new ThinkingLevelPicker(AssistantThinkingMode::low, false, surface);
  connect(thinking_, &ThinkingLevelPicker::levelChosen, this, [this](AssistantThinkingMode level) {
    if (controller_) startDetached(controller_->setThinkingLevel(level));
  });
  actions->addWidget(thinking_);
  send_ = new ComposerSendButton(surface);
  // The button and the Return key end in the same method, so both go through the same checks.
  connect(send_, &QAbstractButton::clicked, this, &AssistantPage::sendComposerMessage);
  actions->addWidget(send_);
  column->addLayout(actions);
  outer->addWidget(surface);
  return area;
}

// The pane mode is settled first, then the drawer follows the new size. The composer's rectangle
// is reported on the next turn of the event loop, once the layouts have given it its final place.
void AssistantPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  buildAssistantLayout(width(), height());
  placeDrawer();
  QTimer::singleShot(0, this, [self = QPointer<AssistantPage>(this)] {
    if (self) self->reportComposerInset();
  });
}

// Chooses the layout for a size and moves the shared header and sidebar when the pane mode
// changes. In two panes the sidebar sits in its own pane and the header above the chat; otherwise
// the sidebar lives in the drawer and the header spans the page.
void AssistantPage::buildAssistantLayout(int width, int height) {
  const AssistantPageLayout next = assistantPageLayoutFor(width, height);
  // layoutBuilt_ makes the first call count as a change, so the widgets are placed even if the
  // mode equals the initial one.
  const bool paneChanged = !layoutBuilt_ || next.twoPane != layout_.twoPane;
  layout_ = next;
  layoutBuilt_ = true;
  if (paneChanged) {
    if (layout_.twoPane) {
      drawer_->hide();
      sidebarPaneLayout_->addWidget(sidebar_);
      rootLayout_->removeWidget(header_);
      chatPaneLayout_->insertWidget(0, header_);
      header_->setObjectName(QStringLiteral("assistant-workspace-header"));
    } else {
      drawerLayout_->addWidget(sidebar_);
      chatPaneLayout_->removeWidget(header_);
      rootLayout_->insertWidget(0, header_);
      header_->setObjectName(QStringLiteral("assistant-app-bar"));
    }
    // Changing a widget's parent hides it, so the sidebar has to be shown again after its move.
    sidebar_->show();
  }
  sidebarPane_->setVisible(layout_.twoPane);
  sidebarPane_->setFixedWidth(layout_.sidebarWidth);
  // Taken together, these two steps leave the application-wide filter installed exactly when there
  // is no second pane. The filter serves the swipe that opens the drawer, and two panes have no
  // use for it.
  if (layout_.twoPane || !layout_.isWide()) {
    if (qApp) qApp->removeEventFilter(this);
  }
  if (!layout_.twoPane && qApp) {
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
  }
  // The header's style sheet selects by object name, and the name may just have changed, so the
  // sheet has to be written again.
  rebuildHeader();
}

// Gives the page state real dialogs, toasts and clipboard access wherever the caller passed none.
// The dialog seams are coroutines: they show a modal, wait for its result and turn every way of
// not answering into nullopt or false.
void AssistantPage::fillDialogSeams(AssistantPageState::Seams& seams) {
  if (!seams.setClipboardText)
    seams.setClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  if (!seams.showToast)
    seams.showToast = [this](const QString& text, std::chrono::milliseconds duration) {
      ToastMessenger(this).showText(text, duration);
    };
  if (!seams.editText) {
    seams.editText = [this](AssistantTextForm form) -> QCoro::Task<std::optional<QString>> {
      const QPointer<AssistantPage> self(this);
      const bool message = form.modalKey == QStringLiteral("assistant-edit-message-modal");
      ZotaAdaptiveModalOptions options;
      options.frameKey = form.modalKey;
      options.semanticTitle = form.title;
      options.maxWidth = message ? 620 : 560;
      options.maxHeight = message ? 520 : 360;
      Route* route = nullptr;
      try {
        route = showZotaAdaptiveModal(
            [form, message](QWidget* context, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
              // The modal key chooses the body: edited messages, memories and memory suggestions
              // have their own, and any other form gets the general prompt, three to eight lines
              // high.
              if (message) return new EditMessageSheet(form.initialText, presentation == ZotaAdaptiveModalPresentation::dialog, context);
              if (form.modalKey == QStringLiteral("assistant-memory-editor"))
                return buildMemoryEditorBody(form.initialText, presentation, context);
              if (form.modalKey == QStringLiteral("assistant-memory-suggestion-editor"))
                return buildSuggestionEditorBody(form.initialText, presentation, context);
              TextPromptOptions prompt;
              prompt.title = form.title;
              prompt.actionLabel = form.buttonLabel;
              prompt.initialText = form.initialText;
              prompt.fieldKey = form.fieldKey;
              prompt.minLines = 3;
              prompt.maxLines = 8;
              prompt.keyboard = TextPromptKeyboard::multiline;
              return new TextPromptSheet(prompt, context);
            },
            this, options);
      } catch (const std::exception&) {
        co_return std::nullopt;  // no navigator above the page
      }
      QCoro::Task<QVariant> waiting = route->result();
      const QVariant result = co_await std::move(waiting);
      // The page may have been destroyed during the wait. A result without a value counts as no
      // answer.
      if (!self || !result.isValid()) co_return std::nullopt;
      // Trimmed before it is cut, so surrounding blanks do not use up the allowed length. Blank
      // text also becomes nullopt, which means the caller cannot tell it from a cancelled dialog.
      const QString text = result.toString().trimmed().left(form.maxLength);
      if (text.isEmpty()) co_return std::nullopt;
      co_return text;
    };
  }
  if (!seams.confirm) {
    seams.confirm = [this](AssistantConfirmDialog dialog) -> QCoro::Task<bool> {
      ZotaChoiceDialogSpec spec;
      spec.key = QStringLiteral("assistant-confirm-dialog");
      spec.title = dialog.title;
      if (!dialog.text.isEmpty()) spec.message = dialog.text;
      spec.buttons = {ZotaChoiceButton{dialog.cancelLabel, false, ZotaButtonStyle::text, true, QStringLiteral("cancel")},
                      ZotaChoiceButton{dialog.confirmLabel, true, ZotaButtonStyle::filled, true, QStringLiteral("confirm")}};
      QVariant answer;
      try {
        QCoro::Task<QVariant> asking = askZotaChoice(std::move(spec), this);
        answer = co_await std::move(asking);
      } catch (const std::exception&) {
        co_return false;
      }
      // Closing the dialog without a choice leaves the answer invalid, which reads as a refusal.
      co_return answer.isValid() && answer.toBool();
    };
  }
}

void AssistantPage::openMemories() {
  if (disposed_ || !controller_) return;
  try {
    openMemoriesPanel(this, controller_, state_);
  } catch (const std::exception&) {
    // No navigator above the page: there is nowhere to show the panel.
  }
}

void AssistantPage::placeDrawer() {
  drawer_->setGeometry(rect());
  // On a page no wider than the drawer's width the panel fills it, and no scrim is left to press.
  drawerPanel_->setGeometry(0, 0, qMin(kAssistantDrawerWidth, width()), height());
}

// The state can ask through its seam, which is created before buildWidgets makes the drawer, hence
// the null test.
bool AssistantPage::isDrawerOpen() const { return drawer_ && drawer_->isVisible(); }

// With two panes the sidebar is already in view, so nothing opens. The geometry is set before
// showing, and raise puts the drawer above the header and the panes.
void AssistantPage::openDrawer() {
  if (layout_.twoPane || isDrawerOpen()) return;
  input_->clearFocus();
  placeDrawer();
  drawer_->show();
  drawer_->raise();
}

void AssistantPage::closeDrawer() {
  if (drawer_) drawer_->hide();
}

void AssistantPage::selectConversationFromSidebar(const QString& id) {
  if (!controller_) return;
  controller_->selectConversation(id);
  if (isDrawerOpen()) closeDrawer();
  scheduleScrollToEnd();
}

// Waits one turn of the event loop so that rows just added are part of the scroll range. A request
// during a running scroll starts afresh from where the bar stands, and a hidden or closing page
// ignores it.
void AssistantPage::scheduleScrollToEnd() {
  const QPointer<AssistantPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || self->disposed_ || !self->isVisible()) return;
    QScrollBar* bar = self->messages_->verticalScrollBar();
    self->scrollAnimation_->stop();
    self->scrollAnimation_->setStartValue(bar->value());
    self->scrollAnimation_->setEndValue(bar->maximum());
    self->scrollAnimation_->start();
  });
}

// Positive distances point right, in pixels, and the velocity is in pixels per second. The running
// total is cleared even in two panes, where the swipe itself is ignored.
void AssistantPage::finishHistorySwipe(double distance, double velocity) {
  swipeDistance_ = 0;
  if (layout_.twoPane) return;
  if (swipeOpensHistoryDrawer(distance, velocity)) openDrawer();
}

// Capabilities that are not known count as unavailable here. canSend is more lenient, so the two
// can differ.
bool AssistantPage::isAssistantUnavailable() const {
  if (!controller_ || !controller_->isEnabled()) return true;
  const std::optional<AssistantCapabilities>& capabilities = controller_->capabilities();
  return !capabilities || !capabilities->available;
}

// Decides for the send button, the Return key and the suggestion buttons alike. With the assistant
// enabled, the account bound and no capabilities known it returns true while
// isAssistantUnavailable is also true: sending is possible, but adding content and changing the
// thinking level are not.
bool AssistantPage::canSend() const {
  if (!controller_ || controller_->isCurrentConversationSending()) return false;
  // Unknown capabilities mean the back end could not be asked at the load: a send asks again, and a
  // question it cannot answer stays in the conversation with its failure and a retry.
  if (controller_->isEnabled() && !controller_->capabilities() && controller_->isAccountBoundToQx()) return true;
  return !isAssistantUnavailable();
}

void AssistantPage::sendComposerMessage() {
  if (!controller_) return;
  const QString text = input_->toPlainText().trimmed();
  if (text.isEmpty() && state_->pendingAttachments().isEmpty()) return;
  // What the controller would refuse or drop stays in the composer.
  if (!canSend()) return;
  // A copy, because the next steps empty the state's own list before the message is sent.
  const QList<AssistantOutgoingAttachment> attachments = state_->pendingAttachments();
  input_->clear();
  state_->setComposerAttachments({});
  // Comes after both clearing steps: each of them can save the draft again through its change
  // signal, and that would bring back the entry removed here.
  if (draftKey_ && links_.clearDraft) links_.clearDraft(*draftKey_);
  startDetached(controller_->sendAssistantTurn(text, attachments));
  scheduleScrollToEnd();
}

// Does nothing while a draft is being restored, without a key or without a store. Text and
// attachments are stored together under the key, so every save replaces the whole draft.
void AssistantPage::saveComposerDraft() {
  if (restoringDraft_ || !draftKey_ || !links_.storeDraft) return;
  links_.storeDraft(state_->pendingAttachments(), *draftKey_, input_->toPlainText());
}

void AssistantPage::applyLauncherDraft() {
  if (!links_.draftKey) return;
  // The key is read once and kept, so later saves go to the same draft for as long as the page
  // lives.
  draftKey_ = links_.draftKey();
  if (!draftKey_) return;
  {
    // Nothing the hand-over itself changes is written back, even when a step fails.
    restoringDraft_ = true;
    const auto handOver = qScopeGuard([this] { restoringDraft_ = false; });
    if (!openedWithOwnAttachments_) {
      const QString text = links_.draftText ? links_.draftText() : QString();
      // Setting text or attachments raises the signals that normally save. Without the flag, the
      // restored text would be stored before its attachments were back, and the kept ones would be
      // overwritten.
      input_->setPlainText(text.left(kComposerTextLimit));
      input_->moveCursor(QTextCursor::End);
      state_->setComposerAttachments(links_.draftAttachments ? links_.draftAttachments()
                                                             : QList<AssistantOutgoingAttachment>{});
    } else {
      // Attachments handed in for this opening start a new message: the kept text is not its.
      input_->clear();
    }
  }
  // One save of the finished state. If the page was opened with attachments, this replaces the
  // older draft with them and an empty text.
  saveComposerDraft();
}

// Tells the floating launcher which rectangle the composer covers, in window coordinates. The page
// is the key of the entry, which hideEvent and the destructor release.
void AssistantPage::reportComposerInset() {
  if (disposed_ || !links_.cover || !composer_->isVisible()) return;
  const QRect box(composer_->mapTo(window(), QPoint(0, 0)), composer_->size());
  links_.cover->registerLauncherObstacle(this, QRectF(box));
}

// Copies the controller's state into every part of the page. The binding banner must be set before
// the composer is rebuilt, since rebuildComposer picks the input's hint by whether that banner is
// visible. Without a controller the page stays on its loading text.
void AssistantPage::rebuild() {
  if (disposed_) return;
  const bool loading = !controller_ || controller_->isLoading();
  loadingText_->setVisible(loading);
  chatContent_->setVisible(!loading);
  const std::optional<QString> account = controller_ ? controller_->boundAccountId() : std::nullopt;
  // Shown only when loading is over, the controller has an account and the account service says
  // that it is not bound.
  bindingBanner_->setVisible(!loading && account && links_.qxAccount && !links_.qxAccount->isAccountBound(account));
  const std::optional<QString> status = controller_ ? controller_->statusText() : std::nullopt;
  statusBanner_->setVisible(!loading && status.has_value());
  if (status) statusBanner_->setMessage(*status);
  rebuildHeader();
  rebuildSidebar();
  rebuildConversation();
  rebuildComposer();
}

// Also renews the theme colours of the input, the sidebar and the drawer, because their style
// sheets and palette hold fixed colour values. That is why event() calls it after a style change,
// when the titles themselves are the same.
void AssistantPage::rebuildHeader() {
  if (!controller_) return;
  const bool canGoBack = links_.canGoBack && links_.canGoBack();
  backButton_->setVisible(canGoBack);
  backButton_->setObjectName(layout_.twoPane || layout_.isWide() ? QStringLiteral("assistant-desktop-back")
                                                                 : QStringLiteral("assistant-compact-back"));
  const AssistantConversation* current = controller_->currentConversation();
  if (layout_.twoPane)
    headerTitle_->setFullText(current ? shownConversationTitle(this, current->title) : translateAppText(this, QStringLiteral("新对话")));
  else
    headerTitle_->setFullText(QStringLiteral("Kiwo"));
  historyButton_->setVisible(layout_.showsHistoryButton());
  // Needs a single pane, portrait shape and a conversation that has messages; an empty
  // conversation already is a new one.
  newConversationButton_->setVisible(!layout_.twoPane && layout_.portrait && current && !current->messages.isEmpty());
  newConversationButton_->setEnabled(!controller_->isLoading());
  const std::optional<AssistantQuota>& quota = controller_->quota();
  quotaBadge_->setVisible(quota.has_value());
  if (quota) quotaBadge_->setText(quotaBadgeText(*quota));
  const AppThemeTokens tokens = appThemeTokensOf(this);
  quotaBadge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 3px 10px;")
                                 .arg(assistantCssColor(tokens.surfaceMuted), assistantCssColor(tokens.textSecondary)));
  header_->setStyleSheet(QStringLiteral("#%1 { border-bottom: 1px solid %2; }")
                             .arg(header_->objectName(), assistantCssColor(layout_.twoPane ? tokens.surface : tokens.border)));
  input_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; padding: 0px; margin: 0px; }"));
  for (auto* label : {sidebar_->findChild<QLabel*>(QStringLiteral("assistant-sidebar-brand")),
                      static_cast<QLabel*>(headerTitle_)})
    label->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(tokens.textPrimary)));
  sidebar_->findChild<QLabel*>(QStringLiteral("assistant-conversations-heading"))
      ->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(tokens.textTertiary)));
  // The input's style sheet names no text colour, so the palette supplies it.
  QPalette inputPalette = input_->palette();
  inputPalette.setColor(QPalette::PlaceholderText, tokens.textTertiary);
  inputPalette.setColor(QPalette::Text, tokens.textPrimary);
  input_->setPalette(inputPalette);
  // The rim tells the drawer from the page where both are black.
  drawerPanel_->setStyleSheet(QStringLiteral("#assistant-history-drawer-panel { background: %1; border-right: 1px solid %2; }")
                                  .arg(assistantCssColor(tokens.surface), assistantCssColor(tokens.border)));
  sidebarPane_->setStyleSheet(QStringLiteral("#assistant-desktop-history-pane { border-right: 1px solid %1; }")
                                  .arg(assistantCssColor(tokens.border)));
}

void AssistantPage::rebuildSidebar() {
  if (disposed_ || !controller_) return;
  auto* newEntry = static_cast<SidebarEntry*>(newConversationEntry_);
  // An entry without an action ignores presses, which keeps a new conversation from being started
  // while the controller loads.
  if (controller_->isLoading())
    newEntry->setAction({});
  else
    newEntry->setAction([this] { startDetached(state_->startNewConversationFromPage()); });
  auto* libraryEntry = static_cast<SidebarEntry*>(libraryEntry_);
  libraryEntry->setCount(library_ ? std::optional<int>(static_cast<int>(library_->resources().size())) : std::nullopt);
  auto* memoryEntry = static_cast<SidebarEntry*>(memoryEntry_);
  memoryEntry->setCount(static_cast<int>(controller_->visibleMemories().size()));
  memoryEntry->setAction([this] {
    // The panel opens after the drawer has closed, and by then the page may be gone. The step
    // therefore holds a guarded pointer and checks it.
    const QPointer<AssistantPage> self(this);
    startDetached(state_->closeDrawerThen([self]() -> QCoro::Task<void> {
      if (self) self->openMemories();
      co_return;
    }));
  });

  // Previews: a spinner while the library reads, else the first three resources.
  QLayout* previewColumn = previews_->layout();
  // A layout does not own the widgets placed in it, so the widget and its layout item are deleted
  // separately.
  while (QLayoutItem* item = previewColumn->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (library_ && library_->isLoading()) {
    auto* reading = new QWidget(previews_);
    reading->setObjectName(QStringLiteral("assistant-library-reading"));
    auto* row = new QHBoxLayout(reading);
    row->setContentsMargins(12, 4, 0, 4);
    row->addWidget(new ProgressSpinner(14, reading));
    row->addWidget(new TranslatedText(QStringLiteral("正在读取"), reading), 1);
    previewColumn->addWidget(reading);
  } else if (library_) {
    const QList<AssistantResource>& resources = library_->resources();
    for (qsizetype i = 0; i < qMin<qsizetype>(3, resources.size()); ++i) {
      auto* preview = new ResourcePreviewRow(resources[i], previews_);
      preview->setObjectName(QStringLiteral("assistant-resource-preview-") + QString::number(i));
      const QString id = resources[i].id;
      // Captures its own copy of the resource, so the row does not depend on the library's list
      // staying the same.
      connect(preview, &QAbstractButton::clicked, this, [this, resource = resources[i]] {
        state_->attachLibraryResource(resource);
        if (isDrawerOpen()) closeDrawer();
      });
      previewColumn->addWidget(preview);
    }
  }
  previews_->setVisible(previewColumn->count() > 0);

  // Brings the rows in line with the listed conversations and keeps those whose place and id still
  // match. With rows A, B, C and the list A, C, the surplus row C goes first, then B fails to
  // match at index 1 and is replaced by a new row for C, while A is untouched. A conversation
  // added at the front replaces every row after it.
  const QList<AssistantConversation> listed = controller_->listedConversations();
  while (rows_.size() > listed.size()) delete rows_.takeLast();
  for (qsizetype i = 0; i < listed.size(); ++i) {
    const AssistantConversation& conversation = listed[i];
    if (i < rows_.size() && rows_[i]->conversationId() != conversation.id) {
      delete rows_[i];
      rows_.removeAt(i);
    }
    if (i >= rows_.size() || rows_[i]->conversationId() != conversation.id) {
      auto* row = new AssistantConversationRow(conversation.id, conversationList_->parentWidget());
      const QString id = conversation.id;
      connect(row, &AssistantConversationRow::tapped, this, [this, id] { selectConversationFromSidebar(id); });
      connect(row, &AssistantConversationRow::deleteRequested, this, [this, id] {
        if (controller_) startDetached(controller_->deleteConversation(id));
      });
      // The index in the layout equals the index in rows_; both inserts must stay together, or
      // later rows would appear in the wrong place.
      conversationList_->insertWidget(static_cast<int>(i), row);
      rows_.insert(i, row);
    }
    // Kept rows are updated as well, since title, selection and progress change without a change
    // of id.
    rows_[i]->setValues(shownConversationTitle(this, conversation.title), controller_->currentConversationId() == conversation.id,
                        controller_->conversationHasTurnInFlight(conversation.id));
  }
}

void AssistantPage::rebuildConversation() {
  if (!controller_ || disposed_) return;
  conversation_->onAssistantControllerChanged();
}

// Runs at each typed character, focus change, state change and controller change, so it sets
// everything from current values and keeps nothing of its own. The attachment chips are made anew
// each time; the input and the suggestion strip are not, so that they keep their focus.
void AssistantPage::rebuildComposer() {
  if (disposed_) return;
  QLayout* chipRow = chips_->layout();
  while (QLayoutItem* item = chipRow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<AssistantOutgoingAttachment>& pending = state_->pendingAttachments();
  const bool enabled = controller_ && controller_->isEnabled();
  for (qsizetype i = 0; i < pending.size(); ++i) {
    auto* chip = new ComposerAttachmentChip(pending[i], enabled, chips_);
    chip->setObjectName(QStringLiteral("assistant-attachment-") + QString::number(i));
    // The index is the attachment's place in the list at this rebuild.
    connect(chip, &ComposerAttachmentChip::removeRequested, this, [this, i] { state_->removePendingAttachment(i); });
    chipRow->addWidget(chip);
  }
  static_cast<QHBoxLayout*>(chipRow)->addStretch(1);
  chips_->setVisible(!pending.isEmpty());
  input_->setEnabled(enabled);
  // A disabled field says why it waits: before the QX account is bound, the binding.
  input_->setHint(!enabled && bindingBanner_->isVisibleTo(this) ? QStringLiteral("绑定 QX 账户后可继续提问")
                                                                : QStringLiteral("问问Kiwo"));
  // Adding content needs known, available capabilities, whereas the send button further down
  // follows the more lenient canSend.
  addContent_->setEnabled(!isAssistantUnavailable());
  thinking_->setLevel(controller_ ? controller_->thinkingMode() : AssistantThinkingMode::low, !isAssistantUnavailable());
  rebuildSuggestionStrip();
  send_->setEnabled(canSend());
  restyleComposerFrame();
}

// The border is thicker and takes the primary colour while the input has the focus. A style sheet
// holds fixed values, so this must run again after every focus or theme change.
void AssistantPage::restyleComposerFrame() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool focused = input_->hasFocus();
  composer_->findChild<QFrame*>(QStringLiteral("assistant-composer"))
      ->setStyleSheet(QStringLiteral("#assistant-composer { background: %1; border: %2px solid %3; border-radius: 20px; }")
                          .arg(assistantCssColor(tokens.surface), focused ? QStringLiteral("1.5") : QStringLiteral("1"),
                               assistantCssColor(focused ? tokens.primary : tokens.border)));
}

// Options count only while the assistant's reply is the last message. As soon as a user message
// follows, the list is empty and the strip goes away.
QList<AssistantSuggestionOption> AssistantPage::lastReplySuggestions() const {
  const AssistantConversation* current = controller_ ? controller_->currentConversation() : nullptr;
  if (!current || current->messages.isEmpty()) return {};
  const AssistantMessagePtr& last = current->messages.last();
  if (!last || !last->isAssistant()) return {};
  return last->suggestions;
}

void AssistantPage::rebuildSuggestionStrip() {
  const QList<AssistantSuggestionOption> options = lastReplySuggestions();
  const bool enabled = canSend();
  // Kept while the options and their state stay: a rebuild would take the focus from a button.
  if (strip_ && strip_->options() == options && strip_->isEnabled() == enabled) return;
  // Later: the strip may be the sender of the choice that led here.
  if (strip_) {
    strip_->hide();
    strip_->deleteLater();
  }
  // Cleared at once, although the old strip lives until its deferred deletion, so later rebuilds
  // do not compare against it.
  strip_ = nullptr;
  if (!options.isEmpty()) {
    strip_ = new SuggestionStrip(options, enabled, suggestions_);
    // The next rebuild compares isEnabled() with canSend, so the strip itself has to carry the
    // state.
    strip_->setEnabled(enabled);
    connect(strip_, &SuggestionStrip::chosen, this, &AssistantPage::applySuggestionOption);
    suggestions_->layout()->addWidget(strip_);
  }
  suggestions_->setVisible(strip_ != nullptr);
}

// Depends on what the composer holds. The "other" option only puts the focus in the input. With no
// text and no attachments the option is sent right away. With attachments but no text it is filled
// in, so the user can send both together. Text already typed is never replaced; the input just
// gets the focus.
void AssistantPage::applySuggestionOption(const AssistantSuggestionOption& option) {
  if (option.isOther) {
    input_->setFocus();
    return;
  }
  if (!controller_ || controller_->isCurrentConversationSending()) return;
  const bool empty = input_->toPlainText().trimmed().isEmpty();
  if (empty && state_->pendingAttachments().isEmpty()) {
    startDetached(controller_->sendAssistantTurn(option.message, {}));
    scheduleScrollToEnd();
    return;
  }
  if (empty) {
    input_->setPlainText(option.message);
    input_->moveCursor(QTextCursor::End);
  }
  input_->setFocus();
}

void AssistantPage::keyPressEvent(QKeyEvent* event) {
  // Closes one layer at a time: an open drawer first, and only at the next press does a wide
  // layout go back. Otherwise the key is passed on to the parent.
  if (event->key() == Qt::Key_Escape) {
    if (isDrawerOpen()) {
      closeDrawer();
      return;
    }
    if (layout_.isWide() && links_.canGoBack && links_.canGoBack() && links_.goBack) {
      links_.goBack();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

// Serves three purposes: the input's focus, the drawer's scrim and the swipe over the chat column.
// It never consumes an event, so the watched widgets still receive everything.
bool AssistantPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) rebuildComposer();
  if (watched == drawer_ && event->type() == QEvent::MouseButtonRelease) {
    // A press on the scrim beside the drawer closes it.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!drawerPanel_->geometry().contains(mouse->position().toPoint())) closeDrawer();
  }
  if (watched == drawer_ && event->type() == QEvent::Paint) {
    // The filter runs before the drawer handles its own paint event, so the dark layer lies
    // beneath the panel, which is a child and is painted afterwards. An alpha of 90 out of 255 is
    // about 35 percent.
    QPainter painter(drawer_);
    painter.fillRect(drawer_->rect(), QColor(0, 0, 0, 90));
  }
  // The swipe watches the chat column without taking the events from its controls.
  if (!layout_.twoPane && !isDrawerOpen()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // An event that a widget ignores climbs to its parent and passes through here again. That does
    // no harm: a repeated press sets the same start, a repeated move adds 0 because swipeLast_ is
    // already there, and a repeated release finds no start.
    if (widget && (widget == chatColumn_ || chatColumn_->isAncestorOf(widget))) {
      if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        swipeStart_ = mouse->globalPosition();
        swipeLast_ = mouse->globalPosition();
        swipeStartedAt_ = QDateTime::currentMSecsSinceEpoch();
        swipeDistance_ = 0;
      } else if (event->type() == QEvent::MouseMove && swipeStart_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        swipeDistance_ += mouse->globalPosition().x() - swipeLast_.x();
        swipeLast_ = mouse->globalPosition();
      } else if (event->type() == QEvent::MouseButtonRelease && swipeStart_) {
        // At least 1 ms, so the division below cannot be by zero. A swipe of 80 pixels in 200 ms
        // gives 80 * 1000 / 200 = 400 pixels per second.
        const qint64 elapsed = qMax<qint64>(1, QDateTime::currentMSecsSinceEpoch() - swipeStartedAt_);
        const double velocity = swipeDistance_ * 1000.0 / static_cast<double>(elapsed);
        swipeStart_.reset();
        finishHistorySwipe(swipeDistance_, velocity);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AssistantPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->setShown(true);
  // Looked up when shown as well, since by then the page sits under the parents that may provide a
  // registry.
  followScreenContext();
}

bool AssistantPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A new parent can mean a different registry, or none at all.
  if (event->type() == QEvent::ParentChange) followScreenContext();
  // The header's and the composer frame's own style sheets hold the theme's colours. Nothing is deleted
  // here: Qt sends StyleChange while it walks a list of all widgets.
  if (event->type() == QEvent::StyleChange && header_ && composer_ && !disposed_) {
    rebuildHeader();
    restyleComposerFrame();
  }
  return handled;
}

// Registers the page with the screen context registry found for its current place. It can be
// called any number of times: with the same registry and a live registration, or with no registry
// as before, it returns at once. Otherwise the old registration is dropped before a new one is
// made.
void AssistantPage::followScreenContext() {
  if (disposed_) return;
  AssistantScreenContextRegistry* registry = screenContextRegistryOf(this);
  if (registry == screenContextRegistry_ && (screenContext_ || !registry)) return;
  screenContext_.reset();
  screenContextRegistry_ = registry;
  originPage_.reset();
  if (!registry) return;
  // The page the user came from, read before the page speaks itself; only pages the directory tools know.
  std::optional<AssistantPageContext> origin = collectOnScreenItems(*registry).page;
  // If the page found there names a source page of its own, that source is taken instead, so the
  // origin is the page behind it.
  if (origin && origin->sourcePage) origin = *origin->sourcePage;
  static const QStringList kKeptTypes{QStringLiteral("qx_life"), QStringLiteral("qx_life_detail"),
                                      QStringLiteral("directory"), QStringLiteral("directory_person")};
  if (origin && kKeptTypes.contains(origin->pageType)) originPage_ = origin;
  const QPointer<AssistantPage> self(this);
  // The registry may ask after the page has begun to close; it then gets no page at all.
  screenContext_ = registry->registerScreenContext({.page = [self]() -> std::optional<AssistantPageContext> {
    if (!self || self->disposed_) return std::nullopt;
    return self->assistantPageContext();
  }});
}

AssistantPageContext AssistantPage::assistantPageContext() const {
  AssistantPageContext context;
  context.pageType = QStringLiteral("ai_assistant");
  context.title = QStringLiteral("Kiwo");
  context.selectedItemId = controller_ ? controller_->currentConversationId().value_or(QString()) : QString();
  context.summary = QStringLiteral("资源库、记忆、对话历史、消息和输入区");
  const std::optional<AssistantCapabilities>& capabilities =
      controller_ ? controller_->capabilities() : std::optional<AssistantCapabilities>{};
  // The origin is passed on only when the back end reports version 1 of the directory tools. The
  // shared copy stays valid after originPage_ is reset.
  if (originPage_ && capabilities && capabilities->publicDirectoryToolsVersion == 1)
    context.sourcePage = std::make_shared<const AssistantPageContext>(*originPage_);
  return context;
}

void AssistantPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden composer covers nothing, so the launcher gets its space back.
  if (links_.cover) links_.cover->releaseLauncherObstacle(this);
}

}  // namespace zota

#include "moc_assistant_page.cpp"

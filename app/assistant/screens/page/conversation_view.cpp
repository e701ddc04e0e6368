/*
 * Keeps a stacked layout in step with the controller: starter chips while the conversation is
 * empty and idle, otherwise a scrolling list of bubbles with a progress row after them. Data flows
 * from the controller through buildConversationView into the rows, while presses go back through
 * signals to the controller or the page state. onAssistantControllerChanged rebuilds first, then
 * compares the message count and pending request with the remembered values to choose whether to
 * scroll and whether a turn has just ended. An ended turn may start one compose-mail action on a
 * later event loop pass.
 */
#include "app/assistant/screens/page/conversation_view.h"

#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/assistant_logo.h"
#include "app/assistant/screens/page/assistant_message_bubble.h"
#include "app/assistant/screens/page/tool_step_list.h"
#include "app/base/iso_time.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace zota {
namespace {

// buildStarterView reads indexes 0 to 3, so this needs at least four entries, and a fifth would
// not be shown. The strings stay untranslated here; the chip translates them for its label and the
// click handler translates them again for the composer.
const char* const kStarterPrompts[] = {"安排我今天的课程和 DDL", "帮我写一封课程邮件", "查看 Lernio 最近作业", "我现在在哪里？"};

// A flat chip of the starter view.
class StarterChip : public QPushButton {
 public:
  StarterChip(const QString& prompt, QWidget* parent) : QPushButton(parent), prompt_(prompt) {
    setCursor(Qt::PointingHandCursor);
    restyle();
  }
  const QString& prompt() const { return prompt_; }

 protected:
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) restyle();
  }

 private:
  // Can be re-entered through changeEvent when the sheet changes. The nested call builds the same
  // string, finds it already set and stops; without the comparison the two would keep triggering
  // each other.
  void restyle() {
    const AppThemeTokens tokens = appThemeTokensOf(this);
    setText(translateAppText(this, prompt_));
    const QString sheet = (QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 18px; padding: 8px 16px; font-size: 14px; }"
                                 "QPushButton:hover { border-color: %4; }")
                      .arg(assistantCssColor(tokens.surfaceMuted), assistantCssColor(tokens.textPrimary), assistantCssColor(tokens.border),
                           assistantCssColor(tokens.textTertiary)));
    // Setting a sheet sends a style change of its own.
    if (sheet != styleSheet()) setStyleSheet(sheet);
  }
  QString prompt_;
};

}  // namespace

// Controller and state are read from links_ because the links argument has already been moved
// from; this relies on the header declaring links_ before both pointers.
ConversationView::ConversationView(Links links, QWidget* parent)
    : QWidget(parent), links_(std::move(links)), controller_(links_.controller), state_(links_.state) {
  setObjectName(QStringLiteral("assistant-conversation-view"));
  stack_ = new QStackedLayout(this);
  starter_ = buildStarterView();
  stack_->addWidget(starter_);
  messages_ = new QScrollArea(this);
  messages_->setObjectName(QStringLiteral("assistant-conversation-slot"));
  messages_->setFrameShape(QFrame::NoFrame);
  messages_->setWidgetResizable(true);
  messages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(messages_);
  list->setObjectName(QStringLiteral("assistant-message-list"));
  list_ = new QVBoxLayout(list);
  list_->setContentsMargins(20, 16, 20, 16);
  list_->setSpacing(6);
  // The stretch takes the spare height, so a short conversation stays at the top. The final order
  // is bubbles, progress row, stretch.
  list_->addStretch(1);
  messages_->setWidget(list);
  messages_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  messages_->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  stack_->addWidget(messages_);
  progress_ = new ToolStepList(list);
  progress_->setObjectName(QStringLiteral("assistant-progress-row"));
  progress_->hide();
  list_->insertWidget(0, progress_);
  buildConversationView();
}

QWidget* ConversationView::buildStarterView() {
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("assistant-starter-view"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroller->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget(scroller);
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  // The stretch of 1 here against 2 at the bottom places the content above the middle: of 300
  // spare pixels, 100 go above and 200 below.
  column->addStretch(1);
  column->addWidget(new AssistantLogo(76, body), 0, Qt::AlignHCenter);
  auto* heading = new TranslatedText(QStringLiteral("今天想做什么？"), body);
  heading->setObjectName(QStringLiteral("assistant-starter-heading"));
  heading->setTextStyle(AppTextStyle::titleLarge);
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  auto* chips = new QWidget(body);
  auto* rows = new QVBoxLayout(chips);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  // Two chips a line keeps the wrap centred in both widths.
  for (int line = 0; line < 2; ++line) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    for (int i = line * 2; i < line * 2 + 2; ++i) {
      auto* chip = new StarterChip(QString::fromUtf8(kStarterPrompts[i]), chips);
      chip->setObjectName(QStringLiteral("assistant-starter-chip-") + QString::number(i));
      connect(chip, &QPushButton::clicked, this, [this, chip] { fillComposerWithStarter(translateAppText(this, chip->prompt())); });
      row->addWidget(chip);
    }
    row->addStretch(1);
    rows->addLayout(row);
  }
  column->addWidget(chips);
  column->addStretch(2);
  scroller->setWidget(body);
  body->setAutoFillBackground(false);
  return scroller;
}

bool ConversationView::isShowingStarter() const { return stack_->currentWidget() == starter_; }

void ConversationView::fillComposerWithStarter(const QString& prompt) {
  if (links_.fillComposer) links_.fillComposer(prompt);
}

AssistantMessageBubble* ConversationView::makeBubble() {
  auto* bubble = new AssistantMessageBubble(list_->parentWidget());
  // Read at the time of a press and not captured once, because buildConversationView reuses a
  // bubble for whichever message holds its row. The bubble is the sender in these connections, so
  // none of them runs after it is deleted.
  const auto message = [bubble] { return bubble->message(); };
  connect(bubble, &AssistantMessageBubble::actionChosen, this, [this](const AssistantAction& action) {
    if (state_) startDetached(state_->guardUndeclaredConfirmation(action));
  });
  connect(bubble, &AssistantMessageBubble::copyRequested, this, [this, message] {
    if (state_ && message()) state_->copyMessageText(*message());
  });
  connect(bubble, &AssistantMessageBubble::editRequested, this, [this, message] {
    if (state_) startDetached(state_->openEditMessageDialog(message()));
  });
  connect(bubble, &AssistantMessageBubble::regenerateRequested, this, [this, message] {
    if (controller_) startDetached(controller_->regenerateReply(message()));
  });
  connect(bubble, &AssistantMessageBubble::feedbackChosen, this, [this, message](std::optional<AssistantMessageFeedback> value) {
    if (controller_) startDetached(controller_->setMessageFeedback(message(), value));
  });
  connect(bubble, &AssistantMessageBubble::retryRequested, this, [this, message] {
    if (controller_) startDetached(controller_->retryFailedReply(message()));
  });
  connect(bubble, &AssistantMessageBubble::branchChosen, this, &ConversationView::selectBranchAt);
  connect(bubble, &AssistantMessageBubble::memorySuggestionSaveRequested, this,
          [this, message](const AssistantMemorySuggestionPtr& suggestion, bool editFirst) {
            if (state_) startDetached(state_->reviewMemorySuggestion(message(), suggestion, editFirst));
          });
  connect(bubble, &AssistantMessageBubble::memorySuggestionDismissRequested, this,
          [this, message](const AssistantMemorySuggestionPtr& suggestion) {
            if (controller_) startDetached(controller_->dismissMemorySuggestion(message(), suggestion));
          });
  return bubble;
}

// Matches rows to messages by index: surplus bubbles are deleted from the end, missing ones are
// added, and the rest receive their message again. With no controller the list is empty and the
// starter is shown.
void ConversationView::buildConversationView() {
  const AssistantConversation* current = controller_ ? controller_->currentConversation() : nullptr;
  const QList<AssistantMessagePtr> messages = current ? current->messages : QList<AssistantMessagePtr>{};
  const bool sending = controller_ && controller_->isCurrentConversationSending();
  if (messages.isEmpty() && !sending) {
    stack_->setCurrentWidget(starter_);
    while (!bubbles_.isEmpty()) delete bubbles_.takeLast();
    progress_->hide();
    return;
  }
  stack_->setCurrentWidget(messages_);
  // The branch navigator belongs to the last message that is not the user's. For user, reply, user
  // the search starts at row 2 and stops at row 1; with user messages alone it stays -1.
  qsizetype navigatorRow = -1;
  for (qsizetype i = messages.size() - 1; i >= 0; --i)
    if (!messages[i]->isUser()) {
      navigatorRow = i;
      break;
    }
  // A row of 0 or more means messages were found, which needs a controller, so controller_ is not
  // null here or in the branch index below.
  const int branchCount = navigatorRow >= 0 ? static_cast<int>(controller_->conversationBranches().size()) : 0;
  const int branchIndex = branchCount >= 2 ? controller_->currentBranchIndex() : -1;
  while (bubbles_.size() > messages.size()) delete bubbles_.takeLast();
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (i >= bubbles_.size()) {
      AssistantMessageBubble* bubble = makeBubble();
      // Rows are filled in ascending order, so i equals the bubble count here and the new bubble
      // lands just before the progress row.
      list_->insertWidget(static_cast<int>(i), bubble);
      bubbles_.append(bubble);
    }
    bubbles_[i]->setMessage(messages[i], messageActionOffers(*messages[i], i, messages.size(), navigatorRow, sending,
                                                             branchIndex, branchCount));
  }
  if (sending) {
    const AssistantPendingTurn* pending = controller_->currentPendingTurn();
    progress_->setSteps(pending ? pending->progressSteps : QList<AssistantProgressStep>{}, true);
  }
  progress_->setVisible(sending);
}

void ConversationView::onAssistantControllerChanged() {
  buildConversationView();
  if (!controller_) return;
  const AssistantConversation* current = controller_->currentConversation();
  const qsizetype count = current ? current->messages.size() : 0;
  std::optional<QString> key;
  if (controller_->isCurrentConversationSending()) {
    if (const AssistantPendingTurn* pending = controller_->currentPendingTurn()) key = pending->requestId;
  }
  // Must be worked out before lastPendingTurnKey_ is overwritten. Going from r1 to no key is an
  // end; going straight from r1 to r2 is not, though it still scrolls.
  const bool turnEnded = lastPendingTurnKey_ && !key;
  if (count != lastMessageCount_ || key != lastPendingTurnKey_) {
    lastMessageCount_ = count;
    lastPendingTurnKey_ = key;
    if (links_.scheduleScrollToEnd) links_.scheduleScrollToEnd();
  }
  if (turnEnded) autoRunComposeAction();
}

// Runs the compose action of the last message if that is an assistant reply without an error and
// holds exactly one such action; with two, none is picked. Actions of other types are ignored in
// the count.
void ConversationView::autoRunComposeAction() {
  if (!controller_) return;
  const AssistantConversation* current = controller_->currentConversation();
  if (!current || current->messages.isEmpty()) return;
  const AssistantMessagePtr& last = current->messages.back();
  if (!last->isAssistant() || last->isError) return;
  const AssistantAction* compose = nullptr;
  for (const AssistantAction& action : last->actions) {
    if (action.type != AssistantActionType::composeEmail) continue;
    if (compose) return;
    compose = &action;
  }
  if (!compose) return;
  // Identifies the action by value, since message objects can be replaced by equal ones. The
  // reply's creation time keeps a repeated action id in a later reply apart.
  const QString key = QStringList{current->id, formatIsoInstant(last->createdAt), compose->actionId, compose->recipient,
                                  compose->subject}
                          .join(u':');
  if (handledAutoActionKeys_.contains(key)) return;
  // Stored before the timer fires, so another notification in between cannot queue the action
  // twice.
  handledAutoActionKeys_.insert(key);
  // Copied by value, because compose points into a message that may be replaced before the timer
  // runs.
  const AssistantAction action = *compose;
  const QPointer<ConversationView> self(this);
  QTimer::singleShot(0, this, [self, action] {
    if (!self || !self->state_) return;
    if (self->links_.isPageShown && !self->links_.isPageShown()) return;
    startDetached(self->state_->guardUndeclaredConfirmation(action));
  });
}

// Asks for the scroll itself, because two branches can hold the same number of messages with no
// turn in flight, and then onAssistantControllerChanged sees no difference.
void ConversationView::selectBranchAt(int index) {
  if (!controller_) return;
  controller_->selectBranch(index);
  if (links_.scheduleScrollToEnd) links_.scheduleScrollToEnd();
}

}  // namespace zota

#include "moc_conversation_view.cpp"

// ConversationView: the middle of the assistant page's chat column. Without messages and not sending it
// is the starter view ("今天想做什么？" and four prompts that fill the composer); otherwise the current
// conversation's messages, oldest first, with the turn in flight's progress row at the end. Rows are
// retained: a bubble is rebuilt only when its message, its offers or the sending flag change. It wires the
// bubbles' presses to the page state and the controller, keeps the list at its end when messages or the
// turn in flight change, and runs a reply's single compose-mail action once for the page's lifetime.
// UI thread only.
#pragma once

#include "app/assistant/screens/assistant_page_state.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zota {

class AssistantMessageBubble;
class ToolStepList;

class ConversationView : public QWidget {
  Q_OBJECT

 public:
  struct Links {
    AssistantController* controller = nullptr;
    AssistantPageState* state = nullptr;
    std::function<void(const QString& text)> fillComposer;
    std::function<void()> scheduleScrollToEnd;
    std::function<bool()> isPageShown;
  };

  explicit ConversationView(Links links, QWidget* parent = nullptr);

  QScrollArea* messageScrollArea() const { return messages_; }
  bool isShowingStarter() const;
  // The rows of this build: one bubble per message, then the progress row while sending.
  const QList<AssistantMessageBubble*>& bubbles() const { return bubbles_; }
  ToolStepList* progressRow() const { return progress_; }

  // Reads the controller again (buildConversationView).
  void buildConversationView();
  // The controller notified: rebuild, scroll when the count or the turn in flight changed, and after a
  // turn ends run a single compose-mail action.
  void onAssistantControllerChanged();
  void autoRunComposeAction();
  void selectBranchAt(int index);
  void fillComposerWithStarter(const QString& prompt);
  const QSet<QString>& handledAutoActionKeys() const { return handledAutoActionKeys_; }

 private:
  QWidget* buildStarterView();
  AssistantMessageBubble* makeBubble();

  Links links_;
  QPointer<AssistantController> controller_;
  QPointer<AssistantPageState> state_;
  QStackedLayout* stack_;
  QWidget* starter_;
  QScrollArea* messages_;
  QVBoxLayout* list_;
  QList<AssistantMessageBubble*> bubbles_;
  ToolStepList* progress_ = nullptr;
  qsizetype lastMessageCount_ = 0;
  std::optional<QString> lastPendingTurnKey_;
  QSet<QString> handledAutoActionKeys_;
};

}  // namespace zota

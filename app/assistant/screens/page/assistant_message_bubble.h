// AssistantMessageBubble: one message of a conversation. A user message is right-aligned, at most 620 px
// wide: its text on a light accent tint, its attachment cards, copy and edit. A reply is full width: its
// tool steps, its Markdown, its action chips, the action row (copy, regenerate, like, dislike, the branch
// navigator) and the retry button; an error reply sits in an error frame, a compact one shows no text.
// The bubble is retained: setMessage rebuilds it only when the record, the offers or the branch position
// changed. It only reports presses; the conversation view runs them. UI thread only.
#pragma once

#include "app/assistant/service/assistant_message.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zota {

class MarkdownView;
class ToolStepList;

// Which actions a message offers, by role, error, position and the sending flag.
struct MessageActionOffers {
  bool edit = false;
  bool regenerate = false;
  bool feedback = false;
  bool retry = false;
  // The branch navigator: the current branch's index and the number of branches (at least 2).
  std::optional<std::pair<int, int>> branch;

  friend bool operator==(const MessageActionOffers&, const MessageActionOffers&) = default;
};

// index: the message's place; count: the messages of the conversation; navigatorRow: the last message
// whose role is not "user" (-1 when none).
MessageActionOffers messageActionOffers(const AssistantMessage& message, qsizetype index, qsizetype count,
                                        qsizetype navigatorRow, bool sending, int branchIndex, int branchCount);

// The icon of an action chip.
QString actionChipIconName(AssistantActionType type);

// The attachment cards under a user message: its attachment references, then its mail references.
class MessageAttachmentList : public QWidget {
  Q_OBJECT

 public:
  explicit MessageAttachmentList(const AssistantMessage& message, QWidget* parent = nullptr);
};

class MessageAttachmentCard : public QWidget {
  Q_OBJECT

 public:
  MessageAttachmentCard(const QString& name, AssistantAttachmentReferenceKind kind, const AssistantOutgoingAttachment* thumbnail,
                        const AssistantMailReference* mail, QWidget* parent = nullptr);
  bool hasThumbnail() const { return !thumbnail_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  QString icon_;
  QImage thumbnail_;
};

class AssistantMessageBubble : public QWidget {
  Q_OBJECT

 public:
  explicit AssistantMessageBubble(QWidget* parent = nullptr);

  void setMessage(AssistantMessagePtr message, MessageActionOffers offers);
  const AssistantMessagePtr& message() const { return message_; }
  const MessageActionOffers& offers() const { return offers_; }
  // How often the bubble built its contents.
  int buildCount() const { return builds_; }

 signals:
  void actionChosen(const zota::AssistantAction& action);
  void copyRequested();
  void editRequested();
  void regenerateRequested();
  void feedbackChosen(std::optional<zota::AssistantMessageFeedback> feedback);
  void retryRequested();
  void branchChosen(int index);
  // Save the suggestion as it stands, or (editFirst) after the memory editor.
  void memorySuggestionSaveRequested(const zota::AssistantMemorySuggestionPtr& suggestion, bool editFirst);
  void memorySuggestionDismissRequested(const zota::AssistantMemorySuggestionPtr& suggestion);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  QWidget* buildUserMessage();
  QWidget* buildReply();
  QWidget* buildBranchNavigator(int index, int count, QWidget* parent);

  AssistantMessagePtr message_;
  MessageActionOffers offers_;
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  int builds_ = 0;
  // The tokens the contents were drawn with: style changes that keep them rebuild nothing.
  AppThemeTokens tokens_;
};

}  // namespace zota

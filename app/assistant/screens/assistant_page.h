// AssistantPage: Kiwo's chat screen inside the assistant panel route.
//
// From 880 px it shows two panes (the sidebar of conversations, library and memories on the left, the
// chat on the right); below, an app bar over the chat, with the same sidebar in a drawer that a swipe to
// the right or the history button opens. The chat column holds the binding and status banners, the
// conversation and the composer. The page reads everything from the AssistantController and rebuilds on
// its, the library's and the QX account's changes; what it needs of the launcher (the draft kept between
// openings, the area the composer reserves, going back) comes in as Links, so it knows nothing of the
// root. UI thread only.
#pragma once

#include "app/assistant/screens/assistant_page_layout.h"
#include "app/assistant/screens/assistant_page_state.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace zota {

class AssistantConversationRow;
class ConversationView;
class AssistantStatusBanner;
class ComposerSendButton;
class ElidedLineLabel;
class FloatingLauncherCover;
class KitIconButton;
class QxAccountService;
class SuggestionStrip;
class ThinkingLevelPicker;

// The composer's text field: 1 to 5 lines, at most 4000 characters; Enter sends, Shift+Enter breaks the
// line unless the text is full.
class AssistantComposerInput : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit AssistantComposerInput(QWidget* parent = nullptr);
  // Inserts one line break in place of the selection unless that would pass the limit.
  void insertComposerLineBreak();
  int visibleLines() const;
  // The grey text of the empty field (a source text, shown translated).
  void setHint(const QString& source);
  QString hint() const { return hint_; }
  // Only text, bounded by the room the limit leaves after the selection.
  void insertFromMimeData(const QMimeData* source) override;

 signals:
  void sendRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitHeight();
  QString hintSource_;
  QString hint_;
};

class AssistantPage : public QWidget {
  Q_OBJECT

 public:
  struct Links {
    AssistantController* controller = nullptr;
    AssistantResourceLibrary* library = nullptr;
    QxAccountService* qxAccount = nullptr;
    // The launcher's cover: the composer's area is reported to it. May be null.
    FloatingLauncherCover* cover = nullptr;
    // The draft the launcher keeps between openings, under its draft key; all empty without a launcher.
    std::function<std::optional<quint64>()> draftKey;
    std::function<QString()> draftText;
    std::function<QList<AssistantOutgoingAttachment>()> draftAttachments;
    std::function<void(const QList<AssistantOutgoingAttachment>&, quint64, const QString&)> storeDraft;
    std::function<void(quint64)> clearDraft;
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
    // Opens the QX binding flow for the account.
    std::function<void(const QString& account)> openBinding;
    // The pickers, dialogs and sheets of the page state; the page fills the drawer and scroll seams.
    AssistantPageState::Seams seams;
  };

  AssistantPage(Links links, QList<AssistantOutgoingAttachment> initialAttachments = {}, QWidget* parent = nullptr);
  ~AssistantPage() override;

  AssistantPageState& pageState() { return *state_; }
  const AssistantPageLayout& currentLayout() const { return layout_; }
  AssistantComposerInput* composerInput() const { return input_; }
  ConversationView* conversationView() const { return conversation_; }

  bool isDrawerOpen() const;
  void openDrawer();
  void closeDrawer();
  void selectConversationFromSidebar(const QString& id);
  void sendComposerMessage();
  void scheduleScrollToEnd();
  // A horizontal drag over the chat ended (narrow layout only).
  void finishHistorySwipe(double distance, double velocity);
  // Whether the send button and Enter may send now.
  bool canSend() const;
  bool isAssistantUnavailable() const;
  // What the page tells the assistant about itself; the page it was opened from rides along as the source
  // page while the assistant offers the public-directory tools.
  AssistantPageContext assistantPageContext() const;
  const ScreenContextRegistration* screenContextRegistration() const { return screenContext_.get(); }
  // The options of the current conversation's last message when it is a reply.
  QList<AssistantSuggestionOption> lastReplySuggestions() const;
  // Other: focus the composer; submit: send it at once into an empty composer, else keep the text.
  void applySuggestionOption(const AssistantSuggestionOption& option);
  SuggestionStrip* suggestionStrip() const { return strip_; }
  ThinkingLevelPicker* thinkingLevelPicker() const { return thinking_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildWidgets();
  QWidget* buildSidebar();
  QWidget* buildChatColumn();
  QWidget* buildComposerArea();
  void buildAssistantLayout(int width, int height);
  void rebuild();
  void rebuildSidebar();
  void rebuildHeader();
  void rebuildComposer();
  void restyleComposerFrame();
  void rebuildSuggestionStrip();
  void rebuildConversation();
  void saveComposerDraft();
  // Moves the launcher's kept draft into the composer: its text (cursor at the end) and first three
  // attachments when the page was opened without attachments of its own, else an empty composer with
  // its own; then writes the result back once.
  void applyLauncherDraft();
  void reportComposerInset();
  void placeDrawer();
  void openMemories();
  // Registers the page with the registry above it when that registry changed.
  void followScreenContext();
  // Clipboard, toast, text forms and confirmations the caller left empty, on the page's own controls.
  void fillDialogSeams(AssistantPageState::Seams& seams);

  Links links_;
  QPointer<AssistantController> controller_;
  QPointer<AssistantResourceLibrary> library_;
  AssistantPageState* state_ = nullptr;
  AssistantPageLayout layout_;
  bool layoutBuilt_ = false;
  bool restoringDraft_ = false;
  bool openedWithOwnAttachments_ = false;
  QPointer<AssistantScreenContextRegistry> screenContextRegistry_;
  std::unique_ptr<ScreenContextRegistration> screenContext_;
  std::optional<AssistantPageContext> originPage_;
  bool disposed_ = false;
  std::optional<quint64> draftKey_;
  double swipeDistance_ = 0;
  std::optional<QPointF> swipeStart_;
  qint64 swipeStartedAt_ = 0;
  QPointF swipeLast_;

  // Layout.
  QVBoxLayout* rootLayout_ = nullptr;
  QHBoxLayout* panesLayout_ = nullptr;
  QVBoxLayout* chatPaneLayout_ = nullptr;
  QWidget* header_ = nullptr;
  KitIconButton* backButton_ = nullptr;
  ElidedLineLabel* headerTitle_ = nullptr;
  KitIconButton* historyButton_ = nullptr;
  KitIconButton* newConversationButton_ = nullptr;
  QLabel* quotaBadge_ = nullptr;
  QWidget* sidebarPane_ = nullptr;
  QVBoxLayout* sidebarPaneLayout_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QWidget* drawer_ = nullptr;
  QWidget* drawerPanel_ = nullptr;
  QVBoxLayout* drawerLayout_ = nullptr;

  // Sidebar.
  QWidget* newConversationEntry_ = nullptr;
  QWidget* libraryEntry_ = nullptr;
  QWidget* memoryEntry_ = nullptr;
  QWidget* previews_ = nullptr;
  QVBoxLayout* conversationList_ = nullptr;
  QList<AssistantConversationRow*> rows_;

  // Chat column.
  QWidget* chatColumn_ = nullptr;
  QLabel* loadingText_ = nullptr;
  QWidget* chatContent_ = nullptr;
  QWidget* bindingBanner_ = nullptr;
  AssistantStatusBanner* statusBanner_ = nullptr;
  ConversationView* conversation_ = nullptr;
  QScrollArea* messages_ = nullptr;
  QVariantAnimation* scrollAnimation_ = nullptr;
  bool followsEnd_ = true;
  QWidget* composer_ = nullptr;
  QWidget* suggestions_ = nullptr;
  SuggestionStrip* strip_ = nullptr;
  ThinkingLevelPicker* thinking_ = nullptr;
  QWidget* chips_ = nullptr;
  AssistantComposerInput* input_ = nullptr;
  KitIconButton* addContent_ = nullptr;
  ComposerSendButton* send_ = nullptr;
};

}  // namespace zota

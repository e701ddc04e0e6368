// The assistant page's cards for replies, memories and saved files: the reply options above the composer,
// the thinking level toggle, a reply's memory suggestions, the memory sync badge and the resource
// library's tile and empty view. Each draws what it is given and reports presses through signals; the
// page decides what they do. Colours are the page's tokens. UI thread only.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/resources/assistant_resource.h"
#include "app/assistant/service/assistant_message.h"

#include <QFrame>
#include <QList>
#include <QWidget>

class QLabel;

namespace zota {

class KitIconButton;
class ProgressSpinner;

// The options of the last reply, one full-width outlined button each ("assistant-suggestion-<n>").
class SuggestionStrip : public QWidget {
  Q_OBJECT

 public:
  SuggestionStrip(QList<AssistantSuggestionOption> options, bool enabled, QWidget* parent = nullptr);
  const QList<AssistantSuggestionOption>& options() const { return options_; }
  // What accessibility reads for the option's button.
  static QString optionAccessibleName(const AssistantSuggestionOption& option);

 signals:
  void chosen(const zota::AssistantSuggestionOption& option);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QList<AssistantSuggestionOption> options_;
};

// One icon button that switches between the low and the high level; medium shows as low.
class ThinkingLevelPicker : public QWidget {
  Q_OBJECT

 public:
  ThinkingLevelPicker(AssistantThinkingMode level, bool enabled, QWidget* parent = nullptr);
  void setLevel(AssistantThinkingMode level, bool enabled);
  AssistantThinkingMode level() const { return level_; }
  // The level a tap asks for: low from high, high otherwise.
  static AssistantThinkingMode nextLevel(AssistantThinkingMode level);
  KitIconButton* button() const { return button_; }

 signals:
  void levelChosen(zota::AssistantThinkingMode level);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  AssistantThinkingMode level_;
  KitIconButton* button_ = nullptr;
};

// A reply's pending memory suggestions, each with save, edit and dismiss.
class MemorySuggestionPanel : public QFrame {
  Q_OBJECT

 public:
  explicit MemorySuggestionPanel(QList<AssistantMemorySuggestionPtr> suggestions, QWidget* parent = nullptr);

 signals:
  void saveRequested(const zota::AssistantMemorySuggestionPtr& suggestion);
  void editRequested(const zota::AssistantMemorySuggestionPtr& suggestion);
  void dismissRequested(const zota::AssistantMemorySuggestionPtr& suggestion);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
};

// localOnly: multi-device sync is off, so the memories live on this device alone.
enum class MemorySyncState { pending, syncing, synced, localOnly };

// Pending wins over syncing: a sync that keeps failing reads as waiting even while it retries. With sync
// off neither applies.
MemorySyncState memorySyncStateOf(bool syncing, bool pending, bool syncOn = true);
// "等待同步", "同步中", "已同步", "仅本机".
QString memorySyncWord(MemorySyncState state);

class MemorySyncBadge : public QWidget {
  Q_OBJECT

 public:
  MemorySyncBadge(bool syncing, bool pending, QWidget* parent = nullptr);
  void setSyncState(bool syncing, bool pending, bool syncOn = true);
  MemorySyncState state() const { return state_; }
  bool isSyncing() const { return syncing_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  bool syncing_ = false;
  MemorySyncState state_ = MemorySyncState::synced;
  ProgressSpinner* spinner_ = nullptr;
};

// One saved file in the library: icon, name, source and size; a plus in pick mode, else the menu with
// "打开" and "删除".
class ResourceLibraryTile : public QWidget {
  Q_OBJECT

 public:
  ResourceLibraryTile(const AssistantResource& resource, bool pickMode, QWidget* parent = nullptr);
  const AssistantResource& resource() const { return resource_; }
  QString subtitle() const;
  QSize sizeHint() const override;

 signals:
  void tapped();
  void addRequested();
  void openRequested();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  AssistantResource resource_;
  bool pickMode_;
};

// The library's thin icon over the given text, or "资源库为空".
class ResourceLibraryEmptyView : public QWidget {
  Q_OBJECT

 public:
  explicit ResourceLibraryEmptyView(std::optional<QString> text, QWidget* parent = nullptr);
  QString shownText() const;

 private:
  QLabel* text_ = nullptr;
};

}  // namespace zota

// The memories panel: what Kiwo remembers about the user, newest first, with the sync badge, "添加记忆"
// (while fewer than 50 are kept), and edit and delete on each row; and the memory editor it and the
// reply's memory suggestions open. The panel rebuilds on every change of the controller; the work is the
// page state's (openMemoryEditor, confirmDeleteMemory). UI thread only.
#pragma once

#include "app/assistant/service/assistant_memory.h"
#include "app/ui/text/app_enumerations.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QVBoxLayout;

namespace zota {

class AssistantController;
class AssistantPageState;
class MemorySyncBadge;
class Route;
class ZotaButton;

inline constexpr int kMemoryEditorLimit = 1000;

// The editor of one memory text: 5 to 8 lines, at most 1,000 characters; "保存" closes with the trimmed
// text and refuses a blank one. The title is "编辑记忆" for a text, "添加记忆" for none.
class MemoryEditorDialog : public QWidget {
  Q_OBJECT

 public:
  MemoryEditorDialog(const QString& initialText, ZotaAdaptiveModalPresentation presentation, QWidget* parent = nullptr);
  QPlainTextEdit* field() const { return field_; }
  // Closes with the trimmed text; nothing for a blank one.
  void submitMemoryEditor();
  // Where the result goes (the route by default).
  std::function<void(std::optional<QString>)> onFinished;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* field_ = nullptr;
};

// The editor as the adaptive modal's content, for a memory (its text) or a suggestion.
QWidget* buildMemoryEditorBody(const QString& initialText, ZotaAdaptiveModalPresentation presentation, QWidget* context);
QWidget* buildSuggestionEditorBody(const QString& suggestionText, ZotaAdaptiveModalPresentation presentation,
                                   QWidget* context);

class MemoriesPanel : public QWidget {
  Q_OBJECT

 public:
  MemoriesPanel(AssistantController* controller, AssistantPageState* state, ZotaAdaptiveModalPresentation presentation,
                QWidget* parent = nullptr);
  MemorySyncBadge* syncBadge() const { return badge_; }
  ZotaButton* addButton() const { return add_; }
  // The ids of the listed memories, top to bottom.
  QStringList listedIds() const;

 private:
  void rebuild();
  QWidget* buildMemoryListRow(const AssistantMemory& memory, QWidget* parent);

  QPointer<AssistantController> controller_;
  QPointer<AssistantPageState> state_;
  MemorySyncBadge* badge_ = nullptr;
  ZotaButton* add_ = nullptr;
  QWidget* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* empty_ = nullptr;
  QStringList listed_;
  QStringList shownRows_;
};

// Shows the panel in the adaptive modal ("assistant-memory-modal", 680 × 660; a sheet at 0.72 of the
// window's height at 699 px and below). Raises StateError without a navigator above the context.
Route* openMemoriesPanel(QWidget* context, AssistantController* controller, AssistantPageState* state);

}  // namespace zota

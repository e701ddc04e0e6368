/*
 * Shows the assistant's memories in a modal and provides the editor for a single one. The panel
 * draws from the controller: its changed signal runs rebuild, which refreshes the sync badge and
 * the add button each time but recreates the rows only when their ids or texts differ. Adding,
 * editing and deleting are passed to the page state as detached tasks, so the panel changes no
 * memory itself and shows the result when the controller next signals. The editor is a separate
 * widget that returns its trimmed text through onFinished or its route.
 */
#include "app/assistant/screens/page/memories_panel.h"

#include "app/assistant/screens/assistant_chat_cards.h"
#include "app/assistant/screens/assistant_page_layout.h"
#include "app/assistant/screens/assistant_page_state.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/page/assistant_panel_body.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zota {
namespace {

// A name without a code point falls back to a question mark, so a missing icon shows up as a
// visible character.
char32_t panelIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(U'?'); }

// Keeps the field at the limit whatever is typed or pasted.
void clampMemoryText(QPlainTextEdit* field) {
  const QString text = field->toPlainText();
  if (text.size() <= kMemoryEditorLimit) return;
  QTextCursor cursor = field->textCursor();
  const int position = qMin(cursor.position(), kMemoryEditorLimit);
  // Blocks the field's textChanged while the text is replaced, so the clamp does not run a second
  // time; other listeners to that signal on the field miss this change too.
  const QSignalBlocker blocker(field);
  field->setPlainText(text.left(kMemoryEditorLimit));
  cursor = field->textCursor();
  // The old position is capped at the limit first, since the shortened text has no position beyond
  // its end. A cursor already before the cut stays where it was.
  cursor.setPosition(position);
  field->setTextCursor(cursor);
}

}  // namespace

MemoryEditorDialog::MemoryEditorDialog(const QString& initialText, ZotaAdaptiveModalPresentation presentation,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("assistant-memory-editor-dialog"));
  const AppThemeTokens tokens = appThemeTokensOf(parent ? parent : this);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  field_ = new QPlainTextEdit(body);
  field_->setObjectName(QStringLiteral("assistant-memory-editor-field"));
  // Filled before textChanged is connected, so the opening text has to be cut here.
  field_->setPlainText(initialText.left(kMemoryEditorLimit));
  field_->moveCursor(QTextCursor::End);
  const int line = field_->fontMetrics().lineSpacing();
  // A line spacing of 16 gives a field between 100 and 148 pixels high.
  field_->setMinimumHeight(line * 5 + 20);
  field_->setMaximumHeight(line * 8 + 20);
  field_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px; padding: 6px; background: %2; color: %3; }")
                            .arg(assistantCssColor(tokens.border), assistantCssColor(tokens.surface),
                                 assistantCssColor(tokens.textPrimary)));
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { clampMemoryText(field_); });
  column->addWidget(field_, 1);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  auto* save = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("保存"), [this] { submitMemoryEditor(); }, body);
  save->setObjectName(QStringLiteral("assistant-memory-editor-save"));
  footer->addWidget(save);
  column->addLayout(footer);

  TitledModalBodyOptions options;
  options.presentation = presentation;
  // The title depends only on whether the editor starts with text: an empty start means a new
  // memory, anything else an edit.
  options.title = initialText.isEmpty() ? QStringLiteral("添加记忆") : QStringLiteral("编辑记忆");
  options.icon = panelIcon("brain");
  options.showClose = presentation == ZotaAdaptiveModalPresentation::dialog;
  options.body = body;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new TitledModalBody(options, this));
}

// Each show event queues the focus request again, not just the first. The zero timer lets the
// current event finish before the focus moves, and with field_ as its context the call is dropped
// if the field is destroyed in the meantime.
void MemoryEditorDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The field takes the focus once the dialog is on screen.
  QTimer::singleShot(0, field_, [field = QPointer<QPlainTextEdit>(field_)] {
    if (field) field->setFocus();
  });
}

// A blank text leaves the editor open and reports nothing. The clamp has already bounded the
// length and trimming can only shorten it, so no second cut is needed. As in the message sheet, a
// handler in onFinished takes the place of closing the route; here it is only called with a text,
// not on a cancel.
void MemoryEditorDialog::submitMemoryEditor() {
  const QString text = field_->toPlainText().trimmed();
  if (text.isEmpty()) return;
  if (onFinished) {
    onFinished(text);
    return;
  }
  if (Route* route = Route::of(this)) route->close(text);
}

QWidget* buildMemoryEditorBody(const QString& initialText, ZotaAdaptiveModalPresentation presentation, QWidget* context) {
  return new MemoryEditorDialog(initialText, presentation, context);
}

// Uses the same editor as a stored memory, so a non-empty suggestion appears under the edit title
// rather than the add title.
QWidget* buildSuggestionEditorBody(const QString& suggestionText, ZotaAdaptiveModalPresentation presentation,
                                   QWidget* context) {
  return new MemoryEditorDialog(suggestionText, presentation, context);
}

MemoriesPanel::MemoriesPanel(AssistantController* controller, AssistantPageState* state,
                             ZotaAdaptiveModalPresentation presentation, QWidget* parent)
    : QWidget(parent), controller_(controller), state_(state) {
  setObjectName(QStringLiteral("assistant-memory-panel"));

  // badge_ and add_ start without a parent. The layout of addBox below adopts add_, and badge_ is
  // handed over in options.trailing.
  badge_ = new MemorySyncBadge(false, false);
  // A text button: the header row leaves no room around a filled one.
  add_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("添加记忆"), [this] {
    if (state_) startDetached(state_->openMemoryEditor(std::nullopt));
  });
  add_->setObjectName(QStringLiteral("assistant-memory-add"));
  add_->setIcon(lucideIcon(panelIcon("plus"), appThemeTokensOf(parent ? parent : this).primary));

  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  const AssistantPanelList list = makeAssistantPanelList(body, QStringLiteral("assistant-memory-list"));
  scroll_ = list.scroll;
  list_ = list.list;
  rows_ = list.column;
  bodyColumn->addWidget(scroll_, 1);
  // Without memories: the memory icon alone.
  empty_ = new QLabel(body);
  empty_->setObjectName(QStringLiteral("assistant-memory-empty"));
  static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
  // Drawn once, at the pixel ratio the panel has during construction; rebuild only shows or hides
  // the label.
  static_cast<QLabel*>(empty_)->setPixmap(
      lucideIconPixmap(panelIcon("brain"), 44, appThemeTokensOf(parent ? parent : this).textTertiary, LucideWeight::w300,
                       devicePixelRatioF()));
  bodyColumn->addWidget(empty_, 1);

  TitledModalBodyOptions options;
  options.presentation = presentation;
  options.title = QStringLiteral("记忆");
  options.icon = panelIcon("brain");
  options.trailing = badge_;
  // The header row is taller than the button: it sits in its middle, clear of the sheet's edge.
  auto* addBox = new QWidget;
  auto* addColumn = new QVBoxLayout(addBox);
  addColumn->setContentsMargins(0, 0, presentation == ZotaAdaptiveModalPresentation::dialog ? 4 : 8, 0);
  addColumn->addWidget(add_, 0, Qt::AlignVCenter);
  options.headerActions = {addBox};
  options.body = body;
  options.bodyPadding = QMargins(8, 4, 8, 8);
  layOutAssistantPanel(this, options, 660, 0.72);

  if (controller_) connect(controller_, &AssistantController::changed, this, &MemoriesPanel::rebuild);
  // Must come last: rebuild uses the badge, the add button, the list and the empty label without
  // checking them for null.
  rebuild();
}

QStringList MemoriesPanel::listedIds() const { return listed_; }

// Runs once from the constructor and then on each changed signal. Without a controller it shows
// the empty state, a badge with all flags off and a disabled add button.
void MemoriesPanel::rebuild() {
  const QList<AssistantMemory> memories = controller_ ? controller_->visibleMemories() : QList<AssistantMemory>{};
  const bool syncing = controller_ && (controller_->isMemorySyncInFlight() || controller_->memorySyncRunning() ||
                                       controller_->isMemorySaveInFlight());
  // Synced only once a load of the account got through (its memory pull among it): a back end that was
  // down at the load leaves the memories waiting, not synced.
  const bool pending = controller_ && (controller_->memorySyncFailures() > 0 || (!controller_->loadedAccount() && !syncing));
  badge_->setSyncState(syncing, pending, controller_ && controller_->isMemorySyncOn());
  // The button is already disabled when the count equals the limit, as one more memory would
  // exceed it.
  add_->setEnabled(controller_ && memories.size() < AssistantController::kVisibleMemoryLimit);

  QStringList ids;
  // The key joins id and text, so an edited text, a new or removed memory and a changed order each
  // make the lists differ.
  for (const AssistantMemory& memory : memories) ids.append(memory.id + QLatin1Char('\n') + memory.content);
  // Rebuilt only when what the rows show changed: a sync tick must not drop a selection.
  if (shownRows_ != ids || listed_.isEmpty()) {
    shownRows_ = ids;
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted. For the closing stretch widget() is null, which delete accepts.
    while (QLayoutItem* item = rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    listed_.clear();
    const AppThemeTokens tokens = appThemeTokensOf(this);
    for (qsizetype i = 0; i < memories.size(); ++i) {
      // Dividers go between rows only: three memories give five widgets and then the stretch. A
      // position in rows_ is therefore not an index into listed_.
      if (i > 0) {
        auto* divider = new QFrame(list_);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(assistantCssColor(tokens.border)));
        rows_->addWidget(divider);
      }
      rows_->addWidget(buildMemoryListRow(memories[i], list_));
      listed_.append(memories[i].id);
    }
    // Takes up the spare height, so a few rows stay together at the top.
    rows_->addStretch(1);
  }
  // The two calls use opposite conditions, so the list and the empty icon take turns in the same
  // column.
  scroll_->setVisible(!memories.isEmpty());
  empty_->setVisible(memories.isEmpty());
}

// The buttons capture the memory by value, so a click does not depend on the list that rebuild
// read. A change of id or text replaces the row and with it the captured copy. The child object
// names repeat in every row; only the row's own name carries the id.
QWidget* MemoriesPanel::buildMemoryListRow(const AssistantMemory& memory, QWidget* parent) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("assistant-memory-") + memory.id);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 10, 4, 10);
  layout->setSpacing(8);
  auto* content = new QLabel(memory.content, row);
  content->setObjectName(QStringLiteral("assistant-memory-content"));
  // Without this, QLabel guesses the format, and a memory containing markup such as <b> could be
  // rendered instead of shown as written.
  content->setTextFormat(Qt::PlainText);
  content->setWordWrap(true);
  // A selection lives in this label and is lost when the row is deleted, which is why rebuild
  // compares the rows first.
  content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content->setStyleSheet(QStringLiteral("color: %1;").arg(assistantCssColor(tokens.textPrimary)));
  layout->addWidget(content, 1);
  auto* edit = new KitIconButton(panelIcon("pencil"), 18, QStringLiteral("编辑"), row);
  edit->setObjectName(QStringLiteral("assistant-memory-edit"));
  edit->setAction([this, memory] {
    if (state_) startDetached(state_->openMemoryEditor(memory));
  });
  auto* remove = new KitIconButton(panelIcon("trash-2"), 18, QStringLiteral("删除"), row);
  remove->setObjectName(QStringLiteral("assistant-memory-delete"));
  remove->setAction([this, memory] {
    if (state_) startDetached(state_->confirmDeleteMemory(memory));
  });
  // Top alignment keeps both buttons beside the first line when a long memory wraps.
  layout->addWidget(edit, 0, Qt::AlignTop);
  layout->addWidget(remove, 0, Qt::AlignTop);
  return row;
}

Route* openMemoriesPanel(QWidget* context, AssistantController* controller, AssistantPageState* state) {
  ZotaAdaptiveModalOptions options;
  options.frameKey = QStringLiteral("assistant-memory-modal");
  options.semanticTitle = translateAppText(context, QStringLiteral("Kiwo记忆"));
  options.maxWidth = 680;
  options.maxHeight = 660;
  // The builder lambda holds guarded pointers: if the controller or page state is destroyed before
  // it runs, the panel receives null, which its constructor, rebuild and button actions check for.
  const QPointer<AssistantController> owner(controller);
  const QPointer<AssistantPageState> page(state);
  return showZotaAdaptiveModal(
      [owner, page](QWidget* modalContext, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        return new MemoriesPanel(owner, page, presentation, modalContext);
      },
      context, options);
}

}  // namespace zota

#include "moc_memories_panel.cpp"

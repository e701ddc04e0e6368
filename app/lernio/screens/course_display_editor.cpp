/*
 * Lets the user reorder, hide and rename courses in a sheet, working on a copy of the stored
 * display settings. Order and hidden state change only working_ and hidden_ until
 * saveCourseDisplay sends them to the store, while renaming and restoring a name go to the store
 * at once. The list widget owns the visual order: drops, menu moves and keys all change its model,
 * and onRowsMoved then copies that order into working_. Row widgets are made lazily by
 * fillReachableRows, so other code must accept items without one. saving_ locks the editor during
 * a write, and closed_ ends it when the store's generation changes.
 */
#include "app/lernio/screens/course_display_editor.h"

#include "app/base/errors.h"
#include "app/lernio/screens/course_rename_dialog.h"
#include "app/lernio/screens/lernio_timeline.h"
#include "app/settings/course_display_changes.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

// Shared by a failed save and a failed name restore; only the restore also offers the retry
// button.
const QString kEditorSaveFailed = QStringLiteral("未能保存，请重试");
constexpr char32_t kDragHandleGlyph = 0xE0EB;   // grip-vertical
constexpr char32_t kRowMenuGlyph = 0xE0B7;      // ellipsis-vertical
constexpr int kEditorMaxSize = 620;
// The sheet's content takes this share of the window height, up to kEditorMaxSize: a 701 px window
// gives 532, and windows of 816 px or more give 620.
constexpr qreal kEditorHeightShare = 0.76;

// One course's row: drag handle, name (and "已隐藏"), options menu. Presses outside the menu fall through
// to the list, which starts the drag.
class CourseDisplayRow : public QWidget {
 public:
  // The row knows its course id only for object names. What the menu offers and does comes in
  // through the two callbacks, so the row never touches the editor's state.
  CourseDisplayRow(qint64 courseId, ZotaMenuButton::ItemBuilder entries, std::function<void(QString)> onAction) {
    setObjectName(QStringLiteral("course-display-editor-") + QString::number(courseId));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 4, 8);
    row->setSpacing(8);
    handle_ = new LucideIconView(kDragHandleGlyph, 20, tone::of(&AppThemeTokens::textTertiary), this);
    handle_->setAccessibleName(translateAppText(this, QStringLiteral("拖动排序")));
    row->addWidget(handle_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setAlignment(Qt::AlignVCenter);
    name_ = new ToneText(QString(), 15, 500, tone::of(&AppThemeTokens::textPrimary));
    name_->setMaximumLines(2);
    name_->setElideMode(Qt::ElideRight);
    name_->setWordWrap(true);
    // Ignored width keeps a long name from widening the row; it wraps to two lines and is then
    // elided.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    texts_ = texts;
    // The stretches above and below centre the name. They hold layout places 0 and 2, with the
    // name at 1, which present relies on when it inserts the hidden note.
    texts->addStretch(1);
    texts->addWidget(name_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    menu_ = new ZotaMenuButton(std::move(entries), this);
    menu_->setObjectName(QStringLiteral("course-display-actions-") + QString::number(courseId));
    menu_->setFixedSize(36, 36);
    QObject::connect(menu_, &ZotaMenuButton::selected, this,
                     [onAction = std::move(onAction)](const QVariant& value) { onAction(value.toString()); });
    row->addWidget(menu_);
    // Gives the row its colours and menu icon before the first present; index_ stays 0 until then.
    restyle(0, false);
  }

  // Brings the row in line with the editor's state. It may be called any number of times, and must
  // be called again when the row's place changes, since the fill depends on the index.
  void present(const QString& name, bool hidden, int index, bool saving, bool current) {
    current_ = current;
    name_->setSourceText(name);
    name_->setColorPicker(hidden ? tone::of(&AppThemeTokens::textSecondary) : tone::of(&AppThemeTokens::textPrimary));
    // Made for the first hidden course only: most rows never show it, and each label costs its own style.
    if (hidden && !hiddenNote_) {
      hiddenNote_ = new ToneText(QStringLiteral("已隐藏"), 12, 400, tone::of(&AppThemeTokens::textTertiary));
      // Place 2 is just below the name and pushes the lower stretch to 3, so both texts stay
      // centred together.
      texts_->insertWidget(2, hiddenNote_);
    }
    // Once made, the note is kept and only shown or hidden, so toggling a course does not add a
    // second label.
    if (hiddenNote_) hiddenNote_->setVisible(hidden);
    handle_->setEnabled(!saving);
    menu_->setEnabled(!saving);
    restyle(index, true);
  }
  ToneText* nameText() const { return name_; }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    // A theme change alters the token colours, so they are read again with the index kept as it
    // was.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle(index_, false);
  }
  // Painted rather than a style sheet per row: a sheet of its own made every row build and polish a style
  // sheet style when it was made and put in the list (a fifth of opening 500 courses).
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline_, 1));
    painter.setBrush(fill_);
    // The half pixel inset puts the 1 px pen on whole pixels, so the outline stays sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
  }

 private:
  void restyle(int index, bool indexKnown) {
    // Callers that only react to a style change pass indexKnown as false and their index argument
    // is ignored.
    if (indexKnown) index_ = index;
    const AppThemeTokens tokens = appThemeTokensOf(this);
    // Rows alternate by place: 0, 2 and 4 are muted, 1 and 3 are plain. A row that is not current
    // gets an outline in its own fill colour, so no border shows.
    const QColor fill = index_ % 2 == 0 ? tokens.surfaceMuted : tokens.surface;
    const QColor outline = current_ ? tokens.primary : fill;
    // Repaints only on a real change, as refreshRows presents every existing row each time. The
    // colours start out invalid, so the first call always sets them.
    if (fill != fill_ || outline != outline_) {
      fill_ = fill;
      outline_ = outline;
      update();
    }
    const QIcon icon = lucideIcon(kRowMenuGlyph, tokens.textSecondary);
    menu_->setIcon(icon);
    menu_->setIconSize(QSize(20, 20));
    menu_->setToolTip(translateAppText(this, QStringLiteral("课程选项")));
  }

  LucideIconView* handle_;
  QVBoxLayout* texts_;
  ToneText* name_;
  ToneText* hiddenNote_ = nullptr;
  ZotaMenuButton* menu_;
  int index_ = 0;
  bool current_ = false;
  QColor fill_;
  QColor outline_;
};

// Items under row widgets: no background, selection or focus frame of their own.
class BareItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// Lets onRowsMoved compare two orders by id alone.
QList<qint64> idsOfCourses(const QList<MoodleCourse>& courses) {
  QList<qint64> ids;
  for (const MoodleCourse& course : courses) ids << course.id;
  return ids;
}

// Null for an item whose row has not been made yet. The cast holds because fillReachableRows is
// the one place that sets item widgets, and it takes them from makeRow.
CourseDisplayRow* rowOf(QListWidget* list, int index) {
  return static_cast<CourseDisplayRow*>(list->itemWidget(list->item(index)));
}

}  // namespace

// Remembers the store's owner and generation at opening, so a later save can tell whether the
// store still serves the same account. working_ and hidden_ are both derived from snapshot_, which
// must therefore be initialised ahead of them; snapshot_ also serves as the base that the save
// compares against.
CourseDisplayEditor::CourseDisplayEditor(CourseDisplayPreferenceStore& store, QList<MoodleCourse> courses,
                                         Sleeper& sleeper, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      courses_(std::move(courses)),
      sleeper_(sleeper),
      openOwner_(store.ownerKey()),
      openGeneration_(store.generation()),
      snapshot_(store.settings()),
      working_(visibleCourses(snapshot_, courses_, true)),
      hidden_(snapshot_.hidden()) {
  setObjectName(QStringLiteral("course-display-editor"));
  QPointer<CourseDisplayEditor> self(this);
  save_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("保存"), [self] {
    if (!self) return;
    QCoro::Task<void> saving = self->saveCourseDisplay();
    Q_UNUSED(saving);
  });
  save_->setObjectName(QStringLiteral("course-display-save"));
  header_ = new ZotaSheetHeader({.title = QStringLiteral("管理课程"),
                                 .trailing = save_,
                                 .showClose = true,
                                 .onClose =
                                     [self] {
                                       // The close button does nothing during a write, even if a
                                       // click gets past its disabled state.
                                       if (!self || self->saving_) return;
                                       if (Route* route = Route::of(self)) route->close();
                                     },
                                 .closeKey = QStringLiteral("course-display-close")},
                                this);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("course-display-reorder-list"));
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSpacing(2);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The rows draw their own background and the current row's outline, so the items draw nothing. Not a
  // style sheet of the list: each row put in it then took a style of its own, polished again.
  list_->setItemDelegate(new BareItemDelegate(list_));
  list_->viewport()->setAutoFillBackground(false);
  list_->installEventFilter(this);
  // Both are watched: key and focus events arrive at the list, while resize and show events of the
  // visible area arrive at its viewport.
  list_->viewport()->installEventFilter(this);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CourseDisplayEditor::fillReachableRows);
  connect(list_->model(), &QAbstractItemModel::rowsMoved, this, &CourseDisplayEditor::onRowsMoved);
  connect(list_, &QListWidget::currentRowChanged, this, &CourseDisplayEditor::refreshRows);
  // A drop can reach the model as an insert and a remove instead of a move, so these signals lead
  // to the same handler, which waits until the count fits again.
  connect(list_->model(), &QAbstractItemModel::rowsInserted, this, &CourseDisplayEditor::onRowsMoved);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &CourseDisplayEditor::onRowsMoved);

  error_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::dangerForeground));
  error_->setObjectName(QStringLiteral("course-display-error"));
  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重试"), [self] {
    if (!self || !self->retryCourse_) return;
    // The id is passed by value, which matters because restoreCourseName clears retryCourse_
    // before it uses the id.
    QCoro::Task<void> restoring = self->restoreCourseName(*self->retryCourse_);
    Q_UNUSED(restoring);
  });
  retry_->setObjectName(QStringLiteral("course-display-retry"));
  auto* note = new ToneText(QStringLiteral("课程名称自动保存；顺序和隐藏状态点击保存后同步。隐藏不会关闭 DDL 提醒。"), 12, 400,
                            tone::of(&AppThemeTokens::textSecondary));
  note->setWordWrap(true);
  note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  error_->setWordWrap(true);
  error_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(6);
  column->addWidget(header_);
  column->addWidget(list_, 1);
  auto* footerBox = new QWidget(this);
  footerBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* footer = new QVBoxLayout(footerBox);
  footer->setContentsMargins(16, 0, 16, 0);
  auto* errorRow = new QHBoxLayout;
  errorRow->addWidget(error_, 1);
  errorRow->addWidget(retry_);
  footer->addLayout(errorRow);
  footer->addWidget(note);
  column->addWidget(footerBox);

  connect(&store, &CourseDisplayPreferenceStore::changed, this, &CourseDisplayEditor::onStoreChanged);
  // Comes after the list and footer widgets exist, as both calls write to them.
  rebuildRows();
  refreshFooter();
}

int CourseDisplayEditor::indexOf(qint64 courseId) const {
  for (int i = 0; i < working_.size(); ++i) {
    if (working_[i].id == courseId) return i;
  }
  return -1;
}

// Makes one bare item per course, without row widgets; refreshRows gives the items their size and
// the reachable ones their widgets.
void CourseDisplayEditor::rebuildRows() {
  // Adding an item emits rowsInserted before its id is set, so onRowsMoved has to ignore the list
  // until the loop ends.
  rebuilding_ = true;
  list_->clear();
  for (const MoodleCourse& course : working_) {
    auto* item = new QListWidgetItem(list_);
    // The id travels with the item through every move and is what ties it back to a course.
    item->setData(Qt::UserRole, course.id);
  }
  rebuilding_ = false;
  refreshRows();
}

// The callbacks keep the course id and not its index, because a row keeps its widget when it
// moves. The index is looked up when a callback runs.
QWidget* CourseDisplayEditor::makeRow(qint64 id) {
  QPointer<CourseDisplayEditor> self(this);
  auto entries = [self, id] {
    QList<ZotaMenuEntry> list;
    if (!self || !self->store_) return list;
    const int index = self->indexOf(id);
    list << PlainMenuEntry{QStringLiteral("rename"), QStringLiteral("更改显示名称")};
    // Names are read from the live store because they are saved at once, whereas the hidden entry
    // below reads the unsaved hidden_.
    if (self->store_->settings().names().contains(id)) {
      list << PlainMenuEntry{QStringLiteral("restore-name"), QStringLiteral("恢复原名")};
    }
    list << PlainMenuEntry{QStringLiteral("hidden"),
                           self->hidden_.contains(id) ? QStringLiteral("恢复显示") : QStringLiteral("隐藏课程")};
    // Moves are offered only where there is room: of three courses, the first gets only down, the
    // last only up and the middle one both.
    if (index > 0) list << PlainMenuEntry{QStringLiteral("up"), QStringLiteral("上移")};
    if (index >= 0 && index + 1 < self->working_.size()) {
      list << PlainMenuEntry{QStringLiteral("down"), QStringLiteral("下移")};
    }
    return list;
  };
  return new CourseDisplayRow(id, entries, [self, id](const QString& action) {
    if (self) self->runCourseAction(id, action);
  });
}

// Presents each row that already has a widget, sizes the others by estimate, then makes the rows
// now in reach. It is run after any change of order, hidden state, focus, current row or saving
// state.
void CourseDisplayEditor::refreshRows() {
  const CourseDisplaySettings current = store_ ? store_->settings() : CourseDisplaySettings();
  // Dragging is switched off during a save, so the order cannot change while it is being written.
  list_->setDragDropMode(saving_ ? QAbstractItemView::NoDragDrop : QAbstractItemView::InternalMove);
  for (int i = 0; i < list_->count() && i < working_.size(); ++i) {
    const MoodleCourse& course = working_[i];
    QListWidgetItem* item = list_->item(i);
    // While a drop is under way the list and working_ can disagree; such an item is skipped so
    // that it does not show another course's name.
    if (item->data(Qt::UserRole).toLongLong() != course.id) continue;
    CourseDisplayRow* row = rowOf(list_, i);
    if (!row) {
      // Rows out of reach wait for fillReachableRows; their place is an estimate until then.
      item->setSizeHint(QSize(rowWidth(), hidden_.contains(course.id) ? 64 : 56));
      continue;
    }
    presentRow(*row, i, current);
  }
  fillReachableRows();
}

// The widget must be a CourseDisplayRow and index must be valid in both working_ and list_.
void CourseDisplayEditor::presentRow(QWidget& widget, int index, const CourseDisplaySettings& current) {
  auto& row = static_cast<CourseDisplayRow&>(widget);
  const MoodleCourse& course = working_[index];
  row.present(lernioCourseTitle(current, course, true), hidden_.contains(course.id), index, saving_,
              list_->hasFocus() && list_->currentRow() == index);
  // Rows as high as their name needs at the list's width (one or two lines).
  const int width = rowWidth();
  const int height = row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
  // A row is at least 56 high, the same as the estimate for a visible course, so replacing an
  // estimate by a one-line row need not shift the list.
  list_->item(index)->setSizeHint(QSize(width, std::max(56, height)));
}

int CourseDisplayEditor::rowWidth() const {
  // Takes off the list's spacing on both sides: with spacing 2, a 500 px viewport gives 496. The
  // floor of 200 serves a list that has not been laid out yet.
  return std::max(200, list_->viewport()->width() - 2 * list_->spacing());
}

void CourseDisplayEditor::fillReachableRows() {
  // Row widgets are made for what is on screen and a quarter screen either side (what a wheel step
  // brings in), so 500 courses open at once; a scroll makes the rows it brings into reach before they
  // are painted.
  if (filling_) return;
  filling_ = true;
  const CourseDisplaySettings current = store_ ? store_->settings() : CourseDisplaySettings();
  // A 600 px viewport gives 150 px on either side. One shorter than 200 px counts as 200, so there
  // is still a margin of 50 before layout.
  const int margin = std::max(list_->viewport()->height(), 200) / 4;
  const QRect reach = list_->viewport()->rect().adjusted(0, -margin, 0, margin);
  for (int i = 0; i < list_->count() && i < working_.size(); ++i) {
    QListWidgetItem* item = list_->item(i);
    // Rows made earlier are kept when they scroll out of reach, so widgets are only ever added
    // here.
    if (item->data(Qt::UserRole).toLongLong() != working_[i].id || list_->itemWidget(item)) continue;
    // One column from top to bottom: past the reach's bottom no later row comes back into it.
    const QRect place = list_->visualItemRect(item);
    if (place.top() > reach.bottom()) break;
    if (!place.intersects(reach)) continue;
    QWidget* row = makeRow(working_[i].id);
    list_->setItemWidget(item, row);
    // Presents the row at once, which fills in its name and replaces the estimated height by the
    // real one.
    presentRow(*row, i, current);
  }
  filling_ = false;
}

// Sets header and footer from saving_, errorText_ and retryCourse_, so it has to be called after
// any of them changes.
void CourseDisplayEditor::refreshFooter() {
  header_->closeButton()->setEnabled(!saving_);
  save_->setLabel(saving_ ? QStringLiteral("保存中") : QStringLiteral("保存"));
  save_->setEnabled(!saving_);
  error_->setSourceText(errorText_.value_or(QString()));
  error_->setVisible(errorText_.has_value());
  retry_->setVisible(retryCourse_.has_value());
  retry_->setEnabled(!saving_);
}

void CourseDisplayEditor::onRowsMoved() {
  // Halfway through an insert and remove drop, five courses give six or four items. Nothing is
  // taken over until the list holds five again.
  if (rebuilding_ || list_->count() != working_.size()) return;
  // The list moved items (a drop, or a move of the menu or keyboard): the working order follows them. A
  // drop that removes and inserts comes here once the item count is whole again.
  QHash<qint64, MoodleCourse> byId;
  for (const MoodleCourse& course : working_) byId.insert(course.id, course);
  QList<MoodleCourse> moved;
  for (int i = 0; i < list_->count(); ++i) {
    const auto found = byId.constFind(list_->item(i)->data(Qt::UserRole).toLongLong());
    // An id that is not in working_ means the list is not in a usable state, so the old order
    // stays.
    if (found == byId.constEnd()) return;
    moved << *found;
  }
  // Dropping a row back on its own place must not count as a reorder, or the save would write a
  // new order.
  if (idsOfCourses(moved) == idsOfCourses(working_)) return;
  working_ = moved;
  orderChanged_ = true;
  refreshRows();
}

void CourseDisplayEditor::moveCourse(int from, int to) {
  // Requests past either end are ignored, so callers may pass index - 1 or index + 1 without a
  // check of their own. For the model, the target is the row to insert before, counted before the
  // move: moving 1 to 2 passes 3, while moving 2 to 1 passes 1.
  if (saving_ || from < 0 || from >= working_.size() || to < 0 || to >= working_.size() || from == to) return;
  // The same model move a drop makes; the rows keep their widgets and onRowsMoved takes the new order.
  list_->model()->moveRows(QModelIndex(), from, 1, QModelIndex(), to > from ? to + 1 : to);
  // The moved course stays current, so repeated Ctrl+Down carries the same course further.
  list_->setCurrentRow(to);
}

void CourseDisplayEditor::runCourseAction(qint64 courseId, const QString& action) {
  // A menu opened before a save or an account change can still deliver its choice; it is dropped
  // here.
  if (saving_ || closed_) return;
  const int index = indexOf(courseId);
  if (index < 0) return;
  if (action == QLatin1String("rename")) {
    if (!store_) return;
    showCourseRenameDialog(this, *store_, working_[index], lernioCourseTitle(store_->settings(), working_[index], true),
                           sleeper_);
  } else if (action == QLatin1String("restore-name")) {
    QCoro::Task<void> restoring = restoreCourseName(courseId);
    Q_UNUSED(restoring);
  } else if (action == QLatin1String("hidden")) {
    // Toggles the course: erase returns 0 when the id was not in the set, and only then is it
    // inserted. The store hears of it on save.
    if (!hidden_.erase(courseId)) hidden_.insert(courseId);
    refreshRows();
  } else if (action == QLatin1String("up")) {
    moveCourse(index, index - 1);
  } else if (action == QLatin1String("down")) {
    moveCourse(index, index + 1);
  }
}

// Writes order and hidden state, then closes the sheet with true. It does nothing if a write is
// running or the store's owner or generation is no longer the one seen at opening.
QCoro::Task<void> CourseDisplayEditor::saveCourseDisplay() {
  if (saving_ || closed_ || !store_ || store_->ownerKey() != openOwner_ || store_->generation() != openGeneration_) {
    co_return;
  }
  QPointer<CourseDisplayEditor> self(this);
  errorText_.reset();
  // A store without a loaded owner would take nothing: that is a failed save, not a silent success.
  if (!store_->isLoaded() || !store_->ownerKey() || store_->isDisposed()) {
    errorText_ = kEditorSaveFailed;
    refreshFooter();
    co_return;
  }
  // Set before the first wait, so a second click on save or a name restore returns at once.
  saving_ = true;
  refreshFooter();
  refreshRows();
  // If nothing was moved the stored order goes back unchanged, so hiding a course does not fix an
  // order the user never chose.
  QList<qint64> order = snapshot_.order();
  if (orderChanged_) {
    order.clear();
    std::set<qint64> shown;
    for (const MoodleCourse& course : working_) {
      order << course.id;
      shown.insert(course.id);
    }
    // Ids that have a stored place but no row here are kept at the end. With a stored order of 5,
    // 9, 2, 7 and the rows arranged as 2, 9, the result is 2, 9, 5, 7.
    for (qint64 id : snapshot_.order()) {
      if (!shown.contains(id)) order << id;
    }
  }
  // The names are those of snapshot_, so the new settings differ from the base only in what this
  // editor holds back until save. A rename made while the sheet was open is not part of this edit.
  CourseDisplaySettings newer(snapshot_.names(), hidden_, order);
  // A local pointer is used after the waits, because the editor and its store_ member may be gone
  // by then while the store lives on.
  QPointer<CourseDisplayPreferenceStore> store = store_;
  bool failed = false;
  try {
    QCoro::Task<void> applying = applyCourseDisplayEdits(*store, std::move(newer), snapshot_);
    co_await std::move(applying);
    if (!store) throw StateError(QStringLiteral("Preferences binding expired"));
    // Applying the edits is not enough for success: the sheet closes only after this second wait
    // has ended without an error.
    QCoro::Task<void> saved = store->ensureCourseDisplaySaved();
    co_await std::move(saved);
  } catch (const std::exception&) {
    failed = true;
  }
  // From here on only self is used, as the editor may have been deleted during the waits.
  if (!self) co_return;
  if (!failed) {
    if (Route* route = Route::of(self)) route->close(true);
    co_return;
  }
  // On failure the editor stays open with working_ and hidden_ untouched, so the user can press
  // save again without redoing the changes.
  self->saving_ = false;
  self->errorText_ = kEditorSaveFailed;
  self->refreshFooter();
  self->refreshRows();
}

// Removes the custom name by storing none for the course, under the generation seen at opening. It
// shares saving_ with the save, so the two never run together.
QCoro::Task<void> CourseDisplayEditor::restoreCourseName(qint64 courseId) {
  if (saving_ || closed_ || !store_) co_return;
  QPointer<CourseDisplayEditor> self(this);
  saving_ = true;
  errorText_.reset();
  retryCourse_.reset();
  refreshFooter();
  refreshRows();
  bool failed = false;
  try {
    QCoro::Task<void> restoring = setCourseDisplayName(*store_, courseId, std::nullopt, openGeneration_);
    co_await std::move(restoring);
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self || self->closed_) co_return;
  if (failed) {
    self->errorText_ = kEditorSaveFailed;
    // Remembers which course failed; this is what makes the retry button visible and tells it what
    // to repeat.
    self->retryCourse_ = courseId;
  }
  self->saving_ = false;
  self->refreshFooter();
  self->refreshRows();
}

void CourseDisplayEditor::onStoreChanged() {
  if (closed_ || !store_) return;
  // The same generation means an ordinary change, such as a new name, so the rows are just
  // presented again.
  if (store_->generation() == openGeneration_) {
    refreshRows();
    return;
  }
  // Set now although the sheet closes after the frame, so that saves, restores and menu actions in
  // between already do nothing.
  closed_ = true;
  QPointer<CourseDisplayEditor> self(this);
  addPostFrameCallback(this, [self] {
    if (self) self->closeForAccountChange();
  });
}

void CourseDisplayEditor::closeForAccountChange() {
  Route* own = Route::of(this);
  if (!own || !own->isActive()) return;
  Navigator* navigator = own->navigator();
  const QList<Route*> routes = navigator->routes();
  const qsizetype at = routes.indexOf(own);
  // Closes what lies above the sheet first, from the top down: with routes home, sheet and rename
  // dialog, the dialog goes before the sheet. It walks a copy of the list, since closing changes
  // the navigator's own.
  for (qsizetype i = routes.size() - 1; i > at; --i) routes[i]->close();
  own->close();
}

bool CourseDisplayEditor::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+Up / Ctrl+Down move the current row: the keyboard's way to reorder.
  if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    // A taller viewport brings rows into reach without any scrolling, so the scroll bar's signal
    // alone would leave them empty.
    fillReachableRows();
  }
  // The current row's outline depends on focus, so it has to be drawn again when focus comes or
  // goes.
  if (watched == list_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) refreshRows();
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int row = list_->currentRow();
    if (key->modifiers() & Qt::ControlModifier && row >= 0) {
      if (key->key() == Qt::Key_Up) {
        moveCourse(row, row - 1);
        // Consumed even when the row is already at the end and nothing moves; otherwise the list
        // would handle the key itself and could change the current row.
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        moveCourse(row, row + 1);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The sheet's builder guards the store by a QPointer but holds the sleeper as a plain pointer, so
// the sleeper must outlive the sheet.
Route* showCourseDisplayEditor(QWidget* context, CourseDisplayPreferenceStore& store, QList<MoodleCourse> courses,
                               Sleeper& sleeper) {
  QPointer<CourseDisplayPreferenceStore> guarded(&store);
  Sleeper* sleeping = &sleeper;
  return showZotaTitledSheet(
      [guarded, courses, sleeping](QWidget* modalContext, ZotaAdaptiveModalPresentation) -> QWidget* {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        const QWidget* window = modalContext ? modalContext->window() : nullptr;
        const int windowHeight = window ? window->height() : kEditorMaxSize;
        // The height is fixed, so the list inside scrolls and the sheet does not grow with the
        // number of courses. Without a window the share is taken of 620, which gives 471.
        box->setFixedHeight(std::min(kEditorMaxSize, int(windowHeight * kEditorHeightShare)));
        // If the store is gone when the sheet is built, the box stays empty.
        if (guarded) layout->addWidget(new CourseDisplayEditor(*guarded, courses, *sleeping));
        return box;
      },
      context, QStringLiteral("管理课程"),
      {.maxWidth = kEditorMaxSize, .maxHeight = kEditorMaxSize, .frameKey = QStringLiteral("course-display-editor-sheet")});
}

}  // namespace zota

#include "moc_course_display_editor.cpp"

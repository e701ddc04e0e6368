/*
 * Asks the user two questions before course files are packed into a ZIP: which files to take, and
 * whether to go ahead. The sheet keeps its selection as a set of URLs; a tick or a clear changes
 * that set, and render() then brings the texts, the ticks and the next button in line with it.
 * Neither content closes itself: it emits finished(), and showQuestion() turns that into closing
 * the route with a yes or no. The two coroutines at the end wait for that answer. The chosen files
 * travel beside it in a shared list, filled before the route closes.
 */
#include "app/lernio/screens/course_file_sheet.h"

#include "app/lernio/course_pack/course_archive_builder.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace zota {

namespace {

ToneText* wrapped(const QString& source, qreal size, int weight, ToneText::ColorPicker color, QWidget* parent) {
  auto* label = new ToneText(source, size, weight, std::move(color), parent);
  label->setWordWrap(true);
  return label;
}

// The stretch comes first, so widgets added later sit at the right edge, while one inserted at
// index 0 lands left of it.
QHBoxLayout* actionRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  layout->addLayout(row);
  return row;
}

// A file with size 0 adds nothing, so the sum is a lower bound: sizes of 10 MB, 0 and 5 MB give 15
// MB. Callers take a sum below 1 as not known and leave it out of their text.
qint64 knownSize(const QList<BatchFileCandidate>& files) {
  qint64 total = 0;
  for (const BatchFileCandidate& file : files) total += file.size;
  return total;
}

}  // namespace

// The order matters: selected_ is filled first because each row takes its first tick from it, and
// render() comes last because it writes to label, row and button pointers that hold nothing valid
// until they are set here.
CourseFileSheet::CourseFileSheet(BatchCandidateList list, AssistantCourseFileScope scope, QWidget* parent)
    : QuestionSurface(parent), list_(std::move(list)), scope_(scope) {
  setObjectName(QStringLiteral("course-file-sheet"));
  // The URL identifies a file throughout the class: the set, the rows and chosen() all match on
  // it, never on a row number.
  for (const BatchFileCandidate& file : preselectByScope(list_.files, scope_)) selected_.insert(file.url);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(8);
  layout->addWidget(wrapped(QStringLiteral("选择课程文件"), 18, 600, tone::of(&AppThemeTokens::textPrimary), this));
  count_ = wrapped(QString(), 14, 500, tone::of(&AppThemeTokens::textPrimary), this);
  count_->setObjectName(QStringLiteral("course-file-sheet-count"));
  layout->addWidget(count_);
  notes_ = wrapped(QString(), 12, 400, tone::of(&AppThemeTokens::textSecondary), this);
  notes_->setObjectName(QStringLiteral("course-file-sheet-notes"));
  layout->addWidget(notes_);
  errorLabel_ = wrapped(QString(), 13, 700, tone::of(&AppThemeTokens::dangerForeground), this);
  errorLabel_->setObjectName(QStringLiteral("course-file-sheet-error"));
  layout->addWidget(errorLabel_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  for (const BatchFileCandidate& file : list_.files) {
    // Only the category is translated; section and module names are course data and are shown as
    // they come. A size below 1 is not known and is left out.
    QString subtitle = translateAppText(appTextOf(this), fileCategoryLabel(file.fileName)) + QStringLiteral(" · ") +
                       file.sectionName + QStringLiteral(" · ") + file.moduleName;
    if (file.size >= 1) subtitle += QStringLiteral(" · ") + formatByteSize(file.size);
    auto* row = new ZotaCheckRow(selected_.contains(file.url), file.fileName, subtitle, inner);
    row->setObjectName(QStringLiteral("course-file-sheet-row"));
    // render() reads this property to find out which file a row stands for.
    row->setProperty("url", file.url);
    row->titleText()->setMaximumLines(2);
    row->titleText()->setElideMode(Qt::ElideRight);
    // The lambda needs its own copy, because the loop's reference is gone by the time the user
    // ticks the row.
    const QString url = file.url;
    connect(row, &ZotaCheckRow::changed, this, [this, url](bool checked) { setTicked(url, checked); });
    rows_->addWidget(row);
  }
  // Keeps a short list at the top. It is also a layout item without a widget, which render() has
  // to skip.
  rows_->addStretch(1);
  scroll->setWidget(inner);
  // The surface's colour shows through (QScrollArea paints its own background and fills its widget's).
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  inner->setAutoFillBackground(false);
  // The factor of 1 gives the spare height to the list, so the lines above and the buttons below
  // keep theirs.
  layout->addWidget(scroll, 1);

  QHBoxLayout* actions = actionRow(layout);
  auto* clear = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("清空"), [this] { clearSelection(); }, this);
  clear->setObjectName(QStringLiteral("course-file-sheet-clear"));
  // The buttons only report the answer; whoever shows the sheet has to close it.
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [this] { emit finished(false); }, this);
  cancel->setObjectName(QStringLiteral("course-file-sheet-cancel"));
  next_ = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("下一步"), [this] { emit finished(true); }, this);
  next_->setObjectName(QStringLiteral("course-file-sheet-next"));
  actions->insertWidget(0, clear);
  actions->addWidget(cancel);
  actions->addWidget(next_);
  render();
}

// Walks the candidates and not the set, because a QSet has no dependable order.
QList<BatchFileCandidate> CourseFileSheet::chosen() const {
  QList<BatchFileCandidate> result;
  for (const BatchFileCandidate& file : list_.files) {
    if (selected_.contains(file.url)) result.append(file);
  }
  return result;
}

// With three files chosen and no size known the line is "已选 3/100 个"; the size part is added once
// the known sum reaches 1 byte.
QString CourseFileSheet::countLine() const {
  QString line = QStringLiteral("已选 ") + QString::number(selected_.size()) + QStringLiteral("/") +
                 QString::number(kBatchFileLimit) + QStringLiteral(" 个");
  const qint64 size = knownSize(chosen());
  if (size >= 1) line += QStringLiteral(" · ") + formatByteSize(size);
  return line;
}

// render() splits this line at "；" to translate the notes one by one, so no note may contain that
// character itself. An empty result means there is nothing to tell.
QString CourseFileSheet::notesLine() const {
  QStringList notes;
  if (scope_ != AssistantCourseFileScope::all) {
    notes << (selected_.isEmpty() ? QStringLiteral("Kiwo没有自动识别到") + scopeLabel(scope_) + QStringLiteral("，请手动核对")
                                  : QStringLiteral("Kiwo已预选") + scopeLabel(scope_) + QStringLiteral("，其他文件保持未选"));
  }
  if (list_.duplicates > 0) notes << QStringLiteral("已去重 ") + QString::number(list_.duplicates) + QStringLiteral(" 个重复文件");
  if (list_.excluded > 0) {
    notes << QStringLiteral("已忽略 ") + QString::number(list_.excluded) + QStringLiteral(" 个非同源或无效地址");
  }
  // For example, with truncated at 30 the note says that the first 100 are shown and another 30
  // are not listed.
  if (list_.truncated > 0) {
    notes << QStringLiteral("文件较多，本次仅显示前 ") + QString::number(kBatchFileLimit) + QStringLiteral(" 个，另有 ") +
                 QString::number(list_.truncated) + QStringLiteral(" 个未列出");
  }
  return notes.join(QStringLiteral("；"));
}

// Clearing the error first means that a message lasts only until the next change. Unticking is
// always accepted, and ticking a selected file again changes nothing. A refused tick leaves
// selected_ as it was, and the render() at the end takes the tick off the row that the user has
// just clicked.
void CourseFileSheet::setTicked(const QString& url, bool ticked) {
  error_.clear();
  if (!ticked) {
    selected_.remove(url);
  } else if (!selected_.contains(url)) {
    qint64 size = 0;
    for (const BatchFileCandidate& file : list_.files) {
      if (file.url == url) size = file.size;
    }
    // The number is checked before the size, so with both limits reached the message is about the
    // number. The size limit itself is still allowed: with 500 MiB chosen, a file of 12 MiB fits
    // and one of 13 MiB does not. A file of unknown size skips that check and counts only towards
    // the number.
    if (selected_.size() >= kBatchFileLimit) {
      error_ = QStringLiteral("一次最多选择 100 个文件。");
    } else if (size > 0 && knownSize(chosen()) + size > kCourseArchiveByteLimit) {
      error_ = QStringLiteral("已知文件总大小不能超过 512 MB。");
    } else {
      selected_.insert(url);
    }
  }
  render();
}

void CourseFileSheet::clearSelection() {
  selected_.clear();
  error_.clear();
  render();
}

// Safe to call after any change, as it derives everything from selected_, error_ and the list and
// changes none of them.
void CourseFileSheet::render() {
  count_->setSourceText(countLine());
  // Each note is its own text for translation; the English line joins them with "; ".
  const AppText appText = appTextOf(this);
  QStringList translated;
  // Skipping empty parts matters when there are no notes: splitting an empty line would otherwise
  // give one empty note.
  for (const QString& note : notesLine().split(QStringLiteral("；"), Qt::SkipEmptyParts)) {
    translated << translateAppText(appText, note);
  }
  const QString notes = translated.join(isEnglishLocale(appText) ? QStringLiteral("; ") : QStringLiteral("；"));
  notes_->setSourceText(notes);
  notes_->setVisible(!notes.isEmpty());
  errorLabel_->setSourceText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  for (int i = 0; i < rows_->count(); ++i) {
    auto* row = qobject_cast<ZotaCheckRow*>(rows_->itemAt(i)->widget());
    // The stretch at the end has no widget, so the cast gives null.
    if (!row) continue;
    // Should setChecked() emit changed, it would lead back into setTicked(), which clears error_
    // and renders again; a refusal message would be lost before the user saw it.
    const QSignalBlocker blocker(row);
    row->setChecked(selected_.contains(row->property("url").toString()));
  }
  // An empty selection cannot be accepted, so a yes from this button comes with at least one file.
  next_->setEnabled(!selected_.isEmpty());
}

// Everything is built from the arguments once and nothing is kept, so later changes to the
// caller's list do not show here.
CourseArchiveConfirmation::CourseArchiveConfirmation(const QList<BatchFileCandidate>& chosen, bool fromAssistant,
                                                     AssistantCourseFileScope scope, QWidget* parent)
    : QuestionSurface(parent) {
  setObjectName(QStringLiteral("course-archive-confirm"));
  // The width for a roomy window; confirmCourseArchive() replaces it when the window is narrower.
  setFixedWidth(520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(8);
  layout->addWidget(wrapped(titleFor(fromAssistant), 18, 600, tone::of(&AppThemeTokens::textPrimary), this));
  ToneText* summary = wrapped(summaryFor(chosen, fromAssistant, scope), 14, 400, tone::of(&AppThemeTokens::textPrimary), this);
  summary->setObjectName(QStringLiteral("course-archive-confirm-summary"));
  layout->addWidget(summary);
  // At most six names are listed. Nine files give six names and "另有 3 个文件"; exactly six give no
  // extra line.
  for (int i = 0; i < chosen.size() && i < 6; ++i) {
    layout->addWidget(wrapped(QStringLiteral("• ") + chosen[i].fileName, 13, 400, tone::of(&AppThemeTokens::textSecondary), this));
  }
  if (chosen.size() > 6) {
    layout->addWidget(wrapped(QStringLiteral("另有 ") + QString::number(chosen.size() - 6) + QStringLiteral(" 个文件"), 12, 400,
                              tone::of(&AppThemeTokens::textTertiary), this));
  }
  layout->addWidget(wrapped(QStringLiteral("确认后会按“章节 / 活动 / 文件名”生成 ZIP 并保存到Kiwo资源库。登录 Cookie 只会发送到 Lernio "
                                           "同源地址，文件正文不会交给Kiwo服务端。"),
                            12, 400, tone::of(&AppThemeTokens::textTertiary), this));
  QHBoxLayout* actions = actionRow(layout);
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [this] { emit finished(false); }, this);
  cancel->setObjectName(QStringLiteral("course-archive-confirm-cancel"));
  auto* accept = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("生成 ZIP"), [this] { emit finished(true); }, this);
  accept->setObjectName(QStringLiteral("course-archive-confirm-accept"));
  actions->addWidget(cancel);
  actions->addWidget(accept);
}

QString CourseArchiveConfirmation::titleFor(bool fromAssistant) {
  return fromAssistant ? QStringLiteral("Kiwo已选好打包内容") : QStringLiteral("确认生成 ZIP");
}

// The scope is used only in the assistant's wording. Four files of unknown size chosen by hand
// give "将在本机整理 4 个课程文件。", without the size part.
QString CourseArchiveConfirmation::summaryFor(const QList<BatchFileCandidate>& chosen, bool fromAssistant,
                                              AssistantCourseFileScope scope) {
  const qint64 size = knownSize(chosen);
  const QString sizePart = size >= 1 ? QStringLiteral("，已知总大小 ") + formatByteSize(size) : QString();
  if (fromAssistant) {
    return QStringLiteral("Kiwo按“") + scopeLabel(scope) + QStringLiteral("”匹配了 ") + QString::number(chosen.size()) +
           QStringLiteral(" 个文件") + sizePart + QStringLiteral("。");
  }
  return QStringLiteral("将在本机整理 ") + QString::number(chosen.size()) + QStringLiteral(" 个课程文件") + sizePart +
         QStringLiteral("。");
}

namespace {

// Shows the content on the root navigator (a tap outside does not close it); the route closes with the
// content's answer. Made outside the coroutines: g++ 12 destroys the captures of a lambda made inside one
// and moved out twice.
Route* showQuestion(QWidget* content, QWidget* context, std::shared_ptr<QList<BatchFileCandidate>> chosen) {
  ZotaDialogRouteOptions options;
  options.useRootNavigator = true;
  options.barrierDismissible = false;
  Route* route = showZotaDialogRoute(content, context, options);
  // The route may already be gone when an answer arrives, for instance after a second click; the
  // guarded pointer is then null and the answer is dropped.
  QPointer<Route> guarded(route);
  // Each content declares its own finished() and their base class has none, so the type must be
  // known before connecting.
  if (auto* sheet = qobject_cast<CourseFileSheet*>(content)) {
    QObject::connect(sheet, &CourseFileSheet::finished, sheet, [guarded, sheet, chosen](bool accepted) {
      // The files are copied out before the route closes, because the sheet may not outlive it. On
      // a no the list stays empty.
      if (accepted && chosen) *chosen = sheet->chosen();
      if (guarded) guarded->close(accepted);
    });
  } else if (auto* confirmation = qobject_cast<CourseArchiveConfirmation*>(content)) {
    QObject::connect(confirmation, &CourseArchiveConfirmation::finished, confirmation, [guarded](bool accepted) {
      if (guarded) guarded->close(accepted);
    });
  }
  return route;
}

}  // namespace

// The context is used only before the wait, so the code after it does not depend on that widget
// still being there.
QCoro::Task<std::optional<QList<BatchFileCandidate>>> showCourseFileSheet(QWidget* context, BatchCandidateList list,
                                                                          AssistantCourseFileScope scope) {
  auto* sheet = new CourseFileSheet(std::move(list), scope);
  const QWidget* window = context ? context->window() : nullptr;
  // 560 wide and 58 % of the window high, kept 16 px inside a narrow window.
  const int windowWidth = window ? window->width() : 800;
  // In a window of 500 by 500 the sheet is 468 wide, and 320 high because 58 % would be only 290.
  // Without a window, 800 by 800 is assumed.
  sheet->setFixedSize(qMin(560, windowWidth - 32), qMax(320, int((window ? window->height() : 800) * 0.58)));
  // Shared by this coroutine and the handler in showQuestion(), so it lives as long as either
  // needs it.
  const auto chosen = std::make_shared<QList<BatchFileCandidate>>();
  Route* route = showQuestion(sheet, context, chosen);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  // A route closed without a value gives an empty QVariant, which reads as false, so that counts
  // as cancelled too.
  if (!answer.toBool()) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<bool> confirmCourseArchive(QWidget* context, QList<BatchFileCandidate> chosen, bool fromAssistant,
                                       AssistantCourseFileScope scope) {
  auto* confirmation = new CourseArchiveConfirmation(chosen, fromAssistant, scope);
  // A window 400 wide gives 368; without a window the constructor's 520 stays.
  if (const QWidget* window = context ? context->window() : nullptr) {
    confirmation->setFixedWidth(qMin(520, window->width() - 32));
  }
  // No list is passed, as this question changes nothing in the choice and only the yes or no comes
  // back.
  Route* route = showQuestion(confirmation, context, nullptr);
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant answer = co_await std::move(waiting);
  co_return answer.toBool();
}

}  // namespace zota

#include "moc_course_file_sheet.cpp"

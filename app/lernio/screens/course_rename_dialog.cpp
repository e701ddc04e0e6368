#include "app/lernio/screens/course_rename_dialog.h"

#include "app/lernio/screens/lernio_timeline.h"
#include "app/settings/course_display_changes.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/kit/text_prompt_sheet.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zota {

namespace {

const QString kRenameFailed = QStringLiteral("未能保存，请重试");
const QString kNameRule = QStringLiteral("课程名称最多150个字符，不能包含换行或控制字符");
constexpr int kRenameFieldLines = 3;

}  // namespace

// The name field: Enter finishes instead of breaking the line, and pre-edit text of an input method
// counts as a composition in progress.
class CourseRenameDialog::NameField : public QPlainTextEdit {
 public:
  NameField(CourseRenameDialog* dialog, const QString& text) : QPlainTextEdit(text), dialog_(dialog) {}
  bool composing = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      dialog_->startFinish();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    QPlainTextEdit::inputMethodEvent(event);
    const bool now = !event->preeditString().isEmpty();
    if (now == composing) return;
    composing = now;
    dialog_->onFieldChanged();
  }

 private:
  CourseRenameDialog* dialog_;
};

QString defaultCourseDisplayName(const MoodleCourse& course) {
  return lernioCourseTitle(CourseDisplaySettings(), course, true);
}

CourseRenameDialog::CourseRenameDialog(CourseDisplayPreferenceStore& store, MoodleCourse course, QString shownName,
                                       Sleeper& sleeper, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      course_(std::move(course)),
      shownName_(std::move(shownName)),
      sleeper_(sleeper),
      openGeneration_(store.generation()) {
  setObjectName(QStringLiteral("course-rename-dialog"));
  setAttribute(Qt::WA_StyledBackground);
  const auto stored = store.settings().names().find(course_.id);
  if (stored != store.settings().names().end()) storedName_ = stored->second;
  lastText_ = shownName_;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(8);
  auto* title = new ToneText(QStringLiteral("课程显示名称"), 18, 600, tone::of(&AppThemeTokens::textPrimary));
  column->addWidget(title);

  field_ = new NameField(this, shownName_);
  field_->setObjectName(QStringLiteral("course-display-name"));
  field_->setPlaceholderText(defaultCourseDisplayName(course_));
  field_->setTabChangesFocus(true);
  field_->setFixedWidth(360);
  connect(field_, &QPlainTextEdit::textChanged, this, &CourseRenameDialog::onFieldChanged);
  column->addWidget(field_);

  auto* under = new QHBoxLayout;
  error_ = new ToneText(QString(), 12, 400, tone::of(&AppThemeTokens::dangerForeground));
  error_->setObjectName(QStringLiteral("course-display-name-error"));
  error_->setWordWrap(true);
  counter_ = new ToneText(QString(), 12, 400, tone::of(&AppThemeTokens::textSecondary));
  counter_->setObjectName(QStringLiteral("course-display-name-counter"));
  under->addWidget(error_, 1);
  under->addWidget(counter_, 0, Qt::AlignRight | Qt::AlignTop);
  column->addLayout(under);

  status_ = new ToneText(QString(), 12, 400, tone::of(&AppThemeTokens::textSecondary));
  status_->setObjectName(QStringLiteral("course-display-name-status"));
  column->addWidget(status_);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 8, 0, 0);
  actions->addStretch(1);
  QPointer<CourseRenameDialog> self(this);
  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重试"), [self] {
    if (!self) return;
    QCoro::Task<bool> saving = self->saveCourseName();
    Q_UNUSED(saving);
  });
  retry_->setObjectName(QStringLiteral("course-display-name-retry"));
  actions->addWidget(retry_);
  auto* done = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("完成"), [self] {
    if (self) self->startFinish();
  });
  done->setObjectName(QStringLiteral("course-display-name-done"));
  actions->addWidget(done);
  column->addLayout(actions);

  restyle();
  refresh();
}

CourseRenameDialog::~CourseRenameDialog() { ++debounceToken_; }

QPlainTextEdit* CourseRenameDialog::nameField() const { return field_; }

bool CourseRenameDialog::isCurrent() const {
  return !closed_ && store_ && store_->generation() == openGeneration_;
}

void CourseRenameDialog::onFieldChanged() {
  const QString text = field_->toPlainText();
  const bool textChanged = text != lastText_;
  const bool composingChanged = field_->composing != lastComposing_;
  lastText_ = text;
  lastComposing_ = composing_ = field_->composing;
  fitPlainTextLines(*field_, 1, kRenameFieldLines);
  if (!textChanged && !composingChanged) return;
  ++debounceToken_;
  if (textChanged) ++edits_;
  errorText_.reset();
  if (!composing_) {
    QCoro::Task<void> waiting = runDebounce(debounceToken_);
    Q_UNUSED(waiting);
  }
  refresh();
}

QCoro::Task<void> CourseRenameDialog::runDebounce(quint64 token) {
  QPointer<CourseRenameDialog> self(this);
  Sleeper& sleeper = sleeper_;
  QCoro::Task<void> sleeping = sleeper.sleepFor(kCourseRenameDebounce);
  co_await std::move(sleeping);
  if (!self || token != self->debounceToken_) co_return;
  QCoro::Task<bool> saving = self->saveCourseName();
  co_await std::move(saving);
}

QCoro::Task<bool> CourseRenameDialog::saveCourseName() {
  ++debounceToken_;
  QPointer<CourseRenameDialog> self(this);
  QCoro::Task<bool> running = saves_.run([self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    QCoro::Task<bool> looping = self->saveLoop();
    const bool saved = co_await std::move(looping);
    if (self) self->refresh();
    co_return saved;
  });
  refresh();
  const bool saved = co_await std::move(running);
  co_return saved;
}

QCoro::Task<bool> CourseRenameDialog::saveLoop() {
  QPointer<CourseRenameDialog> self(this);
  while (self && self->isCurrent()) {
    if (self->savedEdits_ == self->edits_) co_return true;
    const int target = self->edits_;
    if (self->composing_) co_return false;
    const QString name = self->field_->toPlainText().trimmed();
    if (!name.isEmpty() && !isValidCourseDisplayName(name)) {
      self->errorText_ = kNameRule;
      self->refresh();
      co_return false;
    }
    std::optional<QString> value;
    if (name == self->shownName_.trimmed()) {
      value = self->storedName_;
    } else if (!name.isEmpty() && name != defaultCourseDisplayName(self->course_).trimmed()) {
      value = name;
    }
    self->errorText_.reset();
    self->refresh();
    bool failed = false;
    QCoro::Task<void> writing = setCourseDisplayName(*self->store_, self->course_.id, value, self->openGeneration_);
    try {
      co_await std::move(writing);
    } catch (const std::exception&) {
      failed = true;
    }
    if (!self || !self->isCurrent()) co_return false;
    if (failed) {
      self->errorText_ = kRenameFailed;
      self->refresh();
      co_return false;
    }
    self->savedEdits_ = target;
    self->refresh();
  }
  co_return false;
}

void CourseRenameDialog::startFinish() {
  QCoro::Task<void> finishing = finishCourseRename();
  Q_UNUSED(finishing);
}

QCoro::Task<void> CourseRenameDialog::finishCourseRename() {
  if (finishing_ || !isCurrent()) co_return;
  QPointer<CourseRenameDialog> self(this);
  finishing_ = true;
  QCoro::Task<bool> saving = saveCourseName();
  const bool saved = co_await std::move(saving);
  if (!self || !self->isCurrent()) co_return;
  self->finishing_ = false;
  if (saved) {
    self->canClose_ = true;
    if (Route* route = self->route_) {
      route->setPopAllowed(true);
      route->close();
    }
  }
  if (self) self->refresh();
}

void CourseRenameDialog::refresh() {
  const QString text = field_->toPlainText();
  counter_->setSourceText(QString::number(courseDisplayNameLength(text)) + QLatin1Char('/') +
                          QString::number(kCourseDisplayNameMaxLength));
  error_->setSourceText(errorText_.value_or(QString()));
  error_->setVisible(errorText_.has_value());
  QString status;
  if (!errorText_ && edits_ > 0) status = savedEdits_ == edits_ ? QStringLiteral("已保存到本机") : QStringLiteral("保存中");
  if (status != status_->sourceText()) {
    status_->setSourceText(status);
    status_->setAccessibleName(status_->translatedText());
    QAccessibleEvent event(status_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  status_->setVisible(!status.isEmpty());
  retry_->setVisible(errorText_ == kRenameFailed);
  retry_->setEnabled(!saves_.isRunning());
}

void CourseRenameDialog::restyle() {
  if (!field_) return;
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QString sheet =
      QStringLiteral("#course-rename-dialog { background: %1; border: 1px solid %2; border-radius: %3px; }"
                     "QPlainTextEdit { background: %4; border: 1px solid %2; border-radius: 10px; padding: 6px 8px;"
                     " color: %5; font-size: 16px; selection-background-color: %6; }"
                     "QPlainTextEdit:focus { border: 1px solid %6; }")
          .arg(tokens.surface.name(), tokens.border.name())
          .arg(tokens.radiusL)
          .arg(tokens.surfaceMuted.name(), tokens.textPrimary.name(), tokens.primary.name());
  if (sheet == appliedSheet_) return;
  appliedSheet_ = sheet;
  setStyleSheet(sheet);
  fitPlainTextLines(*field_, 1, kRenameFieldLines);
}

void CourseRenameDialog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::ParentChange) {
    restyle();
  }
}

void CourseRenameDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!route_) {
    if (Route* route = Route::of(this)) {
      route_ = route;
      route->setPopAllowed(canClose_);
      QPointer<CourseRenameDialog> self(this);
      connect(route, &Route::popRefused, this, &CourseRenameDialog::startFinish);
      connect(route, &Route::completed, this, [self](const QVariant&) {
        if (self) {
          self->closed_ = true;
          ++self->debounceToken_;
        }
      });
    }
  }
  QPointer<QPlainTextEdit> field(field_);
  addPostFrameCallback(this, [field] {
    if (!field) return;
    field->setFocus(Qt::OtherFocusReason);
    field->moveCursor(QTextCursor::End);
  });
}

Route* showCourseRenameDialog(QWidget* context, CourseDisplayPreferenceStore& store, const MoodleCourse& course,
                              const QString& shownName, Sleeper& sleeper) {
  auto* dialog = new CourseRenameDialog(store, course, shownName, sleeper);
  return showZotaDialogRoute(dialog, context, {.useRootNavigator = false});
}

}  // namespace zota

#include "moc_course_rename_dialog.cpp"

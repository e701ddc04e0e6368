/*
 * Drives a paged course picker whose operations are coroutines over one shared set of state flags.
 * An operation sets loading_, calls render(), awaits the caller's callback through
 * runPickerAction, and then stores the reply and renders again. render() derives the visible state
 * of the widgets and their handlers from the flags and currentPicker_, so a change of state takes
 * effect on screen only after it is called. Since the dialog can be destroyed during an await, a
 * resumed operation checks a shared alive flag before touching members.
 */
#include "app/schoolweb/screens/leave/leave_course_picker_dialog.h"

#include "app/schoolweb/screens/leave/leave_course_week_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {
namespace {

// The failure banner's ground, painted from the tokens in force.
class PickerBannerBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Looks the colour up at paint time, so a repaint after a theme change picks up the new one.
  void paintEvent(QPaintEvent* event) override {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), appThemeTokensOf(this).warningBackground);
  }
};

// An action that throws counts as "unavailable" with neither picker nor form.
QCoro::Task<LeaveBridgeReply> runPickerAction(std::function<QCoro::Task<LeaveBridgeReply>()> action) {
  try {
    // Calling the action inside the try also catches a throw made before its first suspension. The
    // action is a by-value parameter, so it and its captures live in this coroutine's frame until
    // the await is over.
    QCoro::Task<LeaveBridgeReply> running = action();
    LeaveBridgeReply reply = co_await std::move(running);
    co_return reply;
  } catch (...) {
    co_return LeaveBridgeReply::of(QStringLiteral("unavailable"));
  }
}

}  // namespace

// currentPicker_ and chosenCourses_ are initialised from inputs_, not from the moved-from
// parameter. This relies on inputs_ being declared before them in the class.
LeaveCoursePickerDialog::LeaveCoursePickerDialog(LeaveCoursePickerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), currentPicker_(inputs_.initialPicker),
      chosenCourses_(inputs_.initialCourses) {
  setObjectName(QStringLiteral("leave-course-picker-content"));
  setMaximumWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget;
  auto* headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(20, 10, 10, 10);
  auto* title = new ToneText(QStringLiteral("选择课程与教师"), 18, 600, tone::of(&AppThemeTokens::textPrimary), header);
  headerLine->addWidget(title, 1);
  close_ = new KitIconButton(lucide::close, 20, QStringLiteral("取消"), header);
  close_->setObjectName(QStringLiteral("leave-course-picker-close"));
  headerLine->addWidget(close_);
  column->addWidget(header);
  column->addWidget(new LeavePickerRule);

  progress_ = new LoadingBar(this, 2);
  column->addWidget(progress_);
  content_ = new QWidget;
  auto* contentColumn = new QVBoxLayout(content_);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  week_ = new LeaveCourseWeekView(content_);
  contentColumn->addWidget(week_, 1);
  empty_ = new ToneText(QString(), 15, 400, tone::of(&AppThemeTokens::textTertiary), content_);
  empty_->setObjectName(QStringLiteral("leave-course-picker-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  contentColumn->addWidget(empty_, 1);
  // render() casts content_'s graphics effect to QGraphicsOpacityEffect without a check, so an
  // effect of another type must not be set here.
  auto* dim = new QGraphicsOpacityEffect(content_);
  content_->setGraphicsEffect(dim);
  column->addWidget(content_, 1);

  banner_ = new PickerBannerBox;
  banner_->setObjectName(QStringLiteral("leave-course-picker-banner"));
  auto* bannerLine = new QHBoxLayout(banner_);
  bannerLine->setContentsMargins(16, 10, 12, 10);
  bannerLine->setSpacing(12);
  bannerText_ = new ToneText(QString(), 14, 400, tone::of(&AppThemeTokens::warningForeground), banner_);
  bannerText_->setWordWrap(true);
  bannerText_->setMaximumLines(2);
  bannerText_->setElideMode(Qt::ElideRight);
  bannerLine->addWidget(bannerText_, 1);
  // Created without label or handler; render() supplies both, as they depend on the kind of
  // failure.
  bannerButton_ = new ZotaButton(ZotaButtonStyle::tonal, QString(), {}, banner_);
  bannerButton_->setObjectName(QStringLiteral("leave-course-picker-retry"));
  bannerLine->addWidget(bannerButton_);
  column->addWidget(banner_);

  paging_ = new QWidget;
  auto* pagingColumn = new QVBoxLayout(paging_);
  pagingColumn->setContentsMargins(0, 0, 0, 0);
  pagingColumn->setSpacing(0);
  pagingColumn->addWidget(new LeavePickerRule);
  auto* pagingLine = new QHBoxLayout;
  pagingLine->setContentsMargins(12, 6, 12, 6);
  previous_ = new KitIconButton(lucide::back, 20, QStringLiteral("上一页"), paging_);
  previous_->setObjectName(QStringLiteral("leave-course-picker-previous"));
  pageText_ = new ToneText(QString(), 14, 500, tone::of(&AppThemeTokens::textSecondary), paging_);
  pageText_->setTranslated(false);
  pageText_->setObjectName(QStringLiteral("leave-course-picker-page"));
  pageText_->setAlignment(Qt::AlignCenter);
  next_ = new KitIconButton(kLucideChevronRight, 20, QStringLiteral("下一页"), paging_);
  next_->setObjectName(QStringLiteral("leave-course-picker-next"));
  pagingLine->addWidget(previous_);
  pagingLine->addWidget(pageText_, 1);
  pagingLine->addWidget(next_);
  pagingColumn->addLayout(pagingLine);
  column->addWidget(paging_);
  // Must stay last, as render() uses the widgets created above.
  render();
}

// Suspended operations hold their own shared_ptr to this flag, so they can still read it once the
// dialog is gone.
LeaveCoursePickerDialog::~LeaveCoursePickerDialog() { *alive_ = false; }

QString LeaveCoursePickerDialog::bannerText() const { return failed_ ? bannerText_->sourceText() : QString(); }

void LeaveCoursePickerDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Repeats the constructor's render() so that a Route not yet found at that time now receives its
  // pop permission.
  render();
}

void LeaveCoursePickerDialog::keyPressEvent(QKeyEvent* event) {
  // Escape while an operation runs is swallowed here; the route refuses it too.
  if (event->key() == Qt::Key_Escape && loading_) return;
  QWidget::keyPressEvent(event);
}

// Refuses while an operation runs. ended_ is set before closing, so a second call or a new
// operation returns at once.
void LeaveCoursePickerDialog::closeWithNothing() {
  if (loading_ || ended_) return;
  ended_ = true;
  if (Route* route = Route::of(this)) {
    route->setPopAllowed(true);
    route->close();
  }
}

void LeaveCoursePickerDialog::render() {
  // The handlers below are stored in other widgets, so they capture a QPointer, which turns null
  // when the dialog is destroyed.
  QPointer<LeaveCoursePickerDialog> self(this);
  if (Route* route = Route::of(this)) route->setPopAllowed(!loading_);
  close_->setAction(loading_ ? std::function<void()>() : std::function<void()>([self] {
    if (self) self->closeWithNothing();
  }));
  progress_->setLoading(loading_);
  const bool any = !currentPicker_.candidates.isEmpty();
  week_->setVisible(any);
  empty_->setVisible(!any);
  empty_->setSourceText(loading_ ? QStringLiteral("正在加载") : QStringLiteral("暂无数据"));
  if (any) {
    week_->setInputs(currentPicker_.candidates, chosenCourses_, [self](const LeaveCourseRow& candidate) {
      if (self) self->chooseCandidate(candidate);
    }, loading_);
  }
  // After a failure the content stays inert until a reply brings a picker, so no choice is made
  // from a page that may be out of date.
  const bool inert = loading_ || failed_;
  static_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())->setOpacity(inert ? 0.65 : 1.0);
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
  content_->setEnabled(!inert);

  banner_->setVisible(failed_);
  // The order matters: an added course whose picker is missing is reported first, then an
  // unconfirmed choice, and what remains is a plain read failure.
  bannerText_->setSourceText(addedWithoutPicker_ ? QStringLiteral("课程已加入，请重新读取。")
                             : choiceUnconfirmed_ ? QStringLiteral("选课尚未确认，请重新读取。")
                                                  : QStringLiteral("课程读取失败，请重试。"));
  // With an unconfirmed choice but nothing to retry it with, the button leads back to the form
  // instead of reloading.
  const bool backToForm = choiceUnconfirmed_ && (!pendingChoice_ || !inputs_.onRetryChoice);
  bannerButton_->setLabel(backToForm ? QStringLiteral("返回表单") : QStringLiteral("重新读取课程"));
  bannerButton_->setOnPressed(backToForm ? std::function<void()>([self] {
    if (self) self->closeWithNothing();
  })
                                         : std::function<void()>([self] {
                                             // The returned task is dropped: a QCoro task starts
                                             // at once and runs on without its Task object.
                                             if (self) self->reloadPickerOrRetryChoice();
                                           }));
  bannerButton_->setEnabled(backToForm || !loading_);

  paging_->setVisible(currentPicker_.hasPrevious || currentPicker_.hasNext);
  pageText_->setSourceText(currentPicker_.page);
  previous_->setAction(!inert && currentPicker_.hasPrevious ? std::function<void()>([self] {
    if (self) self->turnPickerPage(false);
  })
                                                            : std::function<void()>());
  next_->setAction(!inert && currentPicker_.hasNext ? std::function<void()>([self] {
    if (self) self->turnPickerPage(true);
  })
                                                    : std::function<void()>());
}

QCoro::Task<void> LeaveCoursePickerDialog::turnPickerPage(bool forward) {
  if (loading_ || failed_ || ended_ || !inputs_.onTurnPage) co_return;
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  render();
  // Copies of the picker and callback go into the action, so it does not reach into the dialog
  // while suspended.
  const LeaveCoursePicker picker = currentPicker_;
  auto turn = inputs_.onTurnPage;
  QCoro::Task<LeaveBridgeReply> turning = runPickerAction([turn, picker, forward] { return turn(picker, forward); });
  const LeaveBridgeReply reply = co_await std::move(turning);
  // *alive must be tested first: ended_ is a member and may be read only while the dialog exists.
  if (!*alive || ended_) co_return;
  loading_ = false;
  failed_ = !reply.picker;
  // Without a picker in the reply the old page stays, dimmed, under the banner.
  if (reply.picker) currentPicker_ = *reply.picker;
  render();
}

QCoro::Task<void> LeaveCoursePickerDialog::reloadPickerOrRetryChoice() {
  if (loading_ || ended_) co_return;
  // An unconfirmed choice takes precedence over a reload, and goes through onRetryChoice, not
  // onChoose.
  if (choiceUnconfirmed_ && pendingChoice_ && inputs_.onRetryChoice) {
    // The choice is passed by value, so takeChoiceReply can reset pendingChoice_ without affecting
    // the running call.
    QCoro::Task<void> retrying = runPickerChoice(inputs_.onRetryChoice, *pendingChoice_);
    co_await std::move(retrying);
    co_return;
  }
  if (!inputs_.onReload) co_return;
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  render();
  QCoro::Task<LeaveBridgeReply> reading = runPickerAction(inputs_.onReload);
  const LeaveBridgeReply reply = co_await std::move(reading);
  if (!*alive || ended_) co_return;
  loading_ = false;
  failed_ = !reply.picker;
  if (reply.picker) {
    currentPicker_ = *reply.picker;
    // Cleared only on success, so after another failed reload the banner still says that the
    // course was added.
    addedWithoutPicker_ = false;
  }
  render();
}

// Takes the candidate by value, because a reference from the week view might not outlive the
// suspension.
QCoro::Task<void> LeaveCoursePickerDialog::chooseCandidate(LeaveCourseRow candidate) {
  if (loading_ || failed_ || ended_) co_return;
  LeaveCourseChoice choice{currentPicker_, std::move(candidate)};
  // Without onChoose the choice itself is the route's result and no operation is started.
  if (!inputs_.onChoose) {
    ended_ = true;
    if (Route* route = Route::of(this)) {
      route->setPopAllowed(true);
      route->close(QVariant::fromValue(choice));
    }
    co_return;
  }
  // Stored before the call, so a reply without a form leaves something to retry.
  pendingChoice_ = choice;
  QCoro::Task<void> choosing = runPickerChoice(inputs_.onChoose, choice);
  co_await std::move(choosing);
}

// Shared by the first attempt and the retry. It does not test loading_ itself; both callers do so
// before calling.
QCoro::Task<void> LeaveCoursePickerDialog::runPickerChoice(
    std::function<QCoro::Task<LeaveBridgeReply>(LeaveCourseChoice)> action, LeaveCourseChoice choice) {
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  render();
  QCoro::Task<LeaveBridgeReply> running = runPickerAction([action, choice] { return action(choice); });
  const LeaveBridgeReply reply = co_await std::move(running);
  if (!*alive || ended_) co_return;
  takeChoiceReply(reply);
}

// Picker and form are judged separately. A form alone means the course was added but the page must
// be reloaded: failed_ and addedWithoutPicker_ are set and pendingChoice_ is cleared. Neither
// means failed_ and choiceUnconfirmed_ are set, and pendingChoice_ stays for the retry. Both clear
// all three flags.
void LeaveCoursePickerDialog::takeChoiceReply(const LeaveBridgeReply& reply) {
  loading_ = false;
  failed_ = !reply.picker;
  choiceUnconfirmed_ = !reply.form;
  addedWithoutPicker_ = reply.form && !reply.picker;
  if (reply.form) {
    pendingChoice_.reset();
    // The courses come from the returned form, not from adding the candidate locally, so the marks
    // follow the school's own list.
    chosenCourses_ = reply.form->courses;
  }
  if (reply.picker) currentPicker_ = *reply.picker;
  render();
}

}  // namespace zota

#include "moc_leave_course_picker_dialog.cpp"

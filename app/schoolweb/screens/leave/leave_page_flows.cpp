// The leave page's user flows over its bridge session: saving and submitting, course choices, attachments
// and the school's confirmations. A change to the school form is sent once per user action; only reads
// repeat, within their limits; every step the school does not confirm ends in a notice or the error line.
#include "app/schoolweb/leave/leave_class_times.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/schoolweb/screens/leave/leave_course_picker_dialog.h"
#include "app/schoolweb/screens/leave/leave_dialogs.h"
#include "app/base/errors.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"

#include "plugins/file_selector/file_selector_service.h"

#include <QApplication>
#include <QFileInfo>
#include <QWindow>

#include <set>

namespace zota {
namespace {

using namespace std::chrono_literals;

constexpr auto kFlowWritePause = 400ms;
constexpr auto kCourseWaitBudget = 15s;
constexpr auto kCourseWaitPause = 200ms;
constexpr int kCourseWaitAttempts = 75;
constexpr auto kPickerReturnBudget = 15s;
constexpr int kPickerReturnTurns = 20;
constexpr int kConfirmationsPerRun = 2;

const QString kFlowCourseFirst = QStringLiteral("请先重新读取课程，核对学校状态后再提交。");
const QString kFlowUnconfirmedEdits = QStringLiteral("学校尚未确认更改，请重新读取表单核对；不会自动重试或提交。");
const QString kFlowCannotSubmit = QStringLiteral("学校须知、附件或提交控件尚未确认，暂不能提交。");
const QString kFlowPickerUnread = QStringLiteral("暂时无法读取学校课程，请重试。");
const QString kFlowCourseUnconfirmed = QStringLiteral("学校尚未确认课程操作，请重新读取；不会重复添加、移除或提交。");
const QString kFlowCoursePending = QStringLiteral("课程操作仍待学校确认，请稍后重新读取；不会重复操作。");
const QString kFlowUploadControl = QStringLiteral("暂时无法确认学校附件控件，请重新读取。");
const QString kFlowUploadSize = QStringLiteral("附件为空或超过学校允许的大小。");
const QString kFlowUploadNotSent = QStringLiteral("所选文件未能读取，尚未上传。请重新选择附件。");
const QString kFlowUploadUnconfirmed = QStringLiteral("附件上传尚未得到学校确认，请核对状态；不会自动重传。");
const QString kFlowUploadNeverArrived = QStringLiteral("附件未到达学校，尚未上传。请重新选择附件。");
const QString kFlowUploadError = QStringLiteral("无法读取或上传所选附件，请核对状态。");
const QString kFlowRemovalUnconfirmed = QStringLiteral("学校未确认附件移除，请核对状态；不会自动重试。");

bool isUnsettledSubmission(const QString& status) {
  return status == u"submission_unconfirmed" || status == u"timeout" || status == u"write_failed" ||
         status == u"loading" || status == u"busy";
}

// A row of the form is the choice: the picker's row (any row for a new course, whose picker names none)
// and the same course by its four keys.
bool rowMatchesChoice(const LeaveCourseRow& row, const LeaveCourseChoice& choice) {
  const QString rowIndex = choice.picker.rowIndex;
  if (!rowIndex.isEmpty() && leaveCourseValue(row, QStringLiteral("index")) != rowIndex) return false;
  return isSameLeaveCourse(row, choice.candidate);
}

bool formHoldsChoice(const LeaveFormSnapshot& form, const LeaveCourseChoice& choice) {
  return std::any_of(form.courses.begin(), form.courses.end(),
                     [&](const LeaveCourseRow& row) { return rowMatchesChoice(row, choice); });
}

// A dialog whose buttons close its own route: a late press on an older dialog never answers a newer one.
QWidget* answeringDialog(const LeaveDialogSpec& spec) {
  auto self = std::make_shared<QPointer<QWidget>>();
  QWidget* dialog = leaveDialog(spec, [self](bool answer) {
    if (!*self) return;
    if (Route* route = Route::of(self->data())) route->close(answer);
  });
  *self = dialog;
  return dialog;
}

// A call of the picker's: "stale" when the page is gone, or (for a generation >= 0) renewed or detached.
QCoro::Task<LeaveBridgeReply> guardedPickerCall(QPointer<LeaveApplicationPageState> self, int generation,
                                                std::function<QCoro::Task<LeaveBridgeReply>()> call) {
  const auto live = [&] {
    return self && (generation < 0 || (self->isCurrentGeneration(generation) && !self->detached()));
  };
  if (!live()) co_return LeaveBridgeReply::of(QStringLiteral("stale"));
  QCoro::Task<LeaveBridgeReply> running = call();
  LeaveBridgeReply reply = co_await std::move(running);
  if (!live()) co_return LeaveBridgeReply::of(QStringLiteral("stale"));
  co_return reply;
}

}  // namespace

Clock& LeaveApplicationPageState::flowClock() const {
  return environment_.bridge.clock ? *environment_.bridge.clock : systemClock();
}

Sleeper& LeaveApplicationPageState::flowSleeper() const {
  return environment_.bridge.sleeper ? *environment_.bridge.sleeper : systemSleeper();
}

LeaveApplicationPageState::UserFlow LeaveApplicationPageState::beginUserFlow() {
  busy_ = true;
  notify();
  return {alive_, generation_, session_};
}

void LeaveApplicationPageState::endUserFlow(const std::shared_ptr<bool>& alive) {
  if (!*alive || !mounted_) return;
  busy_ = false;
  uploading_ = false;
  notify();
}

QCoro::Task<QVariant> LeaveApplicationPageState::showPageDialog(QWidget* dialog, bool barrierDismissible) {
  if (!page_) {
    delete dialog;
    co_return QVariant();
  }
  Route* route = nullptr;
  try {
    route = showZotaDialogRoute(dialog, page_, {.useRootNavigator = false, .barrierDismissible = barrierDismissible});
  } catch (const Error&) {
    delete dialog;
    co_return QVariant();
  }
  openDialogRoute_ = route;
  notify();
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant result = co_await std::move(waiting);
  co_return result;
}

Route* LeaveApplicationPageState::showLeaveCoursePickerSheet(LeaveCoursePickerInputs inputs) {
  if (!page_) return nullptr;
  ZotaAdaptiveModalOptions options;
  options.maxWidth = LeaveCoursePickerDialog::kWidth;
  const int windowHeight = page_->window() ? page_->window()->height() : 800;
  options.maxHeight = std::max(320.0, windowHeight * 0.9);
  options.frameKey = QStringLiteral("leave-course-picker");
  options.semanticTitle = QStringLiteral("选择课程与教师");
  options.enableDrag = false;
  const qreal height = options.maxHeight;
  Route* route = showZotaAdaptiveModal(
      [inputs = std::move(inputs), height](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* {
        auto* dialog = new LeaveCoursePickerDialog(inputs);
        dialog->setMinimumHeight(int(height) - 48);
        return dialog;
      },
      page_, options);
  coursePickerRoute_ = route;
  notify();
  return route;
}

// --- the form's actions ---

QCoro::Task<void> LeaveApplicationPageState::applyFormAction(LeaveFormAction action, LeavePendingEdits changes,
                                                             std::optional<QString> rowIndex) {
  if (busy_ || signedOut_ || formLocked_ || !session_) co_return;
  if (courseNotice_) {
    errorText_ = kFlowCourseFirst;
    notify();
    co_return;
  }
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  errorText_.reset();
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<void> running = runFormAction(action, std::move(changes), std::move(rowIndex), generation);
    co_await std::move(running);
  } catch (...) {
  }
  endUserFlow(alive);
}

QCoro::Task<void> LeaveApplicationPageState::runFormAction(LeaveFormAction action, LeavePendingEdits changes,
                                                           std::optional<QString> rowIndex, int generation) {
  const std::shared_ptr<bool> alive = alive_;
  if (action == LeaveFormAction::review && form_) {
    const QStringList missing = findMissingLeaveContent(*form_, changes);
    if (!missing.isEmpty()) {
      QCoro::Task<void> showing = showMissingContentDialog(missing);
      co_await std::move(showing);
      co_return;
    }
  }
  if (!isLiveGeneration(generation)) co_return;
  if (action == LeaveFormAction::courses) {
    QCoro::Task<void> choosing = runCourseAction(std::move(rowIndex), generation);
    co_await std::move(choosing);
    co_return;
  }
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  if (!changes.empty()) {
    if (!form_) co_return;
    LeaveFieldChanges list;
    for (const auto& [name, value] : changes) list.append({name, value});
    QCoro::Task<LeaveBridgeReply> writing = session->writeFieldChanges(form_, list);
    const LeaveBridgeReply written = co_await std::move(writing);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    if (written.status != u"written") {
      formLocked_ = true;
      errorText_ = kFlowUnconfirmedEdits;
      notify();
      co_return;
    }
    QCoro::Task<void> pausing = flowSleeper().sleepFor(kFlowWritePause);
    co_await std::move(pausing);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    QCoro::Task<void> reading = readSchoolForm(false);
    co_await std::move(reading);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    const bool seen = form_ && std::all_of(changes.begin(), changes.end(), [this](const auto& change) {
                        return form_->field(change.first).value == change.second;
                      });
    if (errorText_ || !seen) {
      formLocked_ = true;
      errorText_ = kFlowUnconfirmedEdits;
      notify();
      co_return;
    }
  }
  QCoro::Task<void> submitting = submitApplication(generation);
  co_await std::move(submitting);
}

QCoro::Task<void> LeaveApplicationPageState::runCourseAction(std::optional<QString> rowIndex, int generation) {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  QCoro::Task<LeaveBridgeReply> opening = session->openCoursePicker(rowIndex);
  const LeaveBridgeReply opened = co_await std::move(opening);
  if (!*alive || !isLiveGeneration(generation)) co_return;
  if (!opened.picker) {
    courseNotice_ = kFlowPickerUnread;
    notify();
    co_return;
  }
  QPointer<LeaveApplicationPageState> self(this);
  // The callbacks start their tasks at once; every reply for a page gone or renewed reads "stale".
  const auto guarded = [self, generation](std::function<QCoro::Task<LeaveBridgeReply>()> call) {
    return guardedPickerCall(self, generation, std::move(call));
  };
  LeaveCoursePickerInputs inputs;
  inputs.initialPicker = *opened.picker;
  inputs.initialCourses = form_ ? form_->courses : QList<LeaveCourseRow>();
  inputs.onTurnPage = [guarded, session](LeaveCoursePicker picker, bool forward) {
    return guarded([session, picker, forward] { return session->turnCoursePage(picker, forward); });
  };
  inputs.onReload = [guarded, session] {
    return guarded([session] { return session->pollCourseState(QStringLiteral("course_read")); });
  };
  if (!rowIndex) {
    inputs.onChoose = [self](LeaveCourseChoice choice) {
      return guardedPickerCall(self, -1, [self, choice] { return self->chooseCourseFromPicker(choice); });
    };
    inputs.onRetryChoice = [self](LeaveCourseChoice choice) {
      return guardedPickerCall(self, -1, [self, choice] { return self->confirmCourseChoice(choice); });
    };
  }
  Route* route = nullptr;
  try {
    route = showLeaveCoursePickerSheet(std::move(inputs));
  } catch (const Error&) {
    route = nullptr;
  }
  if (!route) co_return;
  QCoro::Task<QVariant> waiting = route->result();
  const QVariant result = co_await std::move(waiting);
  if (!*alive || !isLiveGeneration(generation)) co_return;
  if (coursePickerRoute_ == route) coursePickerRoute_ = nullptr;
  const std::optional<LeaveCourseChoice> choice =
      result.canConvert<LeaveCourseChoice>() ? std::optional(result.value<LeaveCourseChoice>()) : std::nullopt;
  if (!choice) {
    QCoro::Task<LeaveBridgeReply> cancelling = session->cancelCourseOperation();
    const LeaveBridgeReply cancelled = co_await std::move(cancelling);
    if (!*alive || !isLiveGeneration(generation)) co_return;
    if (cancelled.status == u"cancelled") {
      QCoro::Task<LeaveBridgeReply> reading = session->readForm();
      const LeaveBridgeReply read = co_await std::move(reading);
      if (!*alive || !isLiveGeneration(generation)) co_return;
      if (read.form) form_ = read.form;
      notify();
      co_return;
    }
  } else {
    QCoro::Task<LeaveBridgeReply> choosing = session->chooseCourse(*choice);
    const LeaveBridgeReply chosen = co_await std::move(choosing);
    if (!*alive || !isLiveGeneration(generation)) co_return;
    if (chosen.status == u"written") {
      QCoro::Task<std::shared_ptr<const LeaveFormSnapshot>> waitingForRow = awaitCourseInForm(*choice, generation);
      const std::shared_ptr<const LeaveFormSnapshot> found = co_await std::move(waitingForRow);
      if (!*alive || !isLiveGeneration(generation)) co_return;
      if (found) {
        form_ = found;
        notify();
        co_return;
      }
    }
  }
  courseNotice_ = kFlowCourseUnconfirmed;
  notify();
}

QCoro::Task<std::shared_ptr<const LeaveFormSnapshot>> LeaveApplicationPageState::awaitCourseInForm(LeaveCourseChoice choice,
                                                                                                   int generation) {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  Clock& clock = flowClock();
  const SteadyInstant start = clock.steadyNow();
  for (int attempt = 0; attempt < kCourseWaitAttempts; ++attempt) {
    if (!*alive || !isLiveGeneration(generation) || !session) break;
    QCoro::Task<void> pausing = flowSleeper().sleepFor(kCourseWaitPause);
    co_await std::move(pausing);
    if (!*alive || !isLiveGeneration(generation)) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(kCourseWaitBudget) - (clock.steadyNow() - start);
    if (left <= 0us) break;
    QCoro::Task<LeaveBridgeReply> reading = session->readForm(left);
    const LeaveBridgeReply reply = co_await std::move(reading);
    if (reply.form && formHoldsChoice(*reply.form, choice)) co_return reply.form;
    if (reply.status != u"ready" && reply.status != u"loading" && reply.status != u"busy") break;
  }
  co_return std::shared_ptr<const LeaveFormSnapshot>();
}

QCoro::Task<LeaveBridgeReply> LeaveApplicationPageState::chooseCourseFromPicker(LeaveCourseChoice choice) {
  const int generation = generation_;
  if (!isLiveGeneration(generation) || courseNotice_ || !session_) co_return LeaveBridgeReply::of(QStringLiteral("stale"));
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  QCoro::Task<LeaveBridgeReply> choosing = session->chooseCourse(choice);
  const LeaveBridgeReply chosen = co_await std::move(choosing);
  if (!*alive || !isLiveGeneration(generation)) co_return LeaveBridgeReply::of(QStringLiteral("stale"));
  if (chosen.status != u"written") {
    courseNotice_ = kFlowCourseUnconfirmed;
    notify();
    co_return LeaveBridgeReply::of(QStringLiteral("selection_unconfirmed"));
  }
  QCoro::Task<LeaveBridgeReply> confirming = confirmCourseChoice(std::move(choice));
  LeaveBridgeReply confirmed = co_await std::move(confirming);
  co_return confirmed;
}

QCoro::Task<LeaveBridgeReply> LeaveApplicationPageState::confirmCourseChoice(LeaveCourseChoice choice) {
  const int generation = generation_;
  const auto stale = [] { return LeaveBridgeReply::of(QStringLiteral("stale")); };
  if (!isLiveGeneration(generation) || !session_) co_return stale();
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  QCoro::Task<std::shared_ptr<const LeaveFormSnapshot>> waiting = awaitCourseInForm(choice, generation);
  const std::shared_ptr<const LeaveFormSnapshot> found = co_await std::move(waiting);
  if (!*alive || !isLiveGeneration(generation)) co_return stale();
  if (!found) {
    courseNotice_ = kFlowCourseUnconfirmed;
    notify();
    co_return LeaveBridgeReply::of(QStringLiteral("selection_unconfirmed"));
  }
  form_ = found;
  courseNotice_.reset();
  notify();

  // The school closes its picker after a choice: open it again and turn to the page the choice was on.
  Clock& clock = flowClock();
  const SteadyInstant start = clock.steadyNow();
  QCoro::Task<LeaveBridgeReply> opening = session->openCoursePicker(std::nullopt);
  LeaveBridgeReply reply = co_await std::move(opening);
  for (int turn = 0; turn < kPickerReturnTurns; ++turn) {
    if (!*alive || !isLiveGeneration(generation)) break;
    if (!reply.picker || !reply.picker->hasNext || reply.picker->page == choice.picker.page) break;
    if (clock.steadyNow() - start >= std::chrono::duration_cast<std::chrono::microseconds>(kPickerReturnBudget)) break;
    QCoro::Task<LeaveBridgeReply> turning = session->turnCoursePage(*reply.picker, true);
    LeaveBridgeReply next = co_await std::move(turning);
    reply = std::move(next);
  }
  if (!*alive || !isLiveGeneration(generation)) co_return stale();
  LeaveBridgeReply result = LeaveBridgeReply::of(reply.status);
  result.picker = reply.picker;
  result.form = found;
  co_return result;
}

QCoro::Task<void> LeaveApplicationPageState::removeCourseRow(LeaveCourseRow row) {
  const QString token = leaveCourseValue(row, QStringLiteral("token"));
  if (busy_ || signedOut_ || formLocked_ || courseNotice_ || !session_ || token.isEmpty()) co_return;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<LeaveBridgeReply> removing = session->removeCourse(token);
    const LeaveBridgeReply removed = co_await std::move(removing);
    bool confirmed = false;
    if (*alive && isCurrentGeneration(generation) && removed.status == u"removed") {
      QCoro::Task<LeaveBridgeReply> reading = session->readForm();
      const LeaveBridgeReply read = co_await std::move(reading);
      const QString index = leaveCourseValue(row, QStringLiteral("index"));
      if (*alive && isCurrentGeneration(generation) && read.form &&
          std::none_of(read.form->courses.begin(), read.form->courses.end(),
                       [&](const LeaveCourseRow& left) { return leaveCourseValue(left, QStringLiteral("index")) == index; })) {
        form_ = read.form;
        confirmed = true;
      }
    }
    if (*alive && isCurrentGeneration(generation) && !confirmed) courseNotice_ = kFlowCourseUnconfirmed;
  } catch (...) {
  }
  endUserFlow(alive);
}

QCoro::Task<void> LeaveApplicationPageState::cancelPendingCourseOperation() {
  if (busy_ || signedOut_ || formLocked_ || !session_) co_return;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<LeaveBridgeReply> cancelling = session->cancelCourseOperation();
    const LeaveBridgeReply cancelled = co_await std::move(cancelling);
    if (*alive && isCurrentGeneration(generation)) {
      if (cancelled.status != u"cancelled" && cancelled.status != u"removed") {
        courseNotice_ = kFlowCoursePending;
      } else {
        QCoro::Task<LeaveBridgeReply> reading = session->readForm();
        const LeaveBridgeReply read = co_await std::move(reading);
        if (*alive && isCurrentGeneration(generation) && read.form) {
          form_ = read.form;
          courseNotice_.reset();
        }
      }
    }
  } catch (...) {
  }
  endUserFlow(alive);
}

// --- attachments ---

QCoro::Task<void> LeaveApplicationPageState::pickAndUploadAttachment() {
  if (busy_ || formLocked_ || !session_ || !form_ || attachmentNotice_) co_return;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<void> running = runUpload(generation);
    co_await std::move(running);
  } catch (...) {
    if (*alive && isCurrentGeneration(generation)) attachmentNotice_ = kFlowUploadError;
  }
  endUserFlow(alive);
}

QCoro::Task<void> LeaveApplicationPageState::runUpload(int generation) {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  // The school's control is read before the dialog and again after it, as the page may have changed.
  const auto uploadControlReady = [this, alive, generation]() -> QCoro::Task<bool> {
    QCoro::Task<void> reading = readSchoolForm(false);
    co_await std::move(reading);
    if (!*alive || !isLiveGeneration(generation)) co_return false;
    if (errorText_ || !form_ || !form_->completion.canUpload) {
      attachmentNotice_ = kFlowUploadControl;
      notify();
      co_return false;
    }
    co_return true;
  };
  QCoro::Task<bool> before = uploadControlReady();
  const bool readyBefore = co_await std::move(before);
  if (!readyBefore) co_return;
  if (!environment_.fileSelector) co_return;
  QCoro::Task<std::optional<QStringList>> picking =
      environment_.fileSelector->getOpenFilePaths(translateAppText(page_, QStringLiteral("选择证明材料")));
  const std::optional<QStringList> picked = co_await std::move(picking);
  if (!*alive || !isCurrentGeneration(generation) || !picked || picked->size() != 1) co_return;
  const QString path = picked->first();
  const QFileInfo file(path);
  // The size the dialog delivered is the one declared to the school; the stream may not go past it.
  const qint64 size = file.exists() ? file.size() : 0;
  QCoro::Task<bool> after = uploadControlReady();
  const bool readyAfter = co_await std::move(after);
  if (!readyAfter) co_return;
  if (size <= 0 || size > form_->completion.maxBytes) {
    attachmentNotice_ = kFlowUploadSize;
    notify();
    co_return;
  }
  uploading_ = true;
  notify();
  QCoro::Task<LeaveBridgeReply> uploadingTask =
      session->uploadAttachment(leaveFileStream(path), file.fileName(), size, form_->completion.token);
  const LeaveBridgeReply uploaded = co_await std::move(uploadingTask);
  if (!*alive || !isCurrentGeneration(generation)) co_return;
  if (uploaded.status != u"uploaded") {
    attachmentNotice_ = uploaded.status == u"upload_not_sent" ? kFlowUploadNotSent : kFlowUploadUnconfirmed;
  }
  uploading_ = false;
  notify();
  QCoro::Task<void> reading = readSchoolForm(false);
  co_await std::move(reading);
}

QCoro::Task<void> LeaveApplicationPageState::confirmRemoveAttachment(LeaveAttachmentFile file) {
  if (busy_ || formLocked_ || !session_ || !form_ || attachmentNotice_) co_return;
  const std::shared_ptr<const LeaveFormSnapshot> kept = form_;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    LeaveDialogSpec spec;
    spec.key = QStringLiteral("leave-remove-attachment");
    spec.title = {QStringLiteral("移除此申请中的附件？")};
    spec.lines = {{file.name, false}};
    spec.cancel = {QStringLiteral("取消")};
    spec.confirm = {QStringLiteral("移除")};
    QCoro::Task<QVariant> asking = showPageDialog(answeringDialog(spec), true);
    const QVariant answer = co_await std::move(asking);
    if (*alive && answer.toBool() && isCurrentGeneration(generation) && form_ == kept) {
      QCoro::Task<LeaveBridgeReply> removing = session->removeAttachment(kept->completion.token, file.key);
      const LeaveBridgeReply removed = co_await std::move(removing);
      if (*alive && isCurrentGeneration(generation)) {
        QCoro::Task<void> reading = readSchoolForm(false);
        co_await std::move(reading);
        if (*alive && isCurrentGeneration(generation)) {
          const bool gone = removed.status == u"written" && form_ && form_ != kept &&
                            form_->completion.files.size() == kept->completion.files.size() - 1;
          if (!gone) attachmentNotice_ = kFlowRemovalUnconfirmed;
        }
      }
    }
  } catch (...) {
  }
  endUserFlow(alive);
}

QCoro::Task<void> LeaveApplicationPageState::refreshAttachmentStatus() {
  if (busy_ || formLocked_ || !session_) co_return;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<LeaveBridgeReply> status = session->readUploadStatus();
    const LeaveBridgeReply read = co_await std::move(status);
    if (*alive && isCurrentGeneration(generation)) {
      const bool unconfirmedUpload = attachmentNotice_ == kFlowUploadUnconfirmed;
      QCoro::Task<void> reading = readSchoolForm(false);
      co_await std::move(reading);
      if (*alive && isCurrentGeneration(generation) && !errorText_) {
        if (read.status == u"uploaded" || (read.status == u"upload_idle" && form_ && form_->completion.canUpload)) {
          attachmentNotice_.reset();
          // The school holds no upload in progress: the unconfirmed file never arrived, and the list
          // shows none. Said once; the next read of the form clears it.
          if (read.status == u"upload_idle" && unconfirmedUpload) errorText_ = kFlowUploadNeverArrived;
        }
      }
    }
  } catch (...) {
  }
  endUserFlow(alive);
}

// --- submission ---

QCoro::Task<void> LeaveApplicationPageState::submitApplication(int generation) {
  const std::shared_ptr<bool> alive = alive_;
  QCoro::Task<void> reading = readSchoolForm(false);
  co_await std::move(reading);
  if (!*alive || !isLiveGeneration(generation) || formLocked_ || errorText_) co_return;
  if (form_) {
    const QStringList missing = findMissingLeaveContent(*form_);
    if (!missing.isEmpty()) {
      QCoro::Task<void> showing = showMissingContentDialog(missing);
      co_await std::move(showing);
      co_return;
    }
  }
  if (!form_ || !form_->completion.canSubmit || attachmentNotice_) {
    errorText_ = kFlowCannotSubmit;
    notify();
    co_return;
  }
  const std::shared_ptr<const LeaveFormSnapshot> shown = form_;
  auto* summary = new LeaveApplicationSummaryDialog(shown);
  QCoro::Task<QVariant> asking = showPageDialog(summary, false);
  const QVariant answer = co_await std::move(asking);
  if (!*alive || !answer.toBool() || !isLiveGeneration(generation) || form_ != shown) co_return;
  submissionStarted_ = true;
  formLocked_ = true;
  hasUnsyncedEdits_ = false;
  notify();
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  QCoro::Task<LeaveBridgeReply> submitting = session->acknowledgeAndSubmit(shown->completion.token);
  LeaveBridgeReply reply = co_await std::move(submitting);
  if (!*alive || !isCurrentGeneration(generation)) co_return;
  if (isUnsettledSubmission(reply.status)) {
    QCoro::Task<LeaveBridgeReply> waiting = session->awaitSubmissionResult();
    LeaveBridgeReply settled = co_await std::move(waiting);
    reply = std::move(settled);
  }
  QCoro::Task<void> confirming = runSubmissionConfirmations(std::move(reply), generation);
  co_await std::move(confirming);
}

QCoro::Task<void> LeaveApplicationPageState::runSubmissionConfirmations(LeaveBridgeReply reply, int generation) {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<LeaveWorkflowPageSession> session = session_;
  if (!session) co_return;
  std::set<QString> answeredTokens;
  while (reply.confirmation) {
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    const LeaveSubmissionConfirmation confirmation = *reply.confirmation;
    if (int(answeredTokens.size()) >= kConfirmationsPerRun || answeredTokens.count(confirmation.token)) {
      reply = LeaveBridgeReply::of(QStringLiteral("submission_unconfirmed"));
      break;
    }
    answeredTokens.insert(confirmation.token);
    LeaveDialogSpec spec;
    spec.key = QStringLiteral("leave-school-confirmation");
    spec.title = {confirmation.title, false};
    spec.lines = {{confirmation.message, false}};
    spec.cancel = {confirmation.cancel, false};
    spec.confirm = {confirmation.confirm, false};
    spec.scrollingLines = true;
    QCoro::Task<QVariant> asking = showPageDialog(answeringDialog(spec), false);
    const QVariant answer = co_await std::move(asking);
    if (!*alive || !isCurrentGeneration(generation) || !answer.isValid()) co_return;
    QCoro::Task<LeaveBridgeReply> answering = session->answerSubmissionConfirmation(confirmation, answer.toBool());
    LeaveBridgeReply next = co_await std::move(answering);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    if (isUnsettledSubmission(next.status)) {
      QCoro::Task<LeaveBridgeReply> waiting = session->awaitSubmissionResult();
      LeaveBridgeReply settled = co_await std::move(waiting);
      next = std::move(settled);
      if (!*alive || !isCurrentGeneration(generation)) co_return;
    }
    reply = std::move(next);
  }
  if (reply.status == u"submission_cancelled" || reply.status == u"submission_unavailable") {
    submissionStarted_ = false;
    formLocked_ = false;
    notify();
    QCoro::Task<void> reading = readSchoolForm(false);
    co_await std::move(reading);
    if (!*alive || !isCurrentGeneration(generation) || formLocked_ || errorText_) co_return;
  } else if (isFinalSubmissionStatus(reply.status)) {
    QCoro::Task<LeaveBridgeReply> checking = session->readSubmissionStatus();
    LeaveBridgeReply checked = co_await std::move(checking);
    if (!*alive || !isCurrentGeneration(generation)) co_return;
    if (checked.status == reply.status) reply = std::move(checked);
  }
  applySubmissionOutcome(reply);
}

QCoro::Task<void> LeaveApplicationPageState::checkSubmissionResult() {
  if (busy_ || signedOut_ || !submissionStarted_ || !session_) co_return;
  const auto [alive, generation, session] = beginUserFlow();
  try {
    QCoro::Task<LeaveBridgeReply> reading = session->readSubmissionStatus();
    LeaveBridgeReply reply = co_await std::move(reading);
    if (*alive && isCurrentGeneration(generation)) {
      QCoro::Task<void> confirming = runSubmissionConfirmations(std::move(reply), generation);
      co_await std::move(confirming);
    }
  } catch (...) {
  }
  endUserFlow(alive);
}

}  // namespace zota

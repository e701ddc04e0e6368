#include "app/lernio/screens/timeline_detail_state.h"

#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_data/assignment_submission.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <stdexcept>

namespace zota {

namespace {

const QString kUnreadable = QStringLiteral("选择的文件不可读取，请重试。");

bool sameDetail(const std::optional<LernioActivityDetail>& shown, const LernioActivityDetail& captured) {
  return shown && shown->item.id == captured.item.id && shown->instance == captured.instance &&
         shown->type == captured.type && shown->submissionStatus == captured.submissionStatus;
}

QCoro::Task<void> doNothing() { co_return; }

}  // namespace

TimelineDetailPageState::TimelineDetailPageState(SchoolSessionController& controller, Inputs inputs, QWidget* host,
                                                 plugins::FileSelectorService* picker, QObject* parent)
    : QObject(parent),
      controller_(&controller),
      inputs_(std::move(inputs)),
      host_(host),
      picker_(picker),
      pickedFiles_(inputs_.initialFiles),
      ticket_(controller.currentSchoolSession()) {
  state_.pendingAutoPick = inputs_.openFilePickerOnLoad && pickedFiles_.files().isEmpty();
  initialTextPending_ = !inputs_.initialOnlineText.trimmed().isEmpty();
  connect(&controller, &SchoolSessionController::changed, this, &TimelineDetailPageState::followSession);
  postFrame_ = [](std::function<void()> step) { QTimer::singleShot(0, std::move(step)); };
}

TimelineDetailPageState::~TimelineDetailPageState() {
  *alive_ = false;
  pickedFiles_.dispose();
}

void TimelineDetailPageState::update(const std::function<void(State&)>& change) {
  change(state_);
  emit changed();
}

void TimelineDetailPageState::unmount() {
  mounted_ = false;
  pickedFiles_.dispose();
}

bool TimelineDetailPageState::hasCurrentTicket() const {
  return ticket_ && controller_ && controller_->isSchoolSessionCurrent(*ticket_);
}

bool TimelineDetailPageState::isIdle() const {
  return !state_.loading && !state_.addingFiles && !state_.uploadingFiles && !state_.savingOnlineText &&
         !state_.submittingFinal;
}

bool TimelineDetailPageState::canSubmitAssignment() const {
  const std::optional<LernioActivityDetail>& detail = state_.detail;
  return isIdle() && detail && detail->type == TimelineDetailType::assignment && detail->instance != 0 &&
         detail->supportsFileSubmission && detail->canEditSubmission && hasCurrentTicket();
}

QString TimelineDetailPageState::title() const {
  if (state_.detail && !state_.detail->item.name.trimmed().isEmpty()) return state_.detail->item.name.trimmed();
  if (!inputs_.item.name.trimmed().isEmpty()) return inputs_.item.name.trimmed();
  return QStringLiteral("Timeline");
}

void TimelineDetailPageState::removePickedFile(int index) {
  if (!isIdle()) return;
  pickedFiles_.remove(index);
  emit changed();
}

void TimelineDetailPageState::toggleSubmittedFileRemoval(const MoodleAssignmentFile& file) {
  if (!canSubmitAssignment()) return;
  const QString key = submittedFileKey(file);
  if (!removedSubmittedFiles_.removeOne(key)) removedSubmittedFiles_.append(key);
  emit changed();
}

bool TimelineDetailPageState::isSubmittedFileRemoved(const MoodleAssignmentFile& file) const {
  return removedSubmittedFiles_.contains(submittedFileKey(file));
}

QString TimelineDetailPageState::onlineTextToEdit() const {
  if (onlineTextDraft_) return *onlineTextDraft_;
  if (initialTextPending_) return inputs_.initialOnlineText;
  return state_.detail ? state_.detail->onlineText : QString();
}

bool TimelineDetailPageState::isUnsavedOnlineText(const QString& text) const {
  const QString saved = state_.detail ? state_.detail->onlineText : QString();
  return text.trimmed() != saved.trimmed();
}

void TimelineDetailPageState::keepOnlineTextDraft(const QString& text) { onlineTextDraft_ = text; }

void TimelineDetailPageState::discardOnlineTextDraft() {
  onlineTextDraft_.reset();
  initialTextPending_ = false;
}

void TimelineDetailPageState::followSession() {
  if (hasCurrentTicket()) return;
  ++state_.generation;
  pickedFiles_.reset();
  removedSubmittedFiles_.clear();
  if (isMounted()) emit changed();
}

void TimelineDetailPageState::toast(const QString& text) {
  if (isMounted()) showToast(host_, text, toastKindForText(text));
}

bool TimelineDetailPageState::isTopmost() const {
  const Route* route = host_ ? Route::of(host_) : nullptr;
  return !route || route->isCurrent();
}

void TimelineDetailPageState::setPostFrameScheduler(std::function<void(std::function<void()>)> scheduler) {
  postFrame_ = std::move(scheduler);
}

QCoro::Task<void> TimelineDetailPageState::start() {
  if (inputs_.initialDetail && !inputs_.openFilePickerOnLoad) {
    state_.detail = inputs_.initialDetail;
    state_.loading = false;
    emit changed();
    co_return;
  }
  QCoro::Task<void> loading = loadTimelineDetail();
  co_await std::move(loading);
}

QCoro::Task<void> TimelineDetailPageState::loadTimelineDetail() {
  const std::shared_ptr<bool> alive = alive_;
  ++state_.generation;
  pickedFiles_.reset();
  removedSubmittedFiles_.clear();
  update([](State& state) {
    state.loading = true;
    state.errorText.reset();
  });
  std::optional<LernioActivityDetail> loaded;
  QString failure;
  try {
    if (!controller_) throw std::runtime_error("session gone");
    QCoro::Task<LernioActivityDetail> reading = loadActivityDetailFor(*controller_, inputs_.item);
    loaded = co_await std::move(reading);
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    failure = QStringLiteral("详情加载失败，请稍后重试。");
  }
  if (!*alive || !isMounted()) co_return;
  if (loaded) {
    state_.detail = std::move(loaded);
  } else {
    state_.errorText = failure;
  }
  update([](State& state) { state.loading = false; });
  scheduleAutoPick();
}

void TimelineDetailPageState::scheduleAutoPick() {
  if (!state_.pendingAutoPick) return;
  const std::shared_ptr<bool> alive = alive_;
  postFrame_([this, alive] {
    if (*alive) pickFilesOnArrival();
  });
}

QCoro::Task<void> TimelineDetailPageState::pickFilesOnArrival() {
  if (!state_.pendingAutoPick) co_return;
  state_.pendingAutoPick = false;
  const std::optional<LernioActivityDetail>& detail = state_.detail;
  if (!detail || detail->type != TimelineDetailType::assignment || detail->instance < 1 ||
      !detail->canEditSubmission || !detail->supportsFileSubmission) {
    toast(QStringLiteral("该作业当前不支持文件提交。"));
    co_return;
  }
  QCoro::Task<void> picking = pickSubmissionFiles();
  co_await std::move(picking);
}

QCoro::Task<void> TimelineDetailPageState::pickSubmissionFiles() { return addFiles(std::nullopt); }

QCoro::Task<void> TimelineDetailPageState::addDroppedSubmissionFiles(QStringList paths) {
  return addFiles(std::move(paths));
}

// The picker's choice, or the dropped items (a folder, link or shortcut among them fails them all).
QCoro::Task<QList<PickedUploadFile>> TimelineDetailPageState::sourceFiles(std::optional<QStringList> dropped) {
  QStringList paths;
  if (dropped) {
    paths = *dropped;
  } else {
    if (!picker_) throw std::runtime_error("no file picker");
    QCoro::Task<std::optional<QStringList>> asking = picker_->getOpenFilePaths(QString());
    const std::optional<QStringList> chosen = co_await std::move(asking);
    paths = chosen.value_or(QStringList());
  }
  QList<PickedUploadFile> files;
  for (const QString& path : paths) {
    if (dropped) {
      files.append(droppedSubmissionFile(path));
    } else {
      PickedUploadFile file;
      file.fileName = QFileInfo(path).fileName();
      file.path = path;
      files.append(file);
    }
  }
  co_return files;
}

bool TimelineDetailPageState::additionCurrent(int generation, const LernioActivityDetail& captured) const {
  return isMounted() && state_.generation == generation && hasCurrentTicket() && sameDetail(state_.detail, captured);
}

QCoro::Task<void> TimelineDetailPageState::addFiles(std::optional<QStringList> dropped) {
  if (!canSubmitAssignment() || !isTopmost()) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const int generation = ++state_.generation;
  const LernioActivityDetail captured = *state_.detail;
  update([](State& state) { state.addingFiles = true; });
  QString failure;
  try {
    QCoro::Task<QList<PickedUploadFile>> sourcing = sourceFiles(std::move(dropped));
    const QList<PickedUploadFile> files = co_await std::move(sourcing);
    if (*alive && additionCurrent(generation, captured)) {
      const std::function<bool()> current = std::bind(&TimelineDetailPageState::additionCurrent, this, generation,
                                                      std::cref(captured));
      // The files handed in stay with the save, so they count and keep their names.
      QStringList kept;
      for (const MoodleAssignmentFile& file : captured.submissionFiles) {
        if (!isSubmittedFileRemoved(file)) kept << file.fileName;
      }
      pickedFiles_.addPickedFiles(files, current, captured.maxSubmissionSizeBytes, captured.maxFileSubmissions, kept);
    }
  } catch (const PickedFileError& error) {
    failure = error.text();
  } catch (...) {
    failure = kUnreadable;
  }
  if (!*alive) co_return;
  if (!failure.isEmpty() && additionCurrent(generation, captured)) toast(failure);
  if (isMounted()) {
    state_.addingFiles = false;
    emit changed();
  }
}

void TimelineDetailPageState::markWrite(Write kind, bool on) {
  if (kind == Write::files) state_.uploadingFiles = on;
  if (kind == Write::onlineText) state_.savingOnlineText = on;
  if (kind == Write::finalSubmission) state_.submittingFinal = on;
  emit changed();
}

QCoro::Task<AssignmentSubmissionOutcome> TimelineDetailPageState::startWrite(WriteRequest request) {
  if (!controller_) throw std::runtime_error("session gone");
  switch (request.kind) {
    case Write::files:
      return submitAssignmentFiles(*controller_, request.instance, request.files, request.removedFiles);
    case Write::onlineText:
      return saveAssignmentOnlineText(*controller_, request.instance, request.text);
    case Write::finalSubmission:
      break;
  }
  return submitAssignmentForGrading(*controller_, request.statementAccepted, request.instance);
}

QCoro::Task<void> TimelineDetailPageState::runWrite(WriteRequest request) {
  const std::shared_ptr<bool> alive = alive_;
  const Write kind = request.kind;
  markWrite(kind, true);
  const bool final = kind == Write::finalSubmission;
  std::optional<AssignmentSubmissionOutcome> outcome;
  QString failure;
  try {
    QCoro::Task<AssignmentSubmissionOutcome> writing = startWrite(std::move(request));
    outcome = co_await std::move(writing);
  } catch (const MoodleApiException& error) {
    failure = (final ? QStringLiteral("最终提交失败：") : QStringLiteral("提交失败：")) + error.text();
  } catch (...) {
    failure = final ? QStringLiteral("最终提交失败，请稍后重试。") : QStringLiteral("提交失败，请稍后重试。");
  }
  if (!*alive || !isMounted()) co_return;
  if (outcome) {
    if (kind == Write::onlineText) discardOnlineTextDraft();
    if (inputs_.onSubmissionOutcome) inputs_.onSubmissionOutcome(outcome->eventName());
    toast(outcome->toastText());
    // The reload runs while the mark is still set, so the controls stay off until the new detail is in.
    QCoro::Task<void> reloading = loadTimelineDetail();
    co_await std::move(reloading);
    if (!*alive) co_return;
  } else {
    toast(failure);
  }
  if (isMounted()) markWrite(kind, false);
}

QCoro::Task<void> TimelineDetailPageState::submitPanelFiles() {
  if (!canSubmitAssignment() || !hasFileChanges()) return doNothing();
  WriteRequest request;
  request.kind = Write::files;
  request.instance = state_.detail->instance;
  request.files = pickedFiles_.files();
  request.removedFiles = removedSubmittedFiles_;
  return runWrite(std::move(request));
}

QCoro::Task<void> TimelineDetailPageState::saveOnlineText(QString text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || !isMounted() || state_.savingOnlineText || !state_.detail || state_.detail->instance <= 0) {
    return doNothing();
  }
  // Kept until the site has it: a failed save, a sign-out or a closed sheet loses nothing typed.
  keepOnlineTextDraft(text);
  WriteRequest request;
  request.kind = Write::onlineText;
  request.instance = state_.detail->instance;
  request.text = trimmed;
  return runWrite(std::move(request));
}

QCoro::Task<void> TimelineDetailPageState::finalizeSubmission(bool statementAccepted) {
  if (!isMounted() || !state_.detail || state_.submittingFinal || state_.savingOnlineText || state_.uploadingFiles) {
    return doNothing();
  }
  WriteRequest request;
  request.kind = Write::finalSubmission;
  request.instance = state_.detail->instance;
  request.statementAccepted = statementAccepted;
  return runWrite(std::move(request));
}

void TimelineDetailPageState::copyMediasiteLink() {
  if (!state_.detail || state_.detail->mediasiteUrl.isEmpty()) return;
  QGuiApplication::clipboard()->setText(state_.detail->mediasiteUrl);
  if (isMounted()) showToast(host_, QStringLiteral("Mediasite 链接已复制"), ZotaToastKind::success);
}

}  // namespace zota

#include "moc_timeline_detail_state.cpp"

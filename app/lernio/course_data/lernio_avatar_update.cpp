#include "app/lernio/course_data/lernio_avatar_update.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/lernio/course_data/assignment_submission.h"

#include <QPointer>
#include <QSet>

#include <optional>

namespace zota {

namespace {

const QStringList kAvatarFunctions = {QStringLiteral("core_user_update_picture"),
                                      QStringLiteral("core_files_get_unused_draft_itemid")};

// Controllers with an avatar upload running; the mark goes with the upload, never with the controller.
QSet<const SchoolSessionController*>& runningUpdates() {
  static QSet<const SchoolSessionController*> running;
  return running;
}

// The running mark of one upload: it ends on every way out, a coroutine frame destroyed mid-wait included.
class RunningMark {
 public:
  explicit RunningMark(const SchoolSessionController* key) : key_(key) { runningUpdates().insert(key_); }
  ~RunningMark() { runningUpdates().remove(key_); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  const SchoolSessionController* key_;
};

bool siteAllowsAvatar(const MoodleSiteInfo* info) {
  return info && info->uploadFiles && hasAllFunctions(*info, kAvatarFunctions);
}

[[noreturn]] void refuse(const QString& text) { throw MoodleApiException(text, false); }

}  // namespace

bool hasLernioFunctions(const SchoolSessionController& controller) {
  const MoodleLoginRecord& record = controller.loginResult();
  return record && siteAllowsAvatar(record->siteInfo.get());
}

QCoro::Task<LernioProfile> fetchLernioProfile(SchoolSessionController& controller) {
  MoodleClient* client = &controller.moodleClient();
  return runLernioCall(controller, [client](MoodleLoginRecord record) { return readLernioProfile(*client, record); });
}

bool isLernioAvatarUpdateRunning(const SchoolSessionController& controller) {
  return runningUpdates().contains(&controller);
}

QCoro::Task<void> uploadLernioAvatar(MoodleClient& client, QByteArray jpeg, QString token) {
  if (jpeg.isEmpty() || jpeg.size() > kAvatarJpegLimit) refuse(QStringLiteral("头像图片过大"));
  if (client.token() != token || !siteAllowsAvatar(client.siteInfo().get())) {
    throw MoodleCapabilityException(QStringLiteral("学校当前未向此账号开放所需的 Lernio 能力。"), false);
  }
  QCoro::Task<qint64> creating = createDraftItemId(client, token);
  const qint64 itemId = co_await std::move(creating);
  QCoro::Task<void> uploading =
      uploadDraftFile(client, itemId, PickedUploadFile{QStringLiteral("avatar.jpg"), std::nullopt, jpeg}, token);
  co_await std::move(uploading);
  QCoro::Task<Json> calling = moodle_calls::callObject(
      client, QStringLiteral("core_user_update_picture"), Json{{"draftitemid", itemId}, {"delete", 0}, {"userid", 0}}, token);
  const Json answer = co_await std::move(calling);
  if (!readBoolLoose(answer.contains("success") ? answer.at("success") : Json())) refuse(QStringLiteral("Lernio未接受头像更新"));
  const Json warnings = answer.contains("warnings") ? answer.at("warnings") : Json::array();
  if (warnings.is_array() && !warnings.empty()) refuse(QStringLiteral("头像更新未被Lernio完整接受"));
}

QCoro::Task<void> updateLernioAvatar(SchoolSessionController& controllerRef, QByteArray jpeg) {
  if (runningUpdates().contains(&controllerRef)) refuse(QStringLiteral("头像正在更新"));
  const MoodleLoginRecord record = controllerRef.loginResult();
  if (!record) refuse(QStringLiteral("请先登录 Lernio 账号。"));
  QPointer<SchoolSessionController> controller(&controllerRef);
  const SchoolSessionController* key = &controllerRef;
  const int generation = controllerRef.generation();
  std::optional<RunningMark> running(std::in_place, key);
  QCoro::Task<void> uploading = uploadLernioAvatar(controllerRef.moodleClient(), jpeg, record->token);
  co_await std::move(uploading);
  running.reset();
  if (!controller || !controller->isStepCurrent(generation)) refuse(QStringLiteral("登录状态已变化，请重试。"));
  controller->noteConfirmedLernioWrite();
}

}  // namespace zota

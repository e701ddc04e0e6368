#include "app/mail/screens/compose/mail_editor_controller.h"

#include "app/base/async_latch.h"
#include "app/base/errors.h"
#include "app/schoolweb/webview/script_value_json.h"

#include <QPointer>
#include <QTimer>

namespace zota {

MailEditorController::MailEditorController(MailEditorSnapshot initial, QObject* parent)
    : QObject(parent), snapshot_(std::move(initial)) {}

void MailEditorController::setWebController(std::shared_ptr<EditorWebController> controller) {
  // A page that loads again after the release must not bring the controller back to life.
  if (released_) return;
  webController_ = std::move(controller);
}

void MailEditorController::forgetWebController(const EditorWebController* controller) {
  if (!controller || webController_.get() != controller) return;
  webController_.reset();
  ready_ = false;
}

void MailEditorController::storeSnapshot(MailEditorSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  notify();
}

void MailEditorController::updateEditorFormatState(const EditorFormatState& state) {
  if (state == formatState_) return;
  formatState_ = state;
  notify();
}

void MailEditorController::markReady() {
  if (released_) return;
  ready_ = true;
  notify();
}

void MailEditorController::release() {
  released_ = true;
  webController_.reset();
  ready_ = false;
}

void MailEditorController::notify() {
  if (!released_) emit changed();
}

EditorMessageOutcome MailEditorController::receiveEditorMessage(const Json& message) {
  if (!message.is_object()) return {};
  if (const auto state = message.find("state"); state != message.end() && state->is_object()) {
    try {
      updateEditorFormatState(parseEditorFormatState(*state));
    } catch (const FormatError&) {
      // Only the state is refused; the rest of the message still counts.
    }
  }
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return {EditorMessageKind::other, std::nullopt};
  const std::string& name = type->get_ref<const std::string&>();
  // Ready comes later, once the page holds the stored body (see RichMailEditor): keys typed before that
  // would be replaced by it.
  if (name == "editorReady") return {EditorMessageKind::ready, std::nullopt};
  if (name == "requestImage") return {EditorMessageKind::requestImage, std::nullopt};
  if (name == "selectionChanged") return {EditorMessageKind::selectionChanged, std::nullopt};
  if (name == "documentChanged") {
    std::optional<MailEditorSnapshot> snapshot = editorSnapshotOf(message);
    if (!snapshot) return {EditorMessageKind::ignored, std::nullopt};
    storeSnapshot(*snapshot);
    return {EditorMessageKind::documentChanged, std::move(snapshot)};
  }
  return {EditorMessageKind::other, std::nullopt};
}

void sendEditorCommand(MailEditorController& controller, const QString& name, const std::optional<Json>& value) {
  const std::shared_ptr<EditorWebController>& web = controller.webController();
  if (!web || !controller.isReady()) return;
  web->runScript(editorCommandScript(name, value), [](const QVariant&) {});
}

QCoro::Task<QVariant> evaluateEditorScript(std::shared_ptr<EditorWebController> controller, QString script,
                                          std::chrono::milliseconds limit) {
  if (!controller) co_return QVariant();
  struct Outcome {
    detail::AsyncLatch latch;
    QVariant value;
  };
  auto outcome = std::make_shared<Outcome>();
  controller->runScript(script, [outcome](const QVariant& value) {
    if (outcome->latch.isOpen()) return;  // too late: the caller went on without it
    outcome->value = value;
    outcome->latch.open();
  });
  if (!outcome->latch.isOpen()) {
    QTimer::singleShot(limit, [outcome] { outcome->latch.open(); });
  }
  co_await outcome->latch.wait();
  co_return outcome->value;
}

QCoro::Task<MailEditorSnapshot> readEditorSnapshot(MailEditorController* controller) {
  if (!controller) co_return MailEditorSnapshot{};
  QPointer<MailEditorController> alive(controller);
  std::shared_ptr<EditorWebController> web = controller->webController();
  if (!web || !controller->isReady()) co_return MailEditorSnapshot(controller->snapshot());
  QCoro::Task<QVariant> evaluating = evaluateEditorScript(web, editorSnapshotScript());
  const QVariant value = co_await std::move(evaluating);
  if (!alive) co_return MailEditorSnapshot{};
  std::optional<EditorSnapshotReply> reply;
  try {
    reply = parseEditorSnapshotReply(jsonFromScriptValue(value));
  } catch (const FormatError&) {
    reply.reset();
  }
  if (!reply) co_return MailEditorSnapshot(controller->snapshot());
  if (reply->state) controller->updateEditorFormatState(*reply->state);
  controller->storeSnapshot(reply->snapshot);
  co_return MailEditorSnapshot(controller->snapshot());
}

void insertInlineImage(MailEditorController& controller, const QByteArray& bytes, const QString& mimeType) {
  sendEditorCommand(controller, QStringLiteral("addImage"), Json(utf8Of(inlineImageDataUrl(bytes, mimeType))));
}

}  // namespace zota

#include "moc_mail_editor_controller.cpp"

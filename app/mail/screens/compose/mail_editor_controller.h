// The app's side of the mail body editor page, shared by the compose page (which creates and owns it),
// the editor control (which hands it the page and its messages) and the toolbar (which sends commands and
// shows the formatting state).
//
// The controller is ready once the page has announced itself and taken the stored snapshot, and forgets the page (ready again false)
// when the control that showed it goes; commands sent while it is not ready are dropped, and snapshot
// reads are answered from the stored snapshot. A released controller still stores what it is given but
// notifies nobody, and takes no page again. UI thread only.
#pragma once

#include "app/mail/screens/compose/mail_editor_values.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace zota {

// The web view's controller: runs a script in the editor page's main world. `done` gets the script's
// value, an invalid value when the script threw or the page went.
class EditorWebController {
 public:
  virtual ~EditorWebController() = default;
  virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
};

// What a message from the page asks of the control, after the controller took its part.
enum class EditorMessageKind { ignored, ready, requestImage, selectionChanged, documentChanged, other };
struct EditorMessageOutcome {
  EditorMessageKind kind = EditorMessageKind::ignored;
  std::optional<MailEditorSnapshot> snapshot;  // a documentChanged message's, already stored
};

class MailEditorController : public QObject {
  Q_OBJECT

 public:
  explicit MailEditorController(MailEditorSnapshot initial = {}, QObject* parent = nullptr);

  const MailEditorSnapshot& snapshot() const { return snapshot_; }
  const EditorFormatState& formatState() const { return formatState_; }
  const std::shared_ptr<EditorWebController>& webController() const { return webController_; }
  bool isReady() const { return ready_; }
  bool isReleased() const { return released_; }

  void setWebController(std::shared_ptr<EditorWebController> controller);
  // Forgets the page when it is still that one; the controller is then no longer ready.
  void forgetWebController(const EditorWebController* controller);

  void storeSnapshot(MailEditorSnapshot snapshot);
  // Replaces the state when it differs from the stored one.
  void updateEditorFormatState(const EditorFormatState& state);
  void markReady();
  void release();

  // One message from the page: a "state" object is stored first (a badly typed one is dropped alone),
  // then the type decides. Anything but an object is ignored.
  EditorMessageOutcome receiveEditorMessage(const Json& message);

 signals:
  void changed();

 private:
  void notify();

  MailEditorSnapshot snapshot_;
  EditorFormatState formatState_;
  std::shared_ptr<EditorWebController> webController_;
  bool ready_ = false;
  bool released_ = false;
};

// Sends the command when the page is there and ready; drops it otherwise.
void sendEditorCommand(MailEditorController& controller, const QString& name, const std::optional<Json>& value = std::nullopt);
// How long the page may take to answer a script: a busy or dead page answers nothing at all.
inline constexpr std::chrono::milliseconds kEditorScriptTimeLimit{1500};
// The script's value as the web view gives it; an invalid value when the page gave none within the limit.
QCoro::Task<QVariant> evaluateEditorScript(std::shared_ptr<EditorWebController> controller, QString script,
                                          std::chrono::milliseconds limit = kEditorScriptTimeLimit);
// The page's current snapshot (stored, with its state), or the stored one when the page is not ready or
// the reply is not a snapshot. The controller may go while this waits: the reply is then dropped.
QCoro::Task<MailEditorSnapshot> readEditorSnapshot(MailEditorController* controller);
// Sends "addImage" with the image as a data URL; ArgumentError when the bytes or the type are refused.
void insertInlineImage(MailEditorController& controller, const QByteArray& bytes, const QString& mimeType);

}  // namespace zota

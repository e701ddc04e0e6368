// Access checks and the two simple writes on activities of the course platform.
//
// checkActivityAccess reads whether the user may answer a choice, feedback or lesson activity now, and the
// reasons that stand in the way (site warnings included). submitChoice and setManualCompletion are writes:
// they run through runLernioWrite (never repeated; a transport failure leaves the outcome unknown), count as
// done only once the site has been read back, and only then raise the controller's data revision.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_client.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace zota {

struct MoodleChoiceOption {
  qint64 id = 0;
  QString text;  // plain text, at most 500 characters
  bool checked = false;
  bool disabled = false;
  qint64 maxAnswers = 0;  // 0 … 1,000,000

  friend bool operator==(const MoodleChoiceOption&, const MoodleChoiceOption&) = default;
};

MoodleChoiceOption parseChoiceOption(const Json& object);

struct ActivityAccessCheck {
  bool supported = true;
  bool canAct = false;
  QString reasons;  // joined by single spaces
  QList<MoodleChoiceOption> options;  // choice only: the first 40 valid options
  bool optionsTruncated = false;
  bool allowMultiple = false;
  bool allowUpdate = false;
};

// The module name is "choice", "feedback" or "lesson" in any case. Raises MoodleApiException.
QCoro::Task<ActivityAccessCheck> checkActivityAccess(MoodleClient& client, qint64 courseId, qint64 instanceId,
                                                     QString moduleName, QString token);

// The client steps of the two writes, for the session runner.
QCoro::Task<ActivityAccessCheck> submitChoiceResponse(MoodleClient& client, qint64 choiceId, qint64 courseId,
                                                      QList<qint64> optionIds, QString token);
QCoro::Task<void> updateManualCompletion(MoodleClient& client, bool completed, qint64 courseId, qint64 moduleId,
                                         QString token, qint64 userId);

// The choice a module reference names answered with the options; the state read back afterwards.
QCoro::Task<ActivityAccessCheck> submitChoice(SchoolSessionController& controller, QString moduleReference,
                                              QList<qint64> optionIds);
QCoro::Task<void> setManualCompletion(SchoolSessionController& controller, QString moduleReference, bool completed);
// The session's access check of the activity a module reference names (an idempotent call).
QCoro::Task<ActivityAccessCheck> checkActivityAccessFor(SchoolSessionController& controller, QString moduleReference);

}  // namespace zota

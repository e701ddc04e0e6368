// Quiz attempts without the site's own quiz page: the user's open attempt read with its questions turned
// into typed answer fields, and the start, save and finish of an attempt.
//
// A snapshot is a value describing the attempt as read. Answers are checked against its controls before
// anything is sent, and every answered question's sequence check goes with them, as the site's own form
// sends it; a stale snapshot fails with a "重新读取"/"重新生成" text and the caller reads a new one. The
// three writes run through runLernioWrite (never repeated), count only once the site has been read back,
// and only then raise the controller's data revision.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/quiz_question.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

struct QuizAccessInfo {
  bool canAttempt = false;
  bool isFinished = false;
  bool preflightRequired = false;
  QStringList preventAccessReasons;      // at most 8, each at most 500 characters
  QStringList preventNewAttemptReasons;  // the same limits
  QString message;                       // every reason and message, at most 1000 characters
};

struct QuizAttemptSnapshot {
  QString itemId;
  qint64 quizId = 0;
  qint64 attemptId = 0;  // 0: no open attempt
  QString state;         // "not_started" without an open attempt
  bool canStart = false;
  bool canSave = false;
  bool canFinish = false;
  QString accessMessage;
  QList<QuizQuestion> questions;  // by slot, each slot once
  bool truncated = false;
  std::optional<qint64> nextPage;  // when truncated
};

// One answer as the assistant's action carries it.
struct QuizResponse {
  qint64 slot = 0;
  QString fieldName;
  QString value;
};

inline constexpr int kDefaultQuizPageLimit = 20;

// Raise MoodleApiException.
QCoro::Task<QuizAccessInfo> readQuizAccess(MoodleClient& client, qint64 quizId, QString token, qint64 attemptId = 0);
QCoro::Task<QuizAttemptSnapshot> readQuizAttempt(MoodleClient& client, LernioActivityItem item, QString token,
                                                 int pageLimit = kDefaultQuizPageLimit, qint64 firstPage = 0);
bool isAttemptInProgress(const QuizAttemptSnapshot& snapshot);
// The "data" argument of a save or final submission: objects {"name", "value"} in sending order, the answer
// pairs first, then each answered question's sequence check in order of its first answer.
Json buildQuizAnswerData(const QuizAttemptSnapshot& snapshot, const QList<QuizResponse>& responses);

// The session's read: "请先登录后读取测验。" without a login record, else an idempotent runLernioCall.
QCoro::Task<QuizAttemptSnapshot> readQuizAttemptFor(SchoolSessionController& controller, LernioActivityItem item);
QCoro::Task<QuizAttemptSnapshot> startQuizAttempt(SchoolSessionController& controller, LernioActivityItem item);
QCoro::Task<void> saveQuizAnswers(SchoolSessionController& controller, QList<QuizResponse> responses,
                                  QuizAttemptSnapshot snapshot);
QCoro::Task<void> finishQuizAttempt(SchoolSessionController& controller, QList<QuizResponse> responses,
                                    QuizAttemptSnapshot snapshot);

}  // namespace zota

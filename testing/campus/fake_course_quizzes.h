// The quiz functions of the fake course platform: access information, attempts that start, save and finish,
// attempt pages with question HTML in the markup of Moodle's question renderer, and the review.
//
// Demo "quizzes.json": per quiz id {"course", "cmid", "access" (the quiz access information), "attemptaccess"
// ("ispreflightcheckrequired", "preventnewattemptreasons"), "pages": [[question, …], …]}. A question is
// {"slot", "type", "number"?, "html"} whose HTML holds "{usage}" for the attempt's question usage id and
// "{seq}" for the slot's current sequence number. Saving checks every ":sequencecheck" pair against the
// slot's number (Moodle's "submissionoutofsequencefriendlymessage" otherwise), keeps the answers and moves
// the answered slots on. Attempts live in memory only.
#pragma once

#include "testing/campus/fake_course_platform.h"

#include <optional>

namespace zota::testing::campus {

class FakeCourseQuizzes {
 public:
  explicit FakeCourseQuizzes(CampusJson quizzes) : quizzes_(std::move(quizzes)) {}

  // The answer of a mod_quiz_* function; none for other functions. Throws FakeCoursePlatformError.
  std::optional<CampusJson> answer(const QString& function, const FormFieldList& fields, qint64 userId);

  CampusJson& quiz(qint64 quizId) { return quizzes_[std::to_string(quizId)]; }
  // The quiz of a course module; none when no quiz has that "cmid".
  std::optional<CampusJson> quizOfModule(qint64 moduleId) const {
    for (const auto& [id, quiz] : quizzes_.items()) {
      if (quiz.value("cmid", qint64(0)) == moduleId) return quiz;
    }
    return std::nullopt;
  }
  // Every attempt made, with "_responses" (name → value as last sent) and "_sequence" (slot → number).
  CampusJson& attempts() { return attempts_; }

 private:
  const CampusJson& requireQuiz(qint64 quizId) const;
  CampusJson& requireAttempt(qint64 attemptId, qint64 userId);
  void takeAnswers(CampusJson& attempt, const FormFieldList& fields);

  CampusJson quizzes_;
  CampusJson attempts_ = CampusJson::array();
  qint64 nextAttemptId_ = 7001;
};

}  // namespace zota::testing::campus

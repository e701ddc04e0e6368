#include "testing/campus/fake_course_quizzes.h"

#include <QRegularExpression>

#include <map>

namespace zota::testing::campus {
namespace {

const CampusJson kNoWarnings = CampusJson::array();
constexpr qint64 kStartTime = 1757000000;

QString fieldText(const FormFieldList& fields, const QString& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return QString();
}

qint64 fieldNumber(const FormFieldList& fields, const QString& name) { return fieldText(fields, name).toLongLong(); }

// The attempt as Moodle lists it: the fake's own members (leading "_") left out.
CampusJson publicAttempt(const CampusJson& attempt) {
  CampusJson shown = CampusJson::object();
  for (const auto& [key, value] : attempt.items()) {
    if (!key.starts_with('_')) shown[key] = value;
  }
  return shown;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The "data" pairs in index order: data[i][name], data[i][value].
std::vector<std::pair<QString, QString>> dataPairs(const FormFieldList& fields) {
  static const QRegularExpression pattern(QStringLiteral("^data\\[(\\d+)\\]\\[(name|value)\\]$"));
  std::map<int, std::pair<QString, QString>> byIndex;
  for (const auto& [key, value] : fields) {
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch()) continue;
    auto& pair = byIndex[match.captured(1).toInt()];
    (match.captured(2) == u"name" ? pair.first : pair.second) = value;
  }
  std::vector<std::pair<QString, QString>> pairs;
  for (const auto& [index, pair] : byIndex) pairs.push_back(pair);
  return pairs;
}

}  // namespace

const CampusJson& FakeCourseQuizzes::requireQuiz(qint64 quizId) const {
  const std::string key = std::to_string(quizId);
  if (!quizzes_.contains(key)) {
    throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                  "Can't find data record in database table quiz."};
  }
  return quizzes_.at(key);
}

CampusJson& FakeCourseQuizzes::requireAttempt(qint64 attemptId, qint64 userId) {
  for (CampusJson& attempt : attempts_) {
    if (attempt.value("id", qint64(0)) != attemptId) continue;
    if (attempt.value("userid", qint64(0)) != userId) {
      throw FakeCoursePlatformError{"moodle_quiz_exception", "notyourattempt", "This is not your attempt!"};
    }
    return attempt;
  }
  throw FakeCoursePlatformError{"dml_missing_record_exception", "invalidrecord",
                                "Can't find data record in database table quiz_attempts."};
}

void FakeCourseQuizzes::takeAnswers(CampusJson& attempt, const FormFieldList& fields) {
  if (attempt.value("state", std::string()) != "inprogress") {
    throw FakeCoursePlatformError{"moodle_quiz_exception", "attemptalreadyclosed",
                                  "This attempt has already been finished."};
  }
  static const QRegularExpression sequenceName(QStringLiteral("^q(\\d+):(\\d+)_:sequencecheck$"));
  const auto pairs = dataPairs(fields);
  std::vector<std::string> answeredSlots;
  for (const auto& [name, value] : pairs) {
    const QRegularExpressionMatch match = sequenceName.match(name);
    if (!match.hasMatch()) continue;
    const std::string slot = match.captured(2).toStdString();
    const bool ours = match.captured(1).toLongLong() == attempt.value("uniqueid", qint64(0));
    if (!ours || !attempt["_sequence"].contains(slot) ||
        std::to_string(attempt["_sequence"][slot].get<qint64>()) != value.toStdString()) {
      throw FakeCoursePlatformError{"moodle_exception", "submissionoutofsequencefriendlymessage",
                                    "You have moved on since this page was loaded."};
    }
    answeredSlots.push_back(slot);
  }
  for (const auto& [name, value] : pairs) {
    if (!sequenceName.match(name).hasMatch()) attempt["_responses"][name.toStdString()] = value.toStdString();
  }
  for (const std::string& slot : answeredSlots) attempt["_sequence"][slot] = attempt["_sequence"][slot].get<qint64>() + 1;
  attempt["timemodified"] = kStartTime + 60;
}

std::optional<CampusJson> FakeCourseQuizzes::answer(const QString& function, const FormFieldList& fields,
                                                    qint64 userId) {
  if (!function.startsWith(u"mod_quiz_")) return std::nullopt;
  if (function == u"mod_quiz_get_quiz_access_information") {
    CampusJson access = requireQuiz(fieldNumber(fields, QStringLiteral("quizid"))).value("access", CampusJson::object());
    access["warnings"] = kNoWarnings;
    return access;
  }
  if (function == u"mod_quiz_get_attempt_access_information") {
    const CampusJson& quiz = requireQuiz(fieldNumber(fields, QStringLiteral("quizid")));
    const CampusJson rules = quiz.value("attemptaccess", CampusJson::object());
    const qint64 attemptId = fieldNumber(fields, QStringLiteral("attemptid"));
    bool finished = rules.value("isfinished", false);
    if (attemptId > 0) finished = requireAttempt(attemptId, userId).value("state", std::string()) == "finished";
    return CampusJson{{"endtime", 0},
                      {"isfinished", finished},
                      {"ispreflightcheckrequired", rules.value("ispreflightcheckrequired", false)},
                      {"preventnewattemptreasons", rules.value("preventnewattemptreasons", CampusJson::array())},
                      {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_get_user_attempts") {
    const qint64 quizId = fieldNumber(fields, QStringLiteral("quizid"));
    requireQuiz(quizId);
    const QString status = fieldText(fields, QStringLiteral("status"));
    CampusJson listed = CampusJson::array();
    for (const CampusJson& attempt : attempts_) {
      if (attempt.value("quiz", qint64(0)) != quizId || attempt.value("userid", qint64(0)) != userId) continue;
      const bool closed = attempt.value("state", std::string()) == "finished" ||
                          attempt.value("state", std::string()) == "abandoned";
      if ((status == u"unfinished" && closed) || (status == u"finished" && !closed)) continue;
      listed.push_back(publicAttempt(attempt));
    }
    return CampusJson{{"attempts", listed}, {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_start_attempt") {
    const qint64 quizId = fieldNumber(fields, QStringLiteral("quizid"));
    const CampusJson& quiz = requireQuiz(quizId);
    const CampusJson access = quiz.value("access", CampusJson::object());
    const CampusJson rules = quiz.value("attemptaccess", CampusJson::object());
    if (!access.value("canattempt", false) || !access.value("preventaccessreasons", CampusJson::array()).empty() ||
        !rules.value("preventnewattemptreasons", CampusJson::array()).empty()) {
      throw FakeCoursePlatformError{"moodle_quiz_exception", "attempterror",
                                    "You are not allowed to attempt this quiz."};
    }
    int number = 1;
    for (const CampusJson& attempt : attempts_) {
      if (attempt.value("quiz", qint64(0)) != quizId || attempt.value("userid", qint64(0)) != userId) continue;
      ++number;
      if (attempt.value("state", std::string()) == "inprogress" && fieldNumber(fields, QStringLiteral("forcenew")) == 0) {
        throw FakeCoursePlatformError{"moodle_quiz_exception", "attemptstillinprogress",
                                      "Your previous attempt is still in progress."};
      }
    }
    const qint64 id = nextAttemptId_++;
    CampusJson sequence = CampusJson::object();
    std::string layout;
    for (const CampusJson& page : quiz.value("pages", CampusJson::array())) {
      for (const CampusJson& question : page) {
        sequence[std::to_string(question.value("slot", 0))] = 1;
        layout += std::to_string(question.value("slot", 0)) + ",";
      }
      layout += "0,";
    }
    if (!layout.empty()) layout.pop_back();
    CampusJson attempt = {{"id", id},           {"quiz", quizId},     {"userid", userId},       {"attempt", number},
                          {"uniqueid", id + 90000}, {"layout", layout}, {"currentpage", 0},     {"preview", 0},
                          {"state", "inprogress"}, {"timestart", kStartTime}, {"timefinish", 0},
                          {"timemodified", kStartTime}, {"timemodifiedoffline", 0}, {"timecheckstate", nullptr},
                          {"sumgrades", nullptr}, {"gradednotificationsenttime", nullptr},
                          {"_responses", CampusJson::object()}, {"_sequence", sequence}};
    attempts_.push_back(attempt);
    return CampusJson{{"attempt", publicAttempt(attempt)}, {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_get_attempt_data") {
    CampusJson& attempt = requireAttempt(fieldNumber(fields, QStringLiteral("attemptid")), userId);
    if (attempt.value("state", std::string()) != "inprogress") {
      throw FakeCoursePlatformError{"moodle_quiz_exception", "attemptalreadyclosed",
                                    "This attempt has already been finished."};
    }
    const CampusJson& quiz = requireQuiz(attempt.value("quiz", qint64(0)));
    const CampusJson pages = quiz.value("pages", CampusJson::array());
    const qint64 page = fieldNumber(fields, QStringLiteral("page"));
    if (page < 0 || page >= qint64(pages.size())) {
      throw FakeCoursePlatformError{"moodle_exception", "Invalid page number", "Invalid page number"};
    }
    CampusJson questions = CampusJson::array();
    const std::string usage = std::to_string(attempt.value("uniqueid", qint64(0)));
    for (const CampusJson& question : pages[std::size_t(page)]) {
      const std::string slot = std::to_string(question.value("slot", 0));
      const std::string sequence = std::to_string(attempt["_sequence"].value(slot, qint64(1)));
      const bool answered = attempt["_sequence"].value(slot, qint64(1)) > 1;
      CampusJson shown = {{"slot", question.value("slot", 0)},
                          {"type", question.value("type", "")},
                          {"page", page},
                          {"html", replaced(replaced(question.value("html", ""), "{usage}", usage), "{seq}", sequence)},
                          {"flagged", false},
                          {"state", answered ? "complete" : "todo"},
                          {"status", answered ? "Answer saved" : "Not yet answered"},
                          {"blockedbyprevious", false},
                          {"sequencecheck", attempt["_sequence"].value(slot, qint64(1))},
                          {"lastactiontime", kStartTime},
                          {"hasautosavedstep", false},
                          {"maxmark", 1}};
      if (question.contains("number")) shown["number"] = question["number"];
      questions.push_back(shown);
    }
    attempt["currentpage"] = page;
    const qint64 next = page + 1 < qint64(pages.size()) ? page + 1 : -1;
    // Moodle sends the page's messages as plain texts.
    return CampusJson{{"attempt", publicAttempt(attempt)},
                      {"messages", quiz.value("attemptmessages", CampusJson::array())},
                      {"nextpage", next},
                      {"questions", questions},            {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_save_attempt") {
    takeAnswers(requireAttempt(fieldNumber(fields, QStringLiteral("attemptid")), userId), fields);
    return CampusJson{{"status", true}, {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_process_attempt") {
    CampusJson& attempt = requireAttempt(fieldNumber(fields, QStringLiteral("attemptid")), userId);
    takeAnswers(attempt, fields);
    if (fieldNumber(fields, QStringLiteral("finishattempt")) == 1) {
      attempt["state"] = "finished";
      attempt["timefinish"] = kStartTime + 120;
      attempt["sumgrades"] = 0;
    }
    return CampusJson{{"state", attempt["state"]}, {"warnings", kNoWarnings}};
  }
  if (function == u"mod_quiz_get_attempt_review") {
    const CampusJson& attempt = requireAttempt(fieldNumber(fields, QStringLiteral("attemptid")), userId);
    if (attempt.value("state", std::string()) != "finished") {
      throw FakeCoursePlatformError{"moodle_quiz_exception", "noreview", "You are not allowed to review this attempt."};
    }
    return CampusJson{{"grade", "0.00"},           {"attempt", publicAttempt(attempt)}, {"additionaldata", CampusJson::array()},
                      {"questions", CampusJson::array()}, {"warnings", kNoWarnings}};
  }
  return std::nullopt;
}

}  // namespace zota::testing::campus

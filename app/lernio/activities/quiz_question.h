// One question of a quiz attempt, read from the HTML fragment the course platform's question renderer
// produces: its number, prompt and state, the hidden sequence check that names the question's version, and
// every answer control the user can change, typed, with its options, current values and longest value.
//
// Only controls named for the question's slot count ("q<usage>:<slot>_…"); disabled and read-only controls
// (except selects), hidden inputs and buttons are skipped. Parsing never fails.
#pragma once

#include "app/base/json_helpers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

class HtmlNode;

enum class QuizAnswerFieldKind { choice, select, text };

struct QuizFieldOption {
  QString value;  // sent as the answer
  QString label;

  friend bool operator==(const QuizFieldOption&, const QuizFieldOption&) = default;
};

struct QuizAnswerField {
  QString name;  // the control's form name
  QuizAnswerFieldKind kind = QuizAnswerFieldKind::text;
  QString label;  // at most 500 characters
  QStringList currentValues;
  QList<QuizFieldOption> options;  // empty for text fields
  int maxLength = 0;
  bool multiple = false;

  friend bool operator==(const QuizAnswerField&, const QuizAnswerField&) = default;
};

struct QuizQuestion {
  qint64 slot = 0;  // 1 or more
  QString number;   // at most 40 characters
  QString type;     // the site's question type, "unknown" when absent
  QString prompt;   // at most 4000 characters
  QString status;   // at most 120 characters
  QString sequenceCheckName;
  QString sequenceCheckValue;
  QList<QuizAnswerField> fields;  // text inputs, choice groups, text areas, selects

  friend bool operator==(const QuizQuestion&, const QuizQuestion&) = default;
};

// One member of "questions" of an attempt page; none without a slot of 1 or more or without HTML.
std::optional<QuizQuestion> parseQuizQuestion(const Json& question);
// The text of the label for the control: the fragment's label naming its id, else its parent label.
QString quizFieldLabel(const HtmlNode& fragment, const HtmlNode& control);

}  // namespace zota

#include "app/lernio/activities/quiz_question.h"

#include "app/base/html/html_node.h"
#include "app/lernio/client/moodle_json_readers.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace zota {
namespace {

constexpr int kNumberLimit = 40;
constexpr int kStatusLimit = 120;
constexpr int kPromptLimit = 4000;
constexpr int kLabelLimit = 500;
constexpr int kTextLimit = 4000;
constexpr int kOptionFieldLimit = 500;
// Ids of one aria-labelledby looked up at most; the rest are ignored.
constexpr int kLabelledByIds = 16;

// Compiled once; selectors are immutable after construction.
const HtmlSelector& selector(int which) {
  static const HtmlSelector selectors[] = {
      HtmlSelector(u"input[name$=\":sequencecheck\"]"),
      HtmlSelector(u"input[name]"),
      HtmlSelector(u"textarea[name]"),
      HtmlSelector(u"select[name]"),
      HtmlSelector(u"option"),
      HtmlSelector(u"option[selected]"),
      HtmlSelector(u".qno"),
      HtmlSelector(u".qtext"),
      HtmlSelector(u".state"),
  };
  return selectors[which];
}
enum { kSequenceCheck, kInputs, kTextAreas, kSelects, kOptions, kSelectedOptions, kNumber, kPrompt, kState };

QString trimmedAttribute(const HtmlNode& element, QStringView name) {
  return element.attribute(name).value_or(QString()).trimmed();
}

// The length of "^q[0-9]+:" + slot + "_" at the start of the trimmed name; 0 when it does not start so.
qsizetype slotPrefixLength(const QString& name, const QString& slotText) {
  if (!name.startsWith(u'q')) return 0;
  qsizetype at = 1;
  while (at < name.size() && name[at] >= u'0' && name[at] <= u'9') ++at;
  if (at == 1 || at >= name.size() || name[at] != u':') return 0;
  ++at;
  if (!QStringView(name).mid(at).startsWith(slotText) || name.size() <= at + slotText.size() ||
      name[at + slotText.size()] != u'_') {
    return 0;
  }
  return at + slotText.size() + 1;
}

// A control of the question's answer. Moodle's flag ("q<usage>:<slot>_:flagged", a check box and a hidden
// input) matches the slot's name rule but is the page's bookmark, never an answer.
bool belongsToSlot(const QString& name, const QString& slotText) {
  const qsizetype prefix = slotPrefixLength(name, slotText);
  if (prefix == 0) return false;
  const QStringView rest = QStringView(name).mid(prefix);
  return rest != u":flagged" && rest != u"_:flagged";
}

bool isUsable(const HtmlNode& control, bool readonlyAllowed) {
  return !control.hasAttribute(u"disabled") && (readonlyAllowed || !control.hasAttribute(u"readonly"));
}

int textInputMaxLength(const HtmlNode& input) {
  bool ok = false;
  const qint64 value = input.attribute(u"maxlength").value_or(QString()).trimmed().toLongLong(&ok);
  if (!ok) return kTextLimit;
  return int(std::clamp<qint64>(value, 1, kTextLimit));
}

QString firstTextOf(const HtmlNode& fragment, int which) {
  const HtmlNode* element = fragment.querySelector(selector(which));
  return element ? element->textContent() : QString();
}

// A CSS string's content: backslashes and double quotes escaped.
QString cssQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  quoted.replace(u'"', QStringLiteral("\\\""));
  quoted.replace(u'\n', QStringLiteral("\\a "));
  return quoted;
}

// Moodle 4's options carry no label element: the input names its text through aria-labelledby. The
// texts of the named elements, in order; a missing id or the control itself adds nothing, and only the
// first ids are looked up, so odd markup gives a bounded label.
QString labelledByText(const HtmlNode& fragment, const HtmlNode& control) {
  const QStringList ids = control.attribute(u"aria-labelledby")
                              .value_or(QString())
                              .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  QStringList texts;
  qsizetype length = 0;
  for (qsizetype index = 0; index < ids.size() && index < kLabelledByIds && length <= kLabelLimit; ++index) {
    const HtmlSelector byId(QString(QStringLiteral("[id=\"") + cssQuoted(ids[index]) + QStringLiteral("\"]")));
    const HtmlNode* named = fragment.querySelector(byId);
    if (!named || named == &control) continue;
    texts.append(named->textContent());
    length += texts.last().size();
  }
  return clampText(texts.join(u' '), kLabelLimit);
}

struct ChoiceGroup {
  QString name;
  std::vector<const HtmlNode*> inputs;
};

}  // namespace

QString quizFieldLabel(const HtmlNode& fragment, const HtmlNode& control) {
  const HtmlNode* label = nullptr;
  const QString id = control.attribute(u"id").value_or(QString());
  if (!id.isEmpty()) {
    const HtmlSelector byFor(QString(QStringLiteral("label[for=\"") + cssQuoted(id) + QStringLiteral("\"]")));
    label = fragment.querySelector(byFor);
  }
  if (!label && control.parent() && control.parent()->isElement() && control.parent()->isHtml(u"label")) {
    label = control.parent();
  }
  if (label) return clampText(label->textContent(), kLabelLimit);
  return labelledByText(fragment, control);
}

std::optional<QuizQuestion> parseQuizQuestion(const Json& question) {
  const qint64 slot = readIntLoose(member(question, "slot"));
  const QString html = firstNonBlankText(question, {"html"});
  if (slot < 1 || html.isEmpty()) return std::nullopt;
  const QString slotText = QString::number(slot);
  const std::unique_ptr<HtmlNode> fragment = HtmlDocument::parseFragment(html, QStringLiteral("div"));

  QuizQuestion result;
  result.slot = slot;
  if (const HtmlNode* check = fragment->querySelector(selector(kSequenceCheck))) {
    result.sequenceCheckName = trimmedAttribute(*check, u"name");
    result.sequenceCheckValue = trimmedAttribute(*check, u"value");
  }

  QList<QuizAnswerField> textInputs;
  std::vector<ChoiceGroup> groups;
  for (const HtmlNode* input : fragment->querySelectorAll(selector(kInputs))) {
    const QString name = trimmedAttribute(*input, u"name");
    if (!belongsToSlot(name, slotText) || !isUsable(*input, false)) continue;
    if (!result.sequenceCheckName.isEmpty() && name == result.sequenceCheckName) continue;
    const QString type = input->attribute(u"type").value_or(QStringLiteral("text")).toLower();
    if (type == u"radio" || type == u"checkbox") {
      auto group = std::find_if(groups.begin(), groups.end(), [&](const ChoiceGroup& g) { return g.name == name; });
      if (group == groups.end()) {
        groups.push_back({name, {}});
        group = groups.end() - 1;
      }
      group->inputs.push_back(input);
    } else if (type == u"text" || type == u"number") {
      QuizAnswerField field;
      field.name = name;
      field.kind = QuizAnswerFieldKind::text;
      field.label = quizFieldLabel(*fragment, *input);
      field.currentValues = {input->attribute(u"value").value_or(QString())};
      field.maxLength = textInputMaxLength(*input);
      textInputs.append(std::move(field));
    }
  }
  result.fields = textInputs;

  for (const ChoiceGroup& group : groups) {
    QuizAnswerField field;
    field.name = group.name;
    field.kind = QuizAnswerFieldKind::choice;
    field.maxLength = kOptionFieldLimit;
    for (const HtmlNode* input : group.inputs) {
      const QString value = input->attribute(u"value").value_or(QString());
      if (!value.isEmpty()) field.options.append({value, quizFieldLabel(*fragment, *input)});
      if (!value.isEmpty() && input->hasAttribute(u"checked")) field.currentValues.append(value);
      if (input->attribute(u"type").value_or(QString()).toLower() == u"checkbox") field.multiple = true;
    }
    if (!field.options.isEmpty()) result.fields.append(std::move(field));
  }

  for (const HtmlNode* area : fragment->querySelectorAll(selector(kTextAreas))) {
    const QString name = trimmedAttribute(*area, u"name");
    if (!belongsToSlot(name, slotText) || !isUsable(*area, false)) continue;
    QuizAnswerField field;
    field.name = name;
    field.kind = QuizAnswerFieldKind::text;
    field.label = quizFieldLabel(*fragment, *area);
    field.currentValues = {area->textContent()};
    field.maxLength = kTextLimit;
    result.fields.append(std::move(field));
  }

  for (const HtmlNode* select : fragment->querySelectorAll(selector(kSelects))) {
    const QString name = trimmedAttribute(*select, u"name");
    if (!belongsToSlot(name, slotText) || !isUsable(*select, true)) continue;
    QuizAnswerField field;
    field.name = name;
    field.kind = QuizAnswerFieldKind::select;
    for (const HtmlNode* option : select->querySelectorAll(selector(kOptions))) {
      field.options.append(
          {option->attribute(u"value").value_or(QString()), clampText(option->textContent(), kLabelLimit)});
    }
    for (const HtmlNode* option : select->querySelectorAll(selector(kSelectedOptions))) {
      field.currentValues.append(option->attribute(u"value").value_or(QString()));
    }
    field.label = quizFieldLabel(*fragment, *select);
    field.multiple = select->hasAttribute(u"multiple");
    field.maxLength = kOptionFieldLimit;
    result.fields.append(std::move(field));
  }

  if (const HtmlNode* number = fragment->querySelector(selector(kNumber))) {
    result.number = number->textContent();
  } else {
    result.number = textFormOf(member(question, "number")).value_or(slotText);
  }
  result.number = clampText(result.number, kNumberLimit);
  result.type = firstNonBlankText(question, {"type"}, QStringLiteral("unknown"));
  result.prompt = clampText(firstTextOf(*fragment, kPrompt), kPromptLimit);
  const HtmlNode* state = fragment->querySelector(selector(kState));
  result.status = clampText(state ? state->textContent() : firstNonBlankText(question, {"status"}), kStatusLimit);
  return result;
}

}  // namespace zota

/*
 * Checks how parseQuizQuestion turns a JSON object with a slot and an HTML text into a question
 * with typed answer fields. In the table tests, questionObject wraps the markup, the parser reads
 * it, and describe flattens the fields to text, so that one string comparison covers kinds, names,
 * labels, limits, current values, options and field order. Other tests cover rejected objects, the
 * number, prompt and status with their fallbacks and length limits, and labels, for which
 * quizFieldLabel is also called directly on a parsed fragment. The tests share no state.
 */
#include "app/lernio/activities/quiz_question.h"

#include "app/base/html/html_node.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// One line per field: kind name "label" max=N [multiple] cur=a|b opts=v:label,…
std::string describe(const QuizQuestion& question) {
  // Optional parts appear when present: a field without options ends after cur=, while a single
  // option with an empty value and label would show as "opts=:".
  std::string out;
  for (const QuizAnswerField& field : question.fields) {
    // Each field adds text, so an empty string can only mean the first field, which needs no line
    // break before it.
    if (!out.empty()) out += "\n";
    out += field.kind == QuizAnswerFieldKind::choice ? "choice" : field.kind == QuizAnswerFieldKind::select ? "select" : "text";
    out += " " + field.name.toStdString() + " \"" + field.label.toStdString() + "\" max=" + std::to_string(field.maxLength);
    if (field.multiple) out += " multiple";
    // An empty value among several stays visible: a selected empty option followed by x gives
    // "cur=|x". No value and one empty value both give "cur=".
    out += " cur=" + field.currentValues.join(u'|').toStdString();
    if (!field.options.isEmpty()) {
      out += " opts=";
      for (qsizetype i = 0; i < field.options.size(); ++i) {
        out += (i ? "," : "") + field.options[i].value.toStdString() + ":" + field.options[i].label.toStdString();
      }
    }
  }
  return out;
}

// The type stays "shortanswer" whatever the markup holds, so the field kinds the tables expect
// have to come from the controls themselves.
Json questionObject(qint64 slot, const std::string& html) { return Json{{"slot", slot}, {"html", html}, {"type", "shortanswer"}}; }

// One row: the slot and markup to parse, and the expected fields in the format of describe. The
// name serves only to identify the row in a failure.
struct ParseCase {
  const char* name;
  qint64 slot;
  const char* html;
  const char* fields;
};

// The rows pin which controls count. The trimmed name must start with a lowercase q, digits, a
// colon, the slot and an underscore: in slot 1, q9:1_a passes, but q9:12_answer, q9:1answer and
// Q9:1_a do not. Disabled controls, hidden inputs, buttons and read-only inputs and textareas give
// no field. A read-only select does, as HTML gives readonly no effect on selects.
TEST(QuizQuestionTest, ControlsBecomeTypedFields) {
  // Text limits are held between 1 and 4000: maxlength 0 gives 1, 10000 gives 4000, " 12 " gives
  // 12, and a missing or unreadable one gives 4000. Radios or checkboxes that share a name merge
  // into one choice field, and those with an empty value are dropped even when checked, whereas a
  // select keeps its empty option. Fields come in the order inputs, choices, textareas, selects,
  // so q1:2_x is expected first although its markup comes fifth.
  const ParseCase cases[] = {
      {"maxlength 0, 10000, absent, not a number", 1,
       "<input name='q9:1_a' maxlength=0><input name='q9:1_b' maxlength=10000><input name='q9:1_c'>"
       "<input name='q9:1_d' maxlength=abc value=' v '><input name='q9:1_e' type=NUMBER maxlength=' 12 '>",
       "text q9:1_a \"\" max=1 cur=\ntext q9:1_b \"\" max=4000 cur=\ntext q9:1_c \"\" max=4000 cur=\n"
       "text q9:1_d \"\" max=4000 cur= v \ntext q9:1_e \"\" max=12 cur="},
      {"disabled, readonly, hidden, buttons", 1,
       "<input name='q9:1_a' disabled><input name='q9:1_b' readonly=''><input type=hidden name='q9:1_c' value=1>"
       "<input type=submit name='q9:1_d'><input type=button name='q9:1_e'><textarea name='q9:1_f' readonly>x</textarea>"
       "<textarea name='q9:1_g' disabled>y</textarea><select name='q9:1_h' disabled><option value=1>1</select>"
       "<input type=radio name='q9:1_i' value=1 disabled><input type=text name='q9:1_ok'>",
       "text q9:1_ok \"\" max=4000 cur="},
      {"a read-only select is kept", 1, "<select name='q9:1_s' readonly><option value=a selected>A<option value=b>B</select>",
       "select q9:1_s \"\" max=500 cur=a opts=a:A,b:B"},
      {"slot 12 controls in slot 1, other prefixes", 1,
       "<input name='q9:12_answer'><input name='q9:1answer'><input name='x9:1_a'><input name='q:1_a'>"
       "<input name='qa:1_a'><input name='  q9:1_trimmed  '><input name='Q9:1_a'>",
       "text q9:1_trimmed \"\" max=4000 cur="},
      {"slot 12 reads its own", 12, "<input name='q9:1_a'><input name='q9:12_a'>", "text q9:12_a \"\" max=4000 cur="},
      {"empty-valued radios give no field; checked values kept", 3,
       "<input type=radio name='q1:3_r' value=''><input type=radio name='q1:3_r'>"
       "<input type=radio name='q1:3_s' value='' checked><input type=radio name='q1:3_s' value=2 checked>"
       "<input type=radio name='q1:3_s' value=3>",
       "choice q1:3_s \"\" max=500 cur=2 opts=2:,3:"},
      {"a select's empty option kept, several selected", 1,
       "<select name='q1:1_m' multiple><option value='' selected>Choose<option value=x selected> X  one </option>"
       "<option>no value</option></select>",
       "select q1:1_m \"\" max=500 multiple cur=|x opts=:Choose,x:X one,:no value"},
      {"checkbox groups multiple, radio groups single, fields in kind order", 2,
       "<textarea name='q1:2_t'>\nold text</textarea><input type=checkbox name='q1:2_c' value=1 checked>"
       "<select name='q1:2_s'></select><input type=radio name='q1:2_r' value=a><input name='q1:2_x' value=v>"
       "<input type=checkbox name='q1:2_c' value=2><input type=Radio name='q1:2_r' value=b checked>",
       "text q1:2_x \"\" max=4000 cur=v\nchoice q1:2_c \"\" max=500 multiple cur=1 opts=1:,2:\n"
       "choice q1:2_r \"\" max=500 cur=b opts=a:,b:\ntext q1:2_t \"\" max=4000 cur=old text\nselect q1:2_s \"\" max=500 cur="},
      {"labels by for (an id with a quote and a backslash) and by parent label", 1,
       "<label for='a\"b\\c'>  Quoted\n label </label><input id='a\"b\\c' name='q1:1_a'>"
       "<label>Parent <b>text</b><input name='q1:1_b' id='nolabel'></label>"
       "<label for='r1'>First</label><p><input type=radio name='q1:1_r' id='r1' value=1>"
       "<label><input type=radio name='q1:1_r' value=2>Second</label></p>"
       "<input name='q1:1_c' id=''><label for='q1:1_d'>Later</label><input name='q1:1_d' id='q1:1_d'>",
       "text q1:1_a \"Quoted label\" max=4000 cur=\ntext q1:1_b \"Parent text\" max=4000 cur=\n"
       "text q1:1_c \"\" max=4000 cur=\ntext q1:1_d \"Later\" max=4000 cur=\nchoice q1:1_r \"\" max=500 cur= opts=1:First,2:Second"},
  };
  for (const ParseCase& row : cases) {
    // The assertions below sit on the same lines for each row, so the trace is what tells which
    // row failed.
    SCOPED_TRACE(row.name);
    const std::optional<QuizQuestion> question = parseQuizQuestion(questionObject(row.slot, row.html));
    // Leaves the whole test at the first row without a question, because the next line
    // dereferences the optional. Later rows then do not run.
    ASSERT_TRUE(question);
    // The text lists fields in the parser's order, so correct fields in another order fail as
    // well.
    EXPECT_EQ(describe(*question), row.fields);
  }
}

// A question needs a slot of at least 1 and markup that is a non-blank text; anything less gives
// an empty optional, not an exception.
TEST(QuizQuestionTest, UnusableObjectsGiveNoQuestion) {
  // The control's name matches slot 0, so the slot value alone causes the rejection.
  EXPECT_FALSE(parseQuizQuestion(questionObject(0, "<input name='q1:0_a'>")));
  EXPECT_FALSE(parseQuizQuestion(questionObject(-2, "<p>x</p>")));
  EXPECT_FALSE(parseQuizQuestion(questionObject(1, " \n ")));
  EXPECT_FALSE(parseQuizQuestion(Json{{"slot", 1}}));
  // A number is not converted to markup, although the slot below may arrive as text.
  EXPECT_FALSE(parseQuizQuestion(Json{{"slot", 1}, {"html", 5}}));
  EXPECT_FALSE(parseQuizQuestion(Json::array()));
  // Two allowances at once: the slot "4" is read as a number, and markup without controls still
  // makes a question, with an empty field list.
  const std::optional<QuizQuestion> fromText = parseQuizQuestion(Json{{"slot", "4"}, {"html", "<p>q</p>"}});
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->slot, 4);
  EXPECT_TRUE(fromText->fields.isEmpty());
}

// Texts found in the markup win over the object's members, which serve as fallbacks. The first
// object therefore carries both, with different values, and the later ones leave parts out.
TEST(QuizQuestionTest, NumberPromptStatusAndSequenceCheck) {
  // Line breaks and inner tags in these texts check that whitespace is collapsed and markup
  // removed, as in "Not yet\n answered". The sequence check for q5:3_ belongs to another slot and
  // must be passed over.
  const std::string html =
      "<div class='que multichoice'><div class='info'><h3 class='no'>Question <span class='qno'> 7 </span></h3>"
      "<div class='state'>Not yet\n answered</div></div><input type=hidden name='q5:2_:sequencecheck' value=' 3 '>"
      "<input type=hidden name='q5:3_:sequencecheck' value='9'><div class='qtext'><p>What is <b>2 + 2</b>?</p></div>"
      "<input name='q5:2_:sequencecheck' value='x'><input name='q5:2_answer' value='4'></div>";
  // The number "9" and the status "ignored" must lose to the 7 and the state text in the markup.
  std::optional<QuizQuestion> question = parseQuizQuestion(Json{{"slot", 2}, {"html", html}, {"number", "9"},
                                                                 {"type", " multichoice "}, {"status", "ignored"}});
  ASSERT_TRUE(question);
  EXPECT_EQ(question->number, u"7");
  EXPECT_EQ(question->type, u"multichoice");
  EXPECT_EQ(question->prompt, u"What is 2 + 2?");
  EXPECT_EQ(question->status, u"Not yet answered");
  // Slot 2 has two inputs of this name. The hidden one supplies the value, trimmed from " 3 " to
  // "3"; the visible one with value x must not replace it.
  EXPECT_EQ(question->sequenceCheckName, u"q5:2_:sequencecheck");
  EXPECT_EQ(question->sequenceCheckValue, u"3");
  // A visible input named as the sequence check is skipped too.
  EXPECT_EQ(describe(*question), "text q5:2_answer \"\" max=4000 cur=4");

  // Number fallbacks: the object's number in its text form, else the slot; status from the object.
  question = parseQuizQuestion(Json{{"slot", 3}, {"html", "<p>x</p>"}, {"number", 12}, {"status", " Answer saved "}});
  ASSERT_TRUE(question);
  EXPECT_EQ(question->number, u"12");
  EXPECT_EQ(question->type, u"unknown");
  EXPECT_EQ(question->status, u"Answer saved");
  // Markup without a sequence check leaves the name empty and does not make the parse fail.
  EXPECT_TRUE(question->sequenceCheckName.isEmpty());
  question = parseQuizQuestion(Json{{"slot", 3}, {"html", "<p>x</p>"}});
  ASSERT_TRUE(question);
  // Neither the markup nor the object gives a number here, so the slot 3 stands in for it.
  EXPECT_EQ(question->number, u"3");
  // A null QString equals an empty one, so this accepts either form of a missing prompt.
  EXPECT_EQ(question->prompt, QString());

  // Limits: number 40, status 120, prompt 4000, labels 500 characters.
  const std::string longText(5000, 'a');
  question = parseQuizQuestion(Json{
      {"slot", 1},
      {"html", "<span class=qno>" + longText + "</span><div class=state>" + longText + "</div><div class=qtext>" +
                   longText + "</div><label for=i>" + longText + "</label><input id=i name='q1:1_a'>"}});
  ASSERT_TRUE(question);
  EXPECT_EQ(question->number.size(), 40);
  EXPECT_EQ(question->status.size(), 120);
  EXPECT_EQ(question->prompt.size(), 4000);
  // value(0) returns a default field when the list is empty, so a missing field fails the size
  // check instead of indexing out of range.
  EXPECT_EQ(question->fields.value(0).label.size(), 500);
}

// Calls the label lookup without the parser. The first input has a label naming its id and also
// sits in a wrapping label with no text; the label with the matching for must supply the result.
// The second has just the wrapping label.
TEST(QuizQuestionTest, FieldLabelOfAControl) {
  std::unique_ptr<HtmlNode> fragment = HtmlDocument::parseFragment(
      u"<label for='x'>By for</label><label><input id='x' name='a'></label><label>Outer<input id='y'></label>",
      QStringLiteral("div"));
  // These are plain pointers to nodes of the fragment, so the fragment must stay alive while they
  // are used.
  const std::vector<HtmlNode*> inputs = fragment->querySelectorAll(u"input");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(quizFieldLabel(*fragment, *inputs[0]), u"By for");
  EXPECT_EQ(quizFieldLabel(*fragment, *inputs[1]), u"Outer");
}

// The rows fix the order of label sources: a label whose for names the id or a wrapping label
// comes first, then the elements listed in aria-labelledby.
TEST(QuizQuestionTest, OptionLabelsOfMoodle4Markup) {
  // Moodle 4: no label element; the input names a div holding the answer number and text.
  const std::string many = [] {
    std::string ids;
    for (int i = 0; i < 400; ++i) ids += "m" + std::to_string(i) + " ";
    return ids + "t";
  }();
  // The markup is a std::string here because the last row is put together at run time from the
  // long id list.
  struct Case {
    const char* name;
    std::string html;
    const char* label;
  };
  // Listed ids are resolved in list order, not document order: " n2  n1 " gives "first part
  // second" although n1 stands first in the markup. Ids without an element are skipped, and an
  // input that names itself gets an empty label.
  const Case cases[] = {
      {"label element", "<input id='x' type='radio' name='q1:1_answer' value='0'><label for='x'>By for</label>", "By for"},
      {"wrapping label", "<label>Outer <input type='radio' name='q1:1_answer' value='0'></label>", "Outer"},
      {"label element before aria-labelledby",
       "<input id='x' aria-labelledby='t' type='radio' name='q1:1_answer' value='0'><label for='x'>By for</label>"
       "<div id='t'>Other</div>", "By for"},
      {"one id", "<input id='x' aria-labelledby='x_label' type='radio' name='q1:1_answer' value='0'>"
                 "<div id='x_label' data-region='answer-label'><span class='answernumber'>a. </span>"
                 "<div class='flex-fill ml-1'><p>const</p></div></div>", "a. const"},
      {"two ids in order", "<input aria-labelledby=' n2  n1 ' type='radio' name='q1:1_answer' value='0'>"
                           "<span id='n1'>second</span><span id='n2'>first\n  part</span>", "first part second"},
      {"missing id", "<input aria-labelledby='gone' type='radio' name='q1:1_answer' value='0'>", ""},
      {"missing and present", "<input aria-labelledby='gone t' type='radio' name='q1:1_answer' value='0'><b id='t'>T</b>", "T"},
      {"itself", "<input id='me' aria-labelledby='me' type='radio' name='q1:1_answer' value='0'>", ""},
      {"hundreds of ids, only the first looked up",
       "<input aria-labelledby='" + many + "' type='radio' name='q1:1_answer' value='0'><b id='t'>late</b>"
       "<b id='m0'>early</b>", "early"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::optional<QuizQuestion> question = parseQuizQuestion(questionObject(1, row.html));
    ASSERT_TRUE(question);
    // Each row holds one radio button, hence one field with one option. Both sizes are asserted
    // first because the comparison indexes the two lists.
    ASSERT_EQ(question->fields.size(), 1);
    ASSERT_EQ(question->fields[0].options.size(), 1);
    EXPECT_EQ(question->fields[0].options[0].label.toStdString(), row.label);
  }
}

// A name ending in ":flagged" is left out although it passes the slot prefix, with one underscore
// before the colon or two. The name q7:3_flagged has no colon there and must remain an answer
// field.
TEST(QuizQuestionTest, TheQuestionFlagIsNoAnswerField) {
  const std::optional<QuizQuestion> question = parseQuizQuestion(questionObject(3,
      "<div class='questionflag editable'><input type='hidden' name='q7:3_:flagged' value='0'>"
      "<input type='checkbox' id='q7:3_:flaggedcheckbox' name='q7:3_:flagged' value='1'>"
      "<label id='q7:3_:flaggedlabel' for='q7:3_:flaggedcheckbox'>Flag question</label></div>"
      "<input type='checkbox' name='q7:3__:flagged' value='1'>"
      "<input type='hidden' name='q7:3_:sequencecheck' value='2'>"
      "<input type='checkbox' name='q7:3_flagged' value='1'><label>keep</label>"
      "<input type='text' name='q7:3_answer'>"));
  ASSERT_TRUE(question);
  // The text input stands last in the markup but comes first, since inputs precede choices. The
  // label "keep" has no for and wraps no control, so option 1 keeps an empty label.
  EXPECT_EQ(describe(*question),
            "text q7:3_answer \"\" max=4000 cur=\n"
            "choice q7:3_flagged \"\" max=500 multiple cur= opts=1:");
}

}  // namespace
}  // namespace zota

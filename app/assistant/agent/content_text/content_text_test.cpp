/*
 * Checks the pure text and record functions with fixed inputs and exact expected output, mostly as
 * tables of rows looped over in one test. Failures of the functions are compared by message: a
 * helper runs a call, catches the project's Error and hands back its text. Two more helpers build
 * the JSON items and quiz questions that several tests share. The tests keep no shared state, so
 * they can run in any order. Many limits are probed with values just past or far beyond them, so
 * changing a limit or a wording in the functions means changing the numbers or strings here too.
 */
#include "app/assistant/agent/content_text/content_text.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Returns the text of a thrown Error, or "ok" when the call returns normally, so a call that
// wrongly succeeds shows up as a mismatch against the expected message. Exceptions of other types
// are not caught here and fail the test through the framework.
QString errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("ok");
}

TEST(TextChunkTest, WindowsOverAsciiCjkAndEmoji) {
  const QString ascii(40000, u'a');
  // Each of these characters is one UTF-16 unit but three UTF-8 bytes. A 16,000-byte budget
  // therefore holds 5,333 of them (15,999 bytes), the last byte stays unused, and 1,667 remain for
  // the second window.
  const QString cjk = QString(7000, QChar(0x4E2D));
  // 3,999 "a" then emoji: the 4,000th-byte budget edge falls inside the emoji's 4 UTF-8 bytes.
  const QString emoji = QString(3999, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("bb");
  // length and next count UTF-16 units, while bytes is the UTF-8 budget. text is a reference, so
  // the strings above must outlive the table. The state is "complete" only for the row whose
  // window covers the whole text: a last window that starts later is still "truncated", even
  // though it has no next offset, and so is the empty window at offset 40,000.
  struct Row {
    const char* name;
    const QString& text;
    qint64 offset;
    qint64 bytes;
    qint64 length;
    std::optional<qint64> next;
    const char* state;
  } rows[] = {
      {"ascii first", ascii, 0, 16000, 16000, 16000, "truncated"},
      {"ascii second", ascii, 16000, 16000, 16000, 32000, "truncated"},
      {"ascii last", ascii, 32000, 16000, 8000, std::nullopt, "truncated"},
      {"ascii whole", ascii, 0, 40000, 40000, std::nullopt, "complete"},
      {"ascii at total", ascii, 40000, 16000, 0, std::nullopt, "truncated"},
      {"cjk first", cjk, 0, 16000, 5333, 5333, "truncated"},
      {"cjk rest", cjk, 5333, 16000, 1667, std::nullopt, "truncated"},
      {"emoji does not fit", emoji, 0, 4000, 3999, 3999, "truncated"},
      {"emoji fits whole", emoji, 0, 4003, 4001, 4001, "truncated"},
      {"emoji from its start", emoji, 3999, 4, 2, 4001, "truncated"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AssistantTextChunk chunk = textChunk(row.text, row.offset, row.bytes);
    EXPECT_EQ(chunk.text, row.text.mid(row.offset, row.length));
    EXPECT_EQ(chunk.offset, row.offset);
    EXPECT_EQ(chunk.totalCharacters, row.text.size());
    // The next offset is where the following call must start. For the emoji text, 4,000 bytes stop
    // at unit 3,999 because one spare byte cannot hold the four-byte character; 4,003 bytes take
    // it whole and move on by two units to 4,001.
    EXPECT_EQ(chunk.nextOffset, row.next);
    EXPECT_EQ(chunk.state, QString::fromLatin1(row.state));
    EXPECT_TRUE(chunk.sourceComplete);
    EXPECT_FALSE(chunk.nextSourcePage);
  }
  const AssistantTextChunk empty = textChunk(QString(), 0);
  EXPECT_EQ(empty.state, u"empty");
  EXPECT_EQ(empty.totalCharacters, 0);
  // The exact dump fixes the key order and shows that the next offset is left out when there is
  // none. source_complete appears in the unavailable form below but not here, so a reader has to
  // take its absence as true.
  EXPECT_EQ(textChunk(QString(), 0).toJson().dump(), R"({"text":"","offset":0,"total_characters":0,"state":"empty"})");
  EXPECT_EQ(unavailableTextChunk().toJson().dump(),
            R"({"text":"","offset":0,"total_characters":0,"state":"unavailable","source_complete":false})");
}

TEST(TextChunkTest, RefusesOffsetsOutsideTheTextOrInsideAPair) {
  // Four UTF-16 units: "a" at 0, the surrogate pair at 1 and 2, "b" at 3. Offset 2 would split the
  // pair, and 5 and -1 lie outside the text.
  const QString emoji = QStringLiteral("a\U0001F600b");
  for (auto [text, offset] : {std::pair{QString(), qint64(1)}, {emoji, qint64(2)}, {emoji, qint64(5)},
                              {emoji, qint64(-1)}}) {
    EXPECT_EQ(errorOf([&] { textChunk(text, offset); }), u"正文续读位置无效") << offset;
  }
  // Offset 1 is the first half of the pair, a valid character boundary, so reading from there
  // succeeds.
  EXPECT_EQ(textChunk(emoji, 1).text, emoji.mid(1));
}

TEST(HtmlFragmentToTextTest, Rows) {
  // Breaks come from block elements and <br>, and repeated ones collapse: two <br> in a row give
  // one newline. Spaces next to such a break are dropped, yet newlines already in the source text
  // stay with their indentation. Table cells do not break a line, so 1 and 2 join to "12", while
  // rows do. A non-breaking space is decoded but not turned into a plain one.
  struct Row {
    const char* html;
    const char* text;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<b>Due</b> <i>Friday</i>", "Due Friday"},
      {"a<span>b</span>c", "abc"},
      {"Tom &amp; Jerry&nbsp;&lt;3&gt;", "Tom & Jerry\u00a0<3>"},
      {"<p>Due</p><p>Friday</p>", "Due\nFriday"},
      {"<p>Due </p>\n\n  <p>  Friday</p>", "Due\nFriday"},
      {"line one<br>line two<br/><br/>line three", "line one\nline two\nline three"},
      {"<ul><li>A</li><li>B</li></ul>after", "A\nB\nafter"},
      {"<div><p>nested</p></div><h2>Title</h2>", "nested\nTitle"},
      {"  keep\n inner\n lines  ", "keep\n inner\n lines"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "12\n3"},
      {"<p>unclosed<p>second", "unclosed\nsecond"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(htmlFragmentToText(QString::fromUtf8(row.html)), QString::fromUtf8(row.text)) << row.html;
  }
}

TEST(ParseModuleRefTest, AcceptsTheReferenceFormOnly) {
  // The parts after the m1 prefix are course id, module id, instance and type name. Spaces around
  // the whole reference are tolerated.
  const ModuleReference reference = parseModuleRef(QStringLiteral("  m1:12:345:67:assign "));
  EXPECT_EQ(reference.courseId, 12);
  EXPECT_EQ(reference.moduleId, 345);
  EXPECT_EQ(reference.instance, 67);
  EXPECT_EQ(reference.modName, u"assign");
  // In turn: a zero id, a leading zero, an upper-case type name, another prefix, a missing part,
  // an id too large for 64 bits, and empty text. All give the same message, so callers cannot tell
  // these cases apart by it.
  for (const char* text : {"m1:0:1:1:page", "m1:1:01:1:page", "m1:1:1:1:Page", "m2:1:1:1:page", "m1:1:1:page",
                           "m1:99999999999999999999:1:1:page", ""}) {
    EXPECT_EQ(errorOf([&] { parseModuleRef(QString::fromLatin1(text)); }), u"Lernio 课程模块引用无效。") << text;
  }
}

// Builds a JSON object from key and value pairs; a repeated key keeps its last value.
Json item(std::initializer_list<std::pair<const char*, Json>> members) {
  Json object = Json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return object;
}

TEST(QuestionnaireTextTest, RendersItemsInPositionOrder) {
  // Items are added out of order on purpose. The first depends on id 10, which is added after it,
  // so finding the prerequisite cannot rely on the order of input. The link goes by id, but the
  // text shows the question's number: id 10 prints as question 1.
  Json items = Json::array();
  items.push_back(item({{"id", 30}, {"typ", "multichoice"}, {"position", 3}, {"itemnumber", 3},
                        {"name", "Lab <b>time</b>"}, {"required", 1}, {"presentation", "c>>>>>Mon|Tue"},
                        {"dependitem", 10}, {"dependvalue", "Yes"}}));
  // required is the string "1" here and renders as "no", whereas the number 1 and the boolean true
  // render as "yes". The letter d before the separator means single choice, c multiple choice, and
  // what follows "<<<<<" is dropped from the options.
  items.push_back(item({{"id", 10}, {"typ", "multichoice"}, {"position", 1}, {"itemnumber", 1},
                        {"name", "Attend?"}, {"required", "1"}, {"presentation", "d>>>>>Yes|No<<<<<extra"}}));
  // A label prints its presentation as an instruction, without tags and with runs of spaces
  // collapsed; its name is not shown.
  items.push_back(item({{"id", 20}, {"typ", "label"}, {"position", 2}, {"presentation", "<p>Read   this</p>"},
                        {"name", "ignored"}}));
  // The position is a string here, yet the page break still lands between positions 3 and 5.
  items.push_back(item({{"id", 40}, {"typ", "pagebreak"}, {"position", "4"}}));
  // No item has id 99, so the text says the prerequisite is unavailable instead of failing or
  // hiding the condition.
  items.push_back(item({{"id", 50}, {"typ", "textarea"}, {"position", 5}, {"name", "Comments"}, {"required", true},
                        {"dependitem", 99}, {"itemfiles", Json::array({"a.png"})}}));
  items.push_back(item({{"id", 60}, {"typ", "numeric"}, {"position", 6}, {"name", "Hours"},
                        {"presentation", "0|40"}}));
  EXPECT_EQ(questionnaireText(items),
            u"1. Attend?\nRequired: no\nAnswer type: single choice\n1) Yes\n2) No\n\n"
            u"Instruction: Read this\n\n"
            u"3. Lab time\nRequired: yes\nAnswer type: multiple choice\n1) Mon\n2) Tue\n"
            u"Shown when question 1 has answer: Yes\n\n"
            u"--- Next questionnaire page ---\n\n"
            u"5. Comments\nRequired: yes\nAnswer type: free text\n"
            u"Conditional question: its prerequisite is unavailable.\n"
            u"Embedded files are present; their content is not included here.\n\n"
            u"6. Hours\nRequired: no\nAnswer type: numeric\nDetails: 0|40"_qs);
}

TEST(QuestionnaireTextTest, FormatErrors) {
  // The rows are a number among the items, a multiple-choice presentation without its type
  // separator, an unknown type letter, and a second separator. The valid label ahead of the number
  // shows that one bad item refuses the whole questionnaire.
  struct Row {
    Json items;
    const char16_t* text;
  } rows[] = {
      {Json::array({item({{"typ", "label"}}), 7}), u"问卷题目格式无效。"},
      {Json::array({item({{"typ", "multichoice"}, {"presentation", "Mon|Tue"}})}), u"问卷选项格式无效。"},
      {Json::array({item({{"typ", "multichoice"}, {"presentation", "x>>>>>Mon"}})}), u"问卷选项格式无效。"},
      {Json::array({item({{"typ", "multichoice"}, {"presentation", "r>>>>>A>>>>>B"}})}), u"问卷选项格式无效。"},
  };
  for (const Row& row : rows) EXPECT_EQ(errorOf([&] { questionnaireText(row.items); }), row.text);
}

// Field names carry slot and field index, such as q1:3_f0 for the first field of slot 3, so they
// stay distinct across questions. Prompt and labels are left for the tests to fill in.
QuizQuestion questionWithFields(qint64 slot, int fields, int options) {
  QuizQuestion question;
  question.slot = slot;
  question.number = QString::number(slot);
  for (int f = 0; f < fields; ++f) {
    QuizAnswerField field;
    field.name = QStringLiteral("q1:%1_f%2").arg(slot).arg(f);
    field.kind = QuizAnswerFieldKind::choice;
    for (int o = 0; o < options; ++o) field.options.append({QString::number(o), QStringLiteral("option")});
    question.fields.append(field);
  }
  return question;
}

TEST(QuizQuestionsForAssistantTest, BudgetsHoldForTheWholeAttempt) {
  QList<QuizQuestion> thirty;
  for (int slot = 1; slot <= 30; ++slot) thirty.append(questionWithFields(slot, 10, 0));
  const QList<AssistantQuizQuestion> records = quizQuestionsForAssistant(thirty);
  ASSERT_EQ(records.size(), 30);
  // 30 questions with 10 fields ask for 300, but the budget is 200. The first 20 questions use it
  // up; the later ones still get a record, with no fields.
  for (int index = 0; index < 30; ++index) EXPECT_EQ(records[index].fields.size(), index < 20 ? 10 : 0) << index;

  // Options: 400 in all, 40 per field at most; fields: 20 per question at most.
  QList<QuizQuestion> wide{questionWithFields(1, 25, 50), questionWithFields(2, 5, 50)};
  const QList<AssistantQuizQuestion> capped = quizQuestionsForAssistant(wide);
  EXPECT_EQ(capped[0].fields.size(), 20);
  qsizetype options = 0;
  for (const AssistantQuizQuestion& question : capped) {
    for (const AssistantQuizField& field : question.fields) {
      EXPECT_LE(field.options.size(), 40);
      options += field.options.size();
    }
  }
  EXPECT_EQ(options, 400);
  EXPECT_EQ(capped[0].fields[9].options.size(), 40);
  // Ten fields with 40 options each spend the 400, so the eleventh field keeps its place but has
  // no options. The second question's five fields get none either, because the budget carries over
  // between questions.
  EXPECT_EQ(capped[0].fields[10].options.size(), 0);

  QList<QuizQuestion> many;
  for (int slot = 1; slot <= 45; ++slot) many.append(questionWithFields(slot, 0, 0));
  EXPECT_EQ(quizQuestionsForAssistant(many).size(), 40);

  // Covers the limits inside one question: a 5,000-character prompt is cut to 4,000, a maximum
  // length of 0 is raised to 1, and 25 current values become 20, each with its spaces collapsed.
  QuizQuestion cut = questionWithFields(1, 1, 0);
  cut.prompt = QString(5000, u'p');
  cut.fields[0].kind = QuizAnswerFieldKind::select;
  cut.fields[0].maxLength = 0;
  cut.fields[0].currentValues = QStringList(25, QStringLiteral("  two   words "));
  const AssistantQuizQuestion one = quizQuestionsForAssistant({cut}).front();
  EXPECT_EQ(one.prompt.size(), 4000);
  EXPECT_EQ(one.fields[0].kind, u"select");
  EXPECT_EQ(one.fields[0].maxLength, 1);
  EXPECT_EQ(one.fields[0].currentValues.size(), 20);
  EXPECT_EQ(one.fields[0].currentValues[0], u"two words");
}

TEST(PlainTextFormsTest, QuizDiscussionPostFileAndLessonLines) {
  QuizQuestion question = questionWithFields(3, 1, 2);
  question.prompt = QStringLiteral("Pick one");
  question.fields[0].label = QStringLiteral("Answer");
  // One line for the question, one per field as name and label, then one per option as value and
  // text.
  EXPECT_EQ(quizQuestionText(question), u"3: Pick one\nq1:3_f0: Answer\n0: option\n1: option");

  MoodleForumDiscussion discussion;
  discussion.id = 77;
  discussion.subject = QStringLiteral("Exam room");
  discussion.messageText = QStringLiteral("<p>Room</p><p>B201</p>");
  EXPECT_EQ(discussionText(discussion), u"77: Exam room\nRoom\nB201");

  // The author comes first in the text, although the record lists subject and message before it.
  EXPECT_EQ(forumPostText(MoodleForumPost{QStringLiteral("Re: room"), QStringLiteral("B201"), QStringLiteral("Li")}),
            u"Li\nRe: room\nB201");
  MoodleModuleFile file;
  file.fileName = QStringLiteral("讲义.pdf");
  file.mimeType = QStringLiteral("application/pdf");
  file.fileSize = 1024;
  // The index is printed as passed in, with nothing added, so numbering is the caller's choice.
  EXPECT_EQ(moduleFileLine(2, file), u"2: 讲义.pdf (application/pdf, 1024)");
  EXPECT_EQ(lessonPageLine(item({{"id", 5}, {"title", "<b>Intro</b> page"}})), u"5: Intro page");
  // An id given as a string is accepted, and a missing title leaves the separator with its
  // trailing space.
  EXPECT_EQ(lessonPageLine(item({{"id", "6"}})), u"6: ");
}

TEST(ContextRecordsTest, DiscussionProfilesFilesAndChoiceOptions) {
  MoodleForumDiscussion row;
  row.id = 9;
  row.subject = QString(400, u's');
  row.messageText = QStringLiteral("<p>") + QString(2000, u'm') + QStringLiteral("</p>");
  row.author = QString(200, u'a');
  // Above the ceiling of 1,000,000, so the record shows that ceiling rather than the real count.
  row.replyCount = 5'000'000;
  // Zero stands for no time and gives an empty modifiedAt, not the epoch.
  row.timeModified = 0;
  row.pinned = true;
  const AssistantForumDiscussion compact = compactDiscussion(row);
  const AssistantForumDiscussion full = fullDiscussion(row);
  EXPECT_EQ(compact.subject.size(), 160);
  EXPECT_EQ(compact.messagePreview.size(), 240);
  EXPECT_EQ(compact.author.size(), 120);
  EXPECT_EQ(full.subject.size(), 300);
  EXPECT_EQ(full.messagePreview.size(), 1000);
  EXPECT_EQ(full.author.size(), 160);
  EXPECT_EQ(full.replyCount, 1'000'000);
  EXPECT_FALSE(full.modifiedAt);
  EXPECT_TRUE(full.pinned);
  EXPECT_EQ(*full.discussionId, 9);

  const AssistantSnapshotFile submitted =
      submissionFileContext(MoodleAssignmentFile{QStringLiteral("a.pdf"), QStringLiteral("https://x/a.pdf"),
                                                 -5, QStringLiteral("application/pdf"), 1'700'000'000});
  // A negative size is raised to 0; at the other end, the 5,000,000,000-byte file below is held at
  // 2,147,483,647, the largest signed 32-bit value.
  EXPECT_EQ(submitted.sizeBytes, 0);
  EXPECT_EQ(submitted.modifiedAt, Instant(std::chrono::seconds(1'700'000'000)));
  EXPECT_TRUE(submitted.author.isEmpty());
  MoodleModuleFile big;
  big.fileName = QStringLiteral("big.zip");
  big.fileSize = 5'000'000'000;
  big.author = QStringLiteral(" Prof.  Wang ");
  const AssistantSnapshotFile module = moduleFileContext(big);
  EXPECT_EQ(module.sizeBytes, 2'147'483'647);
  EXPECT_EQ(module.author, u"Prof. Wang");

  const AssistantChoiceOptionContext option =
      choiceOptionContext(MoodleChoiceOption{12, QString(600, u'x'), true, false, 2'000'000});
  EXPECT_EQ(*option.optionId, 12);
  EXPECT_EQ(option.label.size(), 500);
  EXPECT_EQ(option.maxAnswers, 1'000'000);
  EXPECT_TRUE(option.selected);
}

TEST(ModuleDatesTest, WordsAndEpochSeconds) {
  EXPECT_FALSE(dateTimeFromEpochSeconds(0));
  EXPECT_FALSE(dateTimeFromEpochSeconds(-3));
  EXPECT_EQ(dateTimeFromEpochSeconds(1), Instant(std::chrono::seconds(1)));

  MoodleModule module;
  // Each entry is label, time and data id. The first "Due:" has time 0 and must be skipped for the
  // second one, which gives 300. "open" can match only through the label "Opened:" once
  // lower-cased, since the id beside it contains neither "open" nor "start".
  module.dates = {{QStringLiteral("Opened:"), 100, QStringLiteral("allowsubmissionsfromdate")},
                  {QStringLiteral("Due:"), 0, QStringLiteral("duedate")},
                  {QStringLiteral("Due:"), 300, QStringLiteral("duedate")},
                  {QStringLiteral("Closes:"), 400, QStringLiteral("CUTOFFDATE")}};
  EXPECT_FALSE(moduleDateByWords(nullptr, {QStringLiteral("due")}));
  EXPECT_EQ(moduleDateByWords(&module, {QStringLiteral("due")}), Instant(std::chrono::seconds(300)));
  EXPECT_EQ(moduleDateByWords(&module, {QStringLiteral("close"), QStringLiteral("end")}),
            Instant(std::chrono::seconds(400)));
  EXPECT_EQ(moduleDateByWords(&module, {QStringLiteral("open"), QStringLiteral("start")}),
            Instant(std::chrono::seconds(100)));
  EXPECT_FALSE(moduleDateByWords(&module, {QStringLiteral("expected")}));

  LernioActivityDetail detail;
  detail.allowSubmissionsFrom = 10;
  detail.dueDate = 0;
  detail.cutoffDate = 30;
  const ActivityDates dates = activityDates(detail);
  EXPECT_EQ(dates.openAt, Instant(std::chrono::seconds(10)));
  // A due date of 0 yields none without affecting the other two.
  EXPECT_FALSE(dates.dueAt);
  EXPECT_EQ(dates.closeAt, Instant(std::chrono::seconds(30)));
}

TEST(ModuleMatchersTest, TypeNamesByToolAndActivityItems) {
  MoodleModule row;
  row.id = 5;
  row.instance = 50;
  row.modName = QStringLiteral("Assign ");
  row.userVisible = true;
  const ModuleReference reference{1, 5, 50, QStringLiteral("assign")};
  // The result has three outcomes, so the checks differ: EXPECT_EQ with true or false needs a
  // matching row and compares its visibility flag, while EXPECT_FALSE on the optional means no
  // match. "Assign " equals "assign" only after trimming and lower-casing.
  EXPECT_EQ(moduleMatchesReference(row, reference, ModuleTypeMatch::normalized), true);
  EXPECT_FALSE(moduleMatchesReference(row, reference, ModuleTypeMatch::exact));
  row.modName = QStringLiteral("assign");
  row.userVisible = false;
  // A hidden module is still a match, reported as false. Code that tests the optional itself would
  // take it for visible, so the value has to be read.
  EXPECT_EQ(moduleMatchesReference(row, reference, ModuleTypeMatch::exact), false);
  // The module id agrees but instance 51 is not 50, and that alone rules the row out.
  EXPECT_FALSE(moduleMatchesReference(row, ModuleReference{1, 5, 51, QStringLiteral("assign")}, ModuleTypeMatch::exact));

  MoodleCourse course;
  course.id = 1;
  course.visible = true;
  EXPECT_TRUE(courseMatchesReference(course, reference));
  // hidden overrides visible: the course is refused although its id matches and visible is still
  // true.
  course.hidden = true;
  EXPECT_FALSE(courseMatchesReference(course, reference));

  LernioActivityItem item;
  // A negative item id stands for the module with that number, so -5 matches module 5.
  item.id = -5;
  EXPECT_TRUE(moduleMatchesActivityItem(row, item));
  item.id = 900;  // an event id, not a module's
  EXPECT_FALSE(moduleMatchesActivityItem(row, item));
  // With the id still 900, an equal instance is enough for a match.
  item.instance = 50;
  EXPECT_TRUE(moduleMatchesActivityItem(row, item));
}

}  // namespace
}  // namespace zota

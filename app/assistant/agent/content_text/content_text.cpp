/*
 * Turns course platform content into what the assistant can take: plain text from HTML,
 * questionnaires, quizzes and forums, and compact records whose strings, counts and lists are cut
 * to fixed limits. HTML is parsed and walked once, with line breaks where block elements begin and
 * end. Long text is handed out in chunks that a caller resumes at the offset the previous chunk
 * named. The last functions read dates and decide whether a module or course is the one a
 * reference means. No state is kept between calls; malformed input raises an error, while missing
 * values mostly become empty text or no date.
 */
#include "app/assistant/agent/content_text/content_text.h"

#include "app/base/bounded_text.h"
#include "app/base/errors.h"
#include "app/base/html/html_node.h"
#include "app/lernio/client/moodle_json_readers.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace zota {

namespace {

// Expects a whole code point. The caller joins surrogate pairs and replaces lone halves first, so
// a surrogate value does not get here.
qint64 utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

// Taking qint64 throughout lets callers mix field types and plain literals, which std::clamp
// itself would reject as different types.
qint64 clampInt(qint64 value, qint64 minimum, qint64 maximum) { return std::clamp(value, minimum, maximum); }

}  // namespace

// Offsets count UTF-16 units, but the limit counts UTF-8 bytes. For "a考b" with a limit of 4, "a"
// takes 1 byte and "考" 3; "b" would make 5, so the chunk is "a考" with nextOffset 2. Resuming at 2
// gives "b" and no nextOffset. A limit of at least 4 bytes guarantees progress, because then the
// widest character fits.
AssistantTextChunk textChunk(const QString& text, qint64 offset, qint64 maximumBytes) {
  const qint64 total = text.size();
  // An offset between the two halves of a pair would split one character, so it is refused like
  // one out of range. The offset is bounded here before it is used as an index, since this runs
  // ahead of the range check. An offset equal to the length is accepted and gives an empty chunk.
  const bool insidePair = offset > 0 && offset < total && text.at(offset).isLowSurrogate() &&
                          text.at(offset - 1).isHighSurrogate();
  if (offset < 0 || offset > total || insidePair) throw FormatError(QStringLiteral("正文续读位置无效"));
  qint64 end = offset;
  qint64 bytes = 0;
  while (end < total) {
    const QChar unit = text.at(end);
    qint64 width = 1;
    char32_t codePoint = unit.unicode();
    if (unit.isHighSurrogate() && end + 1 < total && text.at(end + 1).isLowSurrogate()) {
      codePoint = QChar::surrogateToUcs4(unit, text.at(end + 1));
      // Stepping over both halves at once keeps a pair from being cut by the end of a chunk.
      width = 2;
    } else if (unit.isSurrogate()) {
      codePoint = 0xFFFD;  // a lone half is sent as the replacement character
    }
    const qint64 size = utf8Length(codePoint);
    // Tested before the character is counted, so the limit is never exceeded and the character
    // that did not fit starts the next chunk.
    if (bytes + size > maximumBytes) break;
    bytes += size;
    end += width;
  }
  AssistantTextChunk chunk;
  chunk.text = text.mid(offset, end - offset);
  chunk.offset = offset;
  chunk.totalCharacters = total;
  if (end < total) chunk.nextOffset = end;
  // "complete" means that this one chunk holds the whole text. The last piece of a longer text is
  // still "truncated", so the end of a resumed read is told by the missing nextOffset and not by
  // the state.
  if (total == 0) {
    chunk.state = QStringLiteral("empty");
  } else if (offset == 0 && end >= total) {
    chunk.state = QStringLiteral("complete");
  } else {
    chunk.state = QStringLiteral("truncated");
  }
  return chunk;
}

// Kept apart from "empty": that state says the text was read and has no characters, this one that
// there is no text to judge, so the source is not marked complete either.
AssistantTextChunk unavailableTextChunk() {
  AssistantTextChunk chunk;
  chunk.state = QStringLiteral("unavailable");
  chunk.sourceComplete = false;
  return chunk;
}

namespace {

// Only names in the HTML namespace count, so an SVG or MathML element that shares a name stays
// inline. "br" is listed with the blocks because it needs the same line break.
bool endsLine(const HtmlNode& element) {
  static const QStringList blocks = {
      u"address"_qs, u"article"_qs, u"aside"_qs,  u"blockquote"_qs, u"caption"_qs, u"dd"_qs,     u"details"_qs,
      u"div"_qs,     u"dl"_qs,      u"dt"_qs,     u"fieldset"_qs,   u"figcaption"_qs, u"figure"_qs, u"footer"_qs,
      u"form"_qs,    u"h1"_qs,      u"h2"_qs,     u"h3"_qs,         u"h4"_qs,      u"h5"_qs,     u"h6"_qs,
      u"header"_qs,  u"hr"_qs,      u"li"_qs,     u"main"_qs,       u"nav"_qs,     u"ol"_qs,     u"p"_qs,
      u"pre"_qs,     u"section"_qs, u"summary"_qs, u"table"_qs,     u"tr"_qs,      u"ul"_qs,     u"br"_qs};
  return element.space() == HtmlNamespace::html && blocks.contains(element.localName());
}

struct TextWalk {
  QString out;
  bool lineStart = false;  // right after a line a block element ended

  // Removing trailing white space first also removes a break that is already there, so nested or
  // adjacent blocks leave one line feed and no blank line: "<div><p>a</p></div><p>b</p>" becomes
  // "a", a line feed, "b" and a final line feed. At the very start nothing is appended, but the
  // white space that follows is still skipped.
  void breakLine() {
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    if (!out.isEmpty()) out.append(u'\n');
    lineStart = true;
  }

  void append(const QString& data) {
    qsizetype start = 0;
    // White space right after a block's line break would only indent the next line or add a blank one.
    if (lineStart) {
      while (start < data.size() && data.at(start).isSpace()) ++start;
      // Leaves lineStart set, so that the next text node is stripped as well when this one was
      // only white space between tags.
      if (start == data.size()) return;
      lineStart = false;
    }
    out.append(QStringView(data).mid(start));
  }

  // Visits the tree in document order. Nodes that are neither text nor elements, such as comments,
  // add nothing.
  void walk(const HtmlNode& node) {
    for (const auto& child : node.children()) {
      if (child->type() == HtmlNodeType::text) {
        append(child->data());
      } else if (child->isElement()) {
        // Breaking on both sides separates a block from inline text before it as well as after it:
        // "a<p>b</p>c" gives three lines.
        const bool block = endsLine(*child);
        if (block) breakLine();
        walk(*child);
        if (block) breakLine();
      }
    }
  }
};

}  // namespace

// The final trim drops the line feed left by a closing block. White space inside a text node is
// kept as it is; callers that need a single line collapse it themselves.
QString htmlFragmentToText(const QString& html) {
  if (html.isEmpty()) return html;
  std::unique_ptr<HtmlNode> fragment = HtmlDocument::parseFragment(html, QStringLiteral("div"));
  TextWalk walk;
  walk.walk(*fragment);
  return walk.out.trimmed();
}

// Returns only references whose course, module and instance ids are all above zero; text that does
// not parse raises the same error, so callers need not check the ids again.
ModuleReference parseModuleRef(const QString& text) {
  const std::optional<ModuleReference> reference = parseModuleReference(text.trimmed());
  if (!reference || reference->courseId <= 0 || reference->moduleId <= 0 || reference->instance <= 0) {
    throw StateError(QStringLiteral("Lernio 课程模块引用无效。"));
  }
  return *reference;
}

namespace {

// Always yields one line, because the line feeds from block elements are collapsed to single
// spaces: "a<br>b" becomes "a b". A value without a text form becomes empty text.
QString cleanText(const Json& value) {
  return htmlFragmentToText(textFormOf(value).value_or(QString())).simplified();
}

// Leaves markup and separators alone, for values that are compared or split before they are
// cleaned.
QString rawText(const Json& value) { return textFormOf(value).value_or(QString()); }

// The number shown to the reader. An item with a null itemnumber is numbered by its position
// instead.
qint64 numberOf(const Json& item) {
  const Json& number = member(item, "itemnumber");
  return readIntLoose(number.is_null() ? member(item, "position") : number);
}

// Accepts true or the integer 1. Null, 0 or any other number reads as not required.
bool isRequired(const Json& value) {
  return (value.is_boolean() && value.get<bool>()) || (isJsonInteger(value) && jsonInt64(value) == 1);
}

// The map leads from item id to shown number and must cover the whole questionnaire, since a
// dependency names an id. Page breaks and labels return early because they are not questions and
// carry no number, answer type or condition.
QString questionnaireItemText(const Json& item, const QHash<qint64, qint64>& numbers) {
  const QString type = rawText(member(item, "typ"));
  if (type == u"pagebreak") return QStringLiteral("--- Next questionnaire page ---");
  if (type == u"label") return QStringLiteral("Instruction: ") + cleanText(member(item, "presentation"));
  QStringList lines;
  lines << QString::number(numberOf(item)) + QStringLiteral(". ") + cleanText(member(item, "name"));
  lines << QStringLiteral("Required: ") + (isRequired(member(item, "required")) ? u"yes"_qs : u"no"_qs);
  const QString presentation = rawText(member(item, "presentation"));
  if (type == u"multichoice") {
    // The format is a type letter, ">>>>>", then the options parted by "|", with an optional tail
    // after "<<<<<". "r>>>>>yes|no<<<<<1" splits into "r" and "yes|no<<<<<1" and lists "1) yes"
    // and "2) no". Any other letter or number of parts is an error, as the options could not be
    // told apart.
    const QStringList parts = presentation.split(QStringLiteral(">>>>>"));
    if (parts.size() != 2 || (parts[0] != u"r" && parts[0] != u"c" && parts[0] != u"d")) {
      throw FormatError(QStringLiteral("问卷选项格式无效。"));
    }
    lines << QStringLiteral("Answer type: ") + (parts[0] == u"c" ? u"multiple choice"_qs : u"single choice"_qs);
    // Without the "<<<<<" tail indexOf gives -1, and left(-1) returns the whole string, so all
    // options are kept.
    const QString options = parts[1].left(parts[1].indexOf(QStringLiteral("<<<<<")));
    qint64 index = 1;
    for (const QString& option : options.split(u'|')) {
      // Wrapped as JSON text again only because cleanText takes a JSON value. An empty option
      // still uses up its number, which keeps the later ones in step.
      lines << QString::number(index++) + QStringLiteral(") ") + cleanText(Json(utf8Of(option)));
    }
  } else if (type == u"textarea" || type == u"textfield") {
    lines << QStringLiteral("Answer type: free text");
  } else {
    lines << QStringLiteral("Answer type: ") + cleanText(member(item, "typ"));
    if (!presentation.isEmpty()) lines << QStringLiteral("Details: ") + cleanText(member(item, "presentation"));
  }
  const qint64 dependItem = readIntLoose(member(item, "dependitem"));
  if (dependItem > 0) {
    // The condition is worded with the number the reader sees, not the id. An id outside this
    // questionnaire has no such number, so only the fact of a condition is told.
    if (numbers.contains(dependItem)) {
      lines << QStringLiteral("Shown when question ") + QString::number(numbers.value(dependItem)) +
                   QStringLiteral(" has answer: ") + cleanText(member(item, "dependvalue"));
    } else {
      lines << QStringLiteral("Conditional question: its prerequisite is unavailable.");
    }
  }
  const Json& files = member(item, "itemfiles");
  if (files.is_array() && !files.empty()) {
    lines << QStringLiteral("Embedded files are present; their content is not included here.");
  }
  return lines.join(u'\n');
}

}  // namespace

// Anything but an array gives empty text, while an element that is not an object raises an error.
// The sorted list points into the caller's JSON, which therefore must stay unchanged until the
// text is built.
QString questionnaireText(const Json& items) {
  QList<const Json*> sorted;
  if (items.is_array()) {
    for (const Json& item : items) {
      if (!item.is_object()) throw FormatError(QStringLiteral("问卷题目格式无效。"));
      sorted.append(&item);
    }
  }
  // Stable, so items with the same position keep the order in which they were delivered.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
    return readIntLoose(member(*a, "position")) < readIntLoose(member(*b, "position"));
  });
  QHash<qint64, qint64> numbers;
  // Filled for all items before any text is made, so a condition can name a question that comes
  // later in the list.
  for (const Json* item : sorted) numbers.insert(readIntLoose(member(*item, "id")), numberOf(*item));
  QStringList texts;
  for (const Json* item : sorted) texts << questionnaireItemText(*item, numbers);
  return texts.join(QStringLiteral("\n\n"));
}

// Nothing is shortened here. A question without answer fields ends with the line feed after its
// prompt.
QString quizQuestionText(const QuizQuestion& question) {
  QStringList fields;
  for (const QuizAnswerField& field : question.fields) {
    QStringList lines{field.name + QStringLiteral(": ") + field.label};
    for (const QuizFieldOption& option : field.options) lines << option.value + QStringLiteral(": ") + option.label;
    fields << lines.join(u'\n');
  }
  return question.number + QStringLiteral(": ") + question.prompt + u'\n' + fields.join(u'\n');
}

QString discussionText(const MoodleForumDiscussion& discussion) {
  return QString::number(discussion.id) + QStringLiteral(": ") + discussion.subject + u'\n' +
         htmlFragmentToText(discussion.messageText);
}

// Unlike the discussion text above, the message is inserted without going through the HTML
// conversion.
QString forumPostText(const MoodleForumPost& post) {
  return post.author + u'\n' + post.subject + u'\n' + post.messageText;
}

QString moduleFileLine(qsizetype index, const MoodleModuleFile& file) {
  return QString::number(index) + QStringLiteral(": ") + file.fileName + QStringLiteral(" (") + file.mimeType +
         QStringLiteral(", ") + QString::number(file.fileSize) + u')';
}

QString lessonPageLine(const Json& page) {
  return rawText(member(page, "id")) + QStringLiteral(": ") + htmlToPlainText(rawText(member(page, "title")));
}

// The budgets are copied in and then shared by all questions of the list. With a field budget of
// 25 and two questions of 20 fields each, the first keeps 20 and the second 5; later questions
// still appear with their prompt but without fields.
QList<AssistantQuizQuestion> quizQuestionsForAssistant(const QList<QuizQuestion>& questions,
                                                       QuizQuestionBudgets budgets) {
  QList<AssistantQuizQuestion> records;
  for (const QuizQuestion& question : questions.first(std::min(questions.size(), kQuizQuestionsForAssistant))) {
    AssistantQuizQuestion record;
    record.slot = question.slot;
    record.number = collapseAndTruncate(question.number, 40);
    record.type = collapseAndTruncate(question.type, 80);
    record.prompt = collapseAndTruncate(question.prompt, 4000);
    record.status = collapseAndTruncate(question.status, 120);
    // The field list's own size has to be among the limits because first() must not be asked for
    // more than there is. A negative budget counts as 0. The count is fixed before the loop starts
    // lowering the budget.
    const qsizetype fieldCount = std::min<qint64>({question.fields.size(), 20, std::max<qint64>(budgets.fields, 0)});
    for (const QuizAnswerField& field : question.fields.first(fieldCount)) {
      --budgets.fields;
      AssistantQuizField out;
      out.name = collapseAndTruncate(field.name, 160);
      switch (field.kind) {
        case QuizAnswerFieldKind::choice: out.kind = QStringLiteral("choice"); break;
        case QuizAnswerFieldKind::text: out.kind = QStringLiteral("text"); break;
        case QuizAnswerFieldKind::select: out.kind = QStringLiteral("select"); break;
      }
      out.label = collapseAndTruncate(field.label, 500);
      for (const QString& value : field.currentValues.first(std::min<qsizetype>(field.currentValues.size(), 20))) {
        out.currentValues << collapseAndTruncate(value, 4000);
      }
      const qsizetype optionCount =
          std::min<qint64>({field.options.size(), 40, std::max<qint64>(budgets.options, 0)});
      for (const QuizFieldOption& option : field.options.first(optionCount)) {
        --budgets.options;
        out.options.append({collapseAndTruncate(option.value, 500), collapseAndTruncate(option.label, 500)});
      }
      // Kept between 1 and 4000, the latter also being the cut applied to a current value above; a
      // length of 0 is passed on as 1.
      out.maxLength = clampInt(field.maxLength, 1, 4000);
      out.multiple = field.multiple;
      record.fields.append(std::move(out));
    }
    records.append(std::move(record));
  }
  return records;
}

namespace {

// The three limits are of the same type and easily swapped: subject, message, author. The message
// is converted to text before it is cut, so the limit is spent on readable characters and no tag
// is cut in half.
AssistantForumDiscussion discussionRecord(const MoodleForumDiscussion& row, qsizetype subject, qsizetype message,
                                          qsizetype author) {
  AssistantForumDiscussion record;
  record.discussionId = row.id;
  record.subject = collapseAndTruncate(row.subject, subject);
  record.messagePreview = collapseAndTruncate(htmlFragmentToText(row.messageText), message);
  record.author = collapseAndTruncate(row.author, author);
  record.modifiedAt = dateTimeFromEpochSeconds(row.timeModified);
  record.replyCount = clampInt(row.replyCount, 0, 1'000'000);
  record.pinned = row.pinned;
  record.locked = row.locked;
  return record;
}

}  // namespace

AssistantForumDiscussion compactDiscussion(const MoodleForumDiscussion& row) {
  return discussionRecord(row, 160, 240, 120);
}

AssistantForumDiscussion fullDiscussion(const MoodleForumDiscussion& row) {
  return discussionRecord(row, 300, 1000, 160);
}

// The values are matched to the record by position, so their order must follow its fields. A
// submitted file names no author, hence the empty last value.
AssistantSnapshotFile submissionFileContext(const MoodleAssignmentFile& file) {
  return {collapseAndTruncate(file.fileName, 255), collapseAndTruncate(file.mimeType, 120),
          clampInt(file.fileSize, 0, 2'147'483'647), dateTimeFromEpochSeconds(file.timeModified), QString()};
}

AssistantSnapshotFile moduleFileContext(const MoodleModuleFile& file) {
  return {collapseAndTruncate(file.fileName, 255), collapseAndTruncate(file.mimeType, 120),
          clampInt(file.fileSize, 0, 2'147'483'647), dateTimeFromEpochSeconds(file.timeModified),
          collapseAndTruncate(file.author, 160)};
}

AssistantChoiceOptionContext choiceOptionContext(const MoodleChoiceOption& option) {
  return {option.id, collapseAndTruncate(option.text, 500), option.checked, option.disabled,
          clampInt(option.maxAnswers, 0, 1'000'000)};
}

// Zero and negative values mean that no date is set. The upper bound of 9,000,000,000,000 seconds
// is 9.0e18 microseconds, just under the 64-bit limit of about 9.22e18.
std::optional<Instant> dateTimeFromEpochSeconds(qint64 seconds) {
  // Beyond what an instant in microseconds holds is no date either.
  if (seconds < 1 || seconds > 9'000'000'000'000LL) return std::nullopt;
  return Instant(std::chrono::seconds(seconds));
}

// The words must be given in lower case, since only the module's text is lowered. The order of the
// module's dates decides, not the order of the words.
std::optional<Instant> moduleDateByWords(const MoodleModule* module, const QStringList& words) {
  if (!module) return std::nullopt;
  for (const MoodleModuleDate& date : module->dates) {
    const QString text = (date.dataId + u' ' + date.label).toLower();
    const bool named = std::any_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); });
    // A matching date without a timestamp does not end the search, so a later date that matches
    // can still be used.
    if (named && date.timestamp > 0) return dateTimeFromEpochSeconds(date.timestamp);
  }
  return std::nullopt;
}

// The three dates are independent; one that is not set is left empty without affecting the others.
ActivityDates activityDates(const LernioActivityDetail& detail) {
  return {dateTimeFromEpochSeconds(detail.allowSubmissionsFrom), dateTimeFromEpochSeconds(detail.dueDate),
          dateTimeFromEpochSeconds(detail.cutoffDate)};
}

// Three answers: no value when the row is another module, otherwise whether the user can see it.
// Callers must not take a present false for "not found". Normalizing touches only the row's type,
// so the reference must already be trimmed and in lower case to match.
std::optional<bool> moduleMatchesReference(const MoodleModule& row, const ModuleReference& reference,
                                           ModuleTypeMatch typeMatch) {
  const QString type = typeMatch == ModuleTypeMatch::normalized ? row.modName.trimmed().toLower() : row.modName;
  if (row.id != reference.moduleId || row.instance != reference.instance || type != reference.modName) {
    return std::nullopt;
  }
  return row.userVisible;
}

// Here a hidden course and a different course both give false; the two cases are not told apart as
// they are for modules.
bool courseMatchesReference(const MoodleCourse& course, const ModuleReference& reference) {
  return course.id == reference.courseId && course.visible && !course.hidden;
}

// An item with id -57 matches the row with id 57. A positive id gives 0, which is skipped, and the
// instance decides; it also decides when a negated id matches no row.
bool moduleMatchesActivityItem(const MoodleModule& row, const LernioActivityItem& item) {
  // Items built from a module carry its course-module id negated.
  const qint64 courseModuleId = item.id < 0 ? -item.id : 0;
  if (courseModuleId >= 1 && courseModuleId == row.id) return true;
  // The lower bound keeps an item without an instance from matching a row whose instance is 0 as
  // well.
  return item.instance >= 1 && item.instance == row.instance;
}

}  // namespace zota

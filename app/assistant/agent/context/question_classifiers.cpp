#include "app/assistant/agent/context/question_classifiers.h"

#include <QRegularExpression>

#include <initializer_list>

namespace zota {
namespace {

using Words = std::initializer_list<const char16_t*>;

bool containsAny(const QString& text, Words words) {
  for (const char16_t* word : words) {
    if (text.contains(QStringView(word))) return true;
  }
  return false;
}

// Patterns count "." in UTF-16 code units; PCRE2 counts code points. A character outside the BMP is two
// units, so it stands in as two placeholders while patterns run. Word tests use the text itself.
QString patternSubject(const QString& text) {
  bool astral = false;
  for (const QChar c : text) astral = astral || c.isSurrogate();
  if (!astral) return text;
  QString result = text;
  for (QChar& c : result) {
    if (c.isSurrogate()) c = QChar(0xFFFC);
  }
  return result;
}

QRegularExpression pattern(const char16_t* text, bool caseInsensitive = false) {
  QRegularExpression expression(QString::fromUtf16(text), caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                          : QRegularExpression::NoPatternOption);
  expression.optimize();
  return expression;
}

bool matches(const QRegularExpression& expression, const QString& subject) {
  return expression.match(subject).hasMatch();
}

QString collapsedForm(const QString& lower) {
  QString result;
  result.reserve(lower.size());
  bool inSpace = false;
  for (const QChar c : lower) {
    if (c.isSpace()) {
      if (!inSpace) result.append(u' ');
      inSpace = true;
      continue;
    }
    inSpace = false;
    result.append(c);
  }
  return result;
}

struct ClassifierPatterns {
  QRegularExpression personalCompletion = pattern(
      u"(?:(?:需要|得|要).{0,8}(?:我|自己).{0,6}(?:点|手动).{0,4}完成|自己点完成)");
  QRegularExpression changeInList = pattern(
      u"(?:标记(?:为|成)?(?:已)?完成|设为(?:已)?完成|取消完成|mark.{0,12}(?:complete|done)|set.{0,12}(?:complete|done)"
      u"|change.{0,12}completion)",
      true);
  QRegularExpression keepState = pattern(
      u"(?:(?:不要|请勿|不实际|无需).{0,16}(?:修改|标记|设置|完成状态)|(?:do not|don't|without).{0,24}"
      u"(?:change|mark|set|modify))",
      true);
  QRegularExpression change = pattern(
      u"(?:标记(?:为|成)?(?:已)?完成|设为(?:已)?完成|取消完成|mark.{0,16}(?:complete|done)|set.{0,16}(?:complete|done)"
      u"|change.{0,16}completion)",
      true);
  QRegularExpression lab = pattern(u"\\blab\\s*\\d+\\b");
  QRegularExpression countingWords = pattern(
      u"\\b(?:how many|count|counts|number of|distribution|breakdown|total|percentage|ratio|aggregate|aggregation)\\b");
  QRegularExpression fileWord = pattern(u"\\bfiles?\\b");
  QRegularExpression whichTypes = pattern(u"(?:哪些|什么|哪几种).{0,10}(?:模块|活动|资料)?类型");
  QRegularExpression typeDistribution = pattern(u"(?:模块|活动).{0,4}类型分布");
  QRegularExpression eachTypeCount = pattern(u"(?:每种|各类).{0,8}类型.{0,8}(?:数量|多少|计数)");
  QRegularExpression whatModuleTypes = pattern(u"\\b(?:what|which)\\b.{0,24}\\b(?:module|activity|resource) types?\\b");
  QRegularExpression moduleTypeDistribution = pattern(u"\\b(?:module|activity)[ -]?types? distribution\\b");
  QRegularExpression eachTypeNumber = pattern(u"\\b(?:each|every)\\b.{0,16}\\btypes?\\b.{0,16}\\b(?:count|number)\\b");
  QRegularExpression moduleTypes = pattern(u"\\bmodule types?\\b");
  QRegularExpression ranking = pattern(u"\\b(?:most|least|ranking)\\b");
};

const ClassifierPatterns& patterns() {
  static const ClassifierPatterns compiled;
  return compiled;
}

bool manualCompletionListOf(const QString& question) {
  const ClassifierPatterns& p = patterns();
  const QString collapsed = collapsedForm(question.toLower());
  const QString subject = patternSubject(collapsed);
  const bool personal = matches(p.personalCompletion, subject);
  const bool manual = personal || collapsed.contains(QStringView(u"手动完成")) ||
                      containsAny(collapsed, {u"manual completion", u"manually completed", u"manually completable"});
  const bool scope = personal || containsAny(collapsed, {u"可见", u"visible"});
  const bool listing = containsAny(collapsed, {u"列出", u"名称", u"名字", u"清单", u"哪些", u"list", u"names", u"which"});
  const bool change = matches(p.changeInList, subject);
  const bool keep = matches(p.keepState, subject);
  return manual && scope && listing && (!change || keep);
}

bool labMatches(const QString& lower) { return matches(patterns().lab, patternSubject(lower)); }

bool assignmentDetailOfLower(const QString& lower) {
  if (!labMatches(lower) &&
      !containsAny(lower, {u"作业", u"提交状态", u"已提交", u"草稿", u"最终提交", u"迟交", u"assignment", u"submission",
                           u"submitted", u"draft", u"finalize", u"finalise", u"late submission"})) {
    return false;
  }
  return containsAny(
      lower, {u"提交状态", u"已提交", u"仍可编辑", u"草稿", u"最终提交", u"submission statement", u"团队作业", u"作业要求",
              u"提交开关", u"提交锁", u"分组限制", u"分组", u"时间限制", u"迟交", u"本机文件", u"文件预选", u"打开", u"入口",
              u"标记", u"题目内容", u"预计耗时", u"submission state", u"submission status", u"submitted", u"editable",
              u"draft", u"finalize", u"finalise", u"team submission", u"team assignment", u"assignment instructions",
              u"assignment requirements", u"submissions enabled", u"submission locked", u"group", u"time limit",
              u"late submission", u"local file", u"file submission", u"file limit", u"maximum files", u"max files",
              u"per-file", u"open", u"entry", u"mark complete", u"task content", u"duration"});
}

bool catalogDetailsOfLower(const QString& lower) {
  return labMatches(lower) ||
         containsAny(lower,
                     {u"老师", u"教师", u"教授", u"导师", u"课件", u"讲义", u"资料", u"文件", u"章节", u"目录", u"模块", u"活动",
                      u"打包", u"下载", u"ppt", u"pptx", u"pdf", u"幻灯片", u"zip", u"teacher", u"professor", u"courseware",
                      u"course catalog", u"slides", u"presentation", u"material", u"file", u"section", u"module",
                      u"download", u"开放日期", u"截止日期", u"开放时间", u"关闭时间", u"关闭日期", u"隐藏模块", u"不可见模块",
                      u"完成追踪", u"手动完成", u"自动完成", u"证据还缺", u"证据缺失", u"缺哪些信息", u"open date",
                      u"close date", u"opening time", u"closing time", u"hidden module", u"inaccessible module",
                      u"completion tracking", u"manual completion", u"automatic completion", u"missing evidence",
                      u"evidence gaps", u"what is missing", u"assignment", u"assign", u"booking", u"choice", u"feedback",
                      u"folder", u"forum", u"label", u"mediasite", u"page", u"quiz", u"resource", u"url"});
}

}  // namespace

bool asksForManualCompletionList(const QString& question) { return manualCompletionListOf(question); }

bool isAssignmentDetailQuestion(const QString& question) { return assignmentDetailOfLower(question.toLower()); }

bool needsCatalogDetails(const QString& question) { return catalogDetailsOfLower(question.toLower()); }

bool asksToChangeCompletion(const QString& question) {
  if (manualCompletionListOf(question)) return false;
  return matches(patterns().change, patternSubject(question));
}

AssistantLernioCatalogDetailLevel detailLevelForQuestion(const QString& question, std::optional<bool> includeDetails) {
  using Level = AssistantLernioCatalogDetailLevel;
  if (includeDetails == false) return Level::summary;
  if (manualCompletionListOf(question)) return Level::modules;
  const ClassifierPatterns& p = patterns();
  const QString lower = question.toLower();
  const QString subject = patternSubject(lower);

  bool counting = matches(p.countingWords, subject) ||
                  containsAny(lower, {u"多少", u"数量", u"计数", u"统计", u"总数", u"分布", u"占比", u"比例", u"聚合", u"各有几",
                                      u"分别有几", u"几种类型"});
  const bool moduleWords =
      containsAny(lower, {u"模块", u"活动", u"资源", u"内容", u"内容类型", u"完成追踪", u"手动完成", u"自动完成", u"可见模块",
                          u"隐藏模块", u"module", u"activity", u"resource", u"completion tracking", u"manual completion",
                          u"automatic completion"});
  if (!includeDetails && !catalogDetailsOfLower(lower) && !(counting && moduleWords)) return Level::summary;

  const bool teacher =
      containsAny(lower, {u"老师", u"教师", u"教授", u"导师", u"teacher", u"professor", u"instructor", u"lecturer"});
  const bool files =
      matches(p.fileWord, subject) ||
      containsAny(lower, {u"文件", u"文件名", u"文件列表", u"哪些文件", u"所有文件", u"课件", u"讲义", u"幻灯片", u"附件", u"下载",
                          u"打包", u"ppt", u"pdf", u"zip", u"file name", u"file list", u"which files", u"all files",
                          u"courseware", u"slides", u"presentation", u"attachment", u"download", u"package"});
  const bool structure =
      containsAny(lower, {u"章节", u"完成跟踪", u"可见性", u"是否可见", u"开放日期", u"截止日期", u"开放时间", u"关闭时间",
                          u"关闭日期", u"section", u"completion tracking", u"visibility", u"is visible", u"open date",
                          u"close date", u"opening time", u"closing time"});
  const bool typeCounting =
      !structure &&
      (matches(p.whichTypes, subject) || matches(p.typeDistribution, subject) || matches(p.eachTypeCount, subject) ||
       (lower.contains(QStringView(u"模块类型")) && containsAny(lower, {u"最多", u"最少", u"排名"})) ||
       matches(p.whatModuleTypes, subject) || matches(p.moduleTypeDistribution, subject) ||
       matches(p.eachTypeNumber, subject) || (matches(p.moduleTypes, subject) && matches(p.ranking, subject)));
  const bool units = containsAny(lower, {u"章节", u"模块", u"活动", u"隐藏项", u"不可见项", u"section", u"module", u"activity",
                                         u"hidden item", u"inaccessible item"});
  const bool catalogScope = units || containsAny(lower, {u"目录", u"catalog"});
  const bool listing =
      !typeCounting && catalogScope &&
      containsAny(lower, {u"列出", u"清单", u"明细", u"逐个", u"每一个", u"分别是什么", u"叫什么", u"哪些模块", u"哪些活动",
                          u"隐藏模块有哪些", u"不可见模块有哪些", u"名称", u"名字", u"例子", u"示例", u"举例", u"list ",
                          u"which module", u"which activit", u"each module", u"every module", u"module names",
                          u"activity names", u"example", u"details"});
  const bool assignmentDetail = assignmentDetailOfLower(lower);
  const bool dates = listing || assignmentDetail || catalogScope ||
                     containsAny(lower, {u"开放日期", u"截止日期", u"开放时间", u"关闭时间", u"关闭日期", u"隐藏模块", u"不可见模块",
                                         u"open date", u"close date", u"opening time", u"closing time", u"hidden module",
                                         u"inaccessible module"});

  counting = counting || typeCounting;
  if (teacher && (files || assignmentDetail || units)) return Level::full;
  if (teacher) return Level::teachers;
  if (files) return Level::files;
  if (counting && !listing && !assignmentDetail) return Level::aggregates;
  if (dates) return Level::modules;
  return includeDetails == true ? Level::full : Level::modules;
}

}  // namespace zota

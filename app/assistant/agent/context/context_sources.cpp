/*
 * Turns a snapshot of device facts into an ordered list of context sources, and matches names,
 * versions and questions against fixed lists. The local rules run first and the on-demand rules
 * append to their result, so a source keeps the place where it was first added. Nothing is stored
 * between calls; two functions report failure by throwing FormatError.
 */
#include "app/assistant/agent/context/context_sources.h"

#include "app/base/errors.h"

namespace zota {

AssistantContextSource parseContextSource(const QString& text) {
  if (const auto source = assistantEnumFromWireName<AssistantContextSource>(text)) return *source;
  throw FormatError(QString::fromUtf16(u"不支持的Kiwo上下文来源：") + text);
}

QString chooseContextProtocolVersion(const AssistantCapabilities& capabilities) {
  // Tried from newest to oldest, so the order of the supported set plays no part: a set of 3 and 5
  // gives "5". A version outside this list, such as 6, is not considered.
  for (const char16_t* version : {u"5", u"4", u"3", u"2"}) {
    const QString text = QString::fromUtf16(version);
    if (capabilities.supportedContextVersions.contains(text)) return text;
  }
  throw FormatError(QString::fromUtf16(u"Kiwo服务与客户端没有共同的上下文协议。"));
}

bool asksForCurrentLocation(const QString& question) {
  // The English phrases below are lower case, so the question must be lowered before the search.
  const QString text = question.trimmed().toLower();
  for (const char16_t* phrase : {u"我在哪", u"我现在在哪", u"当前位置", u"我的位置", u"定位", u"附近", u"离我",
                                 u"current location", u"where am i", u"near me"}) {
    if (text.contains(QStringView(phrase))) return true;
  }
  return false;
}

bool isSourceAdvertised(const AssistantCapabilities& capabilities, AssistantContextSource source) {
  return capabilities.contextSources.contains(assistantWireName(source));
}

void addContextSource(QList<AssistantContextSource>& sources, AssistantContextSource source) {
  if (!sources.contains(source)) sources.push_back(source);
}

QList<AssistantContextSource> contextSourcesWithLocalData(const ContextSourceFacts& facts) {
  using S = AssistantContextSource;
  QList<S> sources;
  const auto addIf = [&sources](bool condition, S source) {
    if (condition) addContextSource(sources, source);
  };
  addIf(facts.academicProfile, S::academicProfile);
  // Either kind of course is enough here, while termCourses needs the timetable ones.
  addIf(facts.enrolledCourses || facts.timetableCourses, S::courses);
  addIf(facts.timetableCourses, S::termCourses);
  addIf(facts.enrolledCourses && facts.catalogReadable, S::lernioCourseCatalog);
  addIf(facts.enrolledCourses && facts.catalogReadable, S::lernioToolResults);
  addIf(facts.timelineItems && facts.catalogReadable, S::lernioActivity);
  addIf(facts.timelineItems && facts.quizzesReadable, S::lernioQuizAttempt);
  addIf(facts.timelineDueItems, S::deadlines);
  addIf(facts.timetableMeetings || facts.fixedEntries, S::schedule);
  addIf(true, S::academicCalendar);
  addIf(facts.signedIn, S::examTimetable);
  addIf(facts.mailRows || facts.mailProviders, S::mailSummaries);
  addIf(facts.selectedMail, S::selectedMail);
  addIf(facts.signedIn, S::mailToolResults);
  addIf(true, S::taCourses);
  addIf(facts.currentPage, S::currentPage);
  return sources;
}

QList<AssistantContextSource> availableContextSources(const ContextSourceFacts& facts) {
  using S = AssistantContextSource;
  QList<S> sources = contextSourcesWithLocalData(facts);
  const bool signedIn = facts.signedIn;
  // A signed-in user gets these even with nothing loaded. One the local rules already added stays
  // put; a new one goes behind taCourses or currentPage.
  for (const S source : {S::academicProfile, S::schedule, S::termCourses}) {
    if (signedIn) addContextSource(sources, source);
  }
  // Being signed in is not enough for these: the catalog must be readable too.
  for (const S source : {S::lernioCourseCatalog, S::lernioToolResults, S::lernioActivity}) {
    if (signedIn && facts.catalogReadable) addContextSource(sources, source);
  }
  if (signedIn && facts.quizzesReadable) addContextSource(sources, S::lernioQuizAttempt);
  addContextSource(sources, S::academicCalendar);
  if (signedIn) addContextSource(sources, S::examTimetable);
  addContextSource(sources, S::currentLocation);
  return sources;
}

}  // namespace zota

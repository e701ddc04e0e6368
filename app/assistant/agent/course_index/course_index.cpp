#include "app/base/iso_time.h"
#include "app/assistant/agent/course_index/course_index.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <functional>

namespace zota {

namespace {

// White space as the assistant's other matchers read it (more than PCRE's ASCII \s).
#define ZOTA_SPACE "[\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"

const QRegularExpression& pattern(const char* text, bool caseless = false) {
  // Called with literals only: one compiled pattern per call site.
  thread_local QHash<const char*, QRegularExpression> compiled;
  auto found = compiled.find(text);
  if (found == compiled.end()) {
    QRegularExpression expression(QString::fromUtf8(text), caseless ? QRegularExpression::CaseInsensitiveOption
                                                                    : QRegularExpression::NoPatternOption);
    found = compiled.insert(text, expression);
  }
  return *found;
}

void addKey(QStringList& keys, const QString& candidate) {
  const QString key = normalizeMatchText(candidate);
  if (key.size() >= 3 && !keys.contains(key)) keys.append(key);
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char16_t* word) { return text.contains(QStringView(word)); });
}

std::optional<Instant> firstDate(const MoodleCourse& course) {
  return course.startDate ? course.startDate : course.endDate;
}

std::optional<Instant> lastDate(const MoodleCourse& course) { return course.endDate ? course.endDate : course.startDate; }

Instant localNewYear(int year) {
  return campusMidnight(QDate(year, 1, 1));
}

int localYear(Instant now) {
  return campusDateOf(now).year();
}

}  // namespace

QString normalizeMatchText(const QString& text) {
  QString normalized = text.toLower();
  normalized.replace(pattern("[^a-z0-9\\x{3400}-\\x{9fff}]+"), QStringLiteral(" "));
  normalized.replace(pattern(ZOTA_SPACE "+"), QStringLiteral(" "));
  return normalized.trimmed();
}

QString splitLetterDigitRuns(const QString& text) {
  QString split = text;
  split.replace(pattern("([a-z])([0-9])"), QStringLiteral("\\1 \\2"));
  split.replace(pattern("([0-9])([a-z])"), QStringLiteral("\\1 \\2"));
  return split;
}

bool termMatchesText(const QString& haystack, const QString& needle) {
  const QString term = splitLetterDigitRuns(normalizeMatchText(needle));
  if (term.size() < 3) return false;
  const QString text = splitLetterDigitRuns(normalizeMatchText(haystack));
  const QRegularExpression bounded(QStringLiteral("(^|[^a-z0-9])") + QRegularExpression::escape(term) +
                                   QStringLiteral("($|[^a-z0-9])"));
  return bounded.match(text).hasMatch();
}

QStringList extractQuotedTexts(const QString& text) {
  QStringList quoted;
  for (const char* style : {"\\x{201C}([^\\x{201D}\\n]{1,500})\\x{201D}", "\"([^\"\\n]{1,500})\"",
                            "\\x{300C}([^\\x{300D}\\n]{1,500})\\x{300D}", "\\x{300E}([^\\x{300F}\\n]{1,500})\\x{300F}"}) {
    QRegularExpressionMatchIterator matches = pattern(style).globalMatch(text);
    while (matches.hasNext()) {
      const QString inner = normalizeMatchText(matches.next().captured(1));
      if (!inner.isEmpty() && !quoted.contains(inner)) quoted.append(inner);
    }
  }
  return quoted;
}

QString courseInitials(const QString& name) {
  QString initials;
  QRegularExpressionMatchIterator runs = pattern("[a-z]+").globalMatch(name.toLower());
  while (runs.hasNext()) initials.append(runs.next().captured(0).front());
  return initials;
}

QStringList courseAliases(const MoodleCourse& course) {
  QStringList keys;
  addKey(keys, course.fullName);
  addKey(keys, course.shortName);
  for (const QString* name : {&course.fullName, &course.shortName}) {
    QRegularExpressionMatchIterator codes =
        pattern("\\b[A-Za-z]{2,8}" ZOTA_SPACE "*-?" ZOTA_SPACE "*\\d{3,5}[A-Za-z]?\\b").globalMatch(*name);
    while (codes.hasNext()) addKey(keys, codes.next().captured(0));
  }
  QString stripped = course.fullName;
  const QRegularExpressionMatch suffix = pattern(ZOTA_SPACE "*\\[[^\\]]*\\]" ZOTA_SPACE "*$").match(stripped);
  if (suffix.hasMatch()) stripped.remove(suffix.capturedStart(), suffix.capturedLength());
  stripped.replace(pattern(ZOTA_SPACE "*\\((?:dr|prof(?:essor)?|mr|mrs|ms)\\.?" ZOTA_SPACE "+[^)]*\\)", true), QString());
  addKey(keys, stripped);
  for (;;) {
    const QRegularExpressionMatch number = pattern(ZOTA_SPACE "*\\([0-9]+\\)" ZOTA_SPACE "*$").match(stripped);
    if (!number.hasMatch()) break;
    stripped.remove(number.capturedStart(), number.capturedLength());
    addKey(keys, stripped);
  }
  return keys;
}

QList<MoodleCourse> matchCoursesToQuestion(const QString& question, const QList<MoodleCourse>& courses) {
  const QString lowered = question.toLower();
  const QString padded = u' ' + normalizeMatchText(question) + u' ';
  const QStringList quoted = extractQuotedTexts(question);
  const auto quotedName = [&](const QString& name) {
    const QString key = normalizeMatchText(name);
    return key.size() >= 3 && quoted.contains(key);
  };
  const auto namedIn = [&](const QString& name) { return name.size() >= 3 && lowered.contains(name.toLower()); };
  const auto paddedHas = [&](const QString& key) { return padded.contains(u' ' + key + u' '); };
  const std::function<bool(const MoodleCourse&)> stages[] = {
      [&](const MoodleCourse& c) { return quotedName(c.fullName); },
      [&](const MoodleCourse& c) { return quotedName(c.shortName); },
      [&](const MoodleCourse& c) { return namedIn(c.fullName); },
      [&](const MoodleCourse& c) { return namedIn(c.shortName); },
      [&](const MoodleCourse& c) {
        const QStringList aliases = courseAliases(c);
        return std::any_of(aliases.begin(), aliases.end(), paddedHas);
      },
      [&](const MoodleCourse& c) {
        for (const QString* name : {&c.fullName, &c.shortName}) {
          const QString initials = courseInitials(*name);
          if (initials.size() >= 2 && paddedHas(initials)) return true;
        }
        return false;
      },
  };
  for (const auto& stage : stages) {
    QList<MoodleCourse> kept;
    for (const MoodleCourse& course : courses) {
      if (stage(course)) kept.append(course);
    }
    if (!kept.isEmpty()) return kept;
  }
  return {};
}

QList<MoodleCourse> visibleCatalogCourses(const QList<MoodleCourse>& enrolled) {
  QList<MoodleCourse> visible;
  for (const MoodleCourse& course : enrolled) {
    if (visible.size() == kCatalogVisibleCourseLimit) break;
    if (course.id > 0 && course.visible && !course.hidden) visible.append(course);
  }
  return visible;
}

QList<LernioActivityItem> timelineItemsNamedIn(const QString& question, const QList<LernioActivityItem>& timeline) {
  QList<LernioActivityItem> named;
  for (const LernioActivityItem& item : timeline) {
    if (item.courseId >= 1 && termMatchesText(question, item.name)) named.append(item);
  }
  return named;
}

bool anyTimelineItemNamedIn(const QString& question, const QList<LernioActivityItem>& timeline) {
  return std::any_of(timeline.begin(), timeline.end(), [&](const LernioActivityItem& item) {
    return item.courseId >= 1 && termMatchesText(question, item.name);
  });
}

std::optional<int> yearOfQuestion(const QString& loweredQuestion, int currentYear) {
  if (containsAny(loweredQuestion, {u"去年", u"last year"})) return currentYear - 1;
  const QRegularExpressionMatch year = pattern("(?<!\\d)(20\\d{2})(?!\\d)").match(loweredQuestion);
  if (!year.hasMatch()) return std::nullopt;
  const int value = year.captured(1).toInt();
  if (value > currentYear + 1) return std::nullopt;
  return value;
}

bool mentionsPastCourses(const QString& loweredQuestion) {
  if (containsAny(loweredQuestion, {u"去年", u"往年", u"历史课程", u"以前的课程", u"last year", u"past course",
                                    u"historical course"})) {
    return true;
  }
  return pattern("20\\d{2}" ZOTA_SPACE "*年(?:的)?(?:课程|课件|课程列表)").match(loweredQuestion).hasMatch() ||
         pattern("(?:courses?|courseware)" ZOTA_SPACE "+(?:in|from)" ZOTA_SPACE "+20\\d{2}")
             .match(loweredQuestion)
             .hasMatch();
}

int compareCoursesByStart(const MoodleCourse& a, const MoodleCourse& b) {
  const std::optional<Instant> keyA = firstDate(a);
  const std::optional<Instant> keyB = firstDate(b);
  if (keyA && !keyB) return -1;
  if (!keyA && keyB) return 1;
  if (keyA && keyB && *keyA != *keyB) return *keyA < *keyB ? -1 : 1;
  return a.fullName.compare(b.fullName);
}

QList<MoodleCourse> selectCatalogCourses(const QString& question, const CourseIndexInputs& inputs) {
  const QList<MoodleCourse> courses = visibleCatalogCourses(inputs.enrolled);
  QList<MoodleCourse> matched = matchCoursesToQuestion(question, courses);
  if (!matched.isEmpty()) return matched;

  QSet<qint64> ids;
  for (const LernioActivityItem& item : timelineItemsNamedIn(question, inputs.timeline)) ids.insert(item.courseId);
  if (!ids.isEmpty()) {
    QList<MoodleCourse> ofItems;
    for (const MoodleCourse& course : courses) {
      if (ids.contains(course.id)) ofItems.append(course);
    }
    return ofItems;
  }

  const QString lowered = question.toLower();
  const std::optional<int> year = yearOfQuestion(lowered, localYear(inputs.now));
  if (year && mentionsPastCourses(lowered)) {
    const Instant from = localNewYear(*year);
    const Instant to = localNewYear(*year + 1);
    const QString digits = QString::number(*year);
    QList<MoodleCourse> dated;
    QList<MoodleCourse> undated;
    for (const MoodleCourse& course : courses) {
      if (firstDate(course)) {
        if (*firstDate(course) < to && !(*lastDate(course) < from)) dated.append(course);
      } else if ((course.fullName + u' ' + course.shortName + u' ' + course.category).contains(digits)) {
        undated.append(course);
      }
    }
    QList<MoodleCourse> ofYear = dated + undated;
    std::stable_sort(ofYear.begin(), ofYear.end(),
                     [](const MoodleCourse& a, const MoodleCourse& b) { return compareCoursesByStart(a, b) < 0; });
    return ofYear;
  }

  if (!containsAny(lowered, {u"上学期", u"上一学期", u"last semester", u"previous term"})) return courses;
  QList<MoodleCourse> ended;
  QList<MoodleCourse> endless;
  for (const MoodleCourse& course : courses) {
    if (!course.endDate) {
      endless.append(course);
    } else if (*course.endDate < inputs.now) {
      ended.append(course);
    }
  }
  if (ended.isEmpty()) return courses;
  std::stable_sort(ended.begin(), ended.end(),
                   [](const MoodleCourse& a, const MoodleCourse& b) { return *a.endDate > *b.endDate; });
  const Instant cutoff = *ended.front().endDate - std::chrono::hours(24 * 180);
  QList<MoodleCourse> recent;
  for (const MoodleCourse& course : ended) {
    if (*course.endDate > cutoff) recent.append(course);
  }
  return recent + endless;
}

bool questionNamesCourse(const QString& text, const CourseIndexInputs& inputs) {
  return !matchCoursesToQuestion(text, visibleCatalogCourses(inputs.enrolled)).isEmpty() ||
         anyTimelineItemNamedIn(text, inputs.timeline);
}

bool questionNeedsModuleDetail(const QString& text, const CourseIndexInputs& inputs) {
  if (anyTimelineItemNamedIn(text, inputs.timeline)) return true;
  const QStringList quoted = extractQuotedTexts(text);
  if (quoted.size() < 2) return false;
  QSet<QString> known;
  for (const MoodleCourse& course : visibleCatalogCourses(inputs.enrolled)) {
    known.insert(normalizeMatchText(course.fullName));
    known.insert(normalizeMatchText(course.shortName));
    for (const QString& alias : courseAliases(course)) known.insert(alias);
  }
  const bool someKnown = std::any_of(quoted.begin(), quoted.end(), [&](const QString& q) { return known.contains(q); });
  const bool someOther = std::any_of(quoted.begin(), quoted.end(), [&](const QString& q) { return !known.contains(q); });
  return someKnown && someOther;
}

}  // namespace zota

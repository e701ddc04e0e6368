#include "app/assistant/agent/catalog/lernio_course_catalog.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/agent/content_text/content_text.h"
#include "app/assistant/agent/context/question_classifiers.h"
#include "app/assistant/agent/course_index/course_index.h"
#include "app/base/bounded_text.h"
#include "app/base/errors.h"
#include "app/lernio/client/moodle_site_info.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <vector>

namespace zota {

namespace {

using Level = AssistantLernioCatalogDetailLevel;

constexpr qsizetype kSectionsPerCourse = 10;
constexpr qsizetype kModulesPerCourse = 32;
constexpr qsizetype kModulesPerSearch = 120;
constexpr qsizetype kFilesPerSearch = 240;
constexpr qsizetype kFilesPerCourse = 48;
constexpr qsizetype kFilesPerModule = 8;
constexpr qsizetype kDatesPerModule = 8;
constexpr qsizetype kTeachersPerCourse = 8;

struct CourseFetchResult {
  MoodleCourse course;
  QList<MoodleSection> sections;
  QStringList teachers;
};

// One course's fetch: its result, none for a failure that only this course suffers, or the login-state
// failure that ends the search.
struct CourseFetch {
  std::optional<CourseFetchResult> result;
  std::exception_ptr loginFailure;
};

struct FetchCounters {
  qint64 contentLoads = 0;
  qint64 teacherLoads = 0;
  qint64 contentHits = 0;
  qint64 teacherHits = 0;
};

struct SiteRights {
  bool manualCompletion = false;
  bool fileDownload = false;
};

bool fetchesTeachers(Level level) { return level == Level::teachers || level == Level::full; }
bool listsFiles(Level level) { return level == Level::files || level == Level::full; }

QCoro::Task<CourseFetch> fetchCatalogCourse(LernioToolRuntime& runtime, MoodleCourse course, Level level,
                                            std::shared_ptr<FetchCounters> counters) {
  std::optional<QCoro::Task<QList<MoodleSection>>> contents;
  std::optional<QCoro::Task<QStringList>> teachers;
  // Both loads start before either is awaited.
  if (levelIncludesAggregates(level)) {
    contents.emplace(runtime.loadCourseContentsCached(course.id, [counters](bool cached) {
      ++(cached ? counters->contentHits : counters->contentLoads);
    }));
  }
  if (fetchesTeachers(level)) {
    teachers.emplace(runtime.loadCourseTeachersCached(course.id, [counters](bool cached) {
      ++(cached ? counters->teacherHits : counters->teacherLoads);
    }));
  }
  CourseFetchResult result{course, {}, {}};
  std::exception_ptr failure;
  std::exception_ptr loginFailure;
  const auto note = [&](std::exception_ptr error) {
    if (isLoginStateError(error)) {
      if (!loginFailure) loginFailure = error;
    } else if (!failure) {
      failure = error;
    }
  };
  if (contents) {
    try {
      result.sections = co_await std::move(*contents);
    } catch (...) {
      note(std::current_exception());
    }
  }
  if (teachers) {
    try {
      result.teachers = co_await std::move(*teachers);
    } catch (...) {
      note(std::current_exception());
    }
  }
  if (loginFailure) co_return CourseFetch{std::nullopt, loginFailure};
  if (failure) co_return CourseFetch{};
  co_return CourseFetch{std::move(result), nullptr};
}

AssistantCatalogCourse courseHead(const MoodleCourse& course) {
  AssistantCatalogCourse record;
  record.courseId = course.id;
  record.name = collapseAndTruncate(course.fullName, 240);
  record.shortName = collapseAndTruncate(course.shortName, 120);
  record.category = collapseAndTruncate(course.category, 160);
  record.startAt = course.startDate;
  record.endAt = course.endDate;
  if (course.progress) record.progress = double(*course.progress);
  record.completionEnabled = course.enableCompletion;
  record.completionUserTracked = course.completionUserTracked;
  record.completed = course.completed;
  record.showGrades = course.showGrades;
  return record;
}

void addCount(AssistantCountTable& table, const QString& key) {
  for (auto& [name, count] : table) {
    if (name == key) {
      ++count;
      return;
    }
  }
  table.emplace_back(key, 1);
}

QString typeKeyOf(const MoodleModule& module) {
  static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9_]{0,79}$"));
  QString key = module.modName.trimmed().toLower();
  if (key == u"assign") key = QStringLiteral("assignment");
  return valid.match(key).hasMatch() ? key : QStringLiteral("unknown");
}

QString trackingKeyOf(const MoodleModule& module) {
  switch (module.completion) {
    case 0: return QStringLiteral("none");
    case 1: return QStringLiteral("manual");
    case 2: return QStringLiteral("automatic");
    default: return QStringLiteral("unknown");
  }
}

void countModules(AssistantCatalogCourse& record, const QList<MoodleSection>& sections) {
  qint64 modules = 0;
  qint64 visibleModules = 0;
  qint64 visibleSections = 0;
  for (const MoodleSection& section : sections) {
    if (section.userVisible) ++visibleSections;
    for (const MoodleModule& module : section.modules) {
      ++modules;
      const QString type = typeKeyOf(module);
      const QString tracking = trackingKeyOf(module);
      addCount(record.moduleTypeCounts, type);
      addCount(record.completionTrackingCounts, tracking);
      if (section.userVisible && module.userVisible) {
        ++visibleModules;
        addCount(record.visibleModuleTypeCounts, type);
        addCount(record.visibleCompletionTrackingCounts, tracking);
      }
    }
  }
  record.sectionCount = sections.size();
  record.visibleSectionCount = visibleSections;
  record.moduleCount = modules;
  record.visibleModuleCount = visibleModules;
}

std::optional<Instant> completedAtOf(const MoodleModule& module) {
  return module.completionData ? dateTimeFromEpochSeconds(module.completionData->timeCompleted) : std::nullopt;
}

qint64 completionStateOf(const MoodleModule& module) {
  return module.completionData ? std::clamp<qint64>(module.completionData->state, 0, 3) : 0;
}

// Per-search budgets that later courses share.
struct SearchBudget {
  qsizetype modules = 0;  // Q
  qsizetype files = 0;    // O
};

void listManualModules(AssistantCatalogCourse& record, const QList<MoodleSection>& sections, const SiteRights& rights,
                       SearchBudget& budget) {
  QList<const MoodleModule*> collected;
  if (rights.manualCompletion) {
    for (const MoodleSection& section : sections) {
      if (!section.userVisible) continue;
      for (const MoodleModule& module : section.modules) {
        if (module.userVisible && module.completion == 1 && module.completionData &&
            module.completionData->isTrackedUser && module.completionData->userVisible) {
          collected.append(&module);
        }
      }
    }
  }
  const qsizetype take = std::min(kModulesPerSearch - budget.modules, kModulesPerCourse);
  if (collected.size() > take) record.truncated = true;
  AssistantCatalogSection manual;
  manual.sectionId = QStringLiteral("manual-completion");
  manual.name = QStringLiteral("Manual completion");
  manual.userVisible = true;
  for (qsizetype index = 0; index < std::min(take, collected.size()); ++index) {
    const MoodleModule& module = *collected[index];
    AssistantCatalogModule entry;
    entry.moduleId = QStringLiteral("manual-") + QString::number(index + 1);
    entry.name = collapseAndTruncate(module.name, 240);
    entry.moduleType = collapseAndTruncate(module.modName, 80);
    entry.userVisible = true;
    entry.completionTracking = 1;
    entry.completionState = completionStateOf(module);
    entry.completedAt = completedAtOf(module);
    entry.canManualComplete = true;
    manual.modules.append(std::move(entry));
    ++budget.modules;
  }
  if (!manual.modules.isEmpty()) record.sections = {manual};
}

void listSections(AssistantCatalogCourse& record, qint64 courseId, const QList<MoodleSection>& sections, Level level,
                  const QString& matchText, const QStringList& quoted, const SiteRights& rights, SearchBudget& budget) {
  QStringList names = quoted;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      if (termMatchesText(matchText, module.name)) {
        const QString name = normalizeMatchText(module.name);
        if (!names.contains(name)) names.append(name);
      }
    }
  }
  const QList<MoodleSection> ordered = orderSectionsByMatch(sections, names);
  if (ordered.size() > kSectionsPerCourse) record.truncated = true;
  qsizetype courseModules = 0;
  qsizetype courseFiles = 0;
  for (const MoodleSection& section : ordered.first(std::min(ordered.size(), kSectionsPerCourse))) {
    QList<const MoodleModule*> modules;
    if (!names.isEmpty()) {
      for (const MoodleModule& module : section.modules) {
        if (names.contains(normalizeMatchText(module.name))) modules.append(&module);
      }
    }
    for (const MoodleModule& module : section.modules) {
      if (names.isEmpty() || !names.contains(normalizeMatchText(module.name))) modules.append(&module);
    }
    AssistantCatalogSection entry;
    entry.sectionId = QString::number(section.id);
    entry.name = collapseAndTruncate(section.name, 160);
    entry.userVisible = section.userVisible;
    for (const MoodleModule* module : modules) {
      if (courseModules == kModulesPerCourse || budget.modules == kModulesPerSearch) {
        record.truncated = true;
        break;
      }
      const bool visible = section.userVisible && module->userVisible;
      AssistantCatalogModule item;
      if (listsFiles(level) && visible) {
        qsizetype moduleFiles = 0;
        for (const MoodleModuleFile& file : module->contents) {
          if (courseFiles == kFilesPerCourse || budget.files == kFilesPerSearch || moduleFiles == kFilesPerModule) {
            record.truncated = true;
            break;
          }
          item.files.append(moduleFileContext(file));
          ++moduleFiles;
          ++courseFiles;
          ++budget.files;
        }
      }
      item.moduleId = QString::number(module->id);
      item.name = collapseAndTruncate(module->name, 240);
      item.moduleType = collapseAndTruncate(module->modName, 80);
      if (visible) item.moduleRef = moduleReferenceOf(courseId, *module);
      if (module->instance > 0) item.instanceId = module->instance;
      item.userVisible = visible;
      if (!module->availabilityInfo.trimmed().isEmpty()) {
        item.availabilityInfo = collapseAndTruncate(htmlFragmentToText(module->availabilityInfo), 500);
      }
      item.completionTracking = std::clamp<qint64>(module->completion, 0, 2);
      item.completionState = completionStateOf(*module);
      item.completedAt = completedAtOf(*module);
      item.canManualComplete = rights.manualCompletion && visible && module->completion == 1 && module->completionData &&
                               module->completionData->isTrackedUser && module->completionData->userVisible;
      item.canDownloadFiles = rights.fileDownload && visible && module->downloadContent && !item.files.isEmpty();
      for (const MoodleModuleDate& date : module->dates.first(std::min(module->dates.size(), kDatesPerModule))) {
        item.dates.append({collapseAndTruncate(date.label, 120), collapseAndTruncate(date.dataId, 80),
                           dateTimeFromEpochSeconds(date.timestamp)});
      }
      entry.modules.append(std::move(item));
      ++courseModules;
      ++budget.modules;
    }
    record.sections.append(std::move(entry));
  }
}

// The UTF-8 size of catalogCoursesJson(courses) from the sizes of its members, so dropping courses from the
// end never writes the whole list again.
qint64 coursesJsonSize(const QList<qint64>& sizes) {
  qint64 size = qint64(std::string_view(R"({"courses":[]})").size());
  for (const qint64 each : sizes) size += each;
  if (sizes.size() > 1) size += sizes.size() - 1;  // the commas
  return size;
}

}  // namespace

bool levelIncludesAggregates(AssistantLernioCatalogDetailLevel level) {
  return level == Level::aggregates || level == Level::modules || level == Level::files || level == Level::full;
}

bool levelListsModules(AssistantLernioCatalogDetailLevel level) {
  return level == Level::modules || level == Level::files || level == Level::full;
}

Json catalogCoursesJson(const QList<AssistantCatalogCourse>& courses) {
  Json json = Json::object();
  json["courses"] = contextListJson(courses);
  return json;
}

QList<MoodleSection> orderSectionsByMatch(const QList<MoodleSection>& sections, const QStringList& names) {
  if (names.isEmpty()) return sections;
  QList<MoodleSection> matching;
  QList<MoodleSection> others;
  for (const MoodleSection& section : sections) {
    const bool holds = std::any_of(section.modules.begin(), section.modules.end(), [&](const MoodleModule& module) {
      return names.contains(normalizeMatchText(module.name));
    });
    (holds ? matching : others).append(section);
  }
  return matching + others;
}

QCoro::Task<AssistantCourseCatalog> searchLernioCourseCatalog(AssistantLocalTools& tools, CatalogSearchRequest request,
                                                              CatalogStatsCallback onStats) {
  const Clock& clock = tools.clock();
  const SteadyInstant started = clock.steadyNow();
  QPointer<SchoolSessionController> session = tools.session();
  const MoodleLoginRecord record = session ? session->loginResult() : MoodleLoginRecord();
  if (!record || !record->siteInfo ||
      !supportsCapability(*record->siteInfo, MoodleNormalizedCapability::courseCatalogRead)) {
    throw StateError(QStringLiteral("学校当前未开放 Lernio 课程目录能力。"));
  }
  const SiteRights rights{supportsCapability(*record->siteInfo, MoodleNormalizedCapability::completionManualWrite),
                          supportsCapability(*record->siteInfo, MoodleNormalizedCapability::fileDownload)};
  const std::optional<SchoolSessionTicket> ticket = session->currentSchoolSession();
  const QList<MoodleCourse> candidates =
      selectCatalogCourses(request.question, {session->courses(), session->timeline(), clock.now()});
  const QString matchText = request.question + u'\n' + request.extraText;
  const QStringList quoted = extractQuotedTexts(matchText);
  const Level level = request.detailLevel.value_or(detailLevelForQuestion(request.question, request.includeDetails));
  const bool manualMode = level == Level::modules && asksForManualCompletionList(request.question);
  const QList<MoodleCourse> selected = candidates.first(std::min(candidates.size(), kCatalogSelectedCourses));
  auto counters = std::make_shared<FetchCounters>();

  AssistantCourseCatalog catalog;
  qint64 omitted = candidates.size() - selected.size();
  qint64 failed = 0;
  if (level == Level::summary) {
    for (const MoodleCourse& course : selected) catalog.courses.append(courseHead(course));
    catalog.truncated = selected.size() < candidates.size();
  } else {
    LernioToolRuntime& runtime = tools.lernioTools();
    runtime.resetToolCachesIfSessionChanged();
    QList<CourseFetch> fetches;
    for (qsizetype start = 0; start < selected.size(); start += kCatalogBatchSize) {
      std::vector<QCoro::Task<CourseFetch>> batch;
      for (const MoodleCourse& course : selected.mid(start, kCatalogBatchSize)) {
        batch.push_back(fetchCatalogCourse(runtime, course, level, counters));
      }
      std::exception_ptr loginFailure;
      for (QCoro::Task<CourseFetch>& running : batch) {
        CourseFetch fetch = co_await std::move(running);
        if (fetch.loginFailure && !loginFailure) loginFailure = fetch.loginFailure;
        fetches.append(std::move(fetch));
      }
      if (loginFailure) std::rethrow_exception(loginFailure);
    }
    if (ticket && (!session || !session->isSchoolSessionCurrent(*ticket))) {
      throw StateError(QStringLiteral("登录状态已变化，请重试。"));
    }
    SearchBudget budget;
    for (const CourseFetch& fetch : fetches) {
      if (!fetch.result) {
        ++failed;
        continue;
      }
      const CourseFetchResult& result = *fetch.result;
      AssistantCatalogCourse course = courseHead(result.course);
      if (levelIncludesAggregates(level)) countModules(course, result.sections);
      if (levelListsModules(level)) {
        if (manualMode) {
          listManualModules(course, result.sections, rights, budget);
        } else {
          listSections(course, result.course.id, result.sections, level, matchText, quoted, rights, budget);
        }
      }
      for (const QString& teacher : result.teachers.first(std::min(result.teachers.size(), kTeachersPerCourse))) {
        course.teachers.append(collapseAndTruncate(teacher, 160));
      }
      catalog.courses.append(std::move(course));
    }
    catalog.truncated = selected.size() < candidates.size() ||
                        std::any_of(catalog.courses.begin(), catalog.courses.end(),
                                    [](const AssistantCatalogCourse& course) { return course.truncated; });
  }
  QList<qint64> sizes;
  for (const AssistantCatalogCourse& course : catalog.courses) sizes.append(qint64(course.toJson().dump().size()));
  while (!catalog.courses.isEmpty() && coursesJsonSize(sizes) > kCatalogJsonBudget) {
    catalog.courses.removeLast();
    sizes.removeLast();
    catalog.truncated = true;
    ++omitted;
  }
  catalog.omittedCourseCount = std::clamp<qint64>(omitted, 0, 1000);
  catalog.failedCourseCount = std::clamp<qint64>(failed, 0, 1000);
  catalog.complete = failed == 0 && !catalog.truncated;

  if (onStats) {
    AssistantCatalogStats stats;
    stats.detailLevel = level;
    stats.selectedCourseCount = selected.size();
    stats.contentNetworkLoads = counters->contentLoads;
    stats.teacherNetworkLoads = counters->teacherLoads;
    stats.contentCacheHits = counters->contentHits;
    stats.teacherCacheHits = counters->teacherHits;
    stats.failedCourseCount = catalog.failedCourseCount;
    stats.omittedCourseCount = catalog.omittedCourseCount;
    stats.serializedBytes = qint64(catalog.toJson().dump().size());
    stats.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - started).count();
    onStats(stats);
  }
  co_return catalog;
}

}  // namespace zota

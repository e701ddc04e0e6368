// searchLernioCourseCatalog: the assistant's course catalog tool. It picks at most 24 of the courses the
// question names (the course index), loads their contents and teachers as the detail level asks through
// the course-platform tools' runtime (cached 120 s, 6 loads at once, 4 courses at a time), and builds a
// bounded record: at most 10 sections and 32 modules per course, 120 modules and 240 files per search, 48
// files per course and 8 per module, 8 dates and 8 teachers, and at most 98,304 bytes of course JSON
// (courses beyond are dropped from the end). A course whose loads fail otherwise is left out and counted;
// a login problem, or a session that changed meanwhile, fails the whole search. The statistics callback
// hears once, just before a search succeeds. UI thread only.
#pragma once

#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_tool_results.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zota {

inline constexpr qsizetype kCatalogSelectedCourses = 24;
inline constexpr qsizetype kCatalogBatchSize = 4;
inline constexpr qint64 kCatalogJsonBudget = 98'304;

struct CatalogSearchRequest {
  QString question;
  std::optional<AssistantLernioCatalogDetailLevel> detailLevel;
  QString extraText;
  bool includeDetails = false;
};

using CatalogStatsCallback = std::function<void(const AssistantCatalogStats&)>;

bool levelIncludesAggregates(AssistantLernioCatalogDetailLevel level);
bool levelListsModules(AssistantLernioCatalogDetailLevel level);

// StateError "学校当前未开放 Lernio 课程目录能力。" without a login or the site's catalog; "登录状态已变化，请重试。"
// when the session changed; the platform's login failures as they are.
QCoro::Task<AssistantCourseCatalog> searchLernioCourseCatalog(AssistantLocalTools& tools, CatalogSearchRequest request,
                                                              CatalogStatsCallback onStats = {});

// {"courses": [...]}, whose size the search keeps within its budget.
Json catalogCoursesJson(const QList<AssistantCatalogCourse>& courses);
// The sections holding a module whose normalised name is among `names` first, then the others, each group
// in contents order; unchanged when `names` is empty.
QList<MoodleSection> orderSectionsByMatch(const QList<MoodleSection>& sections, const QStringList& names);

}  // namespace zota

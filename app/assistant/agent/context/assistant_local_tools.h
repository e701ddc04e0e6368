// AssistantLocalTools: what the assistant reads on this device for a turn, held together for the agent —
// the school session, the screen-context registry and the fixed schedule store, and whether the turn runs
// in fixed-schedule version 2 mode (the send sets it from the capabilities); and the state the course-platform
// tools share across calls: their caches and load permits, the document texts already read and the official
// calendar documents (kept 600 s, of the timetable's semester, else the default one). Every
// piece may be absent (a signed-out device reads as one without data). The root state builds it with the
// assistant controller.
// UI thread only.
#pragma once

#include "app/assistant/agent/content_text/document_text_cache.h"
#include "app/assistant/agent/context/context_parts.h"
#include "app/assistant/agent/context/context_sources.h"
#include "app/assistant/agent/context/lernio_tool_runtime.h"
#include "app/base/clock.h"
#include "app/schedule/calendar/official_calendar_documents.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QCoroTask>
#include <QPointer>

namespace zota {

class FixedScheduleStore;
class SchoolSessionController;
struct FixedScheduleLoadResult;

class AssistantLocalTools {
 public:
  // dayRule null: the academic calendar's rule.
  AssistantLocalTools(SchoolSessionController* session, AssistantScreenContextRegistry* registry,
                      FixedScheduleStore* fixedSchedule, const Clock& clock = systemClock(),
                      const CalendarDayRule* dayRule = nullptr);

  void setFixedScheduleVersion2(bool enabled) { fixedScheduleVersion2_ = enabled; }
  bool isFixedScheduleVersion2() const { return fixedScheduleVersion2_; }

  // The session's and the store's data now, for the part builders.
  AssistantLocalData localData() const;
  ScreenContextSnapshot onScreenItems() const;
  bool screensProvideMailItems() const;
  // The mails the open mailbox screens show, with their later loads awaited (drafts first where a screen
  // adds them), duplicates dropped, at most 24.
  QCoro::Task<QList<AssistantSnapshotMailSummary>> collectMailSummaries() const;
  ContextSourceFacts sourceFacts() const;

  // The timetable, loaded unless one is there (a load under way is joined); failures end in the session's
  // timetable error text, never here.
  QCoro::Task<void> refreshTimetable();
  // The fixed schedule store's current load; its failure is carried in the result, not raised.
  QCoro::Task<FixedScheduleLoadResult> fixedScheduleEntriesForTools();

  SchoolSessionController* session() const;
  FixedScheduleStore* fixedSchedule() const;
  const Clock& clock() const { return clock_; }
  LernioToolRuntime& lernioTools() { return lernio_; }
  AssistantDocumentTextCache& documentTexts() { return documents_; }
  // Made on first use over the registry's real network unless a network was set before.
  OfficialCalendarDocuments& calendarDocuments();
  void setCalendarDocumentNetwork(OfficialDocumentNetwork network, QString registryHost = academicRegistryHost());

 private:
  QPointer<SchoolSessionController> session_;
  QPointer<AssistantScreenContextRegistry> registry_;
  QPointer<FixedScheduleStore> fixedSchedule_;
  const Clock& clock_;
  const CalendarDayRule* dayRule_;
  bool fixedScheduleVersion2_ = false;
  LernioToolRuntime lernio_;
  AssistantDocumentTextCache documents_;
  std::optional<OfficialDocumentNetwork> calendarNetwork_;
  QString registryHost_ = academicRegistryHost();
  std::unique_ptr<OfficialCalendarDocuments> calendarDocuments_;
};

QList<AssistantContextSource> contextSourcesWithLocalData(const AssistantLocalTools& tools);
QList<AssistantContextSource> availableContextSources(const AssistantLocalTools& tools);

}  // namespace zota

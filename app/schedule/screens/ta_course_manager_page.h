// The fixed schedules page: the signed-in account's fixed schedule entries (plain entries and TA courses)
// as a list, with add, edit and delete, and the whole collection exported to or imported from
// "fixed_schedules.json". The timetable's "schedule-ta-action" pushes it.
//
// Every change goes through the fixed schedule store's changes (fixed_schedule_changes.h). The store's
// notifications rebuild the list; a failure the store holds is shown once as a toast (by the listener)
// and then cleared. The header's "新建日程" and the row taps are disabled while the store is busy; the row
// menus, import and export stay available. After every wait (modal, dialog, file dialog, change) the
// page shows nothing once it is gone. While shown it describes itself to the assistant's screen-context
// registry in scope ("schedule", "固定日程", "共 n 条日程"). UI thread only.
#pragma once

#include "app/schedule/fixed_schedule_changes.h"
#include "app/schedule/screens/applicable_weeks_picker.h"
#include "app/schedule/model/assistant_ta_course_intent.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zota {

namespace plugins {
class FileSelectorService;
}

class Navigator;
class ZotaButton;


enum class TaCoursePageAction { importEntries, exportEntries };

// "周一" … "周日"; below 1 reads as Monday, above 7 as Sunday.
QString fixedEntryWeekdayLabel(int weekday);
// "TA" or "日程", " · ", the repeat label ("单独周" without its week), and " · " with the location when it
// has one; translated.
QString fixedEntryDetailLine(const FixedScheduleEntry& entry, const AppText& appText);

struct TaCourseManagerPageInputs {
  FixedScheduleStore* store = nullptr;                     // required
  plugins::FileSelectorService* fileSelector = nullptr;    // none: export and import fail with their texts
  WeekChooserFunction chooseWeek;                           // the editor's "添加其他周"
  // The assistant's change to carry out after the first frame (none: the list only), and how its
  // references read now.
  std::shared_ptr<const AssistantTaCourseIntent> intent;
  TaCourseReferences references;
};

// The route name the assistant's actions open the list under.
inline constexpr char kTaCourseManagerRouteName[] = "TaCourseManagerPage";
// Registers the list on the navigator under kTaCourseManagerRouteName; a route's arguments may carry a
// std::shared_ptr<const AssistantTaCourseIntent>, which the page carries out.
void registerTaCourseManagerRoute(Navigator* navigator, TaCourseManagerPageInputs inputs);

class TaCourseManagerPage : public QWidget {
  Q_OBJECT

 public:
  explicit TaCourseManagerPage(TaCourseManagerPageInputs inputs, QWidget* parent = nullptr);
  ~TaCourseManagerPage() override;

  FixedScheduleStore* store() const { return store_; }
  ScreenState* state() const { return state_; }
  ZotaMenuButton* pageMenu() const { return menu_; }
  QList<ZotaMenuEntry> pageMenuEntries() const;
  AssistantPageContext screenContext() const;

  void choosePageAction(TaCoursePageAction action);
  QCoro::Task<void> addEntryFromList();
  QCoro::Task<void> editEntryFromList(FixedScheduleEntry entry);
  QCoro::Task<void> deleteEntryFromList(FixedScheduleEntry entry);
  QCoro::Task<void> exportFixedScheduleFile();
  QCoro::Task<void> importFixedScheduleFile();

  // A different intent object than the one held clears the handled flag and is scheduled again.
  void setAssistantIntent(std::shared_ptr<const AssistantTaCourseIntent> intent);
  bool isAssistantIntentHandled() const { return intentHandled_; }
  bool isAssistantIntentCurrent() const;
  QCoro::Task<void> handleAssistantTaCourseIntent();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void render();
  void takeScreenContext();
  QWidget* buildRow(const FixedScheduleEntry& entry, const QColor& tint, bool linked);
  // The editor's entry, or none when it was closed.
  QCoro::Task<std::optional<FixedScheduleEntry>> openFixedEntryEditor(std::optional<FixedScheduleEntry> entry, bool proposal);
  QCoro::Task<bool> confirmFixedImport(FixedScheduleImportPlan plan);
  QCoro::Task<bool> confirmFixedEntryDeletion(FixedScheduleEntry entry);
  // The intent, when present and unhandled, runs once after the next frame while the page is shown.
  void scheduleAssistantIntent();
  void showFixedScheduleResult(const FixedScheduleOperationResult& result, const QString& successText);
  void showFixedScheduleToast(const QString& text);

  FixedScheduleStore* store_;
  plugins::FileSelectorService* fileSelector_;
  WeekChooserFunction chooseWeek_;
  ScreenState* state_;
  ZotaMenuButton* menu_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QWidget* shown_ = nullptr;
  std::unique_ptr<ScreenContextRegistration> registration_;
  std::shared_ptr<const AssistantTaCourseIntent> intent_;
  TaCourseReferences references_;
  bool intentHandled_ = false;
};

}  // namespace zota

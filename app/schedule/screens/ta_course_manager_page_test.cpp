// The fixed schedules page on a real store and preferences file, shown offscreen: the rows and their
// labels, the menus and busy state, add / edit / delete through the editor and the confirmation, export
// and import of the exchange file (with bad files as fixtures), and the failures shown once.
#include "app/schedule/screens/ta_course_manager_page.h"

#include "app/schedule/fixed_schedule_file.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/screens/fixed_schedule_editor.h"
#include "app/schedule/screens/ta_course_manager_page_fixture.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;

// Drives the page as a user would: widgets are found by object name, tapped, and the outcome is
// read from toasts, dialog texts, the store's entries and the raw preferences text. Page
// operations are coroutines, so a test starts one, pumps events with settle() or waitFor(), and
// only then looks; runTask() is for operations that must be finished before the next step. Changes
// from another device are imitated by writing through store->taCourses() beneath the page. A text
// that is not visible reads as "<hidden>", so a missing widget fails a comparison instead of
// crashing.
QString sourceOf(ManagerHost& host, const QString& key) {
  auto* text = host.shown<ToneText>(key);
  return text ? text->sourceText() : QStringLiteral("<hidden>");
}

// An entry is either a plain one or an action item; std::get throws if it is neither. The index
// must be in range. In the page menu the tests use 0 for import and 1 for export.
bool menuEnabled(const QList<ZotaMenuEntry>& entries, int index) {
  const auto* plain = std::get_if<PlainMenuEntry>(&entries[index]);
  if (plain) return plain->enabled;
  return std::get<MenuActionItemSpec>(entries[index]).enabled;
}

TEST(TaCourseManagerPageTest, RowsShowTheirTimesRepeatsAndLinkedCourse) {
  ManagerHost host(1280, managerEntries(pageTimetable(false)));
  // Two entries come from pageEntries(); managerEntries() adds "single", "chosen" and "ta-orphan".
  EXPECT_EQ(host.storedIds().size(), 5);
  EXPECT_EQ(sourceOf(host, "ta-course-list-title"), QStringLiteral("固定日程"));
  // Expected texts for each row. Times are stored as minutes after midnight, so "single" with 600
  // to 690 on weekday 5 reads "周五  10:00-11:30", and its detail ends after the week because it has
  // no location. "chosen" holds two week starts and so reads "已选 2 周".
  struct Row {
    const char* id;
    const char* time;
    const char* detail;
    bool unavailable;
  };
  const AppThemeTokens tokens = appThemeTokensOf(host.page);
  // The expected tints are computed from the same timetable, entries and theme tokens instead of
  // being written down as fixed colours.
  const QHash<QString, QColor> colors = assignPaletteColors(&host.timetable, host.store->entries(), tokens);
  const Row rows[] = {
      {"gym", "周三  18:00-19:30", "日程 · 每周重复 · Sports Centre", false},
      {"ta-cs2010", "周四  13:00-14:00", "TA · 每周重复 · MMW-2410", false},
      {"chosen", "周一  14:00-16:00", "日程 · 已选 2 周 · Lab 3", false},
      {"ta-orphan", "周二  13:00-14:00", "TA · 每周重复 · MMW-2410", true},
      {"single", "周五  10:00-11:30", "日程 · 3月9日 所在周", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const QString id = QString::fromLatin1(row.id);
    EXPECT_EQ(sourceOf(host, "ta-course-row-time-" + id), QString::fromUtf8(row.time));
    EXPECT_EQ(sourceOf(host, "ta-course-row-detail-" + id), QString::fromUtf8(row.detail));
    EXPECT_EQ(host.shown("ta-course-row-unavailable-" + id) != nullptr, row.unavailable);
    // Tinted with the entry's timetable colour: faint fill, strong border.
    const FixedScheduleEntry* entry = nullptr;
    for (const FixedScheduleEntry& stored : host.store->entries()) {
      if (stored.id == id) entry = &stored;
    }
    // The entry is dereferenced below, so a row id that is not stored has to end the test here.
    ASSERT_TRUE(entry);
    // A TA entry whose course section is gone has no timetable colour: the accent instead.
    EXPECT_EQ(!colors.contains(fixedEntryScheduleKey(*entry)), row.unavailable);
    const QColor tint = colors.value(fixedEntryScheduleKey(*entry), tokens.primary);
    const auto* card = host.shown<ZotaCard>("ta-course-row-" + id);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->shownFill().rgb(), tint.rgb());
    // rgb() leaves out the alpha, which is why it is checked apart. The tolerance allows for 8-bit
    // rounding: 0.04 becomes 10/255, about 0.0392.
    EXPECT_NEAR(card->shownFill().alphaF(), 0.04, 0.005);
    EXPECT_EQ(card->shownBorder().rgb(), tint.rgb());
    EXPECT_NEAR(card->shownBorder().alphaF(), 0.7, 0.005);
    EXPECT_EQ(card->borderWidth(), 1.5);
  }
  // Out-of-range weekdays read as the nearest end of the week.
  EXPECT_EQ(fixedEntryWeekdayLabel(0), QStringLiteral("周一"));
  EXPECT_EQ(fixedEntryWeekdayLabel(9), QStringLiteral("周日"));
  // Every shown text of a row has an English form.
  const AppText english(AppLocale{"en", {}, {}});
  for (const FixedScheduleEntry& entry : host.store->entries()) {
    // "周" occurs in each of the repeat labels expected above, so finding it in the English line
    // means a label was left untranslated.
    EXPECT_FALSE(fixedEntryDetailLine(entry, english).contains(QStringLiteral("周"))) << entry.id.toStdString();
  }

  // Export is enabled here because the list has entries; the empty list further down has it
  // disabled.
  EXPECT_TRUE(menuEnabled(host.page->pageMenuEntries(), 1));
  const AssistantPageContext context = host.page->screenContext();
  EXPECT_EQ(context.pageType, QStringLiteral("schedule"));
  EXPECT_EQ(context.title, QStringLiteral("固定日程"));
  EXPECT_EQ(context.summary, QStringLiteral("共 5 条日程"));
}

TEST(TaCourseManagerPageTest, EveryShownTextHasAnEnglishForm) {
  const AppText english(AppLocale{"en", {}, {}});
  // One Chinese character anywhere is a match, so a half-translated sentence fails as well.
  // Brackets such as 「 are not Han characters and are not caught.
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  // Texts that carry values appear with sample values filled in, as the page would pass them. The
  // sample title is "Badminton" so that the value itself cannot trip the check. A new text on the
  // page needs a line here to be covered.
  const QStringList texts{
      "固定日程", "暂无固定日程", "新建日程", "更多操作", "导入配置", "导出配置", "正在加载日程", "课程操作", "编辑", "删除",
      "所属课程暂不可用", "单独周", "新增日程", "编辑日程", "删除日程", "取消", "已新增日程", "已保存日程", "已删除日程",
      "导出日程配置", "已导出日程配置", "导出失败，请稍后重试", "导入日程配置", "导入失败，请确认文件格式正确",
      "没有需要导入的变化", "导入存在冲突", "知道了", "确认导入日程", "导入", "日程已变化，请重新询问Kiwo。",
      "日程已变化，请重新预览后再保存。", "日程已变化，请重新预览后再删除。", "请先导出最新配置并合并后再导入。",
      "请先登录后管理固定日程。", "固定日程配置保存失败，请稍后重试。", "所属课程已变化，请重新选择课程。",
      "导入的 TA 与所属课程不一致。", "确定删除「Badminton」吗？", "共 3 条日程", "导入文件中有 2 条日程与当前配置冲突。",
      "将新增 1 条、更新 2 条、删除 3 条。导入会按当前版本再次校验，不会直接覆盖整表。", "已导入：新增 1 条、更新 0 条、删除 2 条",
      "周一", "周日"};
  for (const QString& text : texts) {
    const QString shown = translateAppText(english, text);
    EXPECT_FALSE(han.match(shown).hasMatch()) << shown.toStdString();
  }
}

TEST(TaCourseManagerPageTest, AnEmptyListOffersImportOnlyAndBusyDisablesAddingAndRowTaps) {
  // Without entries the host writes no collection, so the store loads from a preferences file that
  // has none for this account.
  ManagerHost empty;
  EXPECT_EQ(sourceOf(empty, "ta-course-list-title"), QStringLiteral("暂无固定日程"));
  EXPECT_TRUE(menuEnabled(empty.page->pageMenuEntries(), 0));
  EXPECT_FALSE(menuEnabled(empty.page->pageMenuEntries(), 1));

  ManagerHost host(1280, managerEntries(pageTimetable(false)));
  // Hold the store's lock: the delete runs until the gate opens, with the store busy meanwhile.
  auto gate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<void> holding = host.store->taCourses().runLocked([gate]() -> QCoro::Task<void> { co_await gate->wait(); });
  QCoro::Task<FixedScheduleOperationResult> deleting = deleteFixedEntry(host.store.get(), QStringLiteral("gym"), 1);
  // The delete marks the store busy at some later turn of the event loop, so the state is awaited
  // before the page is given time to redraw.
  host.waitFor([&] { return host.store->isBusy(); });
  host.settle();
  EXPECT_FALSE(host.shown("ta-course-add-button")->isEnabled());
  host.tap("ta-course-row-chosen");
  // findChild also finds hidden widgets, so this proves that no editor was created at all.
  EXPECT_FALSE(host.navigator->findChild<FixedScheduleEditor*>());
  EXPECT_TRUE(host.shown("ta-course-row-menu-chosen")->isEnabled());
  EXPECT_TRUE(menuEnabled(host.page->pageMenuEntries(), 0));
  gate->open();
  // The delete was made with revision 1, which is what the fixture gives each entry, so it
  // succeeds once the lock is free.
  EXPECT_TRUE(testing::runTask(std::move(deleting)).isSuccess());
  host.settle();
  EXPECT_TRUE(host.shown("ta-course-add-button")->isEnabled());
  // shown() returns null for the deleted row, which reads as false.
  EXPECT_FALSE(host.shown("ta-course-row-gym"));
}

// Settles first, because the editor is opened by a coroutine or after the next frame. Hidden
// editors may still be children of the navigator, so only a visible one counts; null means that
// none is open.
FixedScheduleEditor* openedEditor(ManagerHost& host) {
  host.settle();
  for (FixedScheduleEditor* editor : host.navigator->findChildren<FixedScheduleEditor*>()) {
    if (editor->isVisibleTo(host.navigator.get())) return editor;
  }
  return nullptr;
}

// Replaces the whole text of a field with real key events. The assertion leaves only this helper,
// not the calling test, so the caller goes on after a missing field and fails at its own checks.
void typeInto(ManagerHost& host, const QString& key, const QString& text) {
  QLineEdit* field = host.shown<QLineEdit>(key);
  ASSERT_TRUE(field) << key.toStdString();
  field->selectAll();
  QTest::keyClicks(field, text);
}

TEST(TaCourseManagerPageTest, AddEditAndDeleteThroughTheEditorAndTheConfirmation) {
  ManagerHost host(1280, {pageEntries(pageTimetable(false))[0]});
  // Revisions are compared with this starting value: the add brings it to start + 1 and the edit
  // to start + 2.
  const qint64 start = host.store->revision();

  host.tap("ta-course-add-button");
  ASSERT_TRUE(openedEditor(host));
  EXPECT_TRUE(host.shown("ta-course-editor-modal"));
  typeInto(host, "fixed-schedule-title", QStringLiteral("Group meeting"));
  host.tap("ta-course-editor-save");
  // Saving finishes some time after the tap, so the test waits for the store to hold the second
  // entry before it looks at the toast.
  host.waitFor([&] { return host.storedIds().size() == 2; });
  host.settle();
  EXPECT_EQ(host.store->revision(), start + 1);
  EXPECT_EQ(host.toast(), QStringLiteral("已新增日程"));
  QString added;
  // The new entry's id is generated, so the entry is found by the title that was typed.
  for (const FixedScheduleEntry& entry : host.store->entries()) {
    if (entry.title == QStringLiteral("Group meeting")) added = entry.id;
  }
  ASSERT_FALSE(added.isEmpty());

  host.tap("ta-course-row-" + added);
  ASSERT_TRUE(openedEditor(host));
  typeInto(host, "fixed-schedule-title", QStringLiteral("Group meeting 2"));
  host.tap("ta-course-editor-save");
  host.waitFor([&] { return host.store->revision() == start + 2; });
  host.settle();
  EXPECT_EQ(host.toast(), QStringLiteral("已保存日程"));

  // Declined, then confirmed.
  FixedScheduleEntry shown;
  // Read again after the edit, since the deletion needs the current title for its question and the
  // current revision to be accepted.
  for (const FixedScheduleEntry& entry : host.store->entries()) {
    if (entry.id == added) shown = entry;
  }
  // The returned task is not awaited: it is suspended on the dialog, which only the tap below can
  // answer.
  host.page->deleteEntryFromList(shown);
  host.settle();
  EXPECT_EQ(sourceOf(host, "ta-course-delete-dialog-message"), QStringLiteral("确定删除「Group meeting 2」吗？"));
  // Button 0 declines and button 1 confirms, the same numbering as in the import confirmation.
  host.tap("ta-course-delete-dialog-0");
  EXPECT_EQ(host.storedIds().size(), 2);
  // The menu's signal is emitted directly because an opened menu would block the test. This still
  // covers the link from the row menu to the deletion.
  emit host.shown<ZotaMenuButton>("ta-course-row-menu-" + added)->selected(QStringLiteral("delete"));
  host.settle();
  host.tap("ta-course-delete-dialog-1");
  host.waitFor([&] { return host.storedIds().size() == 1; });
  host.settle();
  EXPECT_EQ(host.toast(), QStringLiteral("已删除日程"));
}

TEST(TaCourseManagerPageTest, FailuresAreShownOnceAndThenCleared) {
  ManagerHost host(1280, managerEntries(pageTimetable(false)));
  // Another device's change arrived after the row was drawn.
  const FixedScheduleEntry gym = host.store->entries().first();
  FixedScheduleEntry moved = gym;
  moved.title = QStringLiteral("Badminton (moved)");
  // Writing beneath the page gives the stored entry a newer revision, while the copy in gym keeps
  // the old one. The deletion confirmed below therefore names an outdated revision and is refused.
  testing::runTask(host.store->taCourses().saveTaCourseEntry(QStringLiteral("student.one"), moved, gym.revision));
  host.page->deleteEntryFromList(gym);
  host.settle();
  host.tap("ta-course-delete-dialog-1");
  host.waitFor([&] { return !host.toast().isEmpty(); });
  EXPECT_EQ(host.toast(), QStringLiteral("这条日程已被更新，请重新打开后再保存。"));
  // Showing the toast also clears the conflict and the feedback text; if they stayed, the next
  // notification of the store could show the same failure again.
  EXPECT_FALSE(host.store->lastConflict());
  EXPECT_FALSE(fixedScheduleFeedbackText(*host.store));

  // Signed out: the generic text.
  host.dismissToast();
  host.session.setSession(false, {});
  host.settle();
  // The delete is called on the store and not through the page, so the toast has to come from the
  // page listening to the store.
  testing::runTask(deleteFixedEntry(host.store.get(), QStringLiteral("gym"), 1));
  host.settle();
  EXPECT_EQ(host.toast(), QStringLiteral("固定日程配置保存失败，请稍后重试。"));
}

// Writes the bytes into the host's temporary folder and returns the path. The file is closed when
// the function returns, so its content is complete before anyone reads it.
QString writeFixture(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(TaCourseManagerPageTest, ExportThenReimportFindsNothingToImport) {
  ManagerHost host(1280, managerEntries(pageTimetable(false)));
  // Cancelled: nothing shown.
  testing::runTask(host.page->exportFixedScheduleFile());
  host.settle();
  EXPECT_EQ(host.toast(), QString());
  // The selector records the request even when it answers with no path, so the cancelled export is
  // enough to check the proposed name and extension.
  EXPECT_EQ(host.files.lastSaveRequest.proposedName, QStringLiteral("fixed_schedules.json"));
  EXPECT_EQ(host.files.lastSaveRequest.allowedExtensions, QStringList{"json"});

  const QString path = host.dir.filePath("export/fixed_schedules.json");
  QDir().mkpath(host.dir.filePath("export"));
  host.files.nextSavePath = path;
  // The menu action hands back no task to wait for, so the toast serves as the sign that the
  // export has ended.
  host.page->choosePageAction(TaCoursePageAction::exportEntries);
  host.waitFor([&] { return !host.toast().isEmpty(); });
  EXPECT_EQ(host.toast(), QStringLiteral("已导出日程配置"));
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  EXPECT_EQ(bytes, fixedScheduleFileBytes(host.store->entries()));
  // Pins the start of the file exactly, including the order of the keys, beyond the comparison
  // with the writer's own output.
  EXPECT_TRUE(bytes.startsWith(R"({"version":3,"fixedSchedules":[)"));

  host.dismissToast();
  // The raw text is kept so that the last check can show that nothing was written, not even a new
  // revision.
  const QString stored = host.preferences.readText(taCourseStorageKey(u"student.one")).value_or(QString());
  host.files.nextOpenPaths = QStringList{path};
  host.page->choosePageAction(TaCoursePageAction::importEntries);
  host.settle();
  ASSERT_TRUE(host.shown("ta-course-import-confirm-dialog"));
  EXPECT_EQ(sourceOf(host, "ta-course-import-confirm-dialog-message"),
            QStringLiteral("将新增 0 条、更新 0 条、删除 0 条。导入会按当前版本再次校验，不会直接覆盖整表。"));
  // With a plan of 0, 0 and 0 there is nothing to confirm, so only button 0 can be used, and
  // tapping it gives the "nothing to import" message.
  EXPECT_FALSE(host.shown("ta-course-import-confirm-dialog-1")->isEnabled());
  host.tap("ta-course-import-confirm-dialog-0");
  EXPECT_EQ(host.toast(), QStringLiteral("没有需要导入的变化"));
  EXPECT_EQ(host.preferences.readText(taCourseStorageKey(u"student.one")).value_or(QString()), stored);
}

TEST(TaCourseManagerPageTest, ImportAddsUpdatesAndDeletesAfterTheConfirmation) {
  const QList<FixedScheduleEntry> entries = managerEntries(pageTimetable(false));
  ManagerHost host(1280, entries);
  QList<FixedScheduleEntry> file = host.store->entries();
  file[0].title = QStringLiteral("Badminton doubles");  // same revision: an update
  file.removeLast();                                   // missing: a deletion
  // The title and times of this copy do not matter: the unknown id alone makes it an addition. Of
  // the five stored entries one is changed, one is missing and three are identical, and those
  // three appear in no count.
  FixedScheduleEntry fresh = file[0];
  fresh.id = QStringLiteral("fresh");
  file << fresh;
  // Taken before the import, because afterwards the store no longer has this entry.
  const QString deletedId = host.store->entries().last().id;
  host.files.nextOpenPaths = QStringList{writeFixture(host.dir, "plan.json", fixedScheduleFileBytes(file))};
  host.page->choosePageAction(TaCoursePageAction::importEntries);
  host.settle();
  EXPECT_EQ(sourceOf(host, "ta-course-import-confirm-dialog-message"),
            QStringLiteral("将新增 1 条、更新 1 条、删除 1 条。导入会按当前版本再次校验，不会直接覆盖整表。"));
  host.tap("ta-course-import-confirm-dialog-1");
  host.waitFor([&] { return !host.toast().isEmpty(); });
  EXPECT_EQ(host.toast(), QStringLiteral("已导入：新增 1 条、更新 1 条、删除 1 条"));
  EXPECT_TRUE(host.storedIds().contains("fresh"));
  EXPECT_FALSE(host.storedIds().contains(deletedId));
  // The collection starts at revision 1, so the addition, the update and the deletion together
  // raised it by one step: they are stored as a single change.
  EXPECT_EQ(host.store->revision(), 2);
}

TEST(TaCourseManagerPageTest, BadOrConflictingFilesChangeNothing) {
  const QList<FixedScheduleEntry> entries = managerEntries(pageTimetable(false));
  const QByteArray entry = toJsonBytes(fixedEntryToJson(entries[0]));
  Json tuesday = fixedEntryToJson(entries[0]);
  tuesday["id"] = "tue";
  // 9 March 2026 is a Monday and 17 March a Tuesday, eight days later, so one bad date among good
  // ones is enough to refuse the file.
  tuesday["activeWeekStarts"] = Json::array({"2026-03-09T00:00:00.000", "2026-03-17T00:00:00.000"});
  Json manyWeeks = fixedEntryToJson(entries[0]);
  manyWeeks["id"] = "weeks";
  Json weeks = Json::array();
  // The dates are 521 different Mondays, seven days apart, which leaves their number as the only
  // thing wrong.
  for (int i = 0; i < 521; ++i) weeks.push_back(utf8Of(kPageMonday.addDays(7 * i).toString(Qt::ISODate) + "T00:00:00.000"));
  manyWeeks["activeWeekStarts"] = weeks;
  QByteArray crowd = R"({"version":3,"fixedSchedules":[)";
  for (int i = 0; i < 501; ++i) {
    Json one = fixedEntryToJson(entries[0]);
    // Ids run from n0 to n500, so the 501 entries do not count as duplicates and the limit of 500
    // is what refuses them.
    one["id"] = utf8Of(QStringLiteral("n%1").arg(i));
    crowd += (i ? "," : "") + toJsonBytes(one);
  }
  crowd += "]}";
  // The entry is valid and the padding sits under a key of its own, so it is the 3,145,728 extra
  // bytes that make this file differ from a good one.
  QByteArray huge = R"({"version":3,"fixedSchedules":[)" + entry + "]," + R"("pad":")" + QByteArray(3 * 1024 * 1024, 'x') + R"("})";
  Json otherRevision = fixedEntryToJson(entries[0]);
  otherRevision["title"] = "changed on another device";
  // The stored entry has revision 1. A changed title at revision 1 would be an update, as in the
  // test above; at revision 7 it is a conflict.
  otherRevision["revision"] = 7;

  struct Case {
    const char* name;
    QByteArray bytes;
    // Empty when the case ends with a dialog and no toast.
    QString toast;
    const char* dialog = nullptr;  // the dialog shown instead
  };
  const QString failed = QStringLiteral("导入失败，请确认文件格式正确");
  const std::vector<Case> cases{
      {"version 4", R"({"version":4,"fixedSchedules":[)" + entry + "]}", failed},
      {"version 3 with entries only", R"({"version":3,"entries":[)" + entry + "]}", failed},
      {"invalid UTF-8", R"({"version":3,"fixedSchedules":[{"id":"a","title":")" + QByteArray("\xC3\x28") + R"("}]})", failed},
      {"an element that is no object", R"({"version":2,"entries":[)" + entry + ",3]}", failed},
      {"a Tuesday among the active weeks", "[" + toJsonBytes(tuesday) + "]", failed},
      {"521 active weeks", "[" + toJsonBytes(manyWeeks) + "]", failed},
      {"3 MiB", huge, failed},
      {"501 entries", crowd, QStringLiteral("固定日程最多 500 条。"), "ta-course-import-confirm-dialog"},
      {"two elements with one id", "[" + entry + "," + entry + "]", QString(), "ta-course-import-conflict-dialog"},
      {"changed at another revision", "[" + toJsonBytes(otherRevision) + "]", QString(), "ta-course-import-conflict-dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that no file can influence the result of the next one.
    ManagerHost host(1280, entries);
    const QString stored = host.preferences.readText(taCourseStorageKey(u"student.one")).value_or(QString());
    host.files.nextOpenPaths = QStringList{writeFixture(host.dir, "import.json", c.bytes)};
    host.page->choosePageAction(TaCoursePageAction::importEntries);
    host.settle();
    // Two kinds of case get this far. Conflicts end at a dialog that only informs, while the 501
    // entries can be read and reach the confirmation, and are refused only when the store tries to
    // save them.
    if (c.dialog) {
      ASSERT_TRUE(host.shown(QString::fromLatin1(c.dialog)));
      // The last button: "导入" (enabled) or "知道了".
      const QString last = QString::fromLatin1(c.dialog) + (QString::fromLatin1(c.dialog).contains("conflict") ? "-0" : "-1");
      host.tap(last);
      host.waitFor([&] { return !host.store->isBusy(); });
      host.settle();
    }
    EXPECT_EQ(host.toast(), c.toast);
    // Comparing the raw text also catches a rewrite that would leave the same number of entries.
    EXPECT_EQ(host.preferences.readText(taCourseStorageKey(u"student.one")).value_or(QString()), stored);
    EXPECT_EQ(host.storedIds().size(), entries.size());
  }
}

TEST(TaCourseManagerPageTest, TheTimetableOpensTheListAndShowsFailuresOnlyWhileOnTop) {
  // The last argument puts the timetable page on the navigator instead of the list, so the list
  // has to be opened by the action itself.
  ManagerHost host(1280, managerEntries(pageTimetable(false)), true, 800, false);
  host.tap("schedule-ta-action");
  auto* list = qobject_cast<TaCourseManagerPage*>(host.navigator->currentRoute()->content());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->store(), host.store.get());
  EXPECT_TRUE(host.shown("ta-course-row-gym"));

  // With the list on top, the list shows the failure and clears it.
  testing::runTask(deleteFixedEntry(host.store.get(), QStringLiteral("gym"), 9));
  host.settle();
  // The delete named revision 9 while the stored entry is at 1, which gives the conflict text.
  EXPECT_EQ(host.toast(), QStringLiteral("这条日程已被更新，请重新打开后再保存。"));
  EXPECT_FALSE(fixedScheduleFeedbackText(*host.store));

  // The assistant's route name opens the same list with its intent (no references here: it is stale).
  host.navigator->pop();
  host.settle();
  // The pointer is to a const intent because a QVariant is read back by its exact type, and the
  // route expects this one.
  auto intent = std::make_shared<const AssistantTaCourseIntent>();
  host.navigator->pushNamed(QString::fromLatin1(kTaCourseManagerRouteName),
                            QVariant::fromValue(std::shared_ptr<const AssistantTaCourseIntent>(intent)));
  host.settle();
  auto* named = qobject_cast<TaCourseManagerPage*>(host.navigator->currentRoute()->content());
  ASSERT_TRUE(named);
  // A refused intent counts as handled too, so it is not tried again on a later frame.
  EXPECT_TRUE(named->isAssistantIntentHandled());
  EXPECT_EQ(host.toast(), QStringLiteral("日程已变化，请重新询问Kiwo。"));

  // Back on the timetable, the timetable shows it.
  host.dismissToast();
  host.navigator->pop();
  host.settle();
  // An id that is not stored gives a different text from an outdated revision, so this toast
  // cannot be mistaken for the earlier one.
  testing::runTask(deleteFixedEntry(host.store.get(), QStringLiteral("missing"), 1));
  host.settle();
  EXPECT_EQ(host.toast(), QStringLiteral("这条日程已不存在，请刷新后再操作。"));
  EXPECT_FALSE(fixedScheduleFeedbackText(*host.store));
}

TEST(TaCourseManagerPageTest, TheScreenContextFollowsTheRegistryInScope) {
  // Declared before the host so that it is destroyed after it, as the page's registration refers
  // to the registry.
  AssistantScreenContextRegistry registry;
  ManagerHost host(1280, managerEntries(pageTimetable(false)));
  // The page was first shown before this scope existed. Hiding and showing it again makes it look
  // up the registry anew.
  provideServiceScope(host.navigator.get(), &registry);
  host.page->hide();
  host.page->show();
  host.settle();
  ASSERT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page.value_or(AssistantPageContext{}).summary, QStringLiteral("共 5 条日程"));
  host.navigator->pop();
  host.settle();
  // Leaving the page withdraws its registration, so the assistant is no longer told about a list
  // that is not on screen.
  EXPECT_TRUE(registry.isEmpty());
}

// Builds an intent that is current for the host at this moment; tests make it outdated by changing
// one field afterwards. The first stored entry is the subject. Opening and adding refer to the
// collection alone, updating and deleting also to the entry and its revision.
std::shared_ptr<AssistantTaCourseIntent> intentFor(const ManagerHost& host, AssistantTaCourseIntentKind kind) {
  auto intent = std::make_shared<AssistantTaCourseIntent>();
  intent->kind = kind;
  intent->expectedCollectionRevision = host.store->revision();
  const FixedScheduleEntry stored = host.store->entries().first();
  if (kind == AssistantTaCourseIntentKind::open || kind == AssistantTaCourseIntentKind::add) {
    intent->reference = managerReferences().collection(host.store->revision());
  } else {
    // These are the same reference functions the host gives to the page, so the texts agree as
    // long as nothing changes. With entry "gym" at revision 1 in collection revision 1 the text
    // starts with "entry:gym:1:1:".
    intent->reference = managerReferences().entry(host.store->revision(), stored);
    intent->expectedEntryRevision = stored.revision;
  }
  if (kind == AssistantTaCourseIntentKind::add) {
    FixedScheduleEntry proposed = stored;
    // A proposal is not stored yet, so it needs an id of its own and revision 0; keeping the
    // copied id would point to the existing entry.
    proposed.id = newFixedEntryId();
    proposed.revision = 0;
    proposed.title = QStringLiteral("Kiwo proposal");
    intent->entry = proposed;
  } else if (kind != AssistantTaCourseIntentKind::open) {
    intent->entry = stored;
  }
  return intent;
}

TEST(TaCourseManagerPageTest, AssistantIntentsRunOnceAndOnlyWhileCurrent) {
  using K = AssistantTaCourseIntentKind;
  enum class Currency { current, staleRevision, staleReference };
  const QString askAgain = QStringLiteral("日程已变化，请重新询问Kiwo。");
  // Four kinds and three currencies make twelve runs, each on a new host.
  for (const K kind : {K::open, K::add, K::update, K::deleteEntry}) {
    for (const Currency currency : {Currency::current, Currency::staleRevision, Currency::staleReference}) {
      SCOPED_TRACE(QStringLiteral("%1 / %2").arg(enumValueName(kind)).arg(int(currency)).toStdString());
      ManagerHost host(1280, managerEntries(pageTimetable(false)));
      auto intent = intentFor(host, kind);
      // Only the number is lowered, from 1 to 0, while the reference still matches. The next line
      // does the opposite, so each of the two checks has to refuse on its own.
      if (currency == Currency::staleRevision) --intent->expectedCollectionRevision;
      if (currency == Currency::staleReference) intent->reference = QStringLiteral("prepared before another device's change");
      host.page->setAssistantIntent(intent);
      EXPECT_FALSE(host.page->isAssistantIntentHandled());  // not before the next frame
      host.settle();
      EXPECT_TRUE(host.page->isAssistantIntentHandled());
      const bool current = currency == Currency::current;
      // A current intent shows no toast. For the open kind that is the whole result, since the
      // list is already on screen.
      EXPECT_EQ(host.toast(), current ? QString() : askAgain);
      const bool edits = kind == K::add || kind == K::update;
      EXPECT_EQ(openedEditor(host) != nullptr, current && edits);
      EXPECT_EQ(host.shown("ta-course-delete-dialog") != nullptr, current && kind == K::deleteEntry);
      // The same object again is not run twice.
      host.page->setAssistantIntent(intent);
      host.settle();
      // Counts hidden editors as well, so an editor opened a second time would show up even behind
      // the first.
      EXPECT_EQ(host.navigator->findChildren<FixedScheduleEditor*>().size(), current && edits ? 1 : 0);
    }
  }
}

TEST(TaCourseManagerPageTest, AnIntentAnsweredAfterTheCollectionMovedIsNotApplied) {
  {
    ManagerHost host(1280, managerEntries(pageTimetable(false)));
    host.page->setAssistantIntent(intentFor(host, AssistantTaCourseIntentKind::add));
    ASSERT_TRUE(openedEditor(host));
    EXPECT_TRUE(host.shown("ta-course-editor-modal"));
    // Saved as proposed, without typing: the editor already holds the intent's entry.
    host.tap("ta-course-editor-save");
    // Five entries from the fixture and the proposal make six.
    host.waitFor([&] { return host.storedIds().size() == 6; });
    host.settle();
    EXPECT_EQ(host.toast(), QStringLiteral("已新增日程"));
  }
  {
    ManagerHost host(1280, managerEntries(pageTimetable(false)));
    host.page->setAssistantIntent(intentFor(host, AssistantTaCourseIntentKind::update));
    ASSERT_TRUE(openedEditor(host));
    // Another device's change arrives while the editor is open.
    testing::runTask(host.store->taCourses().deleteTaCourseEntry(QStringLiteral("student.one"), QStringLiteral("single"), 1));
    testing::runTask(host.store->applyFixedScheduleSync(QStringLiteral("student.one"), Json::object(), Json::object(), {}));
    // The entry being edited was not touched. Removing "single" is enough, because it moves the
    // collection away from the revision the intent was prepared for, and that is checked again
    // when the editor returns.
    host.tap("ta-course-editor-save");
    host.settle();
    EXPECT_EQ(host.toast(), QStringLiteral("日程已变化，请重新预览后再保存。"));
  }
  {
    ManagerHost host(1280, managerEntries(pageTimetable(false)));
    // Kept before the deletion, since entries().first() is a different entry afterwards.
    const QString id = host.store->entries().first().id;
    host.page->setAssistantIntent(intentFor(host, AssistantTaCourseIntentKind::deleteEntry));
    host.settle();
    host.tap("ta-course-delete-dialog-1");
    host.waitFor([&] { return !host.storedIds().contains(id); });
    host.settle();
    EXPECT_EQ(host.toast(), QStringLiteral("已删除日程"));
  }
}

}  // namespace
}  // namespace zota

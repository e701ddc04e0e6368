// Renders the fixed schedules page (entries with an unavailable course, empty, busy), its menu, the delete
// confirmation and the import confirmation, light and dark, 1280 and 600 px wide, and saves the
// screenshots into the build folder (ZOTA_BUILD_DIR/screenshots).
#include "app/schedule/screens/ta_course_manager_page.h"

#include "app/schedule/fixed_schedule_file.h"
#include "app/schedule/screens/ta_course_manager_page_fixture.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;

// Six page states, two widths and two themes give 24 pictures, each taken from a ManagerHost of
// its own. Theme and language are set before the host is built. The delete and import flows are
// started but not awaited, so the page is grabbed while their dialogs are still open. The busy
// state is held by a latch that has to be opened again before the host goes.
TEST(TaCourseManagerPageScreenshotTest, ListMenuAndDialogsInBothThemesAndWidths) {
  enum class Shown { entries, empty, busy, menu, deletion, import };
  const std::pair<Shown, const char*> shown[] = {{Shown::entries, "entries"}, {Shown::empty, "empty"},
                                                 {Shown::busy, "busy"},       {Shown::menu, "menu"},
                                                 {Shown::deletion, "delete"}, {Shown::import, "import"}};
  for (const auto& [what, whatName] : shown) {
    for (const int width : {1280, 600}) {
      for (const bool dark : {false, true}) {
        const QString name = QStringLiteral("ta-course-%1-%2-%3").arg(QString::fromLatin1(whatName)).arg(width).arg(dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        AppTextScope::instance()->setApplicationAppText(AppText::chinese());
        ManagerHost host(width, what == Shown::empty ? QList<FixedScheduleEntry>{} : managerEntries(pageTimetable(false)), true, 900);
        std::shared_ptr<detail::AsyncLatch> gate;
        std::optional<QCoro::Task<FixedScheduleOperationResult>> running;
        // The holding task keeps the store's lock until the latch opens, so the delete queued
        // behind it leaves the store busy for the whole grab.
        if (what == Shown::busy) {
          gate = std::make_shared<detail::AsyncLatch>();
          QCoro::Task<void> holding = host.store->taCourses().runLocked([gate]() -> QCoro::Task<void> { co_await gate->wait(); });
          Q_UNUSED(holding);
          // The task lives outside this block so that it can be run to its end after the picture
          // is saved.
          running.emplace(deleteFixedEntry(host.store.get(), QStringLiteral("gym"), 1));
          host.waitFor([&] { return host.store->isBusy(); });
        }
        if (what == Shown::deletion) host.page->deleteEntryFromList(host.store->entries().first());
        if (what == Shown::import) {
          QList<FixedScheduleEntry> file = host.store->entries();
          // Dropping the last entry and adding a copy of the first under a new id gives a plan
          // with one addition and one deletion.
          file.removeLast();
          FixedScheduleEntry fresh = file.first();
          fresh.id = QStringLiteral("fresh");
          file << fresh;
          const QString path = host.dir.filePath("import.json");
          QFile out(path);
          ASSERT_TRUE(out.open(QIODevice::WriteOnly));
          out.write(fixedScheduleFileBytes(file));
          // Closing flushes the bytes to disk before the import reads the path.
          out.close();
          host.files.nextOpenPaths = QStringList{path};
          host.page->importFixedScheduleFile();
        }
        host.settle();
        QImage image = host.navigator->grab().toImage();
        if (what == Shown::menu) {
          // The menu blocks while open: draw it onto the picture from inside, then close it.
          bool drawn = false;
          ZotaMenuButton* button = host.page->pageMenu();
          // The timer has to be set before openMenu(), which returns only after the menu closes;
          // the timeout then fires inside the menu's own event loop.
          QTimer::singleShot(50, [&] {
            QMenu* menu = button->shownMenu();
            if (!menu) return;
            // The menu position is global, while the picture starts at the navigator's corner.
            const QPoint at = host.navigator->mapFromGlobal(button->menuPosition(menu->width()));
            QPainter painter(&image);
            painter.drawImage(at, menu->grab().toImage());
            drawn = true;
            menu->close();
          });
          button->openMenu();
          EXPECT_TRUE(drawn);
        }
        // The page background shows at the bottom-left corner below the list.
        if (what == Shown::entries || what == Shown::empty) {
          EXPECT_EQ(image.pixelColor(2, image.height() - 2).rgb(), (dark ? darkAppThemeTokens() : lightAppThemeTokens()).background.rgb());
        }
        EXPECT_TRUE(image.save(QDir(screenshotFolder()).filePath(name + ".png")));
        if (gate) {
          // The latch opens first, as the delete could not finish otherwise, and the delete ends
          // while the host's store still exists.
          gate->open();
          testing::runTask(std::move(*running));
        }
      }
    }
  }
  // The theme belongs to the whole application, so later tests in this process start from the
  // light one.
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota

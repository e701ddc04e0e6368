// Renders the academic calendar page loading, failed and with either document, light and dark, 1280 and
// 600 px wide, and saves the screenshots into the build folder (ZOTA_BUILD_DIR/screenshots).
#include "app/schedule/screens/academic_calendar_page.h"

#include "app/documents/pdf_viewer.h"
#include "app/schedule/screens/academic_calendar_page_fixture.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;
using Kind = AcademicCalendarDocumentKind;

TEST(AcademicCalendarPageScreenshotTest, LoadingFailureAndBothDocumentsInBothThemesAndWidths) {
  const char* states[] = {"loading", "failure", "calendar", "schedule"};
  for (const char* state : states) {
    for (const int width : {1280, 600}) {
      for (const bool dark : {false, true}) {
        const QString name = QStringLiteral("academic-calendar-%1-%2-%3").arg(QString::fromLatin1(state)).arg(width).arg(dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        AppTextScope::instance()->setApplicationAppText(AppText::chinese());
        const QString what = QString::fromLatin1(state);
        CalendarPageHost host(what == u"schedule" ? 1 : 0, width, 820);
        if (what == u"loading") host.hold(builtInDocumentUrl(Kind::academicCalendar));
        if (what == u"failure") host.failures[builtInDocumentUrl(Kind::classSchedule)] = QStringLiteral("学校文件超过允许大小。");
        host.open();
        if (what == u"failure") host.waitFor([&] { return host.shown(QStringLiteral("academic-calendar-failure")); });
        if (what == u"calendar" || what == u"schedule") host.waitFor([&] { return host.page->viewer(); });
        // The viewer draws its pages on a later paint.
        host.waitFor([] { return false; });
        const QImage image = host.navigator->grab().toImage();
        // Right of the selector, below the bar: the page background in every state.
        EXPECT_EQ(image.pixelColor(image.width() - 40, 64).rgb(),
                  (dark ? darkAppThemeTokens() : lightAppThemeTokens()).background.rgb());
        EXPECT_TRUE(image.save(QDir(screenshotFolder()).filePath(name + ".png")));
      }
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota

// Screenshots of the directory screens in both themes, wide and narrow, Chinese and English, into the build
// folder's "screenshots", against the fake directory with the demo school's data.
#include "app/campus/directory/screens/campus_directory_page.h"

#include "app/campus/directory/screens/directory_organization_view.h"
#include "app/campus/directory/screens/directory_people_views.h"
#include "app/campus/directory/screens/directory_screens_test_support.h"
#include "app/campus/directory/screens/official_teacher_detail_page.h"
#include "app/campus/directory/screens/teacher_photo_state.h"
#include "testing/campus/fake_school_web.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DirectoryScreensFixture;
using testing::waitUntil;

// Fixture for the steps the tests share: a look is applied, a page is opened and waited for, and a
// picture is saved. Theme and text are set on the whole application, so a change made by one test
// outlasts its widgets.
class DirectoryScreenshotTest : public ::testing::Test, public DirectoryScreensFixture {
 protected:
  // Both theme loops end on dark, and forEveryLook ends on English, so without this reset the next
  // test in the process would start in that look.
  void TearDown() override {
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  }

  DirectoryViewContext context() {
    DirectoryViewContext context;
    // The page comes as a raw pointer and nothing here shows it, so the callback deletes it at
    // once instead of leaking it.
    context.pushPage = [](QWidget*, QWidget* page) { delete page; };
    // The link is taken by value, so the coroutine frame keeps its own copy for as long as it
    // runs. The part after the last slash picks the portrait: ".../photos/p000.png" asks for
    // "p000.png". An empty link has no photo.
    context.loadPhoto = [](QString link, bool, int) -> QCoro::Task<std::optional<QByteArray>> {
      if (link.isEmpty()) co_return std::nullopt;
      co_return testing::campus::FakeSchoolWeb::drawnPortrait(link.section(QLatin1Char('/'), -1));
    };
    context.onEmail = [](QWidget*, const QString&) {};
    context.schoolDomain = QStringLiteral("campus.test");
    return context;
  }

  // Calls each eight times: two themes, two languages, two widths. Theme and text are set before
  // the call, so widgets should be built inside it. A failed ASSERT in the callback leaves that
  // call alone, and the loop goes on with the next look.
  template <typename Each>
  void forEveryLook(Each each) {
    for (const bool dark : {false, true}) {
      for (const bool english : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
        for (const int width : {1280, 600}) {
          // The first arg call fills %1 and %2 together and the second fills %3, which gives names
          // such as "light-zh-1280" or "dark-en-600".
          each(QStringLiteral("%1-%2-%3").arg(dark ? "dark" : "light", english ? "en" : "zh").arg(width), width);
        }
      }
    }
  }

  std::unique_ptr<CampusDirectoryPage> openDirectory(const std::shared_ptr<BackEndDirectoryClient>& client, int width) {
    CampusDirectoryPage::Options options;
    options.context = context();
    options.client = client;
    auto page = std::make_unique<CampusDirectoryPage>(std::move(options));
    page->resize(width, 800);
    page->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the page.
    EXPECT_TRUE(waitUntil([&] { return page->state()->organizations().has_value(); }));
    return page;
  }

  static void shoot(QWidget* widget, const QString& name) {
    // Runs the event loop for a moment so that pending layout and repaint work is done before the
    // widget is drawn.
    QTest::qWait(60);
    QApplication::processEvents();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    // On the window's background, as the shell shows it: a dimmed body is translucent.
    QPixmap picture(widget->size() * widget->devicePixelRatioF());
    // The pixmap is allocated in device pixels, and the ratio lets render draw in logical ones. At
    // ratio 2 a 600 by 800 page needs 1200 by 1600 pixels; without this line it would fill just
    // the top left quarter.
    picture.setDevicePixelRatio(widget->devicePixelRatioF());
    picture.fill(appThemeTokensOf(widget).background);
    widget->render(&picture);
    // The width goes into the message because a picture that could not be allocated has width 0,
    // which tells it from a file that could not be written.
    EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png")))) << name.toStdString() << " " << picture.width();
  }
};

TEST_F(DirectoryScreenshotTest, DirectoryPageOrganisationAndPerson) {
  const std::shared_ptr<BackEndDirectoryClient> client = makeClient();
  forEveryLook([&](const QString& look, int width) {
    const std::unique_ptr<CampusDirectoryPage> shown = openDirectory(client, width);
    CampusDirectoryPage& page = *shown;
    // The detail view and its teacher section can each be absent, so the wait applies where both
    // exist. It keeps the loading spinner out of the picture.
    if (page.detailView() && page.detailView()->teacherSection()) {
      ASSERT_TRUE(waitUntil([&] { return !page.detailView()->teacherSection()->state()->isLoading(); }));
    }
    shoot(&page, QStringLiteral("directory-page-") + look);

    // A copy, because the waits below run the event loop and the state may replace its list
    // meanwhile. Both iterators must also come from the same container.
    const QList<DirectoryOrganization> organizations = *page.state()->organizations();
    for (const char* id : {"college-fst", "admin-lib"}) {
      const auto found = std::find_if(organizations.begin(), organizations.end(),
                                      [id](const DirectoryOrganization& o) { return o.id == QLatin1String(id); });
      // Stops this look here, since the end iterator is dereferenced just below.
      ASSERT_NE(found, organizations.end());
      DirectoryOrganizationView view(*found, client, true, context());
      view.resize(width, 900);
      view.show();
      ASSERT_TRUE(waitUntil([&] { return !view.teacherSection()->state()->isLoading(); }));
      shoot(&view, QStringLiteral("directory-organization-%1-").arg(QLatin1String(id)) + look);
      if (QLatin1String(id) == QLatin1String("college-fst")) {
        // front needs at least one teacher, so the fake data must give this organization some. The
        // person is copied and does not depend on the view's list.
        const DirectoryPerson person = view.teacherSection()->state()->teachers().front();
        DirectoryPersonPage personPage(person, context());
        personPage.resize(width, 900);
        personPage.show();
        shoot(&personPage, QStringLiteral("directory-person-") + look);
      }
    }
  });
}

TEST_F(DirectoryScreenshotTest, SearchViewStates) {
  addUnitTeachers(QStringLiteral("法学院"), 70, QStringLiteral("s"));
  const std::shared_ptr<BackEndDirectoryClient> client = makeClient();
  forEveryLook([&](const QString& look, int width) {
    const std::unique_ptr<CampusDirectoryPage> shown = openDirectory(client, width);
    CampusDirectoryPage& page = *shown;
    // Gives the text to the field and to the state, then waits for the debounce timer as well as
    // the request. While the timer still runs no request may have started, so isSearching alone
    // could end the wait with the previous results on screen.
    const auto search = [&](const QString& text) {
      page.searchField()->lineEdit()->setText(text);
      page.state()->onQueryChanged(text);
      ASSERT_TRUE(waitUntil([&] { return !page.state()->isSearching() && !page.state()->debounceTimer()->isActive(); }));
    };
    // Qt gives keyboard focus to widgets of the active window, so the window is activated before
    // the field opens.
    page.activateWindow();
    page.searchField()->expandSearchField(true);
    QTest::qWait(260);
    shoot(&page, QStringLiteral("directory-search-barrier-") + look);
    search(QStringLiteral("教师s"));
    shoot(&page, QStringLiteral("directory-search-results-") + look);
    search(QStringLiteral("王"));
    shoot(&page, QStringLiteral("directory-search-local-") + look);
    search(QStringLiteral("zzzzqq"));
    shoot(&page, QStringLiteral("directory-search-empty-") + look);
    search(QStringLiteral("教师s"));
    // The snapshot moves on between the first page of results and the next, so the further page is
    // requested against results that belong to the earlier snapshot.
    directory.advanceSnapshot();
    page.state()->loadMoreResults();
    ASSERT_TRUE(waitUntil([&] { return !page.state()->isSearching(); }));
    // Lets the layout settle first, as the scroll bar's maximum below depends on the new content
    // height.
    QApplication::processEvents();
    // The panel sits under the results it keeps.
    for (auto* scroll : page.findChildren<QScrollArea*>(QStringLiteral("directory-search-scroll"))) {
      if (scroll->isVisible()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    shoot(&page, QStringLiteral("directory-search-stale-") + look);
    page.searchField()->lineEdit()->clear();
    page.state()->onQueryChanged(QString());
  });
}

// Photos at the row's and the page's sizes, a landscape picture covering its square, and the two
// placeholders: tappable ("重试") for a link whose photo is missing, inert without a link.
TEST_F(DirectoryScreenshotTest, PhotosAndPlaceholders) {
  DirectoryViewContext photos = context();
  photos.loadPhoto = [](QString link, bool, int) -> QCoro::Task<std::optional<QByteArray>> {
    // A missing photo and an empty link give the same empty result, so the widget has to tell the
    // two placeholders apart by the link itself.
    if (link.isEmpty() || link.endsWith(QLatin1String("missing.png"))) co_return std::nullopt;
    if (link.endsWith(QLatin1String("wide.png"))) {
      QImage wide(300, 150, QImage::Format_RGB32);
      wide.fill(QColor(0x3b, 0x82, 0xf6));
      QPainter painter(&wide);
      // The square is centred: 120 + 30 is half of 300 and 45 + 30 is half of 150. A centred crop
      // of 150 by 150 keeps x from 75 to 225, so the whole mark stays visible, and it stays square
      // unless the picture is stretched.
      painter.fillRect(QRect(120, 45, 60, 60), QColor(0xf5, 0x9e, 0x0b));
      painter.end();
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      wide.save(&buffer, "PNG");
      co_return bytes;
    }
    co_return testing::campus::FakeSchoolWeb::drawnPortrait(link.section(QLatin1Char('/'), -1));
  };
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QWidget strip;
    auto* row = new QHBoxLayout(&strip);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    // The checks below pick entries by position: 0 has a photo, 3 has a link without a photo, 4
    // has no link. Keep those places when adding sizes.
    const std::vector<std::pair<QString, int>> shown = {
        {QStringLiteral("https://staff.campus.test/staff/photos/p000.png"), 48},
        {QStringLiteral("https://staff.campus.test/staff/photos/p001.png"), 144},
        {QStringLiteral("https://staff.campus.test/staff/photos/wide.png"), 112},
        {QStringLiteral("https://staff.campus.test/staff/photos/missing.png"), 48},
        {QString(), 48},
        {QStringLiteral("https://staff.campus.test/staff/photos/missing.png"), 112}};
    std::vector<TeacherPhoto*> views;
    for (const auto& [link, size] : shown) {
      // The layout hands each photo to the strip, which deletes it; the vector just borrows the
      // pointers.
      views.push_back(new TeacherPhoto(link, size, photos));
      row->addWidget(views.back(), 0, Qt::AlignBottom);
    }
    row->addStretch(1);
    strip.resize(640, 200);
    strip.show();
    ASSERT_TRUE(waitUntil([&] { return !views[0]->state()->isLoading() && !views[3]->state()->isLoading(); }));
    EXPECT_TRUE(views[0]->state()->photo());
    EXPECT_TRUE(views[3]->state()->isRetryable());
    EXPECT_EQ(views[3]->accessibleName(), QStringLiteral("重试"));
    EXPECT_FALSE(views[4]->state()->isRetryable()) << "no link: nothing to try again";
    EXPECT_TRUE(views[4]->accessibleName().isEmpty());
    shoot(&strip, QStringLiteral("teacher-photos-%1").arg(dark ? "dark" : "light"));
  }
}

TEST_F(DirectoryScreenshotTest, TeacherProfileStates) {
  forEveryLook([&](const QString& look, int width) {
    for (const bool fails : {false, true}) {
      OfficialTeacherDetailPage::Options options;
      options.teacherName = QStringLiteral("无此教师");
      options.context = context();
      options.client = makeClient();
      if (fails) {
        options.prefetched = []() -> QCoro::Task<std::optional<DirectoryTeacherPage>> {
          throw PublicDirectoryException(QStringLiteral("师资目录网络连接不稳定，请稍后重试。"));
          // Never reached, yet it makes the lambda a coroutine. Without it the exception would be
          // thrown at the call itself and not when the task is awaited.
          co_return std::nullopt;
        };
      }
      OfficialTeacherDetailPage page(std::move(options));
      page.resize(width, 640);
      page.show();
      // Both passes would write the same file name, so the loading picture is taken in the first
      // one.
      if (!fails) shoot(&page, QStringLiteral("teacher-profile-loading-") + look);
      ASSERT_TRUE(waitUntil(
          [&] { return page.state()->outcome() != OfficialTeacherDetailState::Outcome::loading; }));
      shoot(&page, QStringLiteral("teacher-profile-%1-").arg(fails ? "failed" : "unlisted") + look);
    }
  });
}

}  // namespace
}  // namespace zota

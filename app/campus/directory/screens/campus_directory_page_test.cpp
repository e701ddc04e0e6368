// The directory page, its organisation and person views and the teacher profile in real (offscreen)
// windows against the fake directory over HTTPS on loopback, with the demo school's data.
#include "app/campus/directory/screens/campus_directory_page.h"

#include "app/campus/directory/screens/directory_organization_view.h"
#include "app/ui/text/translated_text.h"
#include "app/campus/directory/screens/directory_people_views.h"
#include "app/campus/directory/screens/directory_screens_test_support.h"
#include "app/campus/directory/screens/official_teacher_detail_page.h"
#include "app/ui/kit/search_dismiss_barrier.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/zota_reveal_search_field.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::DirectoryScreensFixture;
using testing::waitUntil;

// A navigator stand-in: pushed pages are kept, shown in a window of their own.
struct PushedPages {
  // Owns the pushed pages, so they stay open until a test clears the list or the fixture goes.
  std::vector<std::unique_ptr<QWidget>> pages;
  DirectoryViewContext context() {
    DirectoryViewContext context;
    // The closure holds this object's address, so the object must stay in place and outlive every
    // view that was given the context. The page passed in becomes owned by the list.
    context.pushPage = [this](QWidget*, QWidget* page) {
      page->resize(900, 700);
      page->show();
      pages.emplace_back(page);
    };
    // Answers at once with no photo, so no view here waits for a picture.
    context.loadPhoto = [](QString, bool, int) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    context.schoolDomain = QStringLiteral("campus.test");
    return context;
  }
};

class CampusDirectoryPageTest : public ::testing::Test, public DirectoryScreensFixture {
 protected:
  void SetUp() override { applyApplicationTheme(lightThemeData()); }

  // Opens the page in a window of the given width and returns once the first list is delivered and
  // pending events are handled. A load that fails never satisfies the wait, so tests of failure
  // build the page themselves. A second call replaces the page, and the earlier one is destroyed.
  CampusDirectoryPage* openPage(int width, QString initialId = {}) {
    CampusDirectoryPage::Options options;
    options.initialOrganizationId = std::move(initialId);
    options.context = pushed.context();
    options.client = makeClient();
    page = std::make_unique<CampusDirectoryPage>(std::move(options));
    page->resize(width, 720);
    page->show();
    EXPECT_TRUE(waitUntil([&] { return page->state()->organizations().has_value(); }));
    QApplication::processEvents();
    return page.get();
  }
  // Finds a child by object name, skipping those hidden within the page, so a null result means
  // the page does not currently show it. Look widgets up again after each redraw, because the page
  // may have built new ones.
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    for (T* child : page->findChildren<T*>(key)) {
      if (child->isVisibleTo(page.get())) return child;
    }
    return nullptr;
  }
  void search(const QString& text) {
    page->searchField()->lineEdit()->setText(text);
    page->state()->onQueryChanged(text);
    // Both conditions matter: isSearching() is true from the text change on, through the quiet
    // time and the request. For a text too short to send, both are clear at once and the wait ends
    // immediately.
    EXPECT_TRUE(waitUntil([&] { return !page->state()->isSearching() && !page->state()->debounceTimer()->isActive(); }));
    QApplication::processEvents();
  }
  void tap(QWidget* widget) {
    // A failed assertion leaves only this helper; the calling test runs on and reports its own
    // failures after it.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QApplication::processEvents();
  }

  // Declared before the page and so destroyed after it: the page's context still points into this
  // object.
  PushedPages pushed;
  std::unique_ptr<CampusDirectoryPage> page;
};

// Checks both sides of the limit in isWide(), which is width() >= 900: 900 shows the two panes,
// 899 the single list. Resizing the same window also shows that the layout follows the width after
// opening.
TEST_F(CampusDirectoryPageTest, NineHundredPixelsIsWideAndOneLessIsNarrow) {
  openPage(900);
  EXPECT_NE(shown(QStringLiteral("campus-directory-master-pane")), nullptr);
  // Nothing was tapped: a wide page settles on the first organisation in view by itself.
  EXPECT_NE(shown(QStringLiteral("campus-directory-detail-college-fst")), nullptr);
  page->resize(899, 720);
  QApplication::processEvents();
  EXPECT_EQ(shown(QStringLiteral("campus-directory-master-pane")), nullptr);
  EXPECT_NE(shown(QStringLiteral("campus-directory-list")), nullptr);
  // The narrow list pushes the organisation page instead of selecting.
  tap(shown(QStringLiteral("directory-organization-row-college-fba")));
  ASSERT_EQ(pushed.pages.size(), 1u);
  auto* view = qobject_cast<DirectoryOrganizationView*>(pushed.pages.back().get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->organization().id, QStringLiteral("college-fba"));
}

TEST_F(CampusDirectoryPageTest, TabsSelectTheFirstOrganisationOfTheTabAndTellTheAssistant) {
  openPage(1280);
  // The assistant is told of the organisation the page chose, not only of one the user tapped.
  EXPECT_EQ(page->state()->pageContext().selectedItemId, QStringLiteral("college-fst"));
  // Research institutes are listed with the colleges.
  EXPECT_NE(shown(QStringLiteral("directory-organization-row-research-ias")), nullptr);
  tap(shown(QStringLiteral("campus-directory-tab-administration")));
  // Changing the tab drops the selection, and drawing the wide page then settles on the first unit
  // of the new tab.
  EXPECT_EQ(page->state()->pageContext().selectedItemId, QStringLiteral("admin-ao"));
  EXPECT_EQ(page->state()->pageContext().summary, QStringLiteral("教务处"));
  EXPECT_EQ(shown(QStringLiteral("directory-organization-row-research-ias")), nullptr);
  tap(shown(QStringLiteral("directory-organization-row-admin-lib")));
  EXPECT_NE(shown(QStringLiteral("campus-directory-detail-admin-lib")), nullptr);
  EXPECT_TRUE(shown(QStringLiteral("directory-organization-row-admin-lib"))->property("selected").toBool());
  // On a wide page a tap on a row only fills the detail pane; nothing is pushed on top.
  EXPECT_TRUE(pushed.pages.empty());
}

// Choosing a unit low in the list draws the page again: the list stays where the user scrolled it.
TEST_F(CampusDirectoryPageTest, TheListKeepsItsPlaceWhenAUnitIsChosen) {
  openPage(1280);
  // The lower window makes the list longer than its viewport. The check on the scroll bar's
  // maximum below guards this, since a list that cannot scroll would pass with 0 equal to 0.
  page->resize(1280, 520);
  QApplication::processEvents();
  auto* list = shown<QScrollArea>(QStringLiteral("campus-directory-list"));
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  // Read back from the bar and not taken from the maximum, so the later comparison uses the
  // position really reached.
  const int scrolled = list->verticalScrollBar()->value();
  tap(shown(QStringLiteral("directory-organization-row-research-ica")));
  ASSERT_NE(shown(QStringLiteral("campus-directory-detail-research-ica")), nullptr);
  // Gives late layout passes time to run, so a position that is set and then lost again is
  // noticed.
  QTest::qWait(50);
  // The page was drawn again, so the list is looked up anew and the earlier pointer is not used.
  auto* redrawn = shown<QScrollArea>(QStringLiteral("campus-directory-list"));
  ASSERT_NE(redrawn, nullptr);
  EXPECT_EQ(redrawn->verticalScrollBar()->value(), scrolled);
  // The other tab has a place of its own.
  tap(shown(QStringLiteral("campus-directory-tab-administration")));
  EXPECT_EQ(shown<QScrollArea>(QStringLiteral("campus-directory-list"))->verticalScrollBar()->value(), 0);
}

// The detail pane of a unit of 135 teachers scrolls down to its last block, the official sources.
TEST_F(CampusDirectoryPageTest, TheDetailScrollsToItsLastBlock) {
  openPage(1280);
  tap(shown(QStringLiteral("directory-organization-row-research-ids")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("campus-directory-detail-research-ids")) != nullptr; }));
  DirectoryOrganizationView* detail = page->detailView();
  // The teacher rows arrive after the pane is shown and lengthen it, so scrolling earlier would
  // reach only a temporary end.
  ASSERT_TRUE(waitUntil([&] { return !detail->teacherSection()->state()->isLoading(); }));
  auto* scroll = detail->findChild<QScrollArea*>(QStringLiteral("directory-organization-scroll"));
  auto* sources = detail->findChild<QWidget*>(QStringLiteral("directory-sources"));
  ASSERT_TRUE(scroll && sources);
  // The 135 rows lay out over several turns: scrolled to the end once they have, the sources are in reach.
  int bottom = 0;
  EXPECT_TRUE(waitUntil([&] {
    // Repeated on every turn, because the maximum grows as more rows are laid out.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // The lower edge of the sources in viewport coordinates. In a viewport 500 high, sources
    // starting at 420 with a height of 80 end at 500 and are fully in reach; an end at 501 would
    // not be.
    bottom = sources->mapTo(scroll->viewport(), QPoint(0, sources->height())).y();
    return bottom <= scroll->viewport()->height();
  })) << "the sources end below the pane's reach: " << bottom << " of " << scroll->viewport()->height();
  // A block without height would meet the condition above while showing nothing.
  EXPECT_GT(sources->height(), 0);
}

// "官方来源" only over something to say: a plain source without a date shows no heading.
TEST_F(CampusDirectoryPageTest, OfficialSourcesOnlyWithALineToShow) {
  // Counts the headings by their source text, not by what the label displays, so a translation
  // does not change the count.
  const auto sourceHeadings = [](const QWidget& view) {
    int count = 0;
    for (auto* text : view.findChildren<TranslatedText*>())
      if (text->sourceText() == QStringLiteral("官方来源")) ++count;
    return count;
  };
  struct Row {
    QJsonObject source;
    int headings;
  };
  // The first row has nothing to tell. Each of the others changes one thing, the status or the
  // date of the last success, and that alone brings the heading.
  const std::vector<Row> rows = {
      {QJsonObject{{"url", "https://www.campus.test/units/x"}, {"status", "ok"}}, 0},
      {QJsonObject{{"url", "https://www.campus.test/units/x"}, {"status", "stale"}}, 1},
      {QJsonObject{{"url", "https://www.campus.test/units/x"}, {"status", "ok"}, {"last_success_at", "2026-12-01T02:00:00Z"}}, 1},
  };
  for (const Row& row : rows) {
    DirectoryOrganization organization;
    organization.id = QStringLiteral("x");
    organization.name_cn = QStringLiteral("某处");
    organization.sources = {row.source};
    // The view is never shown: the headings are counted on the widgets that exist once it is
    // constructed.
    DirectoryOrganizationView view(organization, makeClient(), false, pushed.context());
    EXPECT_EQ(sourceHeadings(view), row.headings) << row.source.value("status").toString().toStdString();
  }
}

// Even at 1280 pixels the initial organisation is pushed as a page of its own and not merely
// selected in the detail pane. An id that is not in the list pushes nothing and leaves the browse
// view as it is.
TEST_F(CampusDirectoryPageTest, InitialOrganisationOpensAfterTheFirstFrameWhenKnown) {
  openPage(1280, QStringLiteral("admin-lib"));
  ASSERT_TRUE(waitUntil([&] { return !pushed.pages.empty(); }));
  auto* view = qobject_cast<DirectoryOrganizationView*>(pushed.pages.back().get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->organization().id, QStringLiteral("admin-lib"));

  // Emptied first, so a page found later can only come from the second opening.
  pushed.pages.clear();
  openPage(1280, QStringLiteral("no-such-unit"));
  // That something does not happen cannot be waited for, so the test allows a fixed time in which
  // a push could arrive.
  QTest::qWait(100);
  EXPECT_TRUE(pushed.pages.empty());
  EXPECT_NE(shown(QStringLiteral("campus-directory-master-pane")), nullptr);
}

TEST_F(CampusDirectoryPageTest, RevisionReloadsTheListWithoutTheLoadingIndicator) {
  openPage(1280);
  // Changes the name on the server's side only; the page still holds the old record until it loads
  // again.
  for (auto& organization : directory.organizations()["organizations"]) {
    if (organization["id"] == "college-fst") organization["name_cn"] = "科技与工程学院";
  }
  clock.advance(301s);
  bool spinnerSeen = false;
  // Looks at the indicator on every change, as a brief appearance would be over by the end of the
  // load. It needs an empty organizations(), which a reload never causes.
  QObject::connect(page->state(), &ScreenState::changed, [&] {
    spinnerSeen = spinnerSeen || page->state()->isWaitingForOrganizations();
  });
  page->state()->loadOrganizations();
  ASSERT_TRUE(waitUntil([&] {
    // shownOrganization() matches by id, so the new name appears as soon as the new list is
    // stored, although the selection was made from the old one.
    const auto shownOrganization = page->state()->shownOrganization();
    return shownOrganization && shownOrganization->name_cn == QStringLiteral("科技与工程学院");
  }));
  EXPECT_FALSE(spinnerSeen);
  QApplication::processEvents();
  // The detail pane is asked for again through the page, since the redraw may have replaced the
  // view.
  EXPECT_EQ(page->detailView()->organization().name_cn, QStringLiteral("科技与工程学院"));
}

TEST_F(CampusDirectoryPageTest, FailedOrganisationsShowTheFailurePanelWithoutRetry) {
  CampusDirectoryPageState state(QString(), makeClient());
  // A broken asset is the only way the organisations fail.
  BackEndDirectoryClient::Options options;
  options.cache = cache.get();
  options.assetsFolder = folder.path();
  options.baseUrl = server.baseUrl().toString();
  options.sleeper = &pauses;
  directory.answerAlways(testing::campus::FakePublicDirectory::organizationsPath, testing::FakeResponse::json("{}", 500));
  CampusDirectoryPage::Options pageOptions;
  pageOptions.context = pushed.context();
  pageOptions.client = std::make_shared<BackEndDirectoryClient>(std::move(options));
  // Built by hand, because openPage() waits for a delivered list and here none arrives.
  page = std::make_unique<CampusDirectoryPage>(std::move(pageOptions));
  page->resize(1280, 720);
  page->show();
  ASSERT_TRUE(waitUntil([&] { return page->state()->organizationsError().has_value(); }));
  QApplication::processEvents();
  QWidget* failure = shown(QStringLiteral("campus-directory-failure"));
  ASSERT_NE(failure, nullptr);
  // The panel reports the failure but holds no button of any kind.
  EXPECT_TRUE(failure->findChildren<QPushButton*>().isEmpty());
}

TEST_F(CampusDirectoryPageTest, SearchViewGroupsPeopleAndCountsThePages) {
  // Seventy matches are more than one page of sixty, so the first answer leaves ten to load.
  addUnitTeachers(QStringLiteral("法学院"), 70, QStringLiteral("q"));
  openPage(1280);
  search(QStringLiteral("教师q"));
  ASSERT_NE(shown(QStringLiteral("campus-directory-search-results")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("campus-directory-master-pane")), nullptr);
  auto* count = shown<QLabel>(QStringLiteral("directory-search-count"));
  ASSERT_NE(count, nullptr);
  // The first number is the rows loaded so far, the second the total the server reported.
  EXPECT_EQ(count->text(), QStringLiteral("师资队伍 60 / 70"));
  EXPECT_NE(shown(QStringLiteral("directory-search-group-college-fll")), nullptr);
  tap(shown(QStringLiteral("directory-search-load-more")));
  // searchDirectoryTeachers() marks the search as running before it first waits, so this does not
  // end ahead of the request.
  ASSERT_TRUE(waitUntil([&] { return !page->state()->isSearching(); }));
  QApplication::processEvents();
  EXPECT_EQ(shown<QLabel>(QStringLiteral("directory-search-count"))->text(), QStringLiteral("师资队伍 70 / 70"));
  // All 70 of 70 are loaded, so there is nothing more to offer.
  EXPECT_EQ(shown(QStringLiteral("directory-search-load-more")), nullptr);
  // Cleared, the page returns to the browse view.
  search(QString());
  EXPECT_NE(shown(QStringLiteral("campus-directory-master-pane")), nullptr);
}

TEST_F(CampusDirectoryPageTest, FocusedEmptyFieldDimsTheBodyUntilATapOnIt) {
  openPage(1280);
  QLineEdit* edit = page->searchField()->lineEdit();
  // A field takes the keyboard focus only in an active window, and the barrier depends on that
  // focus.
  page->activateWindow();
  edit->setFocus();
  ASSERT_TRUE(waitUntil([&] { return page->barrier()->isActive(); }));
  QWidget* target = page->barrier()->tapTarget();
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !page->barrier()->isActive(); }));
  // The tap on the dimmed body also takes the focus from the field; otherwise the barrier would
  // have cause to return.
  EXPECT_FALSE(edit->hasFocus());
  edit->setFocus();
  ASSERT_TRUE(waitUntil([&] { return page->barrier()->isActive(); }));
  // One letter is below the length that starts a search, yet it is enough to lift the barrier:
  // what counts is that the field is no longer empty.
  QTest::keyClicks(edit, QStringLiteral("z"));
  QApplication::processEvents();
  EXPECT_FALSE(page->barrier()->isActive());
  // A press elsewhere on the wide page drops the focus and keeps the text.
  QWidget* appBar = page->findChild<QWidget*>(QStringLiteral("campus-directory-search-toolbar"));
  QTest::mouseClick(appBar, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(edit->hasFocus());
  EXPECT_EQ(edit->text(), QStringLiteral("z"));
}

// Needs no server: the views are given finished records directly.
class DirectoryPersonViewsTest : public ::testing::Test {
 protected:
  PushedPages pushed;
};

TEST_F(DirectoryPersonViewsTest, HeaderStandsBesideThePhotoFrom560Pixels) {
  DirectoryPerson person = testing::directoryPersonFor(QStringLiteral("王芳"), QStringLiteral("wf@campus.test"),
                                                       QStringLiteral("Wang Fang"));
  DirectoryPersonHeader header(person, pushed.context());
  // One pixel below the limit the photo stands alone at size 112; at 560 it moves beside the text
  // and grows to 144. Both states are read from the same header, so the change happens on resize.
  header.resize(559, 400);
  header.show();
  QApplication::processEvents();
  EXPECT_FALSE(header.isSideBySide());
  EXPECT_EQ(header.photo()->photoSize(), 112);
  header.resize(560, 400);
  QApplication::processEvents();
  EXPECT_TRUE(header.isSideBySide());
  EXPECT_EQ(header.photo()->photoSize(), 144);
}

TEST_F(DirectoryPersonViewsTest, ReviewsPlaceOnlyForKindTeacherAndRowsWithoutMailStayApart) {
  // The kind is compared exactly: "Teacher" with a capital gets no place for reviews, just like
  // "staff".
  for (const auto& [kind, slot] : {std::pair{"teacher", true}, std::pair{"Teacher", false}, std::pair{"staff", false}}) {
    DirectoryPerson person = testing::directoryPersonFor(QStringLiteral("王芳"), {});
    person.person_kind = QString::fromLatin1(kind);
    DirectoryPersonPage personPage(person, pushed.context());
    EXPECT_EQ(personPage.reviewsSlot() != nullptr, slot) << kind;
  }
  // The first two people have no address to be named by. They take their position instead, #0 and
  // #1, so they do not fall together under one key; the third is named by the address.
  const QList<DirectoryPerson> people = {testing::directoryPersonFor(QStringLiteral("甲"), {}),
                                         testing::directoryPersonFor(QStringLiteral("乙"), {}),
                                         testing::directoryPersonFor(QStringLiteral("丙"), QStringLiteral("c@campus.test"))};
  DirectoryPeopleGrid grid(people, pushed.context(), nullptr);
  QStringList keys;
  for (QWidget* child : grid.findChildren<QWidget*>()) {
    if (child->objectName().startsWith(QStringLiteral("directory-search-teacher-"))) keys.append(child->objectName());
  }
  // Sorted so that the comparison does not depend on the order in which the grid created its
  // children.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{QStringLiteral("directory-search-teacher-#0"), QStringLiteral("directory-search-teacher-#1"),
                               QStringLiteral("directory-search-teacher-c@campus.test")}));
  // The third column appears at exactly 1000 pixels; 999 still gives two.
  grid.resize(999, 400);
  grid.show();
  QApplication::processEvents();
  EXPECT_EQ(grid.columns(), 2);
  grid.resize(1000, 400);
  QApplication::processEvents();
  EXPECT_EQ(grid.columns(), 3);
}

TEST_F(DirectoryPersonViewsTest, MailChipsAreDisabledWithoutAMailAction) {
  DirectoryPerson person = testing::directoryPersonFor(QStringLiteral("王芳"), QStringLiteral("wf@campus.test"));
  // The same address as the main one, so the header has to merge the two into a single chip.
  person.contact_emails = {QStringLiteral("wf@campus.test")};
  DirectoryPersonHeader without(person, pushed.context());
  QList<QWidget*> chips = without.findChildren<QWidget*>(QStringLiteral("directory-contact-chip"));
  ASSERT_EQ(chips.size(), 1) << "the repeated address has one chip";
  EXPECT_FALSE(chips.front()->isEnabled());

  QStringList written;
  DirectoryViewContext context = pushed.context();
  // Set before the header is built, since the header receives the context in its constructor.
  context.onEmail = [&written](QWidget*, const QString& address) { written.append(address); };
  DirectoryPersonHeader with(person, context);
  with.resize(600, 400);
  with.show();
  QApplication::processEvents();
  QWidget* chip = with.findChild<QWidget*>(QStringLiteral("directory-contact-chip"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isEnabled());
  QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
  // Comparing the whole list also proves that one click writes one address, once.
  EXPECT_EQ(written, QStringList{QStringLiteral("wf@campus.test")});
}

class TeacherProfileTest : public ::testing::Test, public DirectoryScreensFixture {
 protected:
  // Opens a profile for the name against the fake directory. With no prefetched argument the page
  // has to search for itself. The counter is raised through this fixture, so the profile must not
  // outlive it.
  std::unique_ptr<OfficialTeacherDetailPage> open(const QString& name,
                                                  OfficialTeacherDetailState::PrefetchedPage prefetched = {}) {
    OfficialTeacherDetailPage::Options options;
    options.teacherName = name;
    options.context = pushed.context();
    options.client = makeClient();
    options.prefetched = std::move(prefetched);
    options.onMatched = [this] { ++matched; };
    auto result = std::make_unique<OfficialTeacherDetailPage>(std::move(options));
    result->resize(900, 700);
    result->show();
    return result;
  }
  // True for every ending, failure included; tests then check which one it was.
  static bool settled(const OfficialTeacherDetailPage& page) {
    return page.state()->outcome() != OfficialTeacherDetailState::Outcome::loading;
  }

  PushedPages pushed;
  int matched = 0;
};

TEST_F(TeacherProfileTest, OutcomesOfTheNameLookup) {
  // Starts from an empty directory, so the lookups can match only the people added here.
  directory.people() = testing::campus::DirectoryJson::array();
  addUnitTeachers(QStringLiteral("计算机学院"), 1, QStringLiteral("a"));
  // Two people share this name but differ in address and unit. The name alone cannot tell them
  // apart, so the profile must report it as unlisted and not pick one.
  directory.people().push_back({{"name", "张伟"}, {"email", "zw1@campus.test"}, {"unit_names", {"法学院"}}});
  directory.people().push_back({{"name", "张伟"}, {"email", "zw2@campus.test"}, {"unit_names", {"教育学院"}}});
  struct Row {
    QString name;
    OfficialTeacherDetailState::Outcome outcome;
  };
  using Outcome = OfficialTeacherDetailState::Outcome;
  const std::vector<Row> rows = {{QStringLiteral("教师a0"), Outcome::found},
                                 {QStringLiteral("张伟"), Outcome::unlisted},
                                 {QStringLiteral("无此人"), Outcome::unlisted}};
  for (const Row& row : rows) {
    auto profile = open(row.name);
    // Checked before the event loop has run again, while the answer cannot have arrived yet.
    EXPECT_NE(profile->findChild<QWidget*>(QStringLiteral("teacher-profile-loading")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(*profile); }));
    EXPECT_EQ(profile->state()->outcome(), row.outcome) << row.name.toStdString();
  }
  // Covers all three rows: only the single clear match reports back, not the shared or the unknown
  // name.
  EXPECT_EQ(matched, 1);
}

TEST_F(TeacherProfileTest, FailureOffersARetryThatSearchesAfresh) {
  addUnitTeachers(QStringLiteral("计算机学院"), 1, QStringLiteral("b"));
  int prefetchedCalls = 0;
  auto profile = open(QStringLiteral("教师b0"), [&prefetchedCalls]() -> QCoro::Task<std::optional<DirectoryTeacherPage>> {
    ++prefetchedCalls;
    throw PublicDirectoryException(QStringLiteral("师资目录网络连接不稳定，请稍后重试。"));
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself and not come out of the awaited task.
    co_return std::nullopt;
  });
  ASSERT_TRUE(waitUntil([&] { return settled(*profile); }));
  EXPECT_EQ(profile->state()->outcome(), OfficialTeacherDetailState::Outcome::failed);
  QApplication::processEvents();
  auto* retry = profile->findChild<QPushButton*>(QStringLiteral("teacher-profile-retry"));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return settled(*profile); }));
  EXPECT_EQ(profile->state()->outcome(), OfficialTeacherDetailState::Outcome::found);
  // The retry does not ask the prefetch again; it sends the one request counted below and finds
  // the teacher on the server.
  EXPECT_EQ(prefetchedCalls, 1);
  EXPECT_EQ(teacherRequests(), 1);
}

// The prefetched search's page is used as it is; a prefetch that brought none is searched again.
TEST_F(TeacherProfileTest, APrefetchedPageIsTakenAndAFailedPrefetchSearchesAgain) {
  addUnitTeachers(QStringLiteral("计算机学院"), 1, QStringLiteral("c"));
  DirectoryPerson elsewhere;
  elsewhere.name = QStringLiteral("教师c0");
  // This address differs from the server's record of the same name, so the address shown tells
  // which source the profile used.
  elsewhere.email = QStringLiteral("prefetched@campus.test");
  elsewhere.match_type = OfficialTeacherMatchType::exact;
  DirectoryTeacherPage prefetchedPage;
  prefetchedPage.items = {elsewhere};
  prefetchedPage.total = 1;
  struct Row {
    std::optional<DirectoryTeacherPage> prefetched;
    QString email;
    int requests;
  };
  // A page that was handed over costs no request; a prefetch that ends without one costs exactly
  // one.
  const std::vector<Row> rows = {{prefetchedPage, QStringLiteral("prefetched@campus.test"), 0},
                                 {std::nullopt, QString(), 1}};
  // The counter runs on through the whole test, so each row is judged by the difference since the
  // row before.
  int requestsBefore = teacherRequests();
  for (const Row& row : rows) {
    // The closure keeps a copy of the row's page, so the prefetch does not depend on the table.
    auto profile = open(QStringLiteral("教师c0"), [page = row.prefetched]() -> QCoro::Task<std::optional<DirectoryTeacherPage>> {
      co_return std::optional<DirectoryTeacherPage>(page);
    });
    ASSERT_TRUE(waitUntil([&] { return settled(*profile); }));
    ASSERT_EQ(profile->state()->outcome(), OfficialTeacherDetailState::Outcome::found);
    if (!row.email.isEmpty()) EXPECT_EQ(profile->state()->person()->email, row.email);
    EXPECT_EQ(teacherRequests() - requestsBefore, row.requests);
    requestsBefore = teacherRequests();
  }
}

}  // namespace
}  // namespace zota

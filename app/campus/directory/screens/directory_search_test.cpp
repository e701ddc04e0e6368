#include "app/campus/directory/screens/directory_search.h"

#include "app/campus/directory/screens/campus_directory_page_state.h"
#include "app/campus/directory/screens/directory_screens_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::DirectoryScreensFixture;
using testing::directoryPersonFor;
using testing::FakeResponse;
using testing::waitUntil;
using testing::campus::FakePublicDirectory;

DirectoryOrganization searchOrganization(QString id, QString name, CampusDirectoryCategory category,
                                         QString nameEn = {}, QString unit = {}) {
  DirectoryOrganization organization;
  organization.id = std::move(id);
  organization.name_cn = std::move(name);
  organization.name_en = std::move(nameEn);
  organization.teacher_unit = std::move(unit);
  organization.category = category;
  return organization;
}

DirectoryPerson unitPerson(QString name, QStringList units, QString email = {}) {
  DirectoryPerson person = directoryPersonFor(std::move(name), std::move(email));
  person.unit_names = std::move(units);
  return person;
}

TEST(DirectorySearchRules, GroupingByNormalisedUnitNames) {
  const auto college = CampusDirectoryCategory::college;
  const QList<DirectoryOrganization> all = {
      searchOrganization("college-law", "法学院", college, "Faculty of Law"),
      searchOrganization("admin-lib", "图书馆", CampusDirectoryCategory::administration, "Library"),
      searchOrganization("research-ias", "高等研究院", CampusDirectoryCategory::researchInstitute, "Institute for Advanced Study"),
  };
  const QList<DirectoryPerson> people = {
      unitPerson("甲", {"faculty of LAW!"}, "a@campus.test"),
      unitPerson("乙", {"  ", "Institute for  advanced-study"}, "b@campus.test"),
      unitPerson("丙", {"未知中心"}, "c@campus.test"),
      unitPerson("丁", {}, "d@campus.test"),
  };
  const DirectorySearchGroups groups = groupDirectorySearch(all, {all[1]}, people);
  ASSERT_EQ(groups.organizations.size(), 3);
  // College, then research institute, then administration.
  EXPECT_EQ(groups.organizations[0].organization.id, QStringLiteral("college-law"));
  EXPECT_EQ(groups.organizations[0].people.front().name, QStringLiteral("甲"));
  EXPECT_EQ(groups.organizations[1].organization.id, QStringLiteral("research-ias"));
  EXPECT_EQ(groups.organizations[2].organization.id, QStringLiteral("admin-lib"));
  EXPECT_TRUE(groups.organizations[2].people.isEmpty());
  ASSERT_EQ(groups.units.size(), 2);
  EXPECT_EQ(groups.units[0].unitName, QStringLiteral("其他师资"));
  EXPECT_EQ(groups.units[1].unitName, QStringLiteral("未知中心"));
}

TEST(DirectorySearchRules, PrimaryPeopleNarrowTheOrganisationsToTheirOwnName) {
  DirectoryOrganization law = searchOrganization("college-law", "法学院", CampusDirectoryCategory::college);
  law.staff = {directoryPersonFor("王芳", "wf@campus.test")};
  DirectoryOrganization fangLab = searchOrganization("lab-wf", "王芳", CampusDirectoryCategory::researchInstitute);
  const QList<DirectoryOrganization> all = {law, fangLab};
  const QList<DirectoryPerson> found = {unitPerson("王芳", {"法学院"}, "wf@campus.test")};
  const DirectorySearchView named = directorySearchView(all, CampusDirectoryCategory::college, "王芳", found);
  ASSERT_EQ(named.organizations.size(), 1);
  EXPECT_EQ(named.organizations.front().id, QStringLiteral("lab-wf"));
  EXPECT_EQ(named.people.size(), 1);
  // Without a named person, an organisation whose staff holds the text matches.
  const DirectorySearchView local = directorySearchView(all, CampusDirectoryCategory::college, "王芳", {});
  EXPECT_EQ(local.organizations.size(), 2);
  // Without a query: the tab, in loaded order.
  const DirectorySearchView browse = directorySearchView(all, CampusDirectoryCategory::college, " ", {});
  EXPECT_EQ(browse.organizations.size(), 2);
  EXPECT_EQ(browse.organizations.front().id, QStringLiteral("college-law"));
}

class DirectorySearchTest : public ::testing::Test, public DirectoryScreensFixture {
 protected:
  void SetUp() override {
    state = std::make_unique<CampusDirectoryPageState>(QString(), makeClient());
    state->start();
    ASSERT_TRUE(waitUntil([&] { return state->organizations().has_value(); }));
  }
  bool settled() const { return !state->isSearching() && !state->debounceTimer()->isActive(); }
  void type(const QString& text) {
    state->onQueryChanged(text);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
  }

  std::unique_ptr<CampusDirectoryPageState> state;
};

TEST_F(DirectorySearchTest, OneCharacterFiltersLocallyAndQuickTypingSendsOneRequest) {
  state->onQueryChanged(QStringLiteral("法"));
  EXPECT_FALSE(state->isSearching());
  EXPECT_FALSE(state->debounceTimer()->isActive());
  EXPECT_FALSE(state->organizationsInView().isEmpty());
  state->onQueryChanged(QStringLiteral("法学"));
  state->onQueryChanged(QStringLiteral("法学院"));
  state->onQueryChanged(QStringLiteral("法学院 "));
  EXPECT_TRUE(state->isSearching());
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(teacherRequests(), 1);
  EXPECT_EQ(state->organizationsInView().front().id, QStringLiteral("college-fll"));
}

TEST_F(DirectorySearchTest, AnAnswerOvertakenByANewerTextIsDropped) {
  addUnitTeachers(QStringLiteral("法学院"), 3, QStringLiteral("x"));
  state->onQueryChanged(QStringLiteral("教师x"));
  state->debounceTimer()->stop();
  state->searchDirectoryTeachers(true);
  state->onQueryChanged(QStringLiteral("教师y"));
  ASSERT_TRUE(waitUntil([&] { return settled() && teacherRequests() == 2; }));
  EXPECT_TRUE(state->results().isEmpty());
  EXPECT_EQ(state->query(), QStringLiteral("教师y"));
}

TEST_F(DirectorySearchTest, PagingCountsToTheTotalAndDropsRepeatedPeople) {
  const auto first = std::ptrdiff_t(directory.people().size());
  addUnitTeachers(QStringLiteral("法学院"), 135, QStringLiteral("s"));
  type(QStringLiteral("教师s"));
  EXPECT_EQ(state->loaded(), 60);
  EXPECT_EQ(state->total(), 135);
  ASSERT_TRUE(state->snapshot());
  // The person at offset 60 appears a second time on page two: shown once, counted with its page.
  const auto repeated = directory.people()[std::size_t(first + 59)];
  directory.people().insert(directory.people().begin() + first + 60, repeated);
  state->loadMoreResults();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(state->loaded(), 120);
  EXPECT_EQ(state->total(), 136);
  EXPECT_EQ(state->results().size(), 119);
  state->loadMoreResults();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(state->loaded(), 136);
  EXPECT_EQ(state->results().size(), 135);
  EXPECT_FALSE(state->searchError());
}

TEST_F(DirectorySearchTest, StaleSecondPageAndRetryFromTheStart) {
  addUnitTeachers(QStringLiteral("法学院"), 135, QStringLiteral("s"));
  type(QStringLiteral("教师s"));
  directory.advanceSnapshot();
  state->loadMoreResults();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_TRUE(state->isStale());
  EXPECT_EQ(state->searchError(), QStringLiteral("师资目录已更新，请重新加载"));
  EXPECT_EQ(state->results().size(), 60) << "the results stay";
  state->retrySearch();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_FALSE(state->searchError());
  EXPECT_EQ(state->loaded(), 60);
  EXPECT_EQ(state->snapshot()->version, directory.snapshotVersion());
}

TEST_F(DirectorySearchTest, FailedFirstPageShowsOurTextAndRetriesAtOffsetZero) {
  addUnitTeachers(QStringLiteral("法学院"), 5, QStringLiteral("n"));
  for (int attempt = 0; attempt < 3; ++attempt) {
    directory.queueAnswer(FakePublicDirectory::teachersPath, FakeResponse::json("{}", 503));
  }
  type(QStringLiteral("教师n"));
  EXPECT_EQ(state->searchError(), QStringLiteral("师资目录加载失败"));
  EXPECT_FALSE(state->isStale());
  state->retrySearch();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_FALSE(state->searchError());
  EXPECT_EQ(state->results().size(), 5);
}

TEST_F(DirectorySearchTest, AnswerForAnotherOffsetOrEmptyBeforeTheTotalIsAFailure) {
  addUnitTeachers(QStringLiteral("法学院"), 5, QStringLiteral("m"));
  const QByteArray wrongOffset = R"({"items":[],"total":5,"offset":3,"limit":60,"units":[]})";
  const QByteArray emptyEarly = R"({"items":[],"total":5,"offset":0,"limit":60,"units":[]})";
  for (const QByteArray& body : {wrongOffset, emptyEarly}) {
    directory.queueAnswer(FakePublicDirectory::teachersPath, FakeResponse::json(body));
    type(QStringLiteral("教师m") + QString::number(body.size()));
    EXPECT_EQ(state->searchError(), QStringLiteral("师资目录加载失败")) << body.toStdString();
  }
}

TEST_F(DirectorySearchTest, RevisionChecksTheSnapshotUnderTheResults) {
  addUnitTeachers(QStringLiteral("法学院"), 3, QStringLiteral("r"));
  type(QStringLiteral("教师r"));
  const QString version = state->snapshot()->version;
  state->checkDirectorySnapshot();
  ASSERT_TRUE(waitUntil([&] { return !state->isCheckingSnapshot(); }));
  EXPECT_FALSE(state->isStale());
  EXPECT_EQ(state->snapshot()->version, version);
  directory.advanceSnapshot();
  clock.advance(301s);
  // The stored copy answers first; its download brings the new version and a revision, which checks again.
  state->checkDirectorySnapshot();
  ASSERT_TRUE(waitUntil([&] { return state->isStale(); }));
  EXPECT_EQ(state->searchError(), QStringLiteral("师资目录已更新，请重新加载"));
  EXPECT_EQ(state->results().size(), 3);
}

}  // namespace
}  // namespace zota

/*
 * Drives the section state against the fixture's directory and checks what it shows before, during
 * and after its requests. The tests build an organisation record, let the constructor start
 * loading, and wait for both loading flags to drop before they look at people, totals or errors.
 * The request count tells the two sources apart, since listed staff need no request, and it also
 * shows whether a new record caused a reload.
 */
#include "app/campus/directory/screens/directory_teacher_section_state.h"

#include "app/campus/directory/screens/directory_screens_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DirectoryScreensFixture;
using testing::directoryPersonFor;
using testing::waitUntil;

class TeacherSectionTest : public ::testing::Test, public DirectoryScreensFixture {
 protected:
  static DirectoryOrganization organization(QString id, QString unit, QList<DirectoryPerson> staff = {}) {
    DirectoryOrganization result;
    result.id = std::move(id);
    result.name_cn = QStringLiteral("计算机学院");
    result.teacher_unit = std::move(unit);
    result.staff = std::move(staff);
    return result;
  }

  // Both flags matter: a first page raises isLoading, a following page raises only isLoadingMore.
  static bool settled(const DirectoryTeacherSectionState& state) { return !state.isLoading() && !state.isLoadingMore(); }
};

TEST_F(TeacherSectionTest, StaffWithoutUnitOrFixedStaffShowAtOnceWithoutRequest) {
  const QList<DirectoryPerson> staff = {directoryPersonFor("王芳", "wf@campus.test"),
                                        directoryPersonFor("李雷", "ll@campus.test")};
  for (const DirectoryOrganization& org : {organization("office-a", {}, staff), organization("college-gs", "研究生院", staff),
                                            organization("research-ias", "高等研究院", staff)}) {
    // No wait is needed, because the staff branch finishes inside the constructor. The last two
    // records name a unit as well, so they prove that the fixed organisations ignore it.
    DirectoryTeacherSectionState state(makeClient(), org);
    EXPECT_FALSE(state.isLoading()) << org.id.toStdString();
    EXPECT_EQ(state.teachers(), staff);
    EXPECT_EQ(state.total(), 2);
  }
  EXPECT_EQ(teacherRequests(), 0);
}

TEST_F(TeacherSectionTest, UnitOf150PagesBySixtyUntilEverythingIsLoaded) {
  addUnitTeachers(QStringLiteral("计算机学院"), 150);
  DirectoryTeacherSectionState state(makeClient(), organization("college-cs", "计算机学院"));
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  EXPECT_EQ(state.teachers().size(), 60);
  EXPECT_EQ(state.total(), 150);
  EXPECT_TRUE(state.hasMore());
  EXPECT_FALSE(state.snapshotVersion().isEmpty());
  // The task runs up to its first suspension before the call returns, so isLoadingMore is already
  // set on the next line. The three requests start at 0, 60 and 120, and the last brings the
  // remaining 30.
  state.loadTeacherSectionPage(false);
  EXPECT_TRUE(state.isLoadingMore());
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  state.loadTeacherSectionPage(false);
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  EXPECT_EQ(state.teachers().size(), 150);
  EXPECT_EQ(state.total(), 150);
  EXPECT_FALSE(state.hasMore());
  EXPECT_EQ(teacherRequests(), 3);
}

TEST_F(TeacherSectionTest, UnitAndStaffMergeSamePeopleAndCountTheRest) {
  addUnitTeachers(QStringLiteral("数学学院"), 2);
  // t0 is listed under the same address and name; the other two are only listed.
  const QList<DirectoryPerson> staff = {directoryPersonFor("教师t0", "t0@campus.test"),
                                        directoryPersonFor("秘书", "office@campus.test"),
                                        directoryPersonFor("教师另名", "t1@campus.test")};
  // Both unit teachers come first. The listed t0 matches by address and name and is dropped, the
  // secretary is appended, and the third shares t1's address but no name, so it stays a separate
  // entry: 2 + 2 = 4.
  DirectoryTeacherSectionState state(makeClient(), organization("college-math", "数学学院", staff));
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  ASSERT_EQ(state.teachers().size(), 4);
  EXPECT_EQ(state.teachers()[0].email, QStringLiteral("t0@campus.test"));
  EXPECT_EQ(state.teachers()[1].email, QStringLiteral("t1@campus.test"));
  EXPECT_EQ(state.teachers()[2].name, QStringLiteral("秘书"));
  EXPECT_EQ(state.teachers()[3].name, QStringLiteral("教师另名"));
  EXPECT_EQ(state.total(), 4);
}

TEST_F(TeacherSectionTest, ChangedSnapshotOnPageTwoFailsAndRetryStartsOver) {
  addUnitTeachers(QStringLiteral("计算机学院"), 150);
  DirectoryTeacherSectionState state(makeClient(), organization("college-cs", "计算机学院"));
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  directory.advanceSnapshot();
  // This request still carries the version of page one, which the directory no longer serves; the
  // 60 people already loaded must survive the refusal.
  state.loadTeacherSectionPage(false);
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  ASSERT_TRUE(state.errorText());
  EXPECT_EQ(*state.errorText(), QStringLiteral("师资目录已更新，请重新加载"));
  EXPECT_EQ(state.teachers().size(), 60);
  state.loadTeacherSectionPage(true);
  EXPECT_TRUE(state.isLoading());
  EXPECT_TRUE(state.teachers().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  EXPECT_FALSE(state.errorText());
  EXPECT_EQ(state.teachers().size(), 60);
}

TEST_F(TeacherSectionTest, NewRecordReloadsUnlessItIsTheVeryRecordShown) {
  addUnitTeachers(QStringLiteral("计算机学院"), 3);
  const DirectoryOrganization shown = organization("college-cs", "计算机学院", {directoryPersonFor("秘书", "s@campus.test")});
  DirectoryTeacherSectionState state(makeClient(), shown);
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  EXPECT_EQ(teacherRequests(), 1);
  // Copying the record shares the staff list's data, so isSharedWith holds and no request goes
  // out.
  state.setOrganization(shown);
  EXPECT_TRUE(settled(state));
  // An equal copy read again is a new list: the section reloads.
  DirectoryOrganization reread = shown;
  reread.staff = QList<DirectoryPerson>(shown.staff.begin(), shown.staff.end());
  state.setOrganization(reread);
  EXPECT_TRUE(state.isLoading());
  ASSERT_TRUE(waitUntil([&] { return settled(state); }));
  EXPECT_EQ(teacherRequests(), 2);
}

TEST_F(TeacherSectionTest, AnswerAfterDisposalChangesNothing) {
  addUnitTeachers(QStringLiteral("计算机学院"), 3);
  auto* state = new DirectoryTeacherSectionState(makeClient(), organization("college-cs", "计算机学院"));
  bool notified = false;
  // Connected after construction, so the notification sent when loading began is not counted.
  QObject::connect(state, &ScreenState::changed, [&notified] { notified = true; });
  state->dispose();
  // The request still reaches the back end after dispose(); waiting for it gives the late answer
  // its chance to do harm before the checks. The list is empty because the first page load cleared
  // it.
  ASSERT_TRUE(waitUntil([&] { return teacherRequests() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(notified);
  EXPECT_TRUE(state->teachers().isEmpty());
  delete state;
}

}  // namespace
}  // namespace zota

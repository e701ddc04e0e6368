#include "app/lernio/course_data/page_sides.h"

#include "testing/school_session_fixture.h"
#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::FormFieldList;

class PageSidesTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
  }

  void load(std::shared_ptr<ForumDiscussionState> state) {
    std::exception_ptr failure;
    auto wrapper = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
      co_await std::move(task);
      co_return true;
    };
    runWithClock(wrapper(loadForumDiscussion(QPointer<SchoolSessionController>(controller.get()), state)), failure);
    EXPECT_FALSE(failure);
  }
};

TEST_F(PageSidesTest, ForumDiscussionScreen) {
  auto state = std::make_shared<ForumDiscussionState>();
  state->discussionId = 801;
  load(state);
  EXPECT_FALSE(state->loading);
  EXPECT_EQ(state->posts.size(), 3);
  EXPECT_TRUE(state->errorText.isEmpty());

  platform.setHandler(QStringLiteral("mod_forum_get_discussion_posts"), [](const FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"moodle_exception", "nopermissions", "No access"};
  });
  load(state);
  EXPECT_EQ(state->errorText, u"No access");

  // Closed while loading: the result is dropped.
  platform.setHandler(QStringLiteral("mod_forum_get_discussion_posts"), [&](const FormFieldList&) {
    state->closed = true;
    return CampusJson{{"posts", CampusJson::array()}};
  });
  state->errorText.clear();
  load(state);
  EXPECT_EQ(state->posts.size(), 3);
}

TEST_F(PageSidesTest, PageModuleOutline) {
  auto view = std::make_shared<PageModuleViewState>();
  view->controller = controller.get();
  view->courseId = 101;
  view->module.id = 347;
  view->module.instance = 6;
  std::exception_ptr failure;
  std::optional<PageOutline> outline = runWithClock(loadPageModuleOutline(view), failure);
  ASSERT_TRUE(outline) << failureText(failure).toStdString();
  ASSERT_EQ(outline->links.size(), 2);
  for (const PageOutlineLink& link : outline->links) {
    EXPECT_EQ(link.label, u"Week 1");
    EXPECT_TRUE(link.isFile);
  }
  EXPECT_TRUE(outline->simple);

  // The session moves on while the page is read: the view's load fails as a format error.
  platform.setHandler(QStringLiteral("mod_page_get_pages_by_courses"), [&](const FormFieldList&) {
    view->mounted = false;
    return CampusJson{{"pages", platform.activityData()["pages"]}};
  });
  outline = runWithClock(loadPageModuleOutline(view), failure);
  EXPECT_FALSE(outline);
  try {
    std::rethrow_exception(failure);
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), u"内容暂不可用");
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
}

}  // namespace
}  // namespace zota

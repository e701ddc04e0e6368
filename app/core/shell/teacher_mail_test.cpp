// Writing to a teacher without mail to write with: a warning, no page.
#include "app/core/shell/teacher_mail.h"

#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

class TeacherMailTest : public testing::SchoolSessionFixture {};

TEST_F(TeacherMailTest, WithoutASignedInSessionItWarnsAndOpensNothing) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  MailServiceFactory factory;
  runTask(composeMailToTeacher(&window, {controller.get(), &factory}, QStringLiteral("yutong.pan@campus.test")));
  const std::shared_ptr<ToastHandle> toast = activeToastOf(Overlay::rootOf(&window));
  ASSERT_TRUE(toast && toast->entry);
  EXPECT_EQ(toast->entry->message(), QStringLiteral("请先登录后再写邮件"));
  EXPECT_EQ(window.findChild<ComposeMailPage*>(), nullptr);
}

}  // namespace
}  // namespace zota

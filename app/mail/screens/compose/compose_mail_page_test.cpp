// The compose page's review frame on its own: its loop runs from creation on only while it is active.
#include "app/mail/screens/compose/compose_mail_page.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(AssistantReviewFrameTest, TheLoopRunsOnlyWhileActiveFromCreationOn) {
  struct Row {
    bool activeAtCreation;
    bool shownPage;
  } rows[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "active " << row.activeAtCreation << ", page shown " << row.shownPage);
    QWidget page;
    page.resize(400, 300);
    if (row.shownPage) page.show();
    AssistantReviewFrame frame(row.activeAtCreation, &page);
    EXPECT_EQ(frame.isAnimating(), row.activeAtCreation);
    EXPECT_EQ(frame.isVisibleTo(&page), row.activeAtCreation);
    EXPECT_TRUE(frame.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Switched off before the page is ever shown, it rests; on again, it runs.
    frame.setActive(false);
    EXPECT_FALSE(frame.isAnimating());
    EXPECT_FALSE(frame.isVisibleTo(&page));
    frame.setActive(true);
    EXPECT_TRUE(frame.isAnimating());
    EXPECT_EQ(frame.geometry(), page.rect());
  }
}

}  // namespace
}  // namespace zota

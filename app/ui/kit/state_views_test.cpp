// Suppression of loading indicators, the status notice's default icons and the school page failure text.
#include "app/base/errors.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/loading_indicator_suppression.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/school_page_failure_view.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

// One bar and one spinner sit inside the suppression scope and a second bar sits beside it, so the
// test can tell suppression from a change that hits every indicator.
TEST(LoadingIndicatorSuppressionTest, BarAndSpinnerHideWhileSuppressedAndKeepTheirPlace) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* inner = new QWidget;
  auto* innerLayout = new QVBoxLayout(inner);
  auto* bar = new LoadingBar(nullptr, 2);
  auto* spinner = new CenteredSpinner;
  innerLayout->addWidget(bar);
  innerLayout->addWidget(spinner);
  auto* scope = new LoadingIndicatorSuppression(inner);
  layout->addWidget(scope);
  auto* outside = new LoadingBar(nullptr, 2);
  layout->addWidget(outside);
  window.resize(300, 200);
  window.show();
  // Lets the layout and show events run before the state is read.
  QApplication::processEvents();

  bar->setLoading(true);
  outside->setLoading(true);
  EXPECT_TRUE(bar->isBarShown());
  EXPECT_TRUE(bar->isAnimating());
  EXPECT_TRUE(spinner->isSpinnerShown());

  scope->setSuppressed(true);
  EXPECT_FALSE(bar->isBarShown());
  EXPECT_FALSE(bar->isAnimating());
  // The bar keeps its 2 px while hidden, so the content around it does not jump.
  EXPECT_EQ(bar->height(), 2);
  EXPECT_FALSE(spinner->isSpinnerShown());
  // The spinner gives up its space instead, and its new size arrives only once the layout's
  // pending events have run.
  QApplication::processEvents();
  EXPECT_EQ(spinner->size(), QSize(0, 0));
  EXPECT_TRUE(outside->isBarShown());  // outside the scope

  // setLoading is not called again: the bar must have remembered that it was loading while it was
  // suppressed.
  scope->setSuppressed(false);
  EXPECT_TRUE(bar->isBarShown());
  EXPECT_TRUE(spinner->isSpinnerShown());

  // A bar moved under a suppressing scope reads the flag on its own.
  scope->setSuppressed(true);
  auto* late = new LoadingBar(nullptr, 1);
  late->setLoading(true);
  // The bar has no parent yet, so the suppressing scope does not reach it until addWidget moves it
  // inside.
  EXPECT_TRUE(late->isBarShown());
  innerLayout->addWidget(late);
  EXPECT_FALSE(late->isBarShown());
}

// With animations off, a loading bar has to stay visible without moving: it shows a fixed stretch
// from 0 to 0.35, while an idle bar shows an empty one.
TEST(LoadingBarTest, KeepsItsHeightWhenIdleAndStandsAtAThirdWithoutAnimations) {
  QWidget window;
  // Provided on this window rather than for the application, so other tests are unaffected and
  // nothing needs resetting.
  provideScope(&window, AppAccessibilityFeatures{.disableAnimations = true});
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new LoadingBar(nullptr, 2);
  auto* spinner = new ProgressSpinner(20);
  layout->addWidget(bar);
  layout->addWidget(spinner);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(bar->height(), 2);
  EXPECT_FALSE(bar->isBarShown());
  EXPECT_EQ(bar->barExtent(), qMakePair(0.0, 0.0));
  bar->setLoading(true);
  // The height is the same as when idle, so starting to load does not move the layout.
  EXPECT_EQ(bar->height(), 2);
  EXPECT_FALSE(bar->isAnimating());
  EXPECT_EQ(bar->barExtent(), qMakePair(0.0, 0.35));
  EXPECT_FALSE(spinner->isTurning());
  EXPECT_EQ(spinner->accessibleName(), QStringLiteral("正在加载"));
}

TEST(StatusNoticeTest, UsesTheKindsDefaultIconUnlessGivenOne) {
  struct Case {
    ZotaStatusKind kind;
    char32_t icon;
  } cases[] = {{ZotaStatusKind::success, 57894}, {ZotaStatusKind::warning, 57747}, {ZotaStatusKind::danger, 57463},
               {ZotaStatusKind::info, 57593}, {ZotaStatusKind::neutral, 57462}};
  // Each kind is built without an icon argument, so the code point found must come from the kind
  // itself.
  for (const Case& c : cases) {
    StatusNotice notice(QStringLiteral("已同步"), c.kind);
    EXPECT_EQ(notice.icon()->codePoint(), c.icon);
  }
  // Uses the same kind as the first row, so only the explicit icon can account for a different
  // code point.
  StatusNotice custom(QStringLiteral("已同步"), ZotaStatusKind::success, lucide::check);
  EXPECT_EQ(custom.icon()->codePoint(), lucide::check);
}

// Covers an Error with its own text, a FormatError, an exception from outside the app and a null
// pointer; only the first may show its own words.
TEST(SchoolPageFailureViewTest, ShowsTheAppErrorsOwnTextElseTheGenericOne) {
  const QString generic = QStringLiteral("学校页面加载失败，请检查网络后重试。");
  EXPECT_EQ(SchoolPageFailureView::messageFor(std::make_exception_ptr(Error(QStringLiteral("门户维护中")))),
            QStringLiteral("门户维护中"));
  EXPECT_EQ(SchoolPageFailureView::messageFor(std::make_exception_ptr(FormatError("unexpected token"))), generic);
  EXPECT_EQ(SchoolPageFailureView::messageFor(std::make_exception_ptr(std::runtime_error("boom"))), generic);
  EXPECT_EQ(SchoolPageFailureView::messageFor(nullptr), generic);

  SchoolPageFailureView view(std::make_exception_ptr(Error(QStringLiteral("门户维护中"))));
  int retries = 0;
  // click() emits synchronously, so the count can be checked without running the event loop.
  QObject::connect(&view, &SchoolPageFailureView::retryRequested, [&] { ++retries; });
  view.retryButton()->click();
  EXPECT_EQ(retries, 1);
  ASSERT_NE(view.statusView()->messageText(), nullptr);
}

}  // namespace
}  // namespace zota

/*
 * Checks scope lookup with plain values, services, app text and themes, and then how theme changes
 * and post-frame callbacks are delivered. The probes count StyleChange events, so the theme tests
 * measure notifications as well as stored values. Application-wide values and themes outlive a
 * single test, so a test that depends on them sets or withdraws them itself.
 */
#include "app/ui/state/widget_scope.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/post_frame.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QLabel>
#include <gtest/gtest.h>

namespace zota {
namespace {

struct Density {
  int level = 0;
};

// Q_OBJECT gives the class its own name in the meta-object, which both the service key and the
// qobject_cast in the lookup depend on.
class Service : public QObject {
  Q_OBJECT
};

// Counts the theme notifications a widget receives.
class ThemeProbe : public QWidget {
 public:
  using QWidget::QWidget;
  int styleChanges = 0;

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++styleChanges;
    QWidget::changeEvent(event);
  }
};

TEST(WidgetScopeTest, TheNearestProviderWinsThenTheApplicationThenNothing) {
  QWidget root;
  auto* middle = new QWidget(&root);
  auto* leaf = new QLabel(middle);
  EXPECT_FALSE(scopeOf<Density>(leaf));
  provideApplicationScope(Density{1});
  EXPECT_EQ(scopeOf<Density>(leaf)->level, 1);
  // The application holds 1 at this point, yet the local lookup stops at the top widget and finds
  // nothing.
  EXPECT_FALSE(localScopeOf<Density>(leaf));
  provideScope(&root, Density{2});
  provideScope(middle, Density{3});
  EXPECT_EQ(scopeOf<Density>(leaf)->level, 3);
  // The walk starts at the asking widget itself, so the root sees its own 2 and not the 3 of its
  // child.
  EXPECT_EQ(scopeOf<Density>(&root)->level, 2);
  withdrawScope<Density>(middle);
  EXPECT_EQ(scopeOf<Density>(leaf)->level, 2);
  // The application object outlives this test, so its value has to be withdrawn for the last
  // lookup to come back empty.
  withdrawApplicationScope<Density>();
  withdrawScope<Density>(&root);
  EXPECT_FALSE(scopeOf<Density>(leaf));
}

TEST(WidgetScopeTest, ServicesAreHeldWeakly) {
  QWidget root;
  auto* leaf = new QWidget(&root);
  auto* service = new Service;
  provideServiceScope(&root, service);
  EXPECT_EQ(serviceScopeOf<Service>(leaf), service);
  // The root keeps its property after this; the weak pointer inside it is now null, and that is
  // what the lookup returns.
  delete service;
  EXPECT_EQ(serviceScopeOf<Service>(leaf), nullptr);
}

TEST(WidgetScopeTest, LocalTextAndThemeScopesUseTheSameLookup) {
  QWidget root;
  auto* leaf = new QWidget(&root);
  const AppText english(AppLocale{QStringLiteral("en"), {}, {}});
  setLocalAppText(&root, english);
  EXPECT_EQ(appTextOf(leaf), english);
  applyAppTheme(&root, darkThemeData());
  EXPECT_EQ(appThemeTokensOf(leaf), darkAppThemeTokens());
  EXPECT_EQ(appBrightnessOf(leaf), AppBrightness::dark);
}

TEST(WidgetScopeTest, AThemeChangeReachesEveryWidgetOfTheSubtreeShownOrNot) {
  QWidget root;
  auto* shown = new ThemeProbe(&root);
  auto* hidden = new ThemeProbe(&root);
  // Hidden explicitly, so its child covers the case of a widget below a hidden parent.
  hidden->hide();
  auto* grandchild = new ThemeProbe(hidden);
  ThemeProbe outside;  // never shown, in another window
  applyAppTheme(&root, darkThemeData());
  // At least one is enough here; the exact number is checked by the switch test below.
  EXPECT_GE(shown->styleChanges, 1);
  EXPECT_GE(hidden->styleChanges, 1);
  EXPECT_GE(grandchild->styleChanges, 1);
  EXPECT_EQ(outside.styleChanges, 0);
  applyApplicationTheme(lightThemeData());
  EXPECT_GE(outside.styleChanges, 1);
}

// A widget that restyles itself on a theme change, as labels with their own colour sheet do.
class RestylingProbe : public ThemeProbe {
 public:
  using ThemeProbe::ThemeProbe;

 protected:
  void changeEvent(QEvent* event) override {
    ThemeProbe::changeEvent(event);
    const QString sheet = QStringLiteral("color: %1;").arg(appThemeTokensOf(this).textPrimary.name());
    // Setting a style sheet can itself send a StyleChange, so the comparison keeps this handler
    // from setting the same sheet over and over.
    if (event->type() == QEvent::StyleChange && styleSheet() != sheet) setStyleSheet(sheet);
  }
};

TEST(WidgetScopeTest, ASwitchGivesEachShownWidgetOneStyleChangeAndKeepsTheStyle) {
  applyApplicationTheme(lightThemeData());
  ThemeProbe window;
  auto* outer = new RestylingProbe(&window);
  auto* inner = new RestylingProbe(outer);
  auto* leaf = new ThemeProbe(inner);
  window.show();
  // Lets the events caused by showing the window pass before the counters are reset.
  QCoreApplication::processEvents();
  const QStyle* style = QApplication::style();
  // Light is already applied, so starting with dark makes both rounds a real change.
  for (const AppTheme& theme : {darkThemeData(), lightThemeData()}) {
    for (ThemeProbe* probe : {&window, static_cast<ThemeProbe*>(outer), static_cast<ThemeProbe*>(inner), leaf}) {
      probe->styleChanges = 0;
    }
    applyApplicationTheme(theme);
    // Exact counts: the restyling of outer and inner must not add further notifications for
    // themselves or for the leaf.
    EXPECT_EQ(window.styleChanges, 1);
    EXPECT_EQ(outer->styleChanges, 1);
    EXPECT_EQ(inner->styleChanges, 1);
    EXPECT_EQ(leaf->styleChanges, 1);
    EXPECT_EQ(QApplication::style(), style);
  }
}

TEST(PostFrameTest, CallbacksRunAfterTheCurrentEventOnceAndSkipAGoneContext) {
  int runs = 0;
  auto* context = new QObject;
  addPostFrameCallback(nullptr, [&] { ++runs; });
  // Adds 10 so that a wrongly run callback shows in the sum: 11 instead of 1.
  addPostFrameCallback(context, [&] { runs += 10; });
  delete context;
  EXPECT_EQ(runs, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace zota

#include "widget_scope_test.moc"

/*
 * Runs the registration protocol against real widgets and registries. The first test calls
 * followScreenContextRegistry by hand after each change of parent, once per ScreenContextMove; the
 * second leaves the calls to the events that ScreenContextHost receives.
 */
#include "app/ui/app_state/screen_context_host.h"

#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace zota {
namespace {

// Moves a screen through a surrounding with registry A, one without a registry, then one with registry B.
TEST(ScreenContextProtocolTest, EachVariantMovesAsItSays) {
  struct Row {
    const char* name;
    ScreenContextMove move;
    int afterA, afterNone, afterB;  // 0: none, 1: A, 2: B
  };
  const Row rows[] = {
      {"follow", ScreenContextMove::follow, 1, 0, 2},
      {"keep when none", ScreenContextMove::keepWhenNone, 1, 1, 2},
      {"never move", ScreenContextMove::never, 1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared first so that the registries are destroyed last, after the widgets and the
    // registration that refer to them.
    AssistantScreenContextRegistry a;
    AssistantScreenContextRegistry b;
    QWidget withA;
    QWidget bare;
    QWidget withB;
    provideServiceScope(&withA, &a);
    provideServiceScope(&withB, &b);
    QWidget screen;
    std::unique_ptr<ScreenContextRegistration> registration;
    const ScreenContextProvider provider{.page = [] { return AssistantPageContext{"course", "c", {}, {}, {}}; }};
    // A detached registration counts as none; -1 would mean a registry that is neither of the two.
    const auto where = [&] {
      if (!registration || !registration->isAttached()) return 0;
      return registration->registry() == &a ? 1 : registration->registry() == &b ? 2 : -1;
    };
    int changes = 0;
    QObject::connect(&a, &AssistantScreenContextRegistry::changed, [&] { ++changes; });

    screen.setParent(&withA);
    followScreenContextRegistry(&screen, registration, provider, row.move);
    EXPECT_EQ(where(), row.afterA);
    followScreenContextRegistry(&screen, registration, provider, row.move);  // same registry: nothing happens
    // Two calls, one change: the first registers, the second returns early.
    EXPECT_EQ(changes, 1);
    screen.setParent(&bare);
    followScreenContextRegistry(&screen, registration, provider, row.move);
    EXPECT_EQ(where(), row.afterNone);
    screen.setParent(&withB);
    followScreenContextRegistry(&screen, registration, provider, row.move);
    EXPECT_EQ(where(), row.afterB);
    // One provider in total shows that moving on to B also removed the entry in A.
    EXPECT_EQ(a.providerCount() + b.providerCount(), 1);
    screen.setParent(nullptr);
    registration.reset();
    EXPECT_TRUE(a.isEmpty() && b.isEmpty());
  }
}

TEST(ScreenContextHostTest, RegistersItsPageWhileShownAndFollowsItsSurroundings) {
  AssistantScreenContextRegistry first;
  AssistantScreenContextRegistry second;
  QWidget firstWindow;
  QWidget secondWindow;
  provideServiceScope(&firstWindow, &first);
  provideServiceScope(&secondWindow, &second);
  // With a layout in place, addWidget below makes the window the host's parent, which puts the
  // host under the first registry.
  new QVBoxLayout(&firstWindow);
  QString title = QStringLiteral("教务处");
  auto* child = new QLabel(QStringLiteral("内容"));
  // title is captured by reference, so it has to outlive the host's use of the callback.
  auto* host = new ScreenContextHost([&title] { return AssistantPageContext{"directory", title, "org-7", {}, {}}; }, child);
  EXPECT_EQ(host->child(), child);
  EXPECT_EQ(child->parentWidget(), host);
  EXPECT_TRUE(first.isEmpty());

  firstWindow.layout()->addWidget(host);
  firstWindow.show();
  QApplication::processEvents();
  ASSERT_EQ(first.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(first).page->title, QStringLiteral("教务处"));
  title = QStringLiteral("图书馆");  // the callback reads the current state each time
  EXPECT_EQ(collectOnScreenItems(first).page->title, QStringLiteral("图书馆"));

  // setParent hides the host and sends ParentChange. secondWindow is not shown, so it is this
  // event, not Show, that moves the registration.
  host->setParent(&secondWindow);
  host->show();
  QApplication::processEvents();
  EXPECT_TRUE(first.isEmpty());
  EXPECT_EQ(second.providerCount(), 1);

  delete host;
  EXPECT_TRUE(second.isEmpty());
}

}  // namespace
}  // namespace zota

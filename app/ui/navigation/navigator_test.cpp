#include "app/ui/navigation/navigator.h"

#include "app/base/errors.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/tab_navigator_host.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zota {
namespace {

QWidget* page(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

Route* popup(RouteKind kind, const QString& name) { return new Route(kind, RouteSettings{name, {}}, page(name)); }

class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    navigator = new Navigator(&window);
    navigator->resize(window.size());
    navigator->pushPage(page(QStringLiteral("root")), QStringLiteral("/"));
    window.show();
  }
  QWidget window;
  Navigator* navigator = nullptr;
};

TEST_F(NavigatorTest, NamedPushesShowTheTopPageAndTellWhichRouteIsCurrent) {
  navigator->registerPage(QStringLiteral("detail"), [](const RouteSettings& settings) {
    return page(QStringLiteral("detail-") + settings.arguments.toString());
  });
  Route* root = navigator->currentRoute();
  Route* detail = navigator->pushNamed(QStringLiteral("detail"), QStringLiteral("7"));
  EXPECT_EQ(detail->name(), QStringLiteral("detail"));
  EXPECT_TRUE(detail->isCurrent());
  EXPECT_FALSE(root->isCurrent());
  EXPECT_TRUE(root->isActive());
  EXPECT_TRUE(detail->content()->isVisible());
  EXPECT_FALSE(root->content()->isVisible());  // covered pages stay alive, hidden
  EXPECT_EQ(Route::of(detail->content()), detail);
  EXPECT_THROW(navigator->pushNamed(QStringLiteral("nowhere")), StateError);

  // A dialog above keeps the page below it shown.
  Route* dialog = navigator->push(popup(RouteKind::dialog, QStringLiteral("dialog")));
  EXPECT_TRUE(dialog->isCurrent());
  EXPECT_FALSE(detail->isCurrent());
  EXPECT_TRUE(detail->content()->isVisible());
  EXPECT_TRUE(dialog->content()->isVisible());
}

TEST_F(NavigatorTest, PushesReturnTheirResultToCallbacksAndCoroutines) {
  Route* first = navigator->pushPage(page(QStringLiteral("first")));
  QVariant viaCallback;
  int calls = 0;
  first->onCompleted(nullptr, [&](const QVariant& value) {
    viaCallback = value;
    ++calls;
  });
  auto awaited = first->result();
  EXPECT_TRUE(navigator->pop(42));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(viaCallback.toInt(), 42);
  EXPECT_EQ(testing::runTask(std::move(awaited)).toInt(), 42);

  // A dismissed pop-up completes without a value; removeRoute takes a route below the top.
  Route* sheet = navigator->push(popup(RouteKind::bottomSheet, QStringLiteral("sheet")));
  Route* menu = navigator->push(popup(RouteKind::menu, QStringLiteral("menu")));
  auto sheetResult = sheet->result();
  navigator->removeRoute(sheet, QStringLiteral("picked"));
  EXPECT_TRUE(menu->isCurrent());
  EXPECT_EQ(testing::runTask(std::move(sheetResult)).toString(), QStringLiteral("picked"));
  auto menuResult = menu->result();
  menu->close();
  EXPECT_FALSE(testing::runTask(std::move(menuResult)).isValid());

  // The first route is the navigator's own.
  EXPECT_FALSE(navigator->pop());
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(NavigatorTest, ARefusingRouteStaysOnBackAndRoutesOfADestroyedNavigatorCompleteEmpty) {
  Route* guarded = navigator->pushPage(page(QStringLiteral("form")));
  guarded->setPopAllowed(false);
  int refusals = 0;
  QObject::connect(guarded, &Route::popRefused, [&] { ++refusals; });
  EXPECT_TRUE(navigator->handleBackAction());  // handled, but refused
  EXPECT_TRUE(guarded->isActive());
  EXPECT_EQ(refusals, 1) << "the route hears of it, to ask its own question";
  guarded->setPopAllowed(true);
  EXPECT_TRUE(navigator->handleBackAction());
  EXPECT_FALSE(navigator->handleBackAction());  // only the root page left: not ours to handle

  Route* pending = navigator->pushPage(page(QStringLiteral("pending")));
  bool completed = false;
  QVariant value = QStringLiteral("untouched");
  pending->onCompleted(nullptr, [&](const QVariant& v) {
    completed = true;
    value = v;
  });
  auto awaited = pending->result();
  QPointer<Route> orphan(pending);
  delete navigator;
  navigator = nullptr;
  EXPECT_FALSE(testing::runTask(std::move(awaited)).isValid());
  EXPECT_TRUE(testing::waitUntil([&] { return completed && !orphan; }));
  EXPECT_FALSE(value.isValid());
}

// A page holding its own navigator, as a tab page does: its state goes before the widgets it holds.
class PageWithNavigator : public QWidget {
 public:
  explicit PageWithNavigator(std::vector<std::string>* log) : log_(log), state_(std::make_unique<std::string>("state")) {
    inner_ = new Navigator(this);
    inner_->pushPage(page(QStringLiteral("inner-root")));
    QPointer<PageWithNavigator> self(this);
    Route* section = inner_->pushPage(page(QStringLiteral("section")));
    section->onCompleted(this, [self, log](const QVariant&) {
      if (!self) return;
      log->push_back(self->state_ ? "told " + *self->state_ : std::string("told a page being destroyed"));
    });
  }
  ~PageWithNavigator() override {
    state_.reset();
    log_->push_back("page destroyed");
  }
  Navigator* inner() const { return inner_; }

 private:
  std::vector<std::string>* log_;
  std::unique_ptr<std::string> state_;
  Navigator* inner_;
};

TEST_F(NavigatorTest, ANavigatorGoingWithItsPageCallsNothingOnThePage) {
  struct Case {
    const char* name;
    bool pageGoes;  // else the page deletes its navigator and lives on
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"the page goes", true, {"page destroyed"}},
      {"the navigator goes alone", false, {"told state"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    auto* owner = new PageWithNavigator(&log);
    QPointer<Route> section = owner->inner()->currentRoute();
    if (c.pageGoes) {
      delete owner;
      owner = nullptr;
    } else {
      delete owner->inner();
    }
    EXPECT_TRUE(testing::waitUntil([&] { return !section; })) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    delete owner;
  }
}

TEST_F(NavigatorTest, BarrierTapDismissesOnlyDismissiblePopups) {
  Route* dialog = popup(RouteKind::dialog, QStringLiteral("dialog"));
  dialog->content()->setFixedSize(200, 100);
  navigator->push(dialog);
  QWidget* barrier = dialog->content()->parentWidget();
  ASSERT_NE(barrier, nullptr);
  EXPECT_EQ(dialog->content()->geometry(), QRect(300, 250, 200, 100));  // centred

  dialog->setBarrierDismissible(false);
  QPointF corner(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, corner, barrier->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, corner, barrier->mapToGlobal(corner), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(barrier, &press);
  QCoreApplication::sendEvent(barrier, &release);
  EXPECT_TRUE(dialog->isActive());
  dialog->setBarrierDismissible(true);
  QCoreApplication::sendEvent(barrier, &press);
  QCoreApplication::sendEvent(barrier, &release);
  EXPECT_FALSE(dialog->isActive());
}

TEST(NestedNavigatorTest, APopupOnANestedStackDimsTheWholeOuterAreaAndATapOutsideTheStackDismissesIt) {
  // A rail beside a nested stack, as the wide shell and the settings split lay them out.
  QWidget window;
  window.resize(800, 600);
  auto* outer = new Navigator(&window);
  outer->resize(window.size());
  auto* split = new QWidget;
  auto* rail = new QWidget(split);
  rail->setObjectName(QStringLiteral("rail"));
  rail->setGeometry(0, 0, 200, 600);
  rail->setAutoFillBackground(true);
  QPalette white = rail->palette();
  white.setColor(QPalette::Window, Qt::white);
  rail->setPalette(white);
  auto* nested = new Navigator(split);
  nested->setGeometry(200, 0, 600, 600);
  auto* nestedPage = page(QStringLiteral("nested"));
  nestedPage->setAutoFillBackground(true);
  nestedPage->setPalette(white);
  nested->pushPage(nestedPage);
  outer->pushPage(split);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const QPoint onRail(100, 300);
  const QPoint onStack(250, 20);
  auto colourAt = [&](QPoint point) { return window.grab().toImage().pixelColor(point); };
  const QColor undimmed = colourAt(onRail);

  Route* dialog = popup(RouteKind::dialog, QStringLiteral("dialog"));
  dialog->content()->setFixedSize(200, 100);
  nested->push(dialog);
  EXPECT_EQ(colourAt(onRail), colourAt(onStack));
  EXPECT_NE(colourAt(onRail), undimmed);
  // A dim one sees: white under the scrim at most half as light.
  EXPECT_LE(colourAt(onRail).red(), 128) << colourAt(onRail).name().toStdString();

  // The stack hidden (another tab shown): its dimming goes with it, and comes back.
  nested->hide();
  EXPECT_EQ(colourAt(onRail), undimmed);
  nested->show();
  EXPECT_NE(colourAt(onRail), undimmed);

  // A click on the dimmed rail is a barrier tap: it reaches the rail's dimming, not the rail.
  dialog->setBarrierDismissible(false);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onRail);
  EXPECT_TRUE(dialog->isActive());
  dialog->setBarrierDismissible(true);
  const QPointer<Route> closing(dialog);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onRail, 500);  // not a double click
  EXPECT_TRUE(!closing || !closing->isActive());
  EXPECT_EQ(colourAt(onRail), undimmed);
}

TEST(NestedNavigatorTest, ADialogOfANestedStackIsNeverUnderItsOwnScrimWhereverTheStackLies) {
  // The stack beside a rail, then across the whole window (as a narrow window lays the shell out), then moved.
  QWidget window;
  window.resize(800, 600);
  auto* outer = new Navigator(&window);
  outer->resize(window.size());
  auto* split = new QWidget;
  auto* nested = new Navigator(split);
  nested->setGeometry(200, 0, 600, 600);
  nested->pushPage(page(QStringLiteral("nested")));
  outer->pushPage(split);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  QPalette white = content->palette();
  white.setColor(QPalette::Window, Qt::white);
  content->setPalette(white);
  content->setFixedSize(200, 100);
  nested->push(new Route(RouteKind::dialog, RouteSettings{QStringLiteral("dialog"), {}}, content));
  for (const QRect& place : {QRect(200, 0, 600, 600), QRect(0, 0, 800, 600), QRect(100, 50, 700, 550), QRect(0, 50, 700, 550)}) {
    nested->setGeometry(place);
    QApplication::processEvents();
    const QPoint centre = content->mapTo(&window, content->rect().center());
    EXPECT_EQ(window.grab().toImage().pixelColor(centre), QColor(Qt::white)) << place.x() << "," << place.y();
  }
}

// A button under a dialog's own "close" button, or under the dimming beside the dialog: what reaches it when
// the pop-up closes on the first click of a double click, and when a later click of its own comes.
TEST(NavigatorClickTest, TheRestOfTheClickThatClosesAPopupNeverReachesWhatItCovered) {
  struct Case {
    const char* name;
    bool onTheDialog;  // the closing click on the dialog's button, else on the barrier beside it
    bool twice;        // a double click, else a click and, after it, a click of its own
    int clicksBehind;
  };
  const Case cases[] = {
      {"double click on the dialog's button", true, true, 0},
      {"double click on the dimming", false, true, 0},
      {"a later click on the dialog's place", true, false, 1},
      {"a later click on the dimming's place", false, false, 1},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.resize(800, 600);
    auto* navigator = new Navigator(&window);
    navigator->resize(window.size());
    auto* base = new QWidget;
    auto* behind = new QPushButton(QStringLiteral("behind"), base);
    const QPoint spot = c.onTheDialog ? QPoint(400, 300) : QPoint(100, 100);
    behind->setGeometry(QRect(spot - QPoint(40, 20), QSize(80, 40)));
    int clicksBehind = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clicksBehind; });
    navigator->pushPage(base, QStringLiteral("/"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* close = new QPushButton(QStringLiteral("close"));
    close->setFixedSize(200, 100);
    auto* dialog = new Route(RouteKind::dialog, RouteSettings{QStringLiteral("dialog"), {}}, close);
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    const QPointer<Route> held(navigator->push(dialog));
    flushPostFrameCallbacks();
    if (c.twice) {
      QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    } else {
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spot);
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    }
    QApplication::processEvents();
    EXPECT_TRUE(!held || !held->isActive()) << c.name;
    EXPECT_EQ(clicksBehind, c.clicksBehind) << c.name;
  }
}

// Records what a tab host reports.
struct Reports {
  std::vector<bool> values;
  std::function<void(bool)> sink() {
    return [this](bool value) { values.push_back(value); };
  }
};

TEST(TabNavigatorHostTest, ReportsPageCountChangesAfterTheFrameAndIgnoresPopups) {
  Reports reports;
  QWidget window;
  window.resize(600, 400);
  auto* host = new TabNavigatorHost(QStringLiteral("home-navigation-stack"), page(QStringLiteral("home")), true,
                                    reports.sink(), &window);
  window.show();
  EXPECT_EQ(host->objectName(), QStringLiteral("home-navigation-stack"));
  flushPostFrameCallbacks();
  EXPECT_TRUE(reports.values.empty());  // the tab's own page alone never reports

  Navigator* stack = host->navigator();
  Route* dialog = stack->push(popup(RouteKind::dialog, QStringLiteral("dialog")));
  Route* sheet = stack->push(popup(RouteKind::bottomSheet, QStringLiteral("sheet")));
  flushPostFrameCallbacks();
  EXPECT_TRUE(reports.values.empty());
  EXPECT_EQ(host->observer().pageRoutes().size(), 1);
  sheet->close();
  dialog->close();

  // Two pages in one frame: one report, and only after the frame.
  stack->pushPage(page(QStringLiteral("a")));
  Route* b = stack->pushPage(page(QStringLiteral("b")));
  EXPECT_TRUE(reports.values.empty());
  flushPostFrameCallbacks();
  EXPECT_EQ(reports.values, std::vector<bool>({true}));

  // Replacing a page by a page reports nothing; by a dialog, the count drops.
  Route* c = new Route(RouteKind::page, {}, page(QStringLiteral("c")));
  stack->replace(b, c);
  flushPostFrameCallbacks();
  EXPECT_EQ(reports.values, std::vector<bool>({true}));
  stack->pop();  // c
  flushPostFrameCallbacks();
  EXPECT_EQ(reports.values, std::vector<bool>({true}));  // a is still above home
  Route* a = stack->currentRoute();
  stack->replace(a, popup(RouteKind::dialog, QStringLiteral("replacement")));
  flushPostFrameCallbacks();
  EXPECT_EQ(reports.values, std::vector<bool>({true, false}));
}

TEST(TabNavigatorHostTest, BackActionOnlyWhileActiveAndChecksAfterRemovalDoNothing) {
  Reports reports;
  QWidget window;
  auto* host = new TabNavigatorHost(QStringLiteral("schedule-navigation-stack"), page(QStringLiteral("schedule")),
                                    false, reports.sink(), &window);
  host->navigator()->pushPage(page(QStringLiteral("detail")));
  EXPECT_FALSE(host->handleBackAction());
  EXPECT_EQ(host->navigator()->routes().size(), 2);
  host->setActive(true);
  EXPECT_TRUE(host->handleBackAction());
  EXPECT_EQ(host->navigator()->routes().size(), 1);

  host->navigator()->pushPage(page(QStringLiteral("again")));
  delete host;  // the scheduled checks find the host gone
  flushPostFrameCallbacks();
  EXPECT_TRUE(reports.values.empty());
}

}  // namespace
}  // namespace zota

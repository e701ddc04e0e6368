/*
 * Builds the navigation in its side and bottom forms under a light or dark parent and checks
 * names, icons, colours, keyboard handling and accessibility. A Form records the tabs passed to
 * the select callback but does not feed them back, so activating a destination leaves the
 * selection alone until a test calls setSelectedTab. Colour expectations are literal values, so a
 * changed theme colour shows up here.
 */
#include "app/core/shell/root_navigation.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/text/translated_text.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include <vector>

namespace zota {
namespace {

// The four forms (side / bottom, light / dark) in a themed parent.
struct Form {
  explicit Form(bool side, AppBrightness brightness, AppTab selected = AppTab::mail)
      : navigation(side, selected, [this](AppTab tab) { selections.push_back(tab); }, {}, &parent) {
    // The navigation already exists as a child at this point, so the colours the tests read have
    // arrived through a theme change and not through construction.
    applyAppTheme(&parent, brightness == AppBrightness::dark ? darkThemeData() : lightThemeData());
    parent.resize(side ? 72 : 600, 800);
    navigation.resize(side ? 72 : 600, side ? 800 : 80);
  }
  // The member order matters: navigation is built last because it takes the parent and a callback
  // that fills selections. It is also destroyed first, which detaches it from the parent; the
  // other way round the parent would delete a member it did not allocate.
  QWidget parent;
  std::vector<AppTab> selections;
  RootNavigation navigation;
};

// Takes alpha on the 0 to 255 scale, so 23 is about 9 %, unlike setAlphaF, which takes a fraction.
QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Looks the children up by object name, which is built from the form's prefix and the untranslated
// label, so renaming either breaks the lookup.
TEST(RootNavigationTest, DestinationsUseTheirTabsIconsAndKeys) {
  const char16_t* labels[] = {u"首页", u"邮箱", u"Lernio", u"课表", u"我的"};
  const char* icons[] = {"house", "mail", "graduation-cap", "calendar-days", "user-round"};
  for (bool side : {true, false}) {
    Form form(side, AppBrightness::light);
    const QString prefix = side ? "root-side-navigation" : "root-bottom-navigation";
    EXPECT_EQ(form.navigation.objectName(), prefix);
    for (std::size_t i = 0; i < 5; ++i) {
      const QString label = QString::fromUtf16(labels[i]);
      auto* destination = form.navigation.findChild<RootNavigationDestination*>(prefix + "-destination-" + label);
      ASSERT_NE(destination, nullptr) << label.toStdString();
      // The cast ties the position in the label and icon arrays to the enum value: index 3 must be
      // the schedule tab.
      EXPECT_EQ(destination->tab(), AppTab(i));
      auto* icon = destination->findChild<LucideIconView*>(prefix + "-icon-" + label);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->codePoint(), lucideCodePoint(icons[i]));
      EXPECT_EQ(icon->iconSize(), 20);
      auto* text = destination->findChild<TranslatedText*>(prefix + "-label-" + label);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->font().pixelSize(), side ? 11 : 10);
      EXPECT_GE(destination->sizeHint().height(), side ? 62 : 52);
    }
  }
  Form side(true, AppBrightness::light);
  auto* logo = side.navigation.findChild<QLabel*>("root-side-navigation-brand-logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->accessibleName(), "ZOTA.QX");
  EXPECT_EQ(logo->height(), 40);
}

TEST(RootNavigationTest, ColoursFollowTheFormAndTheme) {
  struct Case {
    bool side;
    AppBrightness brightness;
    QColor surface, selected, idle, selectedBackground;
  };
  // Light accent and secondary are shared by both forms; in dark, only the bottom form uses the
  // accent and secondary pair, while the side form has its own white and grey-blue.
  const QColor accentLight(0x00, 0x5B, 0xAC), accentDark(0x78, 0xB6, 0xF5);
  const QColor secondaryLight(0x5E, 0x6C, 0x7B), secondaryDark(0xB4, 0xBF, 0xCC);
  QColor lightSelectedBackground = accentLight;
  lightSelectedBackground.setAlphaF(0.08);
  const Case cases[] = {
      {true, AppBrightness::light, QColor(Qt::white), accentLight, secondaryLight, lightSelectedBackground},
      {true, AppBrightness::dark, QColor(0x13, 0x2F, 0x4C), QColor(Qt::white), QColor(0xA8, 0xBB, 0xCE),
       withAlpha(Qt::white, 23)},
      {false, AppBrightness::light, QColor(Qt::white), accentLight, secondaryLight, QColor(Qt::transparent)},
      {false, AppBrightness::dark, QColor(0x1D, 0x22, 0x28), accentDark, secondaryDark, QColor(Qt::transparent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.side ? "side " : "bottom ") + (c.brightness == AppBrightness::dark ? "dark" : "light"));
    Form form(c.side, c.brightness);
    EXPECT_EQ(form.navigation.surfaceColor(), c.surface);
    EXPECT_EQ(form.navigation.lineColor(),
              c.brightness == AppBrightness::dark ? QColor(0x39, 0x42, 0x4C) : QColor(0xDC, 0xE2, 0xE8));
    RootNavigationDestination* selected = form.navigation.destination(AppTab::mail);
    RootNavigationDestination* idle = form.navigation.destination(AppTab::home);
    EXPECT_EQ(selected->foregroundColor(), c.selected);
    EXPECT_EQ(idle->foregroundColor(), c.idle);
    // Compared through rgba(), which reduces both sides to 8 bits a channel: 0.08 set as a
    // fraction is stored more finely than alpha 20, so comparing the QColor objects could fail on
    // equal-looking colours.
    EXPECT_EQ(selected->backgroundColor().rgba(), c.selectedBackground.rgba());
    EXPECT_EQ(idle->backgroundColor().alpha(), 0);
    EXPECT_EQ(selected->cornerRadius(), c.side ? 10 : 7);
    EXPECT_EQ(idle->highlightColor().alpha(), 0);
  }
}

TEST(RootNavigationTest, ThemeChangeRecoloursTheSurfaceWithItsLabels) {
  Form form(true, AppBrightness::light);
  form.parent.show();
  // No events are processed between this call and the checks, so a fade still running would report
  // a colour near the old white.
  applyAppTheme(&form.parent, darkThemeData());
  // A new theme is one repaint: the surface takes its colour with the labels, no fade between them.
  EXPECT_EQ(form.navigation.surfaceColor(), QColor(0x13, 0x2F, 0x4C));
  EXPECT_EQ(form.navigation.destination(AppTab::mail)->foregroundColor(), QColor(Qt::white));
  auto* label = form.navigation.findChild<TranslatedText*>(QStringLiteral("root-side-navigation-label-邮箱"));
  // The label's colour sits in its style sheet, apart from foregroundColor(), so a stale sheet
  // would pass the check above and fail here.
  EXPECT_TRUE(label->styleSheet().contains("#ffffffff"));
}

TEST(RootNavigationTest, KeyboardAndAccessibilityActivateTheDestination) {
  Form form(false, AppBrightness::light);
  form.parent.show();
  form.parent.activateWindow();
  // Lets the window activation arrive before focus is set.
  QApplication::processEvents();
  RootNavigationDestination* schedule = form.navigation.destination(AppTab::schedule);
  // The Tab reason marks this as keyboard focus, which the highlight check below depends on.
  schedule->setFocus(Qt::TabFocusReason);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers at once, and no release follows, so the key press alone has to select.
  QApplication::sendEvent(schedule, &enter);
  EXPECT_EQ(form.selections, (std::vector<AppTab>{AppTab::schedule}));
  // Keyboard focus shows the focus highlight: the accent at 12 %.
  QColor focus(0x00, 0x5B, 0xAC);
  focus.setAlphaF(0.12);
  EXPECT_EQ(schedule->highlightColor().rgba(), focus.rgba());
  // A click does not check the button itself: the selection comes from the shell.
  EXPECT_FALSE(schedule->isSelected());

  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(form.navigation.destination(AppTab::mail));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Name), translateAppText(&form.navigation, QStringLiteral("邮箱")));
  // Mail is still checked although schedule was activated, since the recording callback changes no
  // selection.
  EXPECT_TRUE(node->state().checked);
  // The icon and label are child widgets, yet must not appear as nodes of their own.
  EXPECT_EQ(node->childCount(), 0);
  QAccessibleInterface* user = QAccessible::queryAccessibleInterface(form.navigation.destination(AppTab::user));
  EXPECT_FALSE(user->state().checked);
  ASSERT_NE(user->actionInterface(), nullptr);
  user->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(form.selections, (std::vector<AppTab>{AppTab::schedule, AppTab::user}));

  // The same two interfaces are asked again, so their state has to be read live; moving the
  // selection to user must also clear mail.
  form.navigation.setSelectedTab(AppTab::user);
  EXPECT_TRUE(user->state().checked);
  EXPECT_FALSE(node->state().checked);
}

}  // namespace
}  // namespace zota

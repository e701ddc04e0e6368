// Five things a student meets on the sandbox's campus pages, driven by pointer and keys through the window:
// the directory search's ×, North Canteen's review pictures, Kiwo's button beside the landmark page's
// actions, and a toast above the page it covers.
#include "sandbox/sandbox_ui_app.h"

#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/community/landmark/landmark_reviews_section.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

namespace zota::sandbox {
namespace {

QWidget* polishVisible(QWidget* root, const QString& name) {
  QWidget* found = nullptr;
  for (QWidget* widget : root->findChildren<QWidget*>(name))
    if (widget->isVisible()) found = widget;
  return found;
}

QWidget* polishShown(QWidget* root, const QString& name, std::chrono::milliseconds limit = 10s) {
  QWidget* found = nullptr;
  waitUntil([&] {
    settle();
    return (found = polishVisible(root, name)) != nullptr;
  }, limit);
  return found;
}

// Light and dark at the width; the light theme again after.
void polishShootBothThemes(SandboxApp& app, int width, const QString& name, const std::function<void()>& arrange = {}) {
  for (const bool dark : {false, true})
    app.shoot(width, dark, QStringLiteral("%1-%2-%3").arg(name).arg(width).arg(dark ? "dark" : "light"), 800, arrange);
  applyApplicationTheme(lightThemeData());
  settle();
}

QRect inWindow(const QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

// The demo student signed in, the window in front, the page opened from its home tile.
struct PolishRun {
  SandboxRun run;
  std::unique_ptr<SandboxApp> app;

  // kiwo: the QX account bound too (a review needs it).
  ::testing::AssertionResult start(bool kiwo = false) {
    if (!run.trusted()) return ::testing::AssertionFailure() << "the sandbox's authority is not trusted";
    app = std::make_unique<SandboxApp>(run.sandbox, run.keyring, run.appFolder.path());
    if (kiwo) {
      if (::testing::AssertionResult signedIn = signInWithKiwo(*app, run.sandbox); !signedIn) return signedIn;
    } else {
      if (!waitUntil([&] { return loginPageReady(*app); }, 30s)) return ::testing::AssertionFailure() << "no login page";
      if (!signInAndOpenTheShell(*app, run.sandbox)) return ::testing::AssertionFailure() << "the sign-in failed";
    }
    return windowInFront(*app);
  }
};

// The wide page keeps its field open: the × is there while the field holds text or the focus and goes
// with them; the narrow page's field closes with its ×.
TEST(CampusPolishUiTest, TheDirectorySearchCrossGoesWithTheText) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  PolishRun polish;
  ASSERT_TRUE(polish.start());
  SandboxApp& app = *polish.app;
  ASSERT_TRUE(openFromItsHomeTile(app, HomeServiceCard::campusDirectory));
  CampusDirectoryPage* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    page = app.root->findChild<CampusDirectoryPage*>();
    return page && page->state()->organizations().has_value() && page->searchField() && page->searchField()->isVisible();
  }, 30s));
  for (const int width : {1280, 600}) {
    app.root->resize(width, 800);
    settle();
    ZotaRevealSearchField* search = page->searchField();
    QWidget* cross = search->cancelButton();
    if (width == 1280) {
      ASSERT_TRUE(search->isPinnedOpen());
      EXPECT_FALSE(cross->isVisible()) << "an open, empty field has nothing to clear";
    }
    ASSERT_TRUE(typeIntoSearchField(search, QStringLiteral("Shen")));
    polishShootBothThemes(app, width, QStringLiteral("directory-cross-typed"));
    ASSERT_TRUE(clickAsUser(cross));
    EXPECT_TRUE(waitUntil([&] {
      settle();
      return search->lineEdit()->text().isEmpty();
    }, 5s)) << search->lineEdit()->text().toStdString();
    EXPECT_TRUE(waitUntil([&] {
      settle();
      return !cross->isVisible();
    }, 5s)) << "the × stays at " << width << " px after the text went";
    EXPECT_FALSE(search->lineEdit()->hasFocus());
    polishShootBothThemes(app, width, QStringLiteral("directory-cross-cleared"));
  }
  Navigator::of(app.shell()->tabPage(AppTab::home))->pop();
  settle();
}


// North Canteen's page from its card on the hub.
CampusLandmarkDetailPage* polishOpenNorthCanteen(SandboxApp& app) {
  if (::testing::AssertionResult opened = openFromItsHomeTile(app, HomeServiceCard::campusLandmarks); !opened) {
    ADD_FAILURE() << "the hub's tile: " << opened.message();
    return nullptr;
  }
  LifeUnitCard* canteen = nullptr;
  waitUntil([&] {
    settle();
    canteen = nullptr;
    for (LifeUnitCard* card : app.root->findChildren<LifeUnitCard*>())
      if (card->isVisible() && card->state()->entryId() == QStringLiteral("north-canteen")) canteen = card;
    return canteen != nullptr;
  }, 30s);
  if (!canteen || !clickAsUser(canteen)) return nullptr;
  CampusLandmarkDetailPage* page = nullptr;
  waitUntil([&] {
    settle();
    page = nullptr;
    for (CampusLandmarkDetailPage* candidate : app.root->findChildren<CampusLandmarkDetailPage*>())
      if (candidate->isVisible() && candidate->scrollView()->isVisible()) page = candidate;
    return page != nullptr;
  }, 30s);
  return page;
}

// The review row whose text holds the words.
QWidget* polishReviewRow(QWidget* page, const QString& words) {
  for (QWidget* candidate : page->findChildren<QWidget*>()) {
    if (!candidate->objectName().startsWith(QLatin1String("review-row-")) || !candidate->isVisible()) continue;
    for (QLabel* label : candidate->findChildren<QLabel*>())
      if (label->text().contains(words)) return candidate;
  }
  return nullptr;
}

// Every picture of the demo reviews arrives whole: 王同学's too.
TEST(CampusPolishUiTest, NorthCanteensReviewPicturesShowWhole) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  PolishRun polish;
  ASSERT_TRUE(polish.start());
  SandboxApp& app = *polish.app;
  CampusLandmarkDetailPage* page = polishOpenNorthCanteen(app);
  ASSERT_TRUE(page) << "North Canteen's page";
  const QString wangs = QStringLiteral("周末人少，适合自习后来吃饭。");
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return polishReviewRow(page, wangs) != nullptr;
  }, 30s)) << "王同学's review";
  const auto thumbnails = [&] {
    QList<QWidget*> shown;
    for (QWidget* thumbnail : page->findChildren<QWidget*>(QStringLiteral("review-thumbnail")))
      if (thumbnail->isVisible()) shown << thumbnail;
    return shown;
  };
  ASSERT_TRUE(waitUntil([&] {
    settle();
    const QList<QWidget*> shown = thumbnails();
    return shown.size() >= 2 && std::all_of(shown.begin(), shown.end(), [](QWidget* thumbnail) {
             return thumbnail->property("loaded").toBool() || thumbnail->property("failed").toBool();
           });
  }, 30s)) << "the review pictures never came";
  QStringList broken;
  for (QWidget* thumbnail : thumbnails()) {
    if (thumbnail->property("failed").toBool()) {
      for (QWidget* up = thumbnail; up; up = up->parentWidget())
        if (up->objectName().startsWith(QLatin1String("review-row-"))) broken << up->objectName();
    }
  }
  EXPECT_TRUE(broken.isEmpty()) << "broken pictures in " << broken.join(u',').toStdString();
  // The list may have laid its rows out anew meanwhile: the row shown now.
  QWidget* row = polishReviewRow(page, wangs);
  ASSERT_TRUE(row);
  QList<QWidget*> wangsPictures;
  for (QWidget* thumbnail : row->findChildren<QWidget*>(QStringLiteral("review-thumbnail")))
    if (thumbnail->isVisible()) wangsPictures << thumbnail;
  ASSERT_EQ(wangsPictures.size(), 1);
  EXPECT_TRUE(wangsPictures.first()->property("loaded").toBool());
  for (const int width : {1280, 600}) {
    polishShootBothThemes(app, width, QStringLiteral("canteen-review-pictures"), [&] {
      if (QWidget* shown = polishReviewRow(page, wangs)) page->scrollView()->ensureWidgetVisible(shown, 0, 160);
    });
  }
  Navigator::of(app.shell()->tabPage(AppTab::home))->pop();
  settle();
}

// The floating Kiwo button where it rests, once it stopped gliding.
std::optional<QRect> polishRestingKiwoButton(SandboxApp& app) {
  QWidget* button = polishShown(app.root.get(), QStringLiteral("assistant-overlay-drag-target"));
  if (!button) return std::nullopt;
  QRect last;
  int still = 0;
  waitUntil([&] {
    settle();
    const QRect now = inWindow(button);
    still = now == last ? still + 1 : 0;
    last = now;
    return still >= 3;
  }, 10s);
  return last;
}

// The page's controls under the rect: buttons, tap areas and fields.
QStringList polishActionsUnder(QWidget* page, const QRect& area) {
  QStringList covered;
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) continue;
    const bool action = qobject_cast<QAbstractButton*>(widget) || qobject_cast<TapSurface*>(widget) ||
                        widget->objectName() == QStringLiteral("qx-comment-entry");
    if (!action) continue;
    // Only what the viewport or the bar shows of it.
    QRect shown = inWindow(widget);
    for (QWidget* up = widget->parentWidget(); up && up != page->window(); up = up->parentWidget()) shown &= inWindow(up);
    if (shown.intersects(area.adjusted(1, 1, -1, -1)))
      covered << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName());
  }
  return covered;
}

// The student's own review posted on the landmark page, which lists it last; then the page scrolled to
// its end at each width: Kiwo's button covers none of its actions (the review's share, reply and helpful
// buttons, the comment bar).
TEST(CampusPolishUiTest, KiwosButtonLeavesTheLandmarkPagesActionsFree) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  PolishRun polish;
  ASSERT_TRUE(polish.start(true));
  SandboxApp& app = *polish.app;
  CampusLandmarkDetailPage* page = polishOpenNorthCanteen(app);
  ASSERT_TRUE(page) << "North Canteen's page";
  ASSERT_TRUE(clickSoonAsUser(page, QStringLiteral("qx-comment-entry"), 30s)) << "the comment bar";
  auto* input = qobject_cast<QPlainTextEdit*>(polishShown(app.root.get(), QStringLiteral("qx-comment-input")));
  ASSERT_TRUE(input);
  // The editor's own stars (the page's rating block has its own).
  QWidget* editor = input;
  while (editor && !polishVisible(editor, QStringLiteral("qx-comment-submit"))) editor = editor->parentWidget();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(clickAsUser(polishVisible(editor, QStringLiteral("qx-editor-rating-4"))));
  ASSERT_TRUE(clickAsUser(input));
  ASSERT_TRUE(waitUntil([&] {
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == input || input->isAncestorOf(focused));
  }, 5s));
  const QString mine = QStringLiteral("Quiet at nine, the noodle stall still open.");
  QTest::keyClicks(QApplication::focusWidget(), mine);
  settle();
  ASSERT_EQ(input->toPlainText(), mine);
  QWidget* submit = polishVisible(editor, QStringLiteral("qx-comment-submit"));
  ASSERT_TRUE(submit);
  ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }, 20s)) << "the editor never lets the review go";
  ASSERT_TRUE(clickAsUser(submit));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return polishReviewRow(page, mine) != nullptr;
  }, 30s)) << "the posted review";
  QScrollBar* scroll = page->scrollView()->verticalScrollBar();
  const auto atTheEnd = [&] {
    QTest::mouseMove(app.root->windowHandle(), inWindow(page->scrollView()->viewport()).center());
    waitUntil([&] {
      settle();
      for (int notch = 0; notch < 30 && scroll->value() < scroll->maximum(); ++notch) {
        QWidget* viewport = page->scrollView()->viewport();
        QWheelEvent wheel(QPointF(viewport->rect().center()), QPointF(viewport->mapToGlobal(viewport->rect().center())),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
      }
      settle();
      return scroll->maximum() > 0 && scroll->value() == scroll->maximum();
    }, 10s);
  };
  for (const int width : {600, 1280}) {
    app.root->resize(width, 800);
    atTheEnd();
    const std::optional<QRect> kiwo = polishRestingKiwoButton(app);
    ASSERT_TRUE(kiwo) << "no Kiwo button at " << width << " px";
    atTheEnd();
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QStringList covered = polishActionsUnder(page, *kiwo);
    EXPECT_TRUE(covered.isEmpty()) << "at " << width << " px Kiwo's button covers " << covered.join(u',').toStdString();
    polishShootBothThemes(app, width, QStringLiteral("landmark-end-beside-kiwo"), atTheEnd);
  }
  Navigator::of(app.shell()->tabPage(AppTab::home))->pop();
  settle();
}


// The course reminders switched off and on again from their row; each switch shows its toast at the top,
// over the settings page's header: what the pointer finds anywhere on the toast is the toast.
TEST(CampusPolishUiTest, TheReminderToastLiesOverThePageItCovers) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  PolishRun polish;
  ASSERT_TRUE(polish.start());
  SandboxApp& app = *polish.app;
  ReminderSettingsState& reminders = app.root->state().reminderSettings();
  ASSERT_TRUE(waitUntil([&] { return !reminders.courseLoading() && !reminders.deadlineLoading(); }, 30s));
  for (const int width : {1280, 600}) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      app.root->resize(width, 800);
      settle();
      settle();
      if (!polishVisible(app.root.get(), QStringLiteral("course-reminder-toggle"))) {
        ASSERT_TRUE(openSettingsSection(app, QStringLiteral("通知与同步")));
      }
      QWidget* row = polishShown(app.root.get(), QStringLiteral("course-reminder-toggle"));
      ASSERT_TRUE(row);
      auto* toggle = row->findChild<QAbstractButton*>(QStringLiteral("settings-entry-switch"));
      ASSERT_TRUE(toggle);
      ASSERT_TRUE(waitUntil([&] { return toggle->isEnabled() && toggle->isVisible(); }, 10s));
      const bool wasOn = reminders.courseEnabled();
      ASSERT_TRUE(clickAsUser(toggle));
      ASSERT_TRUE(waitUntil([&] { return reminders.courseEnabled() != wasOn && !reminders.courseBusy(); }, 10s));
      QWidget* toast = polishShown(app.root.get(), QStringLiteral("zota-notice"));
      ASSERT_TRUE(toast) << "no toast";
      // In place and fully there.
      ASSERT_TRUE(waitUntil([&] {
        settle();
        return toast->graphicsEffect() == nullptr;
      }, 5s));
      const QString name = QStringLiteral("reminder-toast-%1-%2").arg(width).arg(dark ? "dark" : "light");
      const QImage grabbed = app.root->grab().toImage();
      grabbed.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png")));
      const QRect card = inWindow(toast);
      QStringList above;
      for (int y = card.top() + 2; y < card.bottom() - 1; y += 4) {
        for (int x = card.left() + 2; x < card.right() - 1; x += 4) {
          QWidget* hit = app.root->window()->childAt(QPoint(x, y));
          if (hit != toast && !toast->isAncestorOf(hit)) {
            const QString what = hit ? QString::fromLatin1(hit->metaObject()->className()) + u' ' + hit->objectName() : QStringLiteral("nothing");
            if (!above.contains(what)) above << what;
          }
        }
      }
      EXPECT_TRUE(above.isEmpty()) << name.toStdString() << ": over the toast lie " << above.join(u',').toStdString();
      // Opaque: inside its rounded corners the window shows the card's own pixels, nothing of the page.
      const QImage own = toast->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QImage shown = grabbed.copy(card).convertToFormat(QImage::Format_RGB32);
      const int corner = 16;
      int differing = 0;
      for (int y = 1; y < own.height() - 1; ++y)
        for (int x = corner; x < own.width() - corner; ++x)
          if (own.pixel(x, y) != shown.pixel(x, y)) ++differing;
      EXPECT_EQ(differing, 0) << name.toStdString() << ": the page shows through the toast";
      // Closed by its own button before the next switch, as a student clears the way.
      ASSERT_TRUE(clickAsUser(toast->findChild<QWidget*>(QStringLiteral("zota-notice-close"))));
      ASSERT_TRUE(waitUntil([&] {
        settle();
        return !polishVisible(app.root.get(), QStringLiteral("zota-notice"));
      }, 5s));
    }
  }
  applyApplicationTheme(lightThemeData());
  settle();
}

}  // namespace
}  // namespace zota::sandbox

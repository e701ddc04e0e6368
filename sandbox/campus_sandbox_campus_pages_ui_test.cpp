// The campus pages as the demo student meets them on the sandbox, driven by pointer and keys through the
// window: the leave form, a landmark's review and the directory's search field.
#include "sandbox/sandbox_ui_app.h"

#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/community/landmark/landmark_reviews_section.h"
#include "app/core/home/home_quick_access_panel.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/schoolweb/screens/leave/leave_application_form.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/zota_reveal_search_field.h"

#include <QTimer>


namespace zota::sandbox {
namespace {

const AppText kEnglish(AppLocale{QStringLiteral("en"), {}, {}});
const AppText kChinese(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});

// Light and dark, Chinese and English, at the window's present width (or wide and narrow, named
// name-1280-… and name-600-…, `height` high); the window's size, Chinese and light again after.
void shootInBothLanguagesAndThemes(SandboxApp& app, const QString& name, bool wideAndNarrow = false, int height = 800,
                                   const std::function<void()>& arrange = {}) {
  const QSize size = app.root->size();
  const QList<int> widths = wideAndNarrow ? QList<int>{1280, 600} : QList<int>{size.width()};
  for (const int width : widths) {
    const QString shot = wideAndNarrow ? QStringLiteral("%1-%2").arg(name).arg(width) : name;
    for (const bool english : {false, true}) {
      AppTextScope::instance()->setApplicationAppText(english ? kEnglish : kChinese);
      for (const bool dark : {false, true})
        app.shoot(width, dark, QStringLiteral("%1-%2-%3").arg(shot, english ? "en" : "zh", dark ? "dark" : "light"), height,
                  arrange);
    }
  }
  AppTextScope::instance()->setApplicationAppText(kChinese);
  applyApplicationTheme(lightThemeData());
  app.root->resize(size);
  settle();
}

QWidget* shownAnywhere(const QString& name) {
  for (QWidget* widget : QApplication::allWidgets())
    if (widget->objectName() == name && widget->isVisible()) return widget;
  return nullptr;
}

QWidget* shownAnywhereSoon(const QString& name, std::chrono::milliseconds limit = 10s) {
  QWidget* found = nullptr;
  waitUntil([&] {
    settle();
    return (found = shownAnywhere(name)) != nullptr;
  }, limit);
  return found;
}

// A click into a field and the keys typed there, as a student does it: what the field holds afterwards.
QString typeInto(QWidget* field, const QString& text, bool replace = false) {
  if (const ::testing::AssertionResult clicked = clickAsUser(field); !clicked)
    return QStringLiteral("<not clickable: %1>").arg(QString::fromUtf8(clicked.message()));
  QWidget* focused = QApplication::focusWidget();
  if (replace) QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(focused, text);
  settle();
  // The page may render again while typing: read the field that holds the focus now.
  QWidget* holder = QApplication::focusWidget();
  for (QWidget* up = holder; up; up = up->parentWidget()) {
    if (auto* line = qobject_cast<QLineEdit*>(up)) return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(up)) return plain->toPlainText();
  }
  return QStringLiteral("<focus left the field>");
}

// Two clicks at the widget's centre as fast as a double click, through the window.
::testing::AssertionResult doubleClickAsUser(QWidget* target) {
  if (!target || !target->isVisible()) return ::testing::AssertionFailure() << "nothing shown to click";
  QWidget* window = target->window();
  const QPoint at = target->mapTo(window, target->rect().center());
  QWidget* hit = window->childAt(at);
  if (hit != target && !target->isAncestorOf(hit)) return ::testing::AssertionFailure() << "the pointer reaches another widget";
  QTest::mouseMove(window->windowHandle(), at);
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
  return ::testing::AssertionSuccess();
}

// The row's chevrons on screen: the signs that a tap opens a picker.
int shownChevrons(QWidget* row) {
  int count = 0;
  for (LucideIconView* icon : row->findChildren<LucideIconView*>())
    if (icon->isVisible() && icon->codePoint() == 0xE06F) ++count;
  return count;
}

// Clicks the entry of the pop-up menu that the next click opens (the menu runs its own event loop).
void chooseFromTheNextMenu(const QString& label) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [attempt, label] {
    QWidget* popup = QApplication::activePopupWidget();
    MenuActionItem* entry = nullptr;
    if (popup) {
      for (MenuActionItem* item : popup->findChildren<MenuActionItem*>())
        if (item->spec().label == label && item->isVisible()) entry = item;
    }
    if (!entry) {
      QTimer::singleShot(50, *attempt);
      return;
    }
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
  };
  QTimer::singleShot(0, *attempt);
}

// The leave form of the demo student: every field takes its typing from the first click, a discard
// question takes the click on its own button, and once filed the form shows nothing to edit.
TEST(CampusPagesUiTest, TheLeaveFormTakesEveryFieldOnTheFirstClickFilesAndIsThenReadOnly) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  signInAsStudent(app, run.sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  ASSERT_TRUE(windowInFront(app));
  // A tall window: every field of the form in view without scrolling.
  app.root->resize(1280, 1300);
  settle();
  // From its home tile, as a student opens it.
  ASSERT_TRUE(openFromItsHomeTile(app, HomeServiceCard::leaveApplication));
  LeaveApplicationPage* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    page = app.root->findChild<LeaveApplicationPage*>();
    return page && page->form() && page->form()->isVisible() && !page->state()->busy();
  }, 60s)) << (app.shoot(1280, false, QStringLiteral("leave-page-not-ready")), "the leave form")
           << (page ? page->shownStatusText().toStdString() : std::string(" no page"));
  LeaveApplicationForm* form = page->form();

  // "放弃" in the discard question takes the click: the school's form is read again, nothing opens behind.
  EXPECT_EQ(typeInto(shownAnywhereSoon(QStringLiteral("leave-familyPhone")), QStringLiteral("1")), QStringLiteral("1"));
  ASSERT_TRUE(page->state()->hasUnsyncedEdits());
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-reread-form"))));
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-discard-accept"))));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !page->state()->busy() && page->form() && !page->state()->hasUnsyncedEdits();
  }, 60s));
  EXPECT_FALSE(shownAnywhere(QStringLiteral("leave-course-picker")));
  EXPECT_FALSE(page->state()->coursePickerRoute());
  form = page->form();
  EXPECT_TRUE(form->familyPhoneField()->text().isEmpty());

  // A double click on "放弃" the moment the question shows: its second click reaches nothing behind.
  EXPECT_EQ(typeInto(shownAnywhereSoon(QStringLiteral("leave-familyPhone")), QStringLiteral("2")), QStringLiteral("2"));
  ASSERT_TRUE(page->state()->hasUnsyncedEdits());
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-reread-form"))));
  ASSERT_TRUE(doubleClickAsUser(shownAnywhereSoon(QStringLiteral("leave-discard-accept"))));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !page->state()->busy() && page->form() && !page->state()->hasUnsyncedEdits();
  }, 60s));
  EXPECT_FALSE(shownAnywhere(QStringLiteral("leave-course-picker")));
  EXPECT_FALSE(page->state()->coursePickerRoute());
  EXPECT_FALSE(page->state()->openDialogRoute() && page->state()->openDialogRoute()->isActive())
      << "a dialog opened by the double click";
  form = page->form();
  EXPECT_TRUE(form->familyPhoneField()->text().isEmpty());

  // Each text field, on the first click.
  EXPECT_EQ(typeInto(shownAnywhereSoon(QStringLiteral("leave-mobile")), QStringLiteral("13800138001"), true),
            QStringLiteral("13800138001"));
  EXPECT_EQ(typeInto(shownAnywhereSoon(QStringLiteral("leave-familyPhone")), QStringLiteral("13900139000")),
            QStringLiteral("13900139000"));
  // Typed keys are Latin (a test has no input method).
  EXPECT_EQ(typeInto(shownAnywhereSoon(QStringLiteral("leave-details")), QStringLiteral("Fever, resting in the dormitory.")).toStdString(),
            "Fever, resting in the dormitory.");
  // The leave type from its menu: the entry under the pointer, once the menu is open.
  chooseFromTheNextMenu(QStringLiteral("病假"));
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-reason"))));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    auto* reason = page->form() ? page->form()->findChild<QToolButton*>(QStringLiteral("leave-reason")) : nullptr;
    return reason && reason->text() == translateAppText(reason, QStringLiteral("病假"));
  }, 10s));
  EXPECT_TRUE(page->state()->hasUnsyncedEdits());
  // The period's rows open their pickers: each shows its chevron.
  for (const char* key : {"leave-beginDate", "leave-beginTime", "leave-endDate", "leave-endTime"}) {
    QWidget* row = shownAnywhere(QLatin1String(key));
    ASSERT_TRUE(row) << key;
    EXPECT_EQ(shownChevrons(row), 1) << key;
  }
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-form-filled"), true, 1300);

  // "取消" keeps the edits, and nothing opens behind the question either.
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-reread-form"))));
  QWidget* cancel = shownAnywhereSoon(QStringLiteral("leave-discard-cancel"));
  ASSERT_TRUE(cancel) << "the discard question";
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-discard-question"), true);
  cancel = shownAnywhereSoon(QStringLiteral("leave-discard-cancel"));
  ASSERT_TRUE(clickAsUser(cancel));
  ASSERT_TRUE(waitUntil([&] { return !shownAnywhere(QStringLiteral("leave-discard-dialog")); }, 5s));
  settle();
  EXPECT_FALSE(shownAnywhere(QStringLiteral("leave-course-picker")));
  EXPECT_FALSE(page->state()->coursePickerRoute());
  EXPECT_TRUE(page->state()->hasUnsyncedEdits());
  EXPECT_EQ(page->form()->familyPhoneField()->text(), QStringLiteral("13900139000"));

  // Filing: the summary's box ticked and confirmed by pointer, the school's questions answered.
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-submit"))));
  auto* summary = qobject_cast<LeaveApplicationSummaryDialog*>(shownAnywhereSoon(QStringLiteral("leave-summary"), 60s));
  ASSERT_TRUE(summary) << page->state()->errorText().value_or(QString()).toStdString();
  EXPECT_FALSE(summary->confirmButton()->isEnabled());
  ASSERT_TRUE(clickAsUser(summary->acknowledgement()->tile()));
  EXPECT_TRUE(summary->acknowledgement()->isChecked());
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-summary"), true);
  ASSERT_TRUE(clickAsUser(summary->confirmButton()));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    if (QWidget* accept = shownAnywhere(QStringLiteral("leave-school-confirmation-accept"))) clickAsUser(accept);
    return page->state()->submissionSucceeded();
  }, 90s)) << page->state()->errorText().value_or(QString()).toStdString();
  // Filed: readable, not editable (the form is built again for the filed application).
  ASSERT_TRUE(waitUntil([&] {
    settle();
    form = page->form();
    return form && form->isFiled();
  }, 20s));
  for (const char* key : {"leave-add-course", "leave-upload", "leave-course-remove-0", "leave-course-change-0",
                          "leave-reread-form"}) {
    EXPECT_FALSE(shownAnywhere(QLatin1String(key))) << key;
  }
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (widget->objectName().startsWith(QLatin1String("leave-file-remove-"))) {
      EXPECT_FALSE(widget->isVisible());
    }
  }
  EXPECT_TRUE(form->familyPhoneField()->isReadOnly());
  EXPECT_TRUE(form->detailsField()->isReadOnly());
  // Nothing of the period opens a picker any more: no chevrons.
  for (const char* key : {"leave-beginDate", "leave-beginTime", "leave-endDate", "leave-endTime"}) {
    QWidget* row = shownAnywhereSoon(QLatin1String(key));
    ASSERT_TRUE(row) << key;
    EXPECT_EQ(shownChevrons(row), 0) << key;
  }
  const QString before = form->familyPhoneField()->text();
  clickAsUser(form->familyPhoneField());
  QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : form, QStringLiteral("99"));
  settle();
  EXPECT_EQ(page->form()->familyPhoneField()->text(), before);
  ASSERT_EQ(run.sandbox.peers().portal->leaveSubmissions().size(), 1u);
  EXPECT_EQ(run.sandbox.peers().portal->leaveSubmissions()[0]["familyPhone"], "13900139000");
  // Behind the school's answer, the filed form; "返回" takes the student back.
  // The whole form in the picture: its period rows too.
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-form-filed"), true, 1300);
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-success-accept"))));
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return !app.root->findChild<LeaveApplicationPage*>();
  }, 10s));
}

// A review of a landmark posted from its page with four stars: it shows its author as the community
// knows the student (never the student number) and its stars, like the reviews around it.
TEST(CampusPagesUiTest, APostedLandmarkReviewShowsItsAuthorAndItsStars) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  ASSERT_TRUE(windowInFront(app));
  HomeShell* shell = app.shell();
  ASSERT_TRUE(shell);
  // From the home tile to the hub, and from North Canteen's card to its page.
  ASSERT_TRUE(openFromItsHomeTile(app, HomeServiceCard::campusLandmarks));
  LifeUnitCard* canteen = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    canteen = nullptr;
    for (LifeUnitCard* card : app.root->findChildren<LifeUnitCard*>())
      if (card->isVisible() && card->state()->entryId() == QStringLiteral("north-canteen")) canteen = card;
    return canteen != nullptr;
  }, 30s)) << "North Canteen's card on the hub";
  ASSERT_TRUE(clickAsUser(canteen));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return shownAnywhere(QStringLiteral("landmark-detail-scroll")) != nullptr;
  }, 30s)) << "North Canteen's page";
  Navigator* tabStack = Navigator::of(shell->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);

  QWidget* entry = shownAnywhereSoon(QStringLiteral("qx-comment-entry"), 30s);
  ASSERT_TRUE(entry) << "the comment bar";
  ASSERT_TRUE(clickAsUser(entry));
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("qx-editor-rating-4"))));
  const QString text = QStringLiteral("Great soy milk at breakfast, quiet before seven.");
  QWidget* input = shownAnywhereSoon(QStringLiteral("qx-comment-input"));
  ASSERT_TRUE(input);
  ASSERT_TRUE(clickAsUser(input));
  // The click gives the field the keys, as a student's does.
  const auto inField = [&] {
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == input || input->isAncestorOf(focused));
  };
  ASSERT_TRUE(waitUntil(inField, 5s)) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                      : "no focus");
  QTest::keyClicks(QApplication::focusWidget(), text);
  settle();
  auto* typed = qobject_cast<QPlainTextEdit*>(input);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->toPlainText(), text);
  shootInBothLanguagesAndThemes(app, QStringLiteral("landmark-review-editor"), true);
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("qx-comment-submit"))));

  // The new review's row, once the list has it.
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    row = nullptr;
    for (QWidget* candidate : app.root->findChildren<QWidget*>()) {
      if (!candidate->objectName().startsWith(QLatin1String("review-row-")) || !candidate->isVisible()) continue;
      for (QLabel* label : candidate->findChildren<QLabel*>())
        if (label->text().contains(text)) row = candidate;
    }
    return row != nullptr;
  }, 30s)) << "the posted review in the list";
  QStringList shownTexts;
  for (QLabel* label : row->findChildren<QLabel*>()) shownTexts << label->text();
  EXPECT_FALSE(shownTexts.join(u'|').contains(run.sandbox.student().number)) << shownTexts.join(u'|').toStdString();
  // Signed with the student's name (a named post) or anonymously, as the community shows it.
  EXPECT_TRUE(shownTexts.contains(run.sandbox.student().name) || shownTexts.contains(QStringLiteral("匿名同学")))
      << shownTexts.join(u'|').toStdString();
  auto* stars = row->findChild<ReviewStarRow*>(QStringLiteral("review-stars"));
  ASSERT_TRUE(stars) << "the author's stars on the review";
  EXPECT_TRUE(stars->isVisible());
  EXPECT_EQ(stars->value(), 4);
  // The posted review in the picture, at each width and in each language (the list lays its rows out anew).
  shootInBothLanguagesAndThemes(app, QStringLiteral("landmark-review-posted"), true, 800, [&] {
    auto* area = qobject_cast<QScrollArea*>(shownAnywhere(QStringLiteral("landmark-detail-scroll")));
    for (QWidget* candidate : app.root->findChildren<QWidget*>()) {
      if (!area || !candidate->objectName().startsWith(QLatin1String("review-row-")) || !candidate->isVisible()) continue;
      for (QLabel* label : candidate->findChildren<QLabel*>())
        if (label->text().contains(text)) area->ensureWidgetVisible(candidate, 0, 120);
    }
  });
  tabStack->pop();
  settle();
}

// The directory's search: typed, then cleared with the field's × on the first click.
TEST(CampusPagesUiTest, TheDirectorySearchClearsWithItsCrossButton) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(windowInFront(app));
  HomeShell* shell = app.shell();
  ASSERT_TRUE(shell);
  // From its home tile.
  ASSERT_TRUE(openFromItsHomeTile(app, HomeServiceCard::campusDirectory));
  CampusDirectoryPage* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return (page = app.root->findChild<CampusDirectoryPage*>()) != nullptr;
  }, 10s));
  Navigator* tabStack = Navigator::of(shell->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return page->state()->organizations().has_value() && page->searchField() && page->searchField()->isVisible();
  }, 30s));
  // A first open keeps nothing from before: the line says when the school's pages were last read.
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->isVisible()) {
      EXPECT_FALSE(label->text().contains(QStringLiteral("沿用上次资料"))) << label->text().toStdString();
    }
  }
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-first-open"), true);

  ZotaRevealSearchField* search = page->searchField();
  ASSERT_TRUE(typeIntoSearchField(search, QStringLiteral("Shen")));
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-search-typed"), true);
  // Away from the field first, as a student looks at the results, then the ×.
  ASSERT_TRUE(clickAsUser(search->cancelButton()));
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return search->lineEdit()->text().isEmpty();
  }, 5s)) << search->lineEdit()->text().toStdString();
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-search-cleared"), true);
  tabStack->pop();
  settle();
}

// A theme chosen in the settings is there in the first frame after the click, in every part of the
// window: the profile card, the settings column and the navigation alike.
TEST(CampusPagesUiTest, AThemeChosenInTheSettingsRepaintsTheWholeWindowAtOnce) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  ASSERT_TRUE(openAppearanceSettings(app));
  QWidget* dark = shownSoon(app.root.get(), QStringLiteral("theme-mode-dark"));
  QWidget* light = shownSoon(app.root.get(), QStringLiteral("theme-mode-light"));
  ASSERT_TRUE(dark && light);
  // The share of the window's pixels in the page background or surface colour of a theme's tokens.
  const auto shareIn = [](const QImage& image, const AppThemeTokens& tokens) {
    qint64 near = 0;
    qint64 all = 0;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) {
        const QColor c = image.pixelColor(x, y);
        ++all;
        for (const QColor& token : {tokens.background, tokens.surface}) {
          if (std::abs(c.red() - token.red()) + std::abs(c.green() - token.green()) + std::abs(c.blue() - token.blue()) < 12) {
            ++near;
            break;
          }
        }
      }
    return double(near) / double(all);
  };
  AppearanceSettings& appearance = app.root->state().appearanceSettings();
  // The click, and the window as it is the moment the setting took it: no frame of animation after it.
  const auto switchTo = [&](QWidget* tile, AppThemeMode mode) {
    QTest::mouseClick(app.root->windowHandle(), Qt::LeftButton, {}, tile->mapTo(app.root.get(), tile->rect().center()));
    EXPECT_TRUE(waitUntil([&] { return appearance.themeMode() == mode; }, 10s));
    return app.root->grab().toImage();
  };
  ASSERT_TRUE(clickAsUser(light));
  settle();
  EXPECT_GT(shareIn(app.root->grab().toImage(), lightAppThemeTokens()), 0.5) << "the light settings page";
  for (const bool toDark : {true, false}) {
    QWidget* tile = shownSoon(app.root.get(), toDark ? QStringLiteral("theme-mode-dark") : QStringLiteral("theme-mode-light"));
    ASSERT_TRUE(tile);
    const QImage first = switchTo(tile, toDark ? AppThemeMode::dark : AppThemeMode::light);
    const QString name = toDark ? QStringLiteral("dark") : QStringLiteral("light");
    first.save(QDir(screenshotFolder()).filePath(QStringLiteral("theme-switch-to-") + name + QStringLiteral("-first-frame.png")));
    const AppThemeTokens& before = toDark ? lightAppThemeTokens() : darkAppThemeTokens();
    const AppThemeTokens& after = toDark ? darkAppThemeTokens() : lightAppThemeTokens();
    EXPECT_LT(shareIn(first, before), 0.01) << "parts of the old theme left in the first frame: " << name.toStdString();
    EXPECT_GT(shareIn(first, after), 0.5) << name.toStdString();
    settle();
  }
}

}  // namespace
}  // namespace zota::sandbox

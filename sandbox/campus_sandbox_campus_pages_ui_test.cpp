// The campus pages as the demo student meets them on the sandbox, driven by pointer and keys through the
// window: the leave form, a landmark's review and the directory's search field.
#include "sandbox/sandbox_ui_app.h"

#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/public_directory_http_cache.h"
#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/community/landmark/landmark_reviews_section.h"
#include "app/schoolweb/screens/leave/leave_application_form.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/leave/leave_application_summary_dialog.h"
#include "app/schoolweb/screens/school_sign_on_urls.h"
#include "app/base/url_rules.h"
#include "app/ui/kit/menu_action_item.h"
#include "app/ui/kit/zota_reveal_search_field.h"

#include <QSslCertificate>
#include <QTimer>


namespace zota::sandbox {
namespace {

const AppText kEnglish(AppLocale{QStringLiteral("en"), {}, {}});
const AppText kChinese(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});

// Light and dark, Chinese and English, at the window's present width; Chinese and light again after.
void shootInBothLanguagesAndThemes(SandboxApp& app, const QString& name) {
  const QSize size = app.root->size();
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? kEnglish : kChinese);
    for (const bool dark : {false, true})
      app.shoot(app.root->width(), dark, QStringLiteral("%1-%2-%3").arg(name, english ? "en" : "zh", dark ? "dark" : "light"));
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

// The window in front with the keyboard, as the student's window is: clicks give fields the focus.
::testing::AssertionResult windowInFront(SandboxApp& app) {
  app.root->activateWindow();
  if (!QTest::qWaitForWindowActive(app.root.get())) return ::testing::AssertionFailure() << "the window is not active";
  return ::testing::AssertionSuccess();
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
  // The page as the home tile opens it, its school pages on the sandbox (the tile's read the build's hosts).
  const AddressTable& table = run.sandbox.addresses();
  LeaveApplicationPage::Options leave;
  leave.session = app.session.get();
  const SchoolSignOnSettings signOn = sandboxSignOnSettings(table);
  leave.environment.signOn = signOn;
  leave.environment.workflowUrl =
      signOn.portalBaseUrl + QStringLiteral("/spa/workflow/static4form/index.html?_rdm=") +
      buildSettingText(BuildSetting::leaveWorkflowRdm) + QStringLiteral("#/main/workflow/req?iscreate=1&workflowid=") +
      buildSettingText(BuildSetting::leaveWorkflowId) + QStringLiteral("&_key=b3e7a0");
  QFile authority(run.sandbox.authorityCertificatePath());
  ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
  leave.environment.extraAuthorities = QSslCertificate::fromData(authority.readAll(), QSsl::Pem);
  Navigator* tabStack = Navigator::of(app.shell()->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);
  tabStack->pushPage(new LeaveApplicationPage(std::move(leave)));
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
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-form-filled"));

  // "取消" keeps the edits, and nothing opens behind the question either.
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("leave-reread-form"))));
  QWidget* cancel = shownAnywhereSoon(QStringLiteral("leave-discard-cancel"));
  ASSERT_TRUE(cancel) << "the discard question";
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-discard-question"));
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
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-summary"));
  ASSERT_TRUE(clickAsUser(summary->confirmButton()));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    if (QWidget* accept = shownAnywhere(QStringLiteral("leave-school-confirmation-accept"))) clickAsUser(accept);
    return page->state()->submissionSucceeded();
  }, 90s)) << page->state()->errorText().value_or(QString()).toStdString();
  settle();
  // Filed: readable, not editable.
  form = page->form();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->isFiled());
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
  const QString before = form->familyPhoneField()->text();
  clickAsUser(form->familyPhoneField());
  QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : form, QStringLiteral("99"));
  settle();
  EXPECT_EQ(page->form()->familyPhoneField()->text(), before);
  ASSERT_EQ(run.sandbox.peers().portal->leaveSubmissions().size(), 1u);
  EXPECT_EQ(run.sandbox.peers().portal->leaveSubmissions()[0]["familyPhone"], "13900139000");
  // Behind the school's answer, the filed form; "返回" takes the student back.
  shootInBothLanguagesAndThemes(app, QStringLiteral("leave-form-filed"));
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
  // The page on a catalog service of the sandbox's back end (the app's own reads the build's).
  CampusCatalogService::Options catalogOptions;
  catalogOptions.baseUrl = run.sandbox.addresses().baseUrl(QStringLiteral("back-end"));
  catalogOptions.client = createHttpClient(6);
  catalogOptions.applicationSupportFolder = run.appFolder.filePath(QStringLiteral("catalog"));
  CampusCatalogService catalog(catalogOptions);
  testing::runTask(catalog.loadCampusCatalog());
  ASSERT_TRUE(catalog.catalog());
  // As the shell makes the page, with the reviews on the sandbox's community service.
  CampusLandmarkDetailPageOptions options;
  options.landmarkId = QStringLiteral("north-canteen");
  options.catalogService = &catalog;
  options.session = app.session.get();
  options.owner = app.session->currentAccount().value_or(QStringLiteral("local"));
  options.reviews.storage = &run.keyring;
  options.reviews.qx = app.qx.get();
  options.reviews.client.baseUrl = run.sandbox.addresses().baseUrl(QStringLiteral("back-end"));
  auto* page = new CampusLandmarkDetailPage(std::move(options));
  Navigator* tabStack = Navigator::of(shell->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);
  tabStack->pushPage(page);

  QWidget* entry = shownAnywhereSoon(QStringLiteral("qx-comment-entry"), 30s);
  ASSERT_TRUE(entry) << "the comment bar";
  ASSERT_TRUE(clickAsUser(entry));
  ASSERT_TRUE(clickAsUser(shownAnywhereSoon(QStringLiteral("qx-editor-rating-4"))));
  const QString text = QStringLiteral("Great soy milk at breakfast, quiet before seven.");
  QWidget* input = shownAnywhereSoon(QStringLiteral("qx-comment-input"));
  ASSERT_TRUE(input);
  ASSERT_TRUE(clickAsUser(input));
  // The keys go to the comment field (its sheet keeps no focus of its own after the star's save).
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClicks(focused && (focused == input || input->isAncestorOf(focused)) ? focused : input, text);
  settle();
  shootInBothLanguagesAndThemes(app, QStringLiteral("landmark-review-editor"));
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
  if (auto* area = qobject_cast<QScrollArea*>(shownAnywhere(QStringLiteral("landmark-detail-scroll"))))
    area->ensureWidgetVisible(row, 0, 120);
  shootInBothLanguagesAndThemes(app, QStringLiteral("landmark-review-posted"));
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
  // The page on the sandbox's back end (the app's own client reads the build's).
  PublicDirectoryHttpCache::Options cacheOptions;
  const QString cacheFolder = run.appFolder.filePath(QStringLiteral("directory"));
  cacheOptions.supportFolder = [cacheFolder] { return cacheFolder; };
  PublicDirectoryHttpCache cache(cacheOptions);
  BackEndDirectoryClient::Options clientOptions;
  clientOptions.cache = &cache;
  clientOptions.baseUrl = run.sandbox.addresses().baseUrl(QStringLiteral("back-end"));
  CampusDirectoryPage::Options options;
  options.context.session = app.session.get();
  options.client = std::make_shared<BackEndDirectoryClient>(std::move(clientOptions));
  auto* page = new CampusDirectoryPage(std::move(options));
  Navigator* tabStack = Navigator::of(shell->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);
  tabStack->pushPage(page);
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
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-first-open"));

  ZotaRevealSearchField* search = page->searchField();
  QWidget* field = search->lineEdit()->isVisible() ? static_cast<QWidget*>(search->lineEdit()) : search;
  ASSERT_TRUE(clickAsUser(field));
  ASSERT_TRUE(waitUntil([&] { return search->lineEdit()->hasFocus(); }, 5s));
  QTest::keyClicks(search->lineEdit(), QStringLiteral("Shen"));
  settle();
  EXPECT_EQ(search->lineEdit()->text(), QStringLiteral("Shen"));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return search->cancelButton() && search->cancelButton()->isVisible();
  }, 10s));
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-search-typed"));
  // Away from the field first, as a student looks at the results, then the ×.
  ASSERT_TRUE(clickAsUser(search->cancelButton()));
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return search->lineEdit()->text().isEmpty();
  }, 5s)) << search->lineEdit()->text().toStdString();
  shootInBothLanguagesAndThemes(app, QStringLiteral("directory-search-cleared"));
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

/*
 * Builds the user tab's page from the shell's services: an identity area, a settings overview, and
 * the rows of a section, which are created when that section is opened. The constructor makes the
 * widgets of both layouts once; applyLayout() then shows, hides and sizes them by the wide flag
 * held in state_, and rebuild() copies session, theme, locale and version values into them.
 * Session, appearance, language and avatar signals lead to rebuild(), while a change of state_
 * runs both. Rows may sit in a navigator above the page, so callbacks that outlive it hold
 * QPointers.
 */
#include "app/core/user/user_tab_page.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/core/artwork/user_header_backdrop.h"
#include "app/core/shell/home_shell.h"
#include "app/core/user/settings_entry.h"
#include "app/core/user/settings_groups.h"
#include "app/core/user/mail_radar_settings_section.h"
#include "app/core/user/notification_timing_section.h"
#include "app/core/user/sync_rows.h"
#include "app/documents/download_location_row.h"
#include "app/lernio/screens/lernio_avatar_update_row.h"
#include "app/services/campus_card/user_identity_panel.h"
#include "app/settings/app_language_settings.h"
#include "app/settings/appearance_settings.h"
#include "app/settings/student_avatar.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {

// The scroll area takes ownership of content, but is returned without a parent, so the caller has
// to put it into a layout.
QScrollArea* plainScrollArea(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the viewport: it takes the viewport's width, so no horizontal bar is
  // needed, and grows to at least its height, which gives the stretches at the end of the layouts
  // something to fill.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

// Gives the overview entry and the section page's app bar the same words. With no default in the
// switch, a compiler can warn when a new section lacks a title.
QString sectionTitle(UserTabPage::Section section) {
  switch (section) {
    case UserTabPage::Section::general:
      return QStringLiteral("通用设置");
    case UserTabPage::Section::notificationsAndSync:
      return QStringLiteral("通知与同步");
    case UserTabPage::Section::appearanceAndLanguage:
      return QStringLiteral("外观与语言");
    case UserTabPage::Section::personalization:
      return QStringLiteral("个性化");
    case UserTabPage::Section::about:
      return QStringLiteral("关于应用");
    case UserTabPage::Section::accountAndSecurity:
      return QStringLiteral("账户与安全");
  }
  return {};
}

// The narrow layout's identity block: the artwork with its fade behind, the profile card at the bottom
// (64 px of top space, the card at most 460 px wide and centred).
class NarrowIdentityBlock : public QWidget {
 public:
  // background_ is created before card_, and later siblings are painted on top, so the card stays
  // in front of the artwork. The background is not in the layout; resizeEvent() places it.
  NarrowIdentityBlock(const QString& assetsFolder, QWidget* parent)
      : QWidget(parent), background_(new UserTabBackground(new UserHeaderBackdrop(Qt::AlignTop | Qt::AlignHCenter), this)) {
    setObjectName(QStringLiteral("user-mobile-identity-header"));
    card_ = new UserProfileCard(assetsFolder, this);
    card_->setBackdropSource(background_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kUserIdentityOuterSpacing, 64, kUserIdentityOuterSpacing, 0);
    layout->setSpacing(0);
    // The stretch takes the height beyond the card and its margins, which pushes the card to the
    // bottom when applyLayout() gives the block a larger minimum height.
    layout->addStretch(1);
    layout->addWidget(card_, 0, Qt::AlignHCenter);
  }
  UserProfileCard* card() const { return card_; }

 protected:
  // Keeps the two children in step with the block: the background covers all of it, margins
  // included, and the card gets the width between the side margins. The lower bound of 0 matters
  // while the block is narrower than its two margins, where the difference would be negative.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    // Alignment in the layout gives the card its size hint; it takes the width up to its maximum.
    card_->setFixedWidth(std::clamp(width() - 2 * kUserIdentityOuterSpacing, 0, int(UserProfileCard::maxWidth)));
  }

 private:
  UserTabBackground* background_;
  UserProfileCard* card_;
};

// Sections listed here get one card per row; the others put their rows together in one card.
bool separatesGroups(UserTabPage::Section section) {
  return section == UserTabPage::Section::notificationsAndSync || section == UserTabPage::Section::appearanceAndLanguage;
}

}  // namespace

// Returns a page without a parent, which the caller has to adopt. Fields of UserTabServices not
// copied here, such as assetsFolder and qxPage, keep their defaults, and the UserTabPage
// constructor fills in packageInfo and deviceLocales.
QWidget* makeUserTabPage(HomeShell& shell) {
  const HomeShellServices& from = shell.services();
  // These three are the services the page's constructor asserts and then uses without further
  // checks, so a shell lacking one of them gets the placeholder instead.
  if (!from.session || !from.appearance || !from.language) return makePlaceholderTabPage(AppTab::user, shell);
  UserTabServices services;
  services.session = from.session;
  services.appLock = from.appLock;
  services.appearance = from.appearance;
  services.language = from.language;
  services.liveActivities = from.liveActivities;
  services.updates = from.updates;
  services.personalSync = from.personalSync;
  services.reminders = from.reminders;
  services.habits = from.habits;
  services.radarHost = from.radarHost;
  services.qxAccount = from.qxAccount;
  services.preferences = from.preferences;
  services.lifecycle = from.lifecycle;
  services.clearAssistantHistory = from.clearAssistantHistory;
  services.disableAssistant = from.disableAssistant;
  services.openLink = from.openLink;
  services.downloads = from.downloads;
  return new UserTabPage(std::move(services));
}

// Puts the app bar above a scrolling list of cards. Three rows with separateGroups give three
// cards 16 px apart; without it they share one. An empty list gives no card at all, as for the
// general section when neither a radar host nor downloads are present.
SettingsDetailPane::SettingsDetailPane(const QString& title, const QList<QWidget*>& rows, bool separateGroups,
                                       QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("settings-detail-pane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ZotaAppBarOptions bar;
  bar.title = title;
  bar.toolbarHeight = 56;
  auto* appBar = new ZotaAppBar(std::move(bar), this);
  appBar->setObjectName(QStringLiteral("settings-detail-app-bar"));
  column->addWidget(appBar);

  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(16, 16, 16, 24);
  list->setSpacing(16);
  if (separateGroups) {
    for (QWidget* row : rows) list->addWidget(centeredSettingsGroup(makeSettingsGroupCard({row})));
  } else if (!rows.isEmpty()) {
    list->addWidget(centeredSettingsGroup(makeSettingsGroupCard(rows)));
  }
  // Holds the cards at the top when they are shorter than the pane.
  list->addStretch(1);
  auto* scroll = plainScrollArea(body);
  scroll->setObjectName(QStringLiteral("settings-detail-scroll"));
  column->addWidget(scroll, 1);
}

void SettingsDetailPane::keyPressEvent(QKeyEvent* event) {
  // Back from wherever the pane was pushed: the page's own navigator or the root one.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop()) {
      navigator->maybePop();
      // Accepted whatever maybePop() returns, so the same key press does not travel on to
      // UserTabPage::keyPressEvent() and ask for a second pop. With nothing to pop, the base class
      // gets the event and the parents can still act on it.
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

// state_ is built from services_.preferences, which works because the header declares services_
// before state_: members are initialised in declaration order, so the moved services are in place
// by then.
UserTabPage::UserTabPage(UserTabServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(new SettingsPageState(services_.preferences, this)) {
  Q_ASSERT(services_.session && services_.appearance && services_.language);
  setObjectName(QStringLiteral("user-tab-page"));
  // The default loader captures nothing, so its coroutine does not depend on the lambda object
  // staying alive.
  if (!services_.packageInfo) {
    services_.packageInfo = []() -> QCoro::Task<PackageInfo> { co_return currentPackageInfo(); };
  }
  if (!services_.deviceLocales) services_.deviceLocales = devicePreferredLocales;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  layoutHost_ = new QWidget(this);
  outer->addWidget(layoutHost_);
  split_ = new QHBoxLayout(layoutHost_);
  split_->setContentsMargins(0, 0, 0, 0);
  split_->setSpacing(0);
  identitySlot_ = new QWidget(layoutHost_);
  identitySlot_->setObjectName(QStringLiteral("user-identity-slot"));
  auto* slotLayout = new QVBoxLayout(identitySlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  // The wide panel and the narrow block further down exist side by side, each with its own
  // backdrop. A change of layout only toggles their visibility, so the navigator and the sections
  // open in it survive a resize.
  identityPanel_ = new UserIdentityPanel(new UserHeaderBackdrop(Qt::AlignCenter), services_.assetsFolder);
  slotLayout->addWidget(identityPanel_);
  split_->addWidget(identitySlot_);
  navigator_ = new Navigator(layoutHost_);
  navigator_->setObjectName(QStringLiteral("user-settings-navigator"));
  // The stretch gives the navigator the width the identity slot leaves, and all of it once the
  // slot is hidden.
  split_->addWidget(navigator_, 1);

  // The overview: in the narrow layout the identity block scrolls with it.
  auto* overview = new QWidget;
  overview->setObjectName(QStringLiteral("settings-overview"));
  auto* overviewLayout = new QVBoxLayout(overview);
  overviewLayout->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  auto* identityBlock = new NarrowIdentityBlock(services_.assetsFolder, content);
  narrowCard_ = identityBlock->card();
  identityBlock_ = identityBlock;
  contentLayout->addWidget(identityBlock_);
  surface_ = new QWidget(content);
  surfaceLayout_ = new QVBoxLayout(surface_);
  surfaceLayout_->setSpacing(0);
  notices_ = new QWidget(surface_);
  notices_->setObjectName(QStringLiteral("user-settings-notices"));
  noticesLayout_ = new QVBoxLayout(notices_);
  noticesLayout_->setContentsMargins(16, 18, 16, 0);
  surfaceLayout_->addWidget(notices_);
  // The gap between the notice and the groups; rebuild() sets its height, since it depends on both
  // the layout and the notice.
  noticeSpacer_ = new QWidget(surface_);
  surfaceLayout_->addWidget(noticeSpacer_);

  // The overview groups: preferences, 16 px, then account.
  for (Section section : {Section::general, Section::notificationsAndSync, Section::appearanceAndLanguage,
                          Section::personalization, Section::about, Section::accountAndSecurity}) {
    SettingsEntryOptions options;
    options.title = sectionTitle(section);
    options.onTap = [this, section] { openSection(section); };
    if (section == Section::general) options.key = QStringLiteral("general-settings-entry");
    entries_[int(section)] = new SettingsEntry(std::move(options));
  }
  auto* groups = new QWidget(surface_);
  auto* groupsLayout = new QVBoxLayout(groups);
  groupsLayout->setContentsMargins(16, 0, 16, 0);
  groupsLayout->setSpacing(16);
  groupsLayout->addWidget(centeredSettingsGroup(makeSettingsGroupCard(
      {entries_[int(Section::general)], entries_[int(Section::notificationsAndSync)],
       entries_[int(Section::appearanceAndLanguage)], entries_[int(Section::personalization)]},
      QStringLiteral("user-preferences-group"))));
  // Account comes before about here, the reverse of their order in the enum.
  groupsLayout->addWidget(centeredSettingsGroup(makeSettingsGroupCard(
      {entries_[int(Section::accountAndSecurity)], entries_[int(Section::about)]}, QStringLiteral("user-account-group"))));
  surfaceLayout_->addWidget(groups);
  surfaceLayout_->addStretch(1);
  contentLayout->addWidget(surface_, 1);
  overviewScroll_ = plainScrollArea(content);
  overviewLayout->addWidget(overviewScroll_);
  // The overview is the navigator's first route and stays at the bottom, so going back ends there.
  navigator_->pushPage(overview, QStringLiteral("settings-overview"));

  // A section page the navigator took off leaves the open list.
  connect(navigator_, &Navigator::routesChanged, this, [this] {
    // openSettingsSection() reads this list to choose a navigator. An entry left behind would make
    // a narrow page open its next section in its own navigator instead of the root one. Routes
    // that are already destroyed show up as null pointers and are dropped as well.
    for (const QPointer<Route>& route : state_->openSections()) {
      if (!route || !navigator_->routes().contains(route.data())) state_->removeOpenSection(route.data());
    }
  });

  state_->listen(services_.session, &SchoolSessionController::changed, [this] { rebuild(); });
  state_->listen(services_.appearance, &AppearanceSettings::changed, [this] { rebuild(); });
  state_->listen(services_.language, &AppLanguageSettings::changed, [this] { rebuild(); });
  if (StudentAvatarController* avatar = state_->avatarController())
    state_->listen(avatar, &StudentAvatarController::changed, [this] { rebuild(); });
  // state_ carries both the wide flag and the loaded version, so its signal needs the layout as
  // well as the texts brought up to date.
  connect(state_, &ScreenState::changed, this, [this] {
    applyLayout();
    rebuild();
  });
  // The page is laid out and filled before start() sets off the loading, and the connections above
  // already exist, so a change reported during start() reaches finished widgets.
  applyLayout();
  rebuild();
  start();
}

// Disposes the state while the page's members still exist. rebuild(), refreshStudentAvatarOwner()
// and the post-frame callback return early once isDisposed() is true.
UserTabPage::~UserTabPage() { state_->dispose(); }

// Adds a second listener to the session, beside the one that rebuilds, to follow the account. The
// direct call covers a student who signed in before the page was made.
void UserTabPage::start() {
  state_->listen(services_.session, &SchoolSessionController::changed, [this] { refreshStudentAvatarOwner(); });
  refreshStudentAvatarOwner();
  // A QCoro task starts running when it is called and goes on after its handle is dropped, so
  // nothing waits here; the result arrives through state_'s changed signal.
  QCoro::Task<void> loading = state_->loadAppVersion(services_.packageInfo);
  Q_UNUSED(loading);
  addSettingsPostFrameCallback();
}

// Tells the avatar controller which account it serves and remembers the owner. While signed out
// the owner is nullopt whatever settingsAccountName() returned, so a sign-out schedules no
// refresh; a signed-in account schedules one when rememberAvatarOwner() returns true.
void UserTabPage::refreshStudentAvatarOwner() {
  if (state_->isDisposed()) return;
  const std::optional<QString> account = settingsAccountName(services_.session);
  if (StudentAvatarController* avatar = state_->avatarController()) {
    QCoro::Task<void> binding = avatar->bindStudentAvatarOwner(account);
    Q_UNUSED(binding);
  }
  const std::optional<QString> owner = services_.session->isSignedIn() ? account : std::nullopt;
  if (state_->rememberAvatarOwner(owner) && owner) addSettingsPostFrameCallback();
}

// Puts the refresh off until a frame has been shown. At start it can be queued twice, by
// refreshStudentAvatarOwner() and by start() itself, so refreshAfterFirstFrame() has to bear being
// run again.
void UserTabPage::addSettingsPostFrameCallback() {
  addPostFrameCallback(this, [this] {
    if (state_->isDisposed()) return;
    QCoro::Task<void> refreshing = refreshAfterFirstFrame();
    Q_UNUSED(refreshing);
  });
}

// Nothing of the page is touched after the co_await at the end, so the page may go away while the
// portal session is loading. A step added after it would have to check that the page still exists.
QCoro::Task<void> UserTabPage::refreshAfterFirstFrame() {
  QPointer<SchoolSessionController> session(services_.session);
  if (!session || !session->isSignedIn()) co_return;
  // The programme on the profile card comes from the timetable: load it when none is held yet.
  if (!session->timetable() && !session->isTimetableLoading()) {
    // Not awaited, so the portal profile does not have to wait for the timetable.
    QCoro::Task<void> timetable = session->loadTimetable();
    Q_UNUSED(timetable);
  }
  if (session->portalProfile()) co_return;
  QCoro::Task<void> loading = session->ensurePortalSession();
  co_await std::move(loading);
}

SettingsEntry* UserTabPage::overviewEntry(Section section) const { return entries_[int(section)]; }

// Brings the shown values up to date and can be run any number of times. Both profile cards get
// the same inputs, the hidden one included, so either is current when its layout appears.
void UserTabPage::rebuild() {
  if (state_->isDisposed()) return;
  const bool wide = state_->isWideLayout();
  const UserProfileInputs identity = userProfileInputsOf(*services_.session, services_.session->timetable());
  identityPanel_->card()->setInputs(identity);
  narrowCard_->setInputs(identity);
  const QString notice = services_.session->sessionMessage().value_or(QString());
  // The notice widget is replaced only when its text differs, so a rebuild caused by, say, a theme
  // change keeps the one on screen. shownNotice_ starts empty, matching the empty layout.
  if (notice != shownNotice_) {
    shownNotice_ = notice;
    // takeAt() hands over the item and deletes neither it nor its widget, so both are deleted
    // here.
    while (QLayoutItem* item = noticesLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (!notice.isEmpty()) {
      auto* shown = new StatusNotice(notice, ZotaStatusKind::danger, std::nullopt, nullptr, notices_);
      shown->setObjectName(QStringLiteral("user-session-notice"));
      noticesLayout_->addWidget(shown);
    }
  }
  // Hiding the container also removes its 18 px top margin from the layout.
  notices_->setVisible(!notice.isEmpty());
  // Adds to the surface's top margin from applyLayout(). Without a notice the groups start at 16 +
  // 8 = 24 px in the wide layout and at 36 + 0 = 36 px in the narrow one; with a notice the gap
  // below it is 24 or 16 px.
  noticeSpacer_->setFixedHeight(wide ? (notice.isEmpty() ? 8 : 24) : (notice.isEmpty() ? 0 : 16));

  SettingsEntry* appearance = entries_[int(Section::appearanceAndLanguage)];
  // The options are copied, changed and set back whole, which keeps the title and the onTap given
  // in the constructor.
  SettingsEntryOptions options = appearance->options();
  options.value = themeModeLabel(services_.appearance->themeMode());
  options.valueUnderTitle =
      services_.language->resolveAppLocale(services_.deviceLocales()).languageCode == QStringLiteral("en");
  appearance->setOptions(std::move(options));

  SettingsEntry* about = entries_[int(Section::about)];
  options = about->options();
  options.value = state_->aboutEntryVersionText();
  about->setOptions(std::move(options));
}

// Applies the wide flag to the existing widgets. By the formula in the header, a page 1000 px wide
// gets a 380 px panel, while one of 1280 px stops at the limit of 430.
void UserTabPage::applyLayout() {
  const bool wide = state_->isWideLayout();
  // The object names change with the layout, so a lookup by name finds a widget only while its
  // layout is in use.
  layoutHost_->setObjectName(wide ? QStringLiteral("user-desktop-split-layout") : QStringLiteral("user-mobile-settings-mode"));
  identitySlot_->setVisible(wide);
  if (wide) identitySlot_->setFixedWidth(settingsIdentityPanelWidth(width()));
  identityBlock_->setVisible(!wide);
  if (!wide) {
    // The block's minimum height follows the whole window rather than the page, which may be
    // shorter.
    const int windowHeight = window() ? window()->height() : height();
    identityBlock_->setMinimumHeight(settingsIdentityBlockMinHeight(windowHeight));
  }
  overviewScroll_->setObjectName(wide ? QStringLiteral("user-desktop-overview-scroll") : QStringLiteral("user-mobile-scroll-view"));
  surface_->setObjectName(wide ? QStringLiteral("user-desktop-settings-surface") : QStringLiteral("user-mobile-settings-surface"));
  surfaceLayout_->setContentsMargins(0, wide ? 16 : 36, 0, 24);
}

void UserTabPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The flag has to be set before applyLayout() reads it. The call below is needed even when the
  // flag stays the same, because the panel's width and the block's height also change within one
  // layout.
  state_->setWideLayout(isSettingsWideLayout(width()));
  applyLayout();
}

void UserTabPage::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && handleBackAction()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool UserTabPage::handleBackAction() {
  if (!navigator_->canPop()) return false;
  return navigator_->maybePop();
}

void UserTabPage::openSection(Section section) {
  openSettingsSection(sectionTitle(section), sectionRows(section), separatesGroups(section));
}

// Wraps the rows in a pane and picks the navigator for it. If a section was opened wide and the
// window then made narrow, the open list is not empty, so a page opened from that section, such as
// the language one, still lands above it in the same navigator.
void UserTabPage::openSettingsSection(const QString& title, const QList<QWidget*>& rows, bool separateGroups) {
  auto* pane = new SettingsDetailPane(title, rows, separateGroups);
  if (state_->isWideLayout() || !state_->openSections().isEmpty()) {
    Route* route = navigator_->pushPage(pane, QStringLiteral("settings-section"));
    state_->addOpenSection(route);
    return;
  }
  Navigator* root = Navigator::of(this, true);
  // No navigator took the pane, so it is deleted here together with the rows it holds.
  if (!root) {
    delete pane;
    return;
  }
  // Not added to the open list, which tracks routes of the page's own navigator; the routesChanged
  // handler would remove a root route from it.
  root->pushPage(pane, QStringLiteral("settings-section"));
}

// Makes an entry that follows the version: render() fills it at once, then again on each change of
// state_, so an entry opened before loading ends still gets its text. The entry can sit in the
// root navigator and outlive the page, hence the QPointer to the state.
QWidget* UserTabPage::makeVersionEntry() {
  auto* entry = new SettingsEntry({});
  QPointer<SettingsPageState> state(state_);
  const auto render = [entry, state] {
    if (!state) return;
    SettingsEntryOptions options;
    options.title = QStringLiteral("版本信息");
    options.key = QStringLiteral("version-info-entry");
    options.value = state->versionText();
    options.loading = state->isVersionLoading();
    // Reads the state at the moment of the tap, so the modal shows the version known then.
    options.onTap = [entry, state] {
      if (state) showVersionInfoModal(entry, state->packageInfo(), state->versionText());
    };
    entry->setOptions(std::move(options));
  };
  render();
  // With entry as the context object, the connection ends when the entry is deleted.
  connect(state_, &ScreenState::changed, entry, render);
  return entry;
}

// Creates new rows on every call, without a parent, so the caller has to hand them to a pane.
// Optional services are checked here, and a missing one leaves its row out.
QList<QWidget*> UserTabPage::sectionRows(Section section) {
  QList<QWidget*> rows;
  switch (section) {
    case Section::general:
      if (services_.radarHost) rows.append(new MailRadarSettingsSection(services_.radarHost));
      if (services_.downloads) rows.append(new DownloadLocationRow(*services_.downloads, DesktopDownloadPurpose::single));
      break;
    case Section::notificationsAndSync:
      if (services_.reminders) rows.append(new NotificationTimingSection(services_.reminders));
      rows.append(new SyncSettingsRows(services_.session, services_.qxAccount, services_.personalSync, services_.habits,
                                       services_.qxPage));
      break;
    case Section::appearanceAndLanguage: {
      rows.append(new ThemeModeSelector(services_.appearance));
      rows.append(new TodayHighlightSetting(services_.appearance));
      // The row may be shown in the root navigator and outlive this page, so the callback checks
      // both pointers before it opens the language page.
      QPointer<UserTabPage> page(this);
      QPointer<AppLanguageSettings> language(services_.language);
      rows.append(new LanguageSettingRow(services_.language, services_.deviceLocales, [page, language] {
        if (page && language) page->openSettingsSection(QStringLiteral("语言"), {new AppLanguageTile(language)});
      }));
      break;
    }
    case Section::personalization:
      if (services_.session) {
        LernioAvatarUpdate::Sources avatar;
        avatar.picker = services_.downloads ? services_.downloads->fileSelector : nullptr;
        avatar.preferences = services_.preferences;
        rows.append(new LernioAvatarUpdate(*services_.session, std::move(avatar)));
      }
      break;
    case Section::about: {
      // The card needs both services; without them the section still has its version entry.
      if (services_.preferences && services_.lifecycle) {
        AppAboutCard::Options about;
        about.service = services_.about;
        about.preferences = services_.preferences;
        about.lifecycle = services_.lifecycle;
        about.openLink = services_.openLink;
        about.assetsFolder = services_.assetsFolder;
        rows.append(new AppAboutCard(state_->versionText(), std::move(about)));
      }
      rows.append(makeVersionEntry());
      if (services_.updates) {
        auto* tile = new UpdateCheckTile(services_.updates, state_->versionText());
        QPointer<SettingsPageState> state(state_);
        // Passes a version that finishes loading later on to the open tile; the connection ends
        // with the tile.
        connect(state_, &ScreenState::changed, tile, [tile, state] {
          if (state) tile->setVersionText(state->versionText());
        });
        rows.append(tile);
      }
      break;
    }
    case Section::accountAndSecurity: {
      AccountSecurityServices account;
      account.session = services_.session;
      account.qx = services_.qxAccount;
      account.clearAssistantHistory = services_.clearAssistantHistory;
      account.disableAssistant = services_.disableAssistant;
      account.qxPage = services_.qxPage;
      rows.append(new AccountSecurityRows(std::move(account)));
      break;
    }
  }
  return rows;
}

}  // namespace zota

#include "moc_user_tab_page.cpp"

/*
 * Builds a campus card screen from a session controller, a preference store and a lifecycle
 * source, and repaints it whenever one of the first two changes. The state object turns their
 * signals into either a plain notice or a full reload; the widget's render() then pulls a fresh
 * card view from it. Asynchronous answers come back through a guarded pointer, and a preference
 * read must also match the generation and ticket it began with. The state has to be started once,
 * after the widget has bound its render callback, and closing is final: later calls change
 * nothing. Brightness requests run in a chain, strictly in the order they were queued.
 */
#include "app/services/campus_card/campus_card_page.h"

#include "app/base/app_lifecycle.h"
#include "app/base/async_latch.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/services/campus_card/campus_card_body.h"
#include "app/services/campus_card/gender_display_preference_store.h"
#include "app/services/campus_card/screen_brightness_channel.h"
#include "app/services/campus_card/wallet_pass_service.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zota {

namespace {

const QColor kBlack(Qt::black);

// One step of the brightness chain: after the step before it, one request.
QCoro::Task<void> runBrightnessStep(std::shared_ptr<ScreenBrightnessChannel> client,
                                    std::shared_ptr<detail::AsyncLatch> previous,
                                    std::shared_ptr<detail::AsyncLatch> mine, bool begin) {
  // Held for the whole coroutine, so that the step queued behind this one is let through when this
  // one ends, also when the request throws. Without it the chain would stop here.
  detail::LatchOpener opener{mine};
  // The first request has no predecessor and goes straight on.
  if (previous) co_await previous->wait();
  QCoro::Task<void> request = begin ? client->begin() : client->end();
  co_await std::move(request);
}

}  // namespace

// --- CampusCardPageState ---

CampusCardPageState::CampusCardPageState(SchoolSessionController* controller, CampusCardPageOptions options,
                                         QObject* parent)
    : ScreenState(parent), controller_(controller), options_(std::move(options)) {}

// A second close() returns at once, so it does no harm that the page's destructor has closed the
// state already.
CampusCardPageState::~CampusCardPageState() { close(); }

// Runs once: a second call, or a call after close(), returns before anything is connected.
// Everything queued here is undone by close().
void CampusCardPageState::start(QObject* frameContext) {
  if (started_ || closed_) return;
  started_ = true;
  if (options_.lifecycle) {
    lifecycleConnection_ = connect(options_.lifecycle, &AppLifecycleSource::stateChanged, this,
                                   [this](AppLifecycleState state) { onLifecycleChanged(state); });
  }
  // The desktop has neither a brightness control nor a wallet: both clients are built disabled.
  brightness_ = std::make_shared<ScreenBrightnessChannel>(options_.messenger, /*enabled=*/false);
  // Owned by this state as its QObject parent; the raw pointer stays null until start() has run.
  wallet_ = new WalletPassService(options_.messenger, /*nativeEnabled=*/false, this);
  if (options_.preferences) {
    // A changed signal from the store, whichever account it concerns, leads to a full reload of
    // the preference.
    storeConnection_ = connect(options_.preferences, &GenderDisplayPreferenceStore::changed, this, [this] {
      if (!closed_) reloadCampusCard();
    });
  }
  // The connection is made before the first reload, so a session change that follows the ticket
  // snapshot is not missed.
  listenToController();
  reloadCampusCard();
  askWalletAvailability();
  queueBrightnessRequest(true);
  // The callback may run after the state has been deleted, hence the guarded pointer and the
  // checks before the controller is touched. The profile is asked for only when someone is signed
  // in and it is neither present nor being loaded, so reopening the page with a loaded profile
  // starts no read.
  QPointer<CampusCardPageState> self(this);
  addPostFrameCallback(frameContext, [self] {
    if (!self || self->closed_ || self->isDisposed()) return;
    SchoolSessionController* controller = self->controller_;
    if (!controller || !controller->isSignedIn() || controller->portalProfile() || controller->isPortalProfileLoading()) return;
    controller->ensurePortalSession();
  });
}

// Drops the former subscription first, so that after a controller change only one controller is
// heard. Disconnecting the empty connection of the first call does nothing.
void CampusCardPageState::listenToController() {
  QObject::disconnect(controllerConnection_);
  if (controller_) {
    controllerConnection_ = connect(controller_, &SchoolSessionController::changed, this, [this] { onControllerChanged(); });
  }
}

void CampusCardPageState::close() {
  if (closed_) return;
  // Set before the teardown, so that a reload or change notice arriving during it returns early.
  closed_ = true;
  QObject::disconnect(controllerConnection_);
  // A preference read still waiting holds the older token and is dropped when it resumes.
  advanceGeneration();
  QObject::disconnect(storeConnection_);
  cancelWalletWork();
  // Must come before the last "end": a "resumed" heard after it would queue a "begin" behind it.
  QObject::disconnect(lifecycleConnection_);
  // A state that was never started has sent no "begin", so it owes no "end".
  if (started_) queueBrightnessRequest(false);
  dispose();
}

// Takes a new ticket and generation, then starts the read for that account. Without a ticket, as
// after a sign-out, it stops at the notice and the preference stays hidden and not loaded.
void CampusCardPageState::reloadCampusCard() {
  if (closed_) return;
  const GenerationGuard::Token generation = advanceGeneration();
  ++reloads_;
  ticket_ = controller_ ? controller_->currentSchoolSession() : std::nullopt;
  // Reset before the notice goes out, so that a render it causes cannot show the former account's
  // gender choice beside the new account's card.
  preferenceLoaded_ = false;
  preference_ = EcardGenderDisplayPreference::hidden();
  notifyChanged();
  // The task handle is dropped on purpose: a QCoro task starts at once and runs on without it. The
  // generation passed along decides later whether its result still counts.
  if (ticket_ && options_.preferences) readPreference(*ticket_, generation);
}

// Reads one account's preference and publishes it only if nothing moved in the meantime. If
// account A's read is overtaken by a reload for account B, A resumes with an old generation and
// leaves without a notice.
QCoro::Task<void> CampusCardPageState::readPreference(SchoolSessionTicket ticket, GenerationGuard::Token generation) {
  QPointer<CampusCardPageState> self(this);
  GenderDisplayPreferenceStore* store = options_.preferences;
  std::optional<EcardGenderDisplayPreference> read;
  try {
    QCoro::Task<EcardGenderDisplayPreference> loading = store->load(ticket.userId);
    read = co_await std::move(loading);
  } catch (...) {
    // An unreadable or invalid record keeps the gender line hidden until the next reload.
    co_return;
  }
  // The pointer is tested first because the state may have been deleted during the wait; the
  // members may be used only after that. The ticket is checked as well as the generation, which
  // catches a login that ended without a reload having run yet.
  if (!self || !self->isCurrent(generation) || !self->controller_ || !self->controller_->isSchoolSessionCurrent(ticket)) {
    co_return;
  }
  // The value is present here, since a failed load has left through the handler above.
  self->preference_ = *read;
  self->preferenceLoaded_ = true;
  self->notifyChanged();
}

// Asked once per start. The flag begins as false, so an answer of false causes no notice and no
// extra render.
QCoro::Task<void> CampusCardPageState::askWalletAvailability() {
  QPointer<CampusCardPageState> self(this);
  QCoro::Task<bool> asking = wallet_->isAvailable();
  const bool available = co_await std::move(asking);
  if (!self || self->closed_) co_return;
  if (self->walletAvailable_ != available) {
    self->walletAvailable_ = available;
    self->notifyChanged();
  }
}

// Decides between a rebuild and a reload. A profile arriving for the current login only notifies,
// which keeps the loaded preference; a sign-out or another login makes the ticket stale and
// reloads. With no ticket held, each change reloads, and that is how a sign-in is picked up.
void CampusCardPageState::onControllerChanged() {
  if (closed_ || !controller_) return;
  if (walletTicket_ && !controller_->isSchoolSessionCurrent(*walletTicket_)) cancelWalletWork();
  const std::optional<SchoolSessionTicket> now = controller_->currentSchoolSession();
  if (ticket_ && controller_->isSchoolSessionCurrent(*ticket_) && now && now->userId == ticket_->userId) {
    // Same account, same login: the profile, photo or timetable moved; the card is built again.
    notifyChanged();
    return;
  }
  reloadCampusCard();
}

// The new controller is stored before the reload because the ticket is taken from it. Passing the
// controller already in use does nothing, so the loaded preference survives. Null is allowed and
// leaves the page signed out.
void CampusCardPageState::setController(SchoolSessionController* controller) {
  if (closed_ || controller_ == controller) return;
  controller_ = controller;
  listenToController();
  cancelWalletWork();
  reloadCampusCard();
}

// Only "resumed" asks for "begin"; each other state asks for "end", so paused followed by hidden
// queues two "end" requests.
void CampusCardPageState::onLifecycleChanged(AppLifecycleState state) {
  queueBrightnessRequest(state == AppLifecycleState::resumed);
}

void CampusCardPageState::cancelWalletWork() {
  if (wallet_) wallet_->cancel();
  walletTicket_.reset();
  const bool wasBusy = walletBusy_;
  walletBusy_ = false;
  if (QPointer<Route> sheet = consentRoute_) {
    consentRoute_ = nullptr;
    addPostFrameCallback(sheet, [sheet] {
      if (sheet && sheet->isActive()) sheet->close(false);
    });
  }
  if (wasBusy) notifyChanged();
}

// Appends one request to the chain. On opening, pausing and closing, "begin" has no predecessor,
// the first "end" waits for the latch of "begin", and the second "end" waits for the latch of the
// first. The tail is replaced before the step starts, so the next call always lines up behind this
// one.
void CampusCardPageState::queueBrightnessRequest(bool begin) {
  if (!brightness_) return;
  std::shared_ptr<detail::AsyncLatch> previous = brightnessTail_;
  auto mine = std::make_shared<detail::AsyncLatch>();
  brightnessTail_ = mine;
  runBrightnessStep(brightness_, previous, mine, begin);
}

void CampusCardPageState::refresh() {
  reloadCampusCard();
  if (controller_ && !closed_) controller_->ensurePortalSession();
}

// Asks the portal again without a reload, so the ticket and the loaded preference stay as they
// are.
void CampusCardPageState::reloadPhoto() {
  if (controller_ && !closed_) controller_->ensurePortalSession();
}

CampusCardView CampusCardPageState::cardView() const {
  CampusCardSources sources;
  // The shared pointer is kept in a local because the sources carry only a raw pointer; the
  // snapshot has to live until the view is built.
  const std::shared_ptr<const TimetableSnapshot> timetable = options_.timetable ? options_.timetable() : nullptr;
  sources.timetable = timetable.get();
  if (controller_) {
    if (controller_->portalProfile()) sources.profile = &*controller_->portalProfile();
    if (controller_->loginResult()) sources.courseDisplayName = controller_->loginResult()->displayName;
    sources.userId = controller_->userId();
  }
  // A table given in the options wins; otherwise the overload without a table is used.
  const CampusCardView view =
      options_.faculties ? buildCampusCardView(sources, *options_.faculties) : buildCampusCardView(sources);
  // The loaded flag goes along with the preference, so that "not read yet" can be told from a
  // preference that was read.
  return applyGenderDisplay(view, preferenceLoaded_, preference_);
}

// --- CampusCardSignedOutView ---

CampusCardSignedOutView::CampusCardSignedOutView(std::function<void()> onPressed, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("student-ecard-signed-out"));
  auto* button = new QPushButton(translateAppText(this, QStringLiteral("登录后查看 eCard")));
  button->setObjectName(QStringLiteral("student-ecard-login"));
  button->setProperty("zotaButton", QStringLiteral("filled"));
  // An icon name missing from the font's table falls back to the info icon instead of leaving an
  // empty optional.
  button->setIcon(lucideIcon(lucideCodePoint(QStringLiteral("log-in")).value_or(lucide::info), Qt::white));
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  connect(button, &QPushButton::clicked, this, [onPressed] {
    if (onPressed) onPressed();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(button, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

// --- CampusCardPage ---

CampusCardPage::CampusCardPage(SchoolSessionController* controller, CampusCardPageOptions options, QWidget* parent)
    : QWidget(parent), state_(new CampusCardPageState(controller, std::move(options), this)) {
  setObjectName(QStringLiteral("student-ecard-page"));
  // The card's fixed light look: white ground, black title and icons, in both themes.
  applyAppTheme(this, lightThemeData());

  QPointer<CampusCardPageState> state(state_);
  auto* leading = new QWidget;
  // Room for two buttons of 48 px each, 2 x 48 = 96; bar.leadingWidth below has to be kept equal.
  leading->setFixedWidth(96);
  auto* leadingLayout = new QHBoxLayout(leading);
  leadingLayout->setContentsMargins(0, 0, 0, 0);
  leadingLayout->setSpacing(0);
  auto* back = new KitIconButton(lucide::back, 24, QStringLiteral("返回"));
  back->setObjectName(QStringLiteral("student-ecard-back"));
  auto* close = new KitIconButton(lucide::close, 24, QStringLiteral("关闭"));
  close->setObjectName(QStringLiteral("student-ecard-close"));
  for (KitIconButton* button : {back, close}) {
    // The theme tokens are ignored, so the icons stay black whatever theme is applied.
    button->setColorPicker([](const AppThemeTokens&) { return kBlack; });
    button->setFixedSize(48, 44);
    button->setAction([this] { closePage(); });
    leadingLayout->addWidget(button);
  }

  // The entries are worked out from the state each time this callback runs, so they follow the
  // busy flag and the sign-in. If the state is gone, a disabled refresh entry is all that remains.
  more_ = new ZotaMenuButton([state] {
    QList<ZotaMenuEntry> entries;
    PlainMenuEntry refresh;
    refresh.value = QStringLiteral("refresh");
    refresh.text = QStringLiteral("刷新");
    refresh.height = 48;
    refresh.enabled = state && !state->isWalletBusy();
    entries.append(refresh);
    if (state && state->isWalletAvailable() && state->isSignedIn()) {
      PlainMenuEntry wallet;
      wallet.value = QStringLiteral("wallet");
      wallet.text = state->isWalletBusy() ? QStringLiteral("钱包正在处理中") : QStringLiteral("添加到 Apple 钱包");
      wallet.enabled = !state->isWalletBusy();
      wallet.height = 48;
      entries.append(wallet);
    }
    return entries;
  });
  more_->setObjectName(QStringLiteral("student-ecard-more"));
  more_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  more_->setIconSize(QSize(24, 24));
  connect(more_, &ZotaMenuButton::selected, this, [state](const QVariant& value) {
    // The wallet entry is never offered on the desktop.
    if (state && value.toString() == QStringLiteral("refresh")) state->refresh();
  });
  // A child of the menu button, so that it lies over the icon. render() finds it by its object
  // name, which must therefore be the same in both places.
  auto* busy = new ProgressSpinner(20, more_, kBlack);
  busy->setObjectName(QStringLiteral("student-ecard-wallet-busy"));
  busy->hide();

  ZotaAppBarOptions bar;
  bar.leading = leading;
  bar.leadingWidth = 96;
  bar.title = QStringLiteral("ZOTA Campus Card");
  bar.actions = {more_};
  bar.foreground = [](const AppThemeTokens&) { return kBlack; };
  bar.background = [](const AppThemeTokens&) { return QColor(Qt::white); };
  bar.toolbarHeight = 44;
  auto* appBar = new ZotaAppBar(bar);
  appBar->setObjectName(QStringLiteral("student-ecard-app-bar"));

  content_ = new QWidget;
  auto* stack = new QStackedLayout(content_);
  body_ = new CampusCardBody;
  signedOut_ = new CampusCardSignedOutView([this] { signInPressed(); });
  stack->addWidget(body_);
  stack->addWidget(signedOut_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(appBar);
  layout->addWidget(content_, 1);

  // Bound before start(), because start() notifies during its first reload and that notice should
  // already reach render().
  bindScreenState(this, state_, [this] { render(); });
  state_->start(this);
}

// Closes the state while the page is still whole. As a child object it would otherwise be
// destroyed only in the base class destructor, when the page's own members are gone.
CampusCardPage::~CampusCardPage() { state_->close(); }

void CampusCardPage::render() {
  const bool busy = state_->isWalletBusy();
  more_->setToolTip(translateAppText(this, QStringLiteral("更多")));
  more_->setIcon(busy ? QIcon()
                      : QIcon(lucideIconPixmap(lucide::ellipsis, 24, kBlack, LucideWeight::regular, devicePixelRatioF())));
  if (auto* spinner = more_->findChild<ProgressSpinner*>(QStringLiteral("student-ecard-wallet-busy"))) {
    // Centres the 20 px spinner at each render, since the button's size may have changed: a 48 px
    // wide button gives x = (48 - 20) / 2 = 14.
    spinner->move((more_->width() - 20) / 2, (more_->height() - 20) / 2);
    spinner->setVisible(busy);
  }
  auto* stack = static_cast<QStackedLayout*>(content_->layout());
  if (!state_->isSignedIn()) {
    stack->setCurrentWidget(signedOut_);
    return;
  }
  // Not null here: isSignedIn() is false without a controller, and that case has returned above.
  SchoolSessionController* controller = state_->controller();
  CampusCardBodyInputs inputs;
  inputs.view = state_->cardView();
  inputs.portrait = controller->studentPhoto();
  inputs.portraitBusy = controller->isPortalProfileLoading() || controller->isStudentPhotoLoading();
  // While the wallet is busy the body gets no reload callback, just as the menu's refresh entry is
  // disabled then.
  if (!busy) {
    QPointer<CampusCardPageState> state(state_);
    inputs.reloadPhoto = [state] {
      if (state) state->reloadPhoto();
    };
  }
  body_->setInputs(std::move(inputs));
  stack->setCurrentWidget(body_);
}

void CampusCardPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

void CampusCardPage::closePage() {
  // There is no route when the page is shown outside a navigator; the call then does nothing.
  if (Route* route = Route::of(this)) route->close();
}

void CampusCardPage::signInPressed() {
  // Copied out before closing, because the options belong to the state and closing the route may
  // take the page and its state away. After closePage() only this local is used.
  std::function<void()> signIn = state_->options().signIn;
  closePage();
  if (signIn) signIn();
}

}  // namespace zota

#include "moc_campus_card_page.cpp"

/*
 * Runs a settings row that loads the signed-in account's preference and opens a sheet to edit it.
 * The row's state object takes a session ticket, loads the preference for it and hands a copy to a
 * GenderDisplayController when the row is tapped. The sheet sends input to that controller and
 * redraws from it; the controller's saves come back through saveFromSheet() to the store. A
 * generation number and the ticket tie each asynchronous step to the account it began with, so
 * results that arrive after a reload or an account switch are dropped.
 */
#include "app/services/campus_card/gender_display_settings.h"

#include "app/base/errors.h"
#include "app/services/campus_card/gender_display_preference_store.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {

namespace {

// All four fields must match: a new login of the same user still counts as a different ticket,
// which makes a sheet opened under the old one stale.
bool sameTicket(const SchoolSessionTicket& a, const SchoolSessionTicket& b) {
  return a.controller == b.controller && a.generation == b.generation && a.loginResult == b.loginResult &&
         a.userId == b.userId;
}

QLabel* plainText(const QString& shown, int pixelSize, int weight, const QColor& color) {
  auto* label = new QLabel(shown);
  // Plain text keeps QLabel from detecting rich text, so characters such as < in a label are shown
  // literally.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// Labels from plainText() carry a fixed color in their palette, so a render after a theme change
// has to set it again.
void recolor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

// --- GenderDisplaySettingsEntryState ---

GenderDisplaySettingsEntryState::GenderDisplaySettingsEntryState(SchoolSessionController* controller,
                                                                 GenderDisplayPreferenceStore* store, Sleeper& sleeper,
                                                                 QObject* parent)
    : ScreenState(parent), controller_(controller), store_(store), sleeper_(sleeper) {}

GenderDisplaySettingsEntryState::~GenderDisplaySettingsEntryState() { close(); }

// Drops the old connections first, so calling it again after a controller change never leaves a
// signal connected twice. Either source may be null; its connection is then simply not made.
void GenderDisplaySettingsEntryState::listen() {
  QObject::disconnect(storeConnection_);
  QObject::disconnect(sessionConnection_);
  if (store_) {
    storeConnection_ = connect(store_, &GenderDisplayPreferenceStore::changed, this, [this] { onStoreChanged(); });
  }
  if (controller_) {
    sessionConnection_ = connect(controller_, &SchoolSessionController::changed, this, [this] { onSessionChanged(); });
  }
}

void GenderDisplaySettingsEntryState::start() {
  if (closed_) return;
  listen();
  reloadGenderDisplaySetting();
}

// Advancing the generation comes first: it disowns a load still running and makes the isCurrent
// test of an open sheet false. If a load began under token 4 and this call moves to 5, the result
// of 4 is discarded in load(). Without a ticket or a store nothing is loaded, and the row ends up
// neither loading nor failed.
void GenderDisplaySettingsEntryState::reloadGenderDisplaySetting() {
  if (closed_) return;
  const GenerationGuard::Token generation = advanceGeneration();
  ticket_ = controller_ ? controller_->currentSchoolSession() : std::nullopt;
  loaded_.reset();
  loadFailed_ = false;
  loading_ = ticket_.has_value() && store_;
  // Sent before load() starts, because a QCoro task runs at once up to its first suspension and
  // may send its own notice from there.
  notifyChanged();
  if (loading_) load(*ticket_, generation);
}

QCoro::Task<void> GenderDisplaySettingsEntryState::load(SchoolSessionTicket ticket, GenerationGuard::Token generation) {
  QPointer<GenderDisplaySettingsEntryState> self(this);
  std::optional<EcardGenderDisplayPreference> read;
  try {
    QCoro::Task<EcardGenderDisplayPreference> loading = store_->load(ticket.userId);
    read = co_await std::move(loading);
  } catch (...) {
  }
  // The state may have been destroyed during the wait, so self is tested before any member is
  // used. A stale result returns without clearing loading_, since that flag may by now describe a
  // newer load.
  if (!self || !self->isCurrent(generation) || !self->controller_ || !self->controller_->isSchoolSessionCurrent(ticket)) {
    co_return;
  }
  self->loading_ = false;
  if (read) {
    self->loaded_ = read;
  } else {
    // Whatever the load threw, only this flag is kept; the next tap on the row uses it to start
    // another attempt.
    self->loadFailed_ = true;
  }
  self->notifyChanged();
}

void GenderDisplaySettingsEntryState::onStoreChanged() {
  // The row's own saves keep its sheet open; anyone else's change replaces what it shows.
  if (closed_ || ownSaves_ > 0) return;
  closeGenderDisplaySheet();
  reloadGenderDisplaySetting();
}

void GenderDisplaySettingsEntryState::onSessionChanged() {
  if (closed_ || !controller_) return;
  const std::optional<SchoolSessionTicket> now = controller_->currentSchoolSession();
  // The same user with a ticket that is still current keeps the loaded preference and the open
  // sheet; anything else, including signing out, starts over.
  if (ticket_ && controller_->isSchoolSessionCurrent(*ticket_) && now && now->userId == ticket_->userId) {
    notifyChanged();  // the enabled flag may have moved
    return;
  }
  closeGenderDisplaySheet();
  reloadGenderDisplaySetting();
}

void GenderDisplaySettingsEntryState::setController(SchoolSessionController* controller) {
  if (closed_ || controller_ == controller) return;
  controller_ = controller;
  listen();
  closeGenderDisplaySheet();
  reloadGenderDisplaySetting();
}

void GenderDisplaySettingsEntryState::close() {
  if (closed_) return;
  // Set before anything else, so the signals and calls that follow return early. The row's
  // destructor and this object's own destructor both call close(), and the second call does
  // nothing.
  closed_ = true;
  advanceGeneration();
  closeGenderDisplaySheet();
  QObject::disconnect(storeConnection_);
  QObject::disconnect(sessionConnection_);
  dispose();
}

void GenderDisplaySettingsEntryState::closeGenderDisplaySheet() {
  QPointer<Route> route = sheetRoute_;
  // Cleared at once, so a second call before the frame ends finds no route and schedules nothing.
  // sheetOpen_ stays true until openGenderDisplaySheet() has finished flushing, which keeps a new
  // sheet from opening over the old one's last save.
  sheetRoute_ = nullptr;
  if (!route) return;
  addPostFrameCallback(route, [route] {
    // By the time the callback runs the route may have been destroyed or closed by the user, so
    // both are checked again.
    if (route && route->isActive()) route->close();
  });
}

// Lives as long as the sheet does: it opens the route, waits for it to close, flushes the
// controller and then releases it. Every co_await may outlive the row, the context widget or the
// controller, so each is held by a QPointer and tested after the wait.
QCoro::Task<void> GenderDisplaySettingsEntryState::openGenderDisplaySheet(QWidget* context) {
  if (closed_ || sheetOpen_) co_return;
  // Nothing to edit yet. After a failed load the tap shows a toast and starts a reload, so a later
  // tap can open the sheet; during a load it only shows the toast.
  if (!loaded_) {
    if (loadFailed_) {
      showToast(context, kGenderUnavailableText);
      reloadGenderDisplaySetting();
    } else {
      showToast(context, loading_ ? kGenderLoadingText : kGenderUnavailableText);
    }
    co_return;
  }
  if (!ticket_ || !controller_ || !controller_->isSchoolSessionCurrent(*ticket_)) co_return;

  QPointer<GenderDisplaySettingsEntryState> self(this);
  QPointer<QWidget> toastContext(context);
  // Set before the first suspension, so a second tap or a repeated key press returns at the top.
  sheetOpen_ = true;
  const GenerationGuard::Token generation = this->generation();
  const SchoolSessionTicket ticket = *ticket_;
  const QString profileSex = controller_->portalProfile() ? controller_->portalProfile()->gender : QString();
  // Captures the generation and ticket as they are now and compares them with the row's on each
  // call. Once a reload, an account change or close() has made it false, it stays false for this
  // sheet, because the row has moved on to another generation.
  auto isCurrent = [self, generation, ticket]() {
    return self && self->isCurrent(generation) && self->ticket_ && sameTicket(*self->ticket_, ticket) &&
           self->controller_ && self->controller_->isSchoolSessionCurrent(ticket);
  };
  const QString owner = ticket.userId;
  // Returns the task of a static coroutine whose by-value parameters are copied into its own
  // frame, so a running save needs neither this lambda nor the row to stay alive.
  auto save = [self, isCurrent, owner](EcardGenderDisplayPreference preference) {
    return saveFromSheet(self, isCurrent, owner, std::move(preference));
  };
  // Owned by the row's state, so it goes away with the row even when this coroutine is still
  // waiting; held then turns null.
  auto* sheetController = new GenderDisplayController(*loaded_, save, isCurrent, sleeper_, this);
  sheetController_ = sheetController;

  ZotaAdaptiveModalOptions options;
  options.maxWidth = 560;
  options.maxHeight = GenderDisplaySheet::maxHeightFor(context->window()->height());
  options.semanticTitle = translateAppText(context, QStringLiteral("性别显示"));
  options.frameKey = QStringLiteral("ecard-gender-sheet");
  QPointer<GenderDisplayController> held(sheetController);
  Route* route = nullptr;
  try {
    route = showZotaAdaptiveModal(
        [held, profileSex, isCurrent](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* {
          // Built only while the row is current; a stale sheet is empty.
          if (!held || !isCurrent()) return new QWidget;
          return new GenderDisplaySheet(held, profileSex, isCurrent);
        },
        context, options);
  } catch (const Error&) {
    // No sheet was shown, but the code goes on to the shared cleanup below, which releases the
    // controller and resets sheetOpen_. Returning here would leave the row unable to open a sheet
    // again.
    route = nullptr;
  }
  sheetRoute_ = route;
  if (route) {
    QCoro::Task<QVariant> closing = route->result();
    co_await std::move(closing);
  }
  bool flushed = true;
  // Flushing comes after the sheet has closed, so an edit made just before closing is still
  // written, and before dispose() ends the controller.
  if (held) {
    QCoro::Task<bool> flushing = held->flush();
    flushed = co_await std::move(flushing);
  }
  // A failure is reported only while the same account is current; a save refused because the
  // account changed stays silent. The controller's own error text is preferred to the general one.
  if (self && !flushed && isCurrent() && toastContext) {
    showToast(toastContext, held && held->errorText() ? *held->errorText() : kGenderSaveFailedText);
  }
  if (held) {
    held->dispose();
    held->deleteLater();
  }
  if (!self) co_return;
  // closeGenderDisplaySheet() may have cleared the pointer already, so it is reset only if it
  // still refers to this sheet's route.
  if (self->sheetRoute_ == route) self->sheetRoute_ = nullptr;
  self->sheetOpen_ = false;
  self->notifyChanged();
}

QCoro::Task<void> GenderDisplaySettingsEntryState::saveFromSheet(QPointer<GenderDisplaySettingsEntryState> self,
                                                                  std::function<bool()> isCurrent, QString owner,
                                                                  EcardGenderDisplayPreference preference) {
  // Thrown before the counter is raised, so a refused save leaves ownSaves_ balanced.
  if (!self || !isCurrent() || !self->store_) throw StateError(QStringLiteral("Stale eCard settings"));
  ++self->ownSaves_;
  QPointer<GenderDisplayPreferenceStore> store = self->store_;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> writing = store->save(owner, preference, isCurrent);
    co_await std::move(writing);
  } catch (...) {
    // Held back rather than passed on directly, so the counter is lowered after a failure as well
    // as after a success. The controller receives the error from the rethrow at the end.
    failure = std::current_exception();
  }
  if (self) {
    --self->ownSaves_;
    // onStoreChanged() ignores the row's own save, so the new value has to be stored here;
    // otherwise the next sheet would open with the old one.
    if (!failure && isCurrent()) self->loaded_ = preference;
  }
  if (failure) std::rethrow_exception(failure);
}

// --- GenderDisplaySettingsEntry ---

GenderDisplaySettingsEntry::GenderDisplaySettingsEntry(SchoolSessionController* controller,
                                                       GenderDisplayPreferenceStore* store, Sleeper& sleeper,
                                                       QWidget* parent)
    : QWidget(parent), state_(new GenderDisplaySettingsEntryState(controller, store, sleeper, this)) {
  setObjectName(QStringLiteral("ecard-gender-settings-entry"));
  setFixedHeight(56);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(12);
  layout->addWidget(new LucideIconView(lucideCodePoint(QStringLiteral("venus-and-mars")).value_or(lucide::info), 20,
                                       [](const AppThemeTokens& tokens) { return tokens.textPrimary; }));
  // Left empty because render() fills in the translated title.
  title_ = plainText(QString(), 16, 400, appThemeTokensOf(this).textPrimary);
  layout->addWidget(title_, 1);
  layout->addWidget(new LucideIconView(lucideCodePoint(QStringLiteral("chevron-right")).value_or(lucide::info), 18,
                                       [](const AppThemeTokens& tokens) { return tokens.textTertiary; }));
  // Bound before start(), so the notices sent by the first reload already reach render().
  bindScreenState(this, state_, [this] { render(); });
  state_->start();
}

// Closes the state while the row is still whole; as a child object it would otherwise be destroyed
// only later, in the QWidget base destructor.
GenderDisplaySettingsEntry::~GenderDisplaySettingsEntry() { state_->close(); }

void GenderDisplaySettingsEntry::render() {
  title_->setText(translateAppText(this, QStringLiteral("性别显示")));
  recolor(title_, appThemeTokensOf(this).textPrimary);
  setAccessibleName(title_->text());
  setEnabled(state_->isEnabled());
}

void GenderDisplaySettingsEntry::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A release outside the row does nothing, so a press can be cancelled by dragging away.
  if (isEnabled() && rect().contains(event->position().toPoint())) state_->openGenderDisplaySheet(this);
}

void GenderDisplaySettingsEntry::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    state_->openGenderDisplaySheet(this);
    // Skipping the base class leaves the event accepted; QWidget's handler would ignore it and
    // pass it to the parent.
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- CustomGenderField ---

CustomGenderField::CustomGenderField(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("ecard-gender-custom"));
  setMaxLength(kGenderCustomTextMaxCodePoints);
  // textEdited fires for the user's edits but not for setText(), so filling the field from code is
  // not reported as a change.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { emit customTextChanged(text, composing_); });
}

void CustomGenderField::inputMethodEvent(QInputMethodEvent* event) {
  const bool wasComposing = composing_;
  const QString before = text();
  QLineEdit::inputMethodEvent(event);
  // A non-empty pre-edit text is a composition in progress; committing or cancelling ends it.
  composing_ = !event->preeditString().isEmpty();
  // A textEdited sent from inside the base call still carries the old flag. This second report
  // gives the new one: when a composition is committed, the final text goes out again with
  // composing false, which lets the controller handle it as finished input.
  if (composing_ != wasComposing || text() != before) emit customTextChanged(text(), composing_);
}

// --- GenderDisplaySheet ---

int GenderDisplaySheet::maxHeightFor(int windowHeight) { return std::min(660, int(windowHeight * 0.78)); }

// Builds every part once, including those not needed at the moment; render() then shows, hides and
// marks them. Each input handler tests the controller and isCurrent_ first, so input in a stale
// sheet changes nothing.
GenderDisplaySheet::GenderDisplaySheet(GenderDisplayController* controller, QString profileSex,
                                       std::function<bool()> isCurrent, QWidget* parent)
    : QWidget(parent), controller_(controller), profileSex_(std::move(profileSex)), isCurrent_(std::move(isCurrent)) {
  setObjectName(QStringLiteral("ecard-gender-sheet-content"));
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const bool english = isEnglishLocale(appTextOf(this));

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  body_ = new QWidget;
  body_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);

  QLabel* title = plainText(translateAppText(this, QStringLiteral("性别显示")), 17, 500, tokens.textPrimary);
  title->setObjectName(QStringLiteral("ecard-gender-title"));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  subtitle_ = plainText(translateAppText(this, QStringLiteral("保存中")), 12, 400, tokens.textSecondary);
  subtitle_->setObjectName(QStringLiteral("ecard-gender-saving"));
  subtitle_->setAlignment(Qt::AlignCenter);
  column->addWidget(subtitle_);

  auto* switchRow = new QWidget;
  auto* switchLayout = new QHBoxLayout(switchRow);
  switchLayout->setContentsMargins(0, 4, 0, 4);
  switchLayout->addWidget(plainText(translateAppText(this, QStringLiteral("在 eCard 上显示性别")), 15, 400, tokens.textPrimary), 1);
  // Takes its first value before toggled is connected, so building the sheet does not count as an
  // edit.
  visible_ = new ZotaSwitch(controller->workingCopy().visible);
  visible_->setObjectName(QStringLiteral("ecard-gender-visible-switch"));
  visible_->setAccessibleName(translateAppText(this, QStringLiteral("在 eCard 上显示性别")));
  switchLayout->addWidget(visible_);
  column->addWidget(switchRow);
  connect(visible_, &QAbstractButton::toggled, this, [this](bool on) {
    if (controller_ && isCurrent_()) controller_->setVisible(on);
  });

  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  for (GenderIdentity identity : allGenderIdentities()) {
    const QString label = english ? genderIdentityEnglishLabel(identity) : genderIdentityChineseLabel(identity);
    auto* tile = new ChoiceOptionTile(QStringLiteral("ecard-gender-") + genderIdentityName(identity),
                                      QVariant(int(identity)), false, label);
    // A tap only tells the controller; the mark moves when its changed signal brings render()
    // round, so the tiles follow the working copy.
    connect(tile, &ChoiceOptionTile::chosen, this, [this, identity](const QVariant&) {
      if (controller_ && isCurrent_()) controller_->setChoice(identity);
    });
    listLayout->addWidget(tile);
    choices_.append({identity, tile});
  }
  column->addWidget(list);

  customBox_ = new QWidget;
  auto* customLayout = new QVBoxLayout(customBox_);
  customLayout->setContentsMargins(0, 0, 0, 0);
  customLayout->setSpacing(6);
  customLayout->addWidget(plainText(translateAppText(this, QStringLiteral("自定义性别")), 13, 400, tokens.textSecondary));
  custom_ = new CustomGenderField;
  // Set only here. render() never writes the text back, so a refresh while the user types cannot
  // move the cursor or break a composition.
  custom_->setText(controller->workingCopy().custom);
  custom_->setAccessibleName(translateAppText(this, QStringLiteral("自定义性别")));
  custom_->setMinimumHeight(40);
  customLayout->addWidget(custom_);
  connect(custom_, &CustomGenderField::customTextChanged, this, [this](const QString& text, bool composing) {
    if (controller_ && isCurrent_()) controller_->setCustomText(text, composing);
  });
  column->addWidget(customBox_);

  error_ = plainText(QString(), 13, 400, tokens.dangerForeground);
  error_->setObjectName(QStringLiteral("ecard-gender-error"));
  column->addWidget(error_);
  auto* retry = new QPushButton(translateAppText(this, QStringLiteral("重试")));
  retry->setObjectName(QStringLiteral("ecard-gender-retry"));
  retry->setCursor(Qt::PointingHandCursor);
  connect(retry, &QPushButton::clicked, this, [this] {
    if (controller_ && isCurrent_()) controller_->retry();
  });
  retry_ = retry;
  column->addWidget(retry, 0, Qt::AlignLeft);

  QLabel* note = plainText(translateAppText(this, QStringLiteral("设置仅保存在本机，不修改学校资料。钱包卡片不包含性别，已有卡片不自动更新。")),
                           12, 400, tokens.textSecondary);
  note->setObjectName(QStringLiteral("ecard-gender-note"));
  column->addWidget(note);
  column->addStretch(1);
  scroll->setWidget(body_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  connect(controller, &GenderDisplayController::changed, this, [this] { render(); });
  // Needed before the first showing, since the saving line, error and retry button were all
  // created without regard to the controller's state.
  render();
}

void GenderDisplaySheet::render() {
  if (!controller_) return;
  const EcardGenderDisplayPreference& working = controller_->workingCopy();
  subtitle_->setVisible(controller_->isDraining());
  if (visible_->isChecked() != working.visible) {
    // Without the blocker, setChecked() would emit toggled and send the value back to the
    // controller as if the user had flipped the switch.
    const QSignalBlocker blocker(visible_);
    visible_->setChecked(working.visible);
  }
  // A choice in the working copy wins. Otherwise the profile's text only decides which tile is
  // marked; nothing is written to the working copy.
  const std::optional<GenderIdentity> selected = working.choice ? working.choice : parseGenderIdentity(profileSex_);
  for (const auto& [identity, widget] : choices_) static_cast<ChoiceOptionTile*>(widget)->setMarked(selected == identity);
  // Tests the working copy's choice and not the marked tile, so the field appears only for an
  // actual choice of selfDescribe.
  customBox_->setVisible(working.choice == GenderIdentity::selfDescribe);
  error_->setVisible(controller_->errorText().has_value());
  error_->setText(controller_->errorText() ? translateAppText(this, *controller_->errorText()) : QString());
  // On a dark theme the error color is raised to 140 % brightness.
  recolor(error_, appBrightnessOf(this) == AppBrightness::dark ? appThemeTokensOf(this).dangerForeground.lighter(140)
                                                                : appThemeTokensOf(this).dangerForeground);
  retry_->setVisible(controller_->saveFailed());
  // Sized to the content up to the sheet's limit; the rest scrolls.
  const int limit = maxHeightFor(window() ? window()->height() : 800);
  setMaximumHeight(limit);
  // In a window 820 px high the limit is 639 (820 × 0.78 = 639.6, cut to a whole number). Content
  // of 500 px gives a minimum of 500, while content of 900 px gives 639 and scrolls.
  setMinimumHeight(std::min(limit, body_->sizeHint().height()));
}

void GenderDisplaySheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor's render may have run before the sheet was placed in its final window, so the
  // height limit is worked out again from the real one.
  render();
}

void GenderDisplaySheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Brings the error color and the sheet's height up to date after a style change.
  if (event->type() == QEvent::StyleChange) render();
}

}  // namespace zota

#include "moc_gender_display_settings.cpp"

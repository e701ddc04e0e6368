/*
 * Builds the device list screen and drives it from one state object: code changes the state's
 * fields and calls touch(), and render() then rebuilds the rows from them. Two coroutines do the
 * slow work, load() for fetching and runRowTap() for the dialogs and the revocation. After each
 * wait they check that the page is alive and the account still matches before they act on the
 * outcome. Account changes cut in through handleAccountChange(), which makes a running load stale
 * and closes the open dialog, so that a waiting runRowTap() ends by itself.
 */
#include "app/accounts/screens/authorized_devices_page.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/screens/qx_device_text.h"
#include "app/accounts/screens/qx_screen_parts.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/kit/zota_sheet_header.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {

namespace {

const QString kNotBound = QStringLiteral("请先绑定 QX 账户后使用此功能");
const QString kListFailed = QStringLiteral("设备列表暂不可用，请重试。");
const QString kRevokeFailed = QStringLiteral("设备操作失败，请重试。");

// The lookup by name can come back empty; the fallback code point then keeps an icon on screen.
char32_t iconNamed(const char* name, char32_t fallback) {
  return lucideCodePoint(QString::fromLatin1(name)).value_or(fallback);
}

// An entry that is not an object, or has no "current" key, counts as another device. The object
// check has to come first, because value() looks up a key.
bool isCurrentDevice(const Json& device) { return device.is_object() && device.value("current", false) == true; }

// The line has no parent when it is returned; the layout it is added to gives it one, and with
// that an owner. Only the value can be selected with the mouse, not its label.
QWidget* detailLine(const QString& label, const QString& value) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(12);
  layout->addWidget(new ToneText(label, 15, 400, tone::of(&AppThemeTokens::textSecondary)));
  layout->addStretch(1);
  auto* shown = new ToneText(value, 15, 500, tone::of(&AppThemeTokens::textPrimary));
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(shown);
  return line;
}

}  // namespace

// --- Row ---

AuthorizedDeviceRow::AuthorizedDeviceRow(const Json& device, bool enabled, bool last, QWidget* parent)
    : TapSurface(parent), device_(device) {
  const QString id = deviceText(device, "id");
  setObjectName(QStringLiteral("qx-device-row-") + id);
  setRadius(0);
  setBorder(nullptr);
  setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  // A disabled row is closed to taps, to keyboard focus and to the hand cursor together, so these
  // three settings have to change as a group.
  setTappable(enabled);
  setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(translateAppText(this, platformDisplayName(device)));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(14);
  const char32_t icon = isPhonePlatform(device) ? iconNamed("smartphone", lucide::info) : iconNamed("laptop", lucide::info);
  auto* iconView = new LucideIconView(icon, 22, tone::of(&AppThemeTokens::primary));
  iconView->setObjectName(QStringLiteral("qx-device-icon-") + id);
  auto* iconBox = new QWidget;
  iconBox->setObjectName(QStringLiteral("qx-device-icon-box"));
  iconBox->setFixedSize(40, 40);
  iconBox->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the round background on the box itself; a rule without one
  // would also reach the icon inside. A radius of 20 on a 40 by 40 box gives a full circle.
  iconBox->setStyleSheet(QStringLiteral("#qx-device-icon-box { background: %1; border-radius: 20px; }")
                             .arg(appThemeTokensOf(parent ? parent : this).surfaceMuted.name()));
  auto* iconLayout = new QVBoxLayout(iconBox);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(iconView, 0, Qt::AlignCenter);
  row->addWidget(iconBox, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(8);
  auto* title = new ToneText(platformDisplayName(device), 16, 600, tone::of(&AppThemeTokens::textPrimary));
  title->setObjectName(QStringLiteral("qx-device-title-") + id);
  titleLine->addWidget(title);
  if (isCurrentDevice(device)) {
    // Theme colours are read from the parent where there is one, as the row itself is only being
    // built. They are fixed into the style sheet here, so a row shows new colours only when it is
    // built again.
    const AppThemeTokens tokens = appThemeTokensOf(parent ? parent : this);
    QColor tint = tokens.primary;
    tint.setAlphaF(0.16);
    QLabel* badge = qxRawText(translateAppText(parent ? parent : this, QStringLiteral("本机")), 12, 600, tokens.primary);
    badge->setObjectName(QStringLiteral("qx-device-current"));
    badge->setWordWrap(false);
    // HexArgb keeps the alpha of the tint in the colour's name; the plain name() would drop it and
    // give an opaque badge.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 1px 8px; }")
                             .arg(tokens.primary.name(), tint.name(QColor::HexArgb)));
    titleLine->addWidget(badge, 0, Qt::AlignVCenter);
  }
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  auto* verified = new ToneText(formatVerifiedAt(device), 13, 400, tone::of(&AppThemeTokens::textSecondary));
  verified->setObjectName(QStringLiteral("qx-device-verified-") + id);
  texts->addWidget(verified);
  row->addLayout(texts, 1);
  auto* chevron = new LucideIconView(iconNamed("chevron-right", lucide::back), 20, tone::of(&AppThemeTokens::textTertiary));
  chevron->setObjectName(QStringLiteral("qx-device-chevron-") + id);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
  outer->addLayout(row);

  auto* divider = new QWidget;
  divider->setObjectName(QStringLiteral("qx-device-divider-") + id);
  divider->setFixedHeight(1);
  divider->setAttribute(Qt::WA_StyledBackground);
  // The 70 px inset starts the divider under the texts: 16 of row margin, 40 of icon box and 14 of
  // spacing.
  divider->setStyleSheet(QStringLiteral("background: %1; margin-left: 70px;")
                             .arg(appThemeTokensOf(parent ? parent : this).border.name()));
  outer->addWidget(divider);
  // This comes after addWidget() because showing a widget that has no parent yet would open it as
  // a window of its own.
  divider->setVisible(!last);
  if (!enabled) setProperty("disabledRow", true);
}

// --- Detail sheet ---

DeviceDetailSheet::DeviceDetailSheet(const Json& device, bool sheetForm, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qx-device-detail"));
  if (sheetForm) {
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // Both %2 markers are filled by the single second arg(), so the two top corners share one
    // radius.
    setStyleSheet(QStringLiteral("#qx-device-detail { background: %1; border-top-left-radius: %2px;"
                                 " border-top-right-radius: %2px; }")
                      .arg(appSheetColor(parent).name())
                      .arg(appThemeTokensOf(parent).radiusL));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, sheetForm ? 24 : 16);
  layout->setSpacing(0);
  // The button callbacks hold a guarded pointer, which turns null if the sheet is deleted before
  // they run.
  QPointer<QWidget> self(this);
  auto* header = new ZotaSheetHeader({.title = QStringLiteral("设备详情"),
                                      .showClose = true,
                                      .onClose =
                                          [self] {
                                            if (!self) return;
                                            if (Route* route = Route::of(self)) route->close(false);
                                          },
                                      .closeKey = QStringLiteral("qx-device-detail-close")});
  layout->addWidget(header);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 8, 20, 0);
  column->setSpacing(0);
  auto* name = new ToneText(platformDisplayName(device), 20, 600, tone::of(&AppThemeTokens::textPrimary));
  name->setObjectName(QStringLiteral("qx-device-detail-name"));
  column->addWidget(name);
  column->addSpacing(8);
  const QString version = deviceText(device, "app_version");
  // A missing version is shown as a dash, so the line never stands there with an empty value.
  column->addWidget(detailLine(QStringLiteral("应用版本"), version.isEmpty() ? QStringLiteral("—") : version));
  column->addWidget(detailLine(QStringLiteral("验证时间"), formatVerifiedAt(device)));
  column->addSpacing(16);
  // The value given to close() becomes the route's result. runRowTap() waits for it and goes on to
  // the confirmation only when it is true.
  auto* revoke = new ZotaButton(ZotaButtonStyle::destructiveFilled, QStringLiteral("撤销授权"), [self] {
    if (!self) return;
    if (Route* route = Route::of(self)) route->close(true);
  });
  revoke->setObjectName(QStringLiteral("qx-device-detail-revoke"));
  revoke->setMinimumHeight(44);
  column->addWidget(revoke);
  layout->addWidget(body);
}

// --- Page ---

AuthorizedDevicesPage::AuthorizedDevicesPage(QString account, QxAccountService* service, QWidget* parent)
    : QWidget(parent), account_(std::move(account)), service_(service), state_(new AuthorizedDevicesPageState(this)) {
  setObjectName(QStringLiteral("qx-devices-page"));
  ZotaAppBarOptions options;
  options.title = QStringLiteral("登录管理");
  bar_ = new ZotaAppBar(options);

  QPointer<AuthorizedDevicesPage> self(this);
  // The pull task awaits load(), so it stays open until the load has ended rather than finishing
  // as soon as the request is sent.
  list_ = new PullRefreshList(
      QStringLiteral("qx-device-list"), QMargins(16, 12, 16, 32),
      [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> loading = self->load();
        co_await std::move(loading);
      },
      this);
  list_->loadingBar()->setObjectName(QStringLiteral("qx-device-progress"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(list_, 1);

  if (service_) state_->listen(service_.data(), &QxAccountService::changed, [this] { handleAccountChange(); });
  // A load still running drops its result once the page is gone.
  state_->addRelease([state = state_] { ++state->loadGeneration; });
  // The state is bound before the first load() so that the changes load() makes reach render().
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without being
  // awaited.
  bindScreenState(this, state_, [this] { render(); });
  load();
}

// The state is disposed here, before the QWidget base deletes the children, the state among them.
// Coroutines that resume later see this through their AliveGuard and leave the page's members
// alone.
AuthorizedDevicesPage::~AuthorizedDevicesPage() { state_->dispose(); }

// The three checks are ordered: the service may already be gone, and only a live one can be asked
// about the account.
bool AuthorizedDevicesPage::isCurrentAndBound() const {
  return service_ && service_->isCurrentQxAccount(account_) && service_->isAccountBound(account_);
}

// Runs on every change the service reports, and from load() when the account no longer fits. It
// does nothing while the account is still current and bound, so unrelated changes leave the list
// as it is.
void AuthorizedDevicesPage::handleAccountChange() {
  if (state_->isDisposed() || isCurrentAndBound()) return;
  // Raising the generation makes a running load stale. A stale load does not clear the loading
  // flag, which is why it is cleared below.
  ++state_->loadGeneration;
  // Closing with false resumes a runRowTap() that waits on this dialog with a refusal, so nothing
  // is revoked for the old account.
  if (openDialog_) openDialog_->close(false);
  state_->devices.clear();
  state_->loading = false;
  state_->error = service_ && service_->isCurrentQxAccount(account_) ? kNotBound : kQxAccountChanged;
  state_->touch();
}

// The guard is tested first, since the other checks read members of the page.
bool AuthorizedDevicesPage::isLoadWanted(const AliveGuard& alive, int generation) const {
  return alive && isCurrentAndBound() && state_->loadGeneration == generation;
}

// Each call takes the next generation and thereby overrules the one before. If load 3 is waiting
// when a pull starts load 4, the answer to 3 is dropped, and 3 also leaves the loading flag set,
// because 4 is still running.
QCoro::Task<void> AuthorizedDevicesPage::load() {
  if (!isCurrentAndBound()) {
    handleAccountChange();
    co_return;
  }
  AliveGuard alive(state_);
  const int generation = ++state_->loadGeneration;
  // The old devices stay in the state during a reload, so the rows remain visible, though
  // disabled, until the new list arrives.
  state_->loading = true;
  state_->error.reset();
  state_->touch();
  QPointer<QxAccountService> service = service_;
  try {
    QCoro::Task<QList<Json>> listing = service->listQxDevices(account_);
    QList<Json> devices = co_await std::move(listing);
    if (isLoadWanted(alive, generation)) state_->devices = devices;
  } catch (...) {
    // A failure sets only the error; devices fetched earlier stay listed below the message.
    if (isLoadWanted(alive, generation)) state_->error = kListFailed;
  }
  // Only the newest load may end the loading state, whether it succeeded or failed.
  if (!alive || state_->loadGeneration != generation) co_return;
  state_->loading = false;
  state_->touch();
}

void AuthorizedDevicesPage::openDevice(const Json& device) {
  // The same condition as in render() is tested again at the moment of the tap, because the state
  // may have moved on since the row was built. dialogOpen stops a second tap from stacking another
  // sheet, and a device without an id could not be named in the revocation.
  const bool enabled = isCurrentAndBound() && !state_->revoking && !state_->loading;
  if (!enabled || state_->dialogOpen || deviceText(device, "id").isEmpty()) return;
  runRowTap(device);
}

// An invalid answer, a false one, a deleted page and a changed account all end the flow in the
// same way, without a message.
bool AuthorizedDevicesPage::isAnswerWanted(const AliveGuard& alive, const QVariant& answer) const {
  return answer.isValid() && answer.toBool() && alive && isCurrentAndBound();
}

Route* AuthorizedDevicesPage::openDetailSheet(const Json& device) {
  ZotaAdaptiveModalOptions options;
  options.useRootNavigator = true;
  options.maxWidth = 420;
  options.semanticTitle = translateAppText(this, QStringLiteral("设备详情"));
  options.frameKey = QStringLiteral("qx-device-detail-frame");
  // The route is remembered so that handleAccountChange() can close it. The builder holds its own
  // copy of the device and does not depend on the list.
  openDialog_ = showZotaAdaptiveModal(
      [device](QWidget* context, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        return new DeviceDetailSheet(device, presentation == ZotaAdaptiveModalPresentation::bottomSheet, context);
      },
      this, options);
  return openDialog_;
}

Route* AuthorizedDevicesPage::openConfirmation(const Json& device) {
  openDialog_ = showZotaDialogRoute(qxRevokeConfirmation(device, this), this, {.useRootNavigator = true});
  return openDialog_;
}

void AuthorizedDevicesPage::closePage() {
  if (Route* route = Route::of(this)) route->close();
}

// The device is taken by value: the copy lives in the coroutine's frame, while a reload or an
// account change may replace the list during the waits.
QCoro::Task<void> AuthorizedDevicesPage::runRowTap(Json device) {
  AliveGuard alive(state_);
  state_->dialogOpen = true;
  Route* sheet = openDetailSheet(device);
  QCoro::Task<QVariant> detail = sheet->result();
  const QVariant detailAnswer = co_await std::move(detail);
  // Nothing of the page may be touched before this check, as it can be deleted while the sheet is
  // open.
  if (!alive) co_return;
  // The flag is cleared before the answer is judged, so a cancelled sheet leaves the rows open to
  // the next tap.
  state_->dialogOpen = false;
  if (!isAnswerWanted(alive, detailAnswer)) co_return;

  state_->dialogOpen = true;
  Route* confirmation = openConfirmation(device);
  QCoro::Task<QVariant> confirming = confirmation->result();
  const QVariant confirmAnswer = co_await std::move(confirming);
  if (!alive) co_return;
  state_->dialogOpen = false;
  if (!isAnswerWanted(alive, confirmAnswer)) co_return;

  // While this is set, render() disables the rows and the retry button, and openDevice() refuses
  // taps, so one revocation runs at a time.
  state_->revoking = true;
  state_->error.reset();
  state_->touch();
  QPointer<QxAccountService> service = service_;
  const bool thisDevice = isCurrentDevice(device);
  bool reload = false;
  try {
    QCoro::Task<void> revoking = service->revokeQxDevice(account_, deviceText(device, "id"));
    co_await std::move(revoking);
    if (!alive) co_return;
    // An account that is no longer bound after the call has lost its own authorization, so the
    // page closes if that account is still the current one. If it is still bound, another device
    // was removed and the list is fetched again.
    if (!service_->isAccountBound(account_)) {
      if (service_->isCurrentQxAccount(account_)) {
        closePage();
        co_return;
      }
    } else {
      reload = true;
    }
  } catch (...) {
    if (!alive) co_return;
    // Revoking this very device can end in an exception and still have unbound the account. That
    // counts as done, and the page closes instead of showing an error.
    if (thisDevice && service_ && service_->isCurrentQxAccount(account_) && !service_->isAccountBound(account_)) {
      closePage();
      co_return;
    }
    if (isCurrentAndBound()) state_->error = kRevokeFailed;
  }
  // The flag has to fall before the reload. load() also clears the error, so it runs only after a
  // success; a failure message stays on screen.
  state_->revoking = false;
  state_->touch();
  if (reload) load();
}

// Builds the whole content anew on each state change, so no widget made here may be kept across
// changes.
void AuthorizedDevicesPage::render() {
  auto* column = new QWidget;
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const AuthorizedDevicesPageState& s = *state_;
  const bool empty = s.devices.isEmpty();
  QString title = translateAppText(this, QStringLiteral("已授权设备"));
  // The count is left out while an empty list only means that nothing is known yet. An empty list
  // that loaded without error does show 0.
  if (!(empty && (s.loading || s.error))) title += u' ' + QString::number(s.devices.size());
  QLabel* heading = qxRawText(title, 15, 600, appThemeTokensOf(this).textSecondary);
  heading->setObjectName(QStringLiteral("qx-device-count"));
  heading->setContentsMargins(4, 4, 0, 10);
  rows->addWidget(heading);

  if (s.error) {
    auto* errorBox = new QWidget;
    auto* errorLayout = new QHBoxLayout(errorBox);
    errorLayout->setContentsMargins(4, 4, 0, 12);
    errorLayout->setSpacing(12);
    errorLayout->addWidget(new LucideIconView(lucide::circleAlert, 18, tone::of(&AppThemeTokens::dangerForeground)), 0,
                           Qt::AlignTop);
    auto* text = new ToneText(*s.error, 14, 400, tone::of(&AppThemeTokens::dangerForeground));
    text->setObjectName(QStringLiteral("qx-device-error"));
    text->setWordWrap(true);
    errorLayout->addWidget(text, 1);
    // Retry is offered only where load() could succeed; for a changed or unbound account the
    // message stands alone.
    if (isCurrentAndBound()) {
      QPointer<AuthorizedDevicesPage> self(this);
      auto* retry = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [self] {
        if (self) self->load();
      });
      retry->setObjectName(QStringLiteral("qx-device-retry"));
      retry->setEnabled(!s.loading && !s.revoking);
      errorLayout->addWidget(retry, 0, Qt::AlignVCenter);
    }
    rows->addWidget(errorBox);
  }
  // The spinner belongs to a load with nothing to show. With rows on screen they stay, and the
  // busy flag passed to setRows() reports the work instead.
  if (empty && s.loading) {
    auto* box = new QWidget;
    box->setFixedHeight(120);
    auto* boxLayout = new QVBoxLayout(box);
    auto* spinner = new ProgressSpinner(22);
    spinner->setObjectName(QStringLiteral("qx-device-loading"));
    boxLayout->addWidget(spinner, 0, Qt::AlignCenter);
    rows->addWidget(box);
  } else if (empty && !s.error) {
    auto* none = new ToneText(QStringLiteral("暂无已授权设备"), 14, 400, tone::of(&AppThemeTokens::textSecondary));
    none->setObjectName(QStringLiteral("qx-device-empty"));
    none->setContentsMargins(4, 8, 0, 8);
    rows->addWidget(none);
  } else if (!empty) {
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 4, 0, 4);
    listLayout->setSpacing(0);
    const bool enabled = isCurrentAndBound() && !s.revoking && !s.loading;
    QPointer<AuthorizedDevicesPage> self(this);
    for (qsizetype i = 0; i < s.devices.size(); ++i) {
      // The page is passed as parent so that the row's constructor can read the theme from it;
      // addWidget() below then moves the row into the list.
      auto* row = new AuthorizedDeviceRow(s.devices[i], enabled, i + 1 == s.devices.size(), this);
      // The tap handler gets its own copy, since the state's list can be replaced while the row
      // exists.
      const Json device = s.devices[i];
      connect(row, &TapSurface::tapped, this, [self, device] {
        if (self) self->openDevice(device);
      });
      listLayout->addWidget(row);
    }
    auto* card = new ZotaCard(list);
    card->setObjectName(QStringLiteral("qx-device-group"));
    card->setPadding(QMargins(0, 0, 0, 0));
    rows->addWidget(card);
  }
  list_->setRows({new ZotaPageWidth(column, maxContentWidth)}, !empty && (s.loading || s.revoking));
}

}  // namespace zota

#include "moc_authorized_devices_page.cpp"

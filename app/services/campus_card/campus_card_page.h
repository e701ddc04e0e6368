// The campus card page ("eCard"): the signed-in student's card, rebuilt from the session controller on
// every change (CampusCardPageState renders it), with the gender line as the student chose to show it.
//
// The page keeps no identity of its own: its state is the session ticket of the last reload, the gender
// display preference read for that ticket's account, the wallet flags and the brightness requests.
// Reloads count a generation; a preference read is kept only while the page is mounted, its ticket is
// current and no newer reload or dispose happened. The wallet and the brightness client are built
// disabled on the desktop: the menu holds only "刷新", and nothing is sent on their channels. The page
// keeps a fixed light look in both themes. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/services/campus_card/gender_display_preference.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/screen_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

namespace embedding {
class BinaryMessenger;
}
namespace detail {
class AsyncLatch;
}

class AppLifecycleSource;
class CampusCardBody;
class GenderDisplayPreferenceStore;
class ScreenBrightnessChannel;
class WalletPassService;
class ZotaMenuButton;
struct TimetableSnapshot;
enum class AppLifecycleState;

struct CampusCardPageOptions {
  GenderDisplayPreferenceStore* preferences = nullptr;  // required: the process's store
  AppLifecycleSource* lifecycle = nullptr;              // required
  // The channels' messenger; the desktop's clients are disabled and never use it (may be null).
  embedding::BinaryMessenger* messenger = nullptr;
  // The timetable snapshot when there is one.
  std::function<std::shared_ptr<const TimetableSnapshot>()> timetable;
  // Run after the signed-out button closed the page.
  std::function<void()> signIn;
  // The faculty table; none: the one in the app's assets.
  std::optional<FacultyTable> faculties;
};

class CampusCardPageState : public ScreenState {
  Q_OBJECT

 public:
  CampusCardPageState(SchoolSessionController* controller, CampusCardPageOptions options, QObject* parent = nullptr);
  ~CampusCardPageState() override;

  // The page is inserted: observers, clients, the first reload, the wallet question, "begin", and after
  // the first frame the portal session when the profile is absent and not loading. `frameContext` is
  // the page widget the first frame belongs to.
  void start(QObject* frameContext);
  // The page is removed, in this order: the controller is no longer heard, the generation moves, the
  // store is no longer heard, wallet work is cancelled, the lifecycle is no longer heard, "end" queued.
  void close();

  void reloadCampusCard();
  // "刷新": a reload, then the portal session (shared with a read of the same login still running).
  void refresh();
  void reloadPhoto();
  // The page is rebuilt with another controller.
  void setController(SchoolSessionController* controller);

  SchoolSessionController* controller() const { return controller_; }
  bool isSignedIn() const { return controller_ && controller_->isSignedIn(); }
  const std::optional<SchoolSessionTicket>& ticket() const { return ticket_; }
  const EcardGenderDisplayPreference& preference() const { return preference_; }
  bool isPreferenceLoaded() const { return preferenceLoaded_; }
  int reloadCount() const { return reloads_; }
  bool isWalletAvailable() const { return walletAvailable_; }
  bool isWalletBusy() const { return walletBusy_; }
  WalletPassService* wallet() const { return wallet_; }
  ScreenBrightnessChannel* brightness() const { return brightness_.get(); }
  const CampusCardPageOptions& options() const { return options_; }

  // The card as the body shows it now, gender line applied.
  CampusCardView cardView() const;

 private:
  void onControllerChanged();
  void onLifecycleChanged(AppLifecycleState state);
  void cancelWalletWork();
  void queueBrightnessRequest(bool begin);
  void listenToController();
  QCoro::Task<void> readPreference(SchoolSessionTicket ticket, GenerationGuard::Token generation);
  QCoro::Task<void> askWalletAvailability();

  QPointer<SchoolSessionController> controller_;
  CampusCardPageOptions options_;
  QMetaObject::Connection controllerConnection_;
  QMetaObject::Connection storeConnection_;
  QMetaObject::Connection lifecycleConnection_;
  std::shared_ptr<ScreenBrightnessChannel> brightness_;
  WalletPassService* wallet_ = nullptr;
  std::optional<SchoolSessionTicket> ticket_;
  EcardGenderDisplayPreference preference_ = EcardGenderDisplayPreference::hidden();
  bool preferenceLoaded_ = false;
  bool walletAvailable_ = false;
  bool walletBusy_ = false;
  std::optional<SchoolSessionTicket> walletTicket_;
  QPointer<Route> consentRoute_;
  std::shared_ptr<detail::AsyncLatch> brightnessTail_;
  int reloads_ = 0;
  bool started_ = false;
  bool closed_ = false;
};

// The body when nobody is signed in: a centred button "登录后查看 eCard" (key "student-ecard-login").
class CampusCardSignedOutView : public QWidget {
  Q_OBJECT

 public:
  explicit CampusCardSignedOutView(std::function<void()> onPressed, QWidget* parent = nullptr);
};

class CampusCardPage : public QWidget {
  Q_OBJECT

 public:
  CampusCardPage(SchoolSessionController* controller, CampusCardPageOptions options, QWidget* parent = nullptr);
  ~CampusCardPage() override;

  CampusCardPageState* state() const { return state_; }
  void setController(SchoolSessionController* controller) { state_->setController(controller); }
  ZotaMenuButton* moreMenu() const { return more_; }
  CampusCardBody* body() const { return body_; }
  // Closes the page's route (the back and close buttons).
  void closePage();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  void signInPressed();

  CampusCardPageState* state_;
  ZotaMenuButton* more_;
  QWidget* content_;
  CampusCardBody* body_ = nullptr;
  CampusCardSignedOutView* signedOut_ = nullptr;
};

}  // namespace zota

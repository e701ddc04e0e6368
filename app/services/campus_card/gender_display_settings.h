// The settings row "性别显示" (on the profile display settings page) and the sheet it opens.
//
// GenderDisplaySettingsEntryState holds the row's ticket, the preference loaded for it, a generation, the
// count of its own saves in flight, the load-failed flag and the open sheet. Every account change and
// every store change that is not the row's own save closes the sheet and reloads; the sheet's controller
// is current only while the row is mounted, its ticket is current and is the row's, and no reload
// happened, so a write still running after an account switch is refused as stale. When the sheet
// closes, its edits are flushed; a failure is shown as a toast.
//
// GenderDisplaySheet renders a GenderDisplayController: the switch, the six choices, the custom text
// (composition-aware: nothing is validated or saved while an input method composes), the error, "重试"
// after a failed write, and the note. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/services/campus_card/gender_display_controller.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/screen_state.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace zota {

class GenderDisplayPreferenceStore;
class ZotaSwitch;

inline const QString kGenderLoadingText = QStringLiteral("正在读取性别显示设置");
inline const QString kGenderUnavailableText = QStringLiteral("性别显示设置暂不可用，请重试");

class GenderDisplaySettingsEntryState : public ScreenState {
  Q_OBJECT

 public:
  GenderDisplaySettingsEntryState(SchoolSessionController* controller, GenderDisplayPreferenceStore* store,
                                  Sleeper& sleeper = systemSleeper(), QObject* parent = nullptr);
  ~GenderDisplaySettingsEntryState() override;

  void start();
  void reloadGenderDisplaySetting();
  void setController(SchoolSessionController* controller);
  // Increments the generation, closes the sheet, stops listening.
  void close();

  // A tap on the row; `context` is the widget the sheet and toasts open from.
  QCoro::Task<void> openGenderDisplaySheet(QWidget* context);
  void closeGenderDisplaySheet();

  bool isEnabled() const { return controller_ && controller_->isSignedIn(); }
  const std::optional<EcardGenderDisplayPreference>& loadedPreference() const { return loaded_; }
  bool loadFailed() const { return loadFailed_; }
  bool isSheetOpen() const { return sheetOpen_; }
  Route* sheetRoute() const { return sheetRoute_; }
  GenderDisplayController* sheetController() const { return sheetController_; }
  int savesInFlight() const { return ownSaves_; }
  SchoolSessionController* controller() const { return controller_; }

 private:
  void listen();
  void onStoreChanged();
  void onSessionChanged();
  bool isLoading() const { return loading_; }
  QCoro::Task<void> load(SchoolSessionTicket ticket, GenerationGuard::Token generation);
  // The sheet's save: counted as the row's own while it runs; kept as the loaded preference when it
  // succeeded and the row is still current. StateError "Stale eCard settings" when it no longer is.
  static QCoro::Task<void> saveFromSheet(QPointer<GenderDisplaySettingsEntryState> self, std::function<bool()> isCurrent,
                                         QString owner, EcardGenderDisplayPreference preference);

  QPointer<SchoolSessionController> controller_;
  QPointer<GenderDisplayPreferenceStore> store_;
  Sleeper& sleeper_;
  QMetaObject::Connection storeConnection_;
  QMetaObject::Connection sessionConnection_;
  std::optional<SchoolSessionTicket> ticket_;
  std::optional<EcardGenderDisplayPreference> loaded_;
  bool loading_ = false;
  bool loadFailed_ = false;
  int ownSaves_ = 0;
  bool sheetOpen_ = false;
  QPointer<Route> sheetRoute_;
  QPointer<GenderDisplayController> sheetController_;
  bool closed_ = false;
};

// The row: an icon and "性别显示" (16 px), 56 px high, key "ecard-gender-settings-entry"; enabled while
// the controller is signed in.
class GenderDisplaySettingsEntry : public QWidget {
  Q_OBJECT

 public:
  GenderDisplaySettingsEntry(SchoolSessionController* controller, GenderDisplayPreferenceStore* store,
                             Sleeper& sleeper = systemSleeper(), QWidget* parent = nullptr);
  ~GenderDisplaySettingsEntry() override;
  GenderDisplaySettingsEntryState* state() const { return state_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();
  GenderDisplaySettingsEntryState* state_;
  QLabel* title_;
};

// The custom text field: reports its text together with whether an input method is composing in it.
class CustomGenderField : public QLineEdit {
  Q_OBJECT

 public:
  explicit CustomGenderField(QWidget* parent = nullptr);
  bool isComposing() const { return composing_; }

 signals:
  void customTextChanged(const QString& text, bool composing);

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  bool composing_ = false;
};

class GenderDisplaySheet : public QWidget {
  Q_OBJECT

 public:
  // profileSex: the school profile's sex text, which preselects a choice when none is stored.
  GenderDisplaySheet(GenderDisplayController* controller, QString profileSex, std::function<bool()> isCurrent,
                     QWidget* parent = nullptr);

  // 660 px, or 78 % of the window height when that is less.
  static int maxHeightFor(int windowHeight);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  QPointer<GenderDisplayController> controller_;
  QString profileSex_;
  std::function<bool()> isCurrent_;
  QWidget* body_;
  QLabel* subtitle_;
  ZotaSwitch* visible_;
  QList<QPair<GenderIdentity, QWidget*>> choices_;
  QWidget* customBox_;
  CustomGenderField* custom_;
  QLabel* error_;
  QWidget* retry_;
};

}  // namespace zota

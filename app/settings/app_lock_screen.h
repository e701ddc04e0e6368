// AppLockScreen: what covers the app while the app lock hides it.
//
// A centred, scrollable column at most 360 px wide on the theme's background: the identity emblem, the
// title "ZOTA.QX", the service's message when it has one, and then either a 28 px progress indicator
// (while the lock loads or authenticates) or the full-width button "验证身份", which asks the service
// for an unlock attempt. Rebuilds on every notification of the service; follows theme (StyleChange) and
// language (LanguageChange) changes. Object names: "app-protection-lock-screen", "app-protection-emblem",
// "app-protection-title", "app-protection-message", "app-protection-progress", "app-protection-unlock".
// UI thread only.
#pragma once

#include <QWidget>

class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace zota {

class AppLockService;
class ProgressSpinner;
class TranslatedText;
class ZotaCard;

// The glyph that stands for the user's identity (Lucide "fingerprint").
inline constexpr char32_t kAppLockIdentityIcon = 0xE2CB;

class AppLockScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AppLockScreen(AppLockService& service, QWidget* parent = nullptr);

  QPushButton* unlockButton() const { return unlock_; }
  ProgressSpinner* progress() const { return progress_; }
  TranslatedText* messageText() const { return message_; }
  // Gives keyboard focus to the unlock button when it is shown.
  void focusUnlockButton();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void restyle();
  void retranslate();

  AppLockService& service_;
  QVBoxLayout* bodyLayout_;
  QVBoxLayout* columnLayout_;
  ZotaCard* emblem_;
  QSpacerItem* titleGap_;
  QSpacerItem* actionGap_;
  TranslatedText* title_;
  QWidget* messageBox_;
  TranslatedText* message_;
  ProgressSpinner* progress_;
  QPushButton* unlock_;
};

}  // namespace zota

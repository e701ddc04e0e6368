// LoginPage: where the student signs in with the school user id and password.
//
// The page holds the session controller it was given and signs in only through loginWithCredentials. It
// shows the session's message and busy state, asks once per page for the acceptance of the privacy
// policy, and says that the password goes only to the school's servers.
//
// Layout: wide (at least 900 × 600) a row of the hero (11 parts) and the form side (9 parts) with the
// title above a column at most 480 wide; narrow, the hero across the top (0.31 of the height, 200 to
// 280) and a sheet with rounded top corners over its lower edge. While a restore runs and nobody is
// signed in, the restoring layer covers the page and takes every input.
//
// Busy: a submission runs, or the controller is not idle; then fields, button and consent row are
// disabled. Typing in either field drops the controller's message. The user-id field keeps only
// printable ASCII (other typed or pasted characters are dropped, the rest stays); input methods are off
// for both fields; the password is never logged. UI thread only.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace zota {

class LoginHero;
class ProgressSpinner;
class SchoolSessionController;
class SessionRestorePlaceholder;
class StatusNotice;
class TranslatedText;

class LoginPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int wideMinWidth = 900;
  static constexpr int wideMinHeight = 600;
  static constexpr int formMaxWidth = 480;

  struct Options {
    // Opens a link outside the app and tells whether it could; none: the privacy policy cannot open.
    std::function<bool(const QUrl&)> openLink;
    // Shows the privacy policy as a page of the app over the login page; none: openLink with its URL.
    std::function<void(QWidget* from)> openPrivacyPolicy;
    QString assetsFolder;  // empty: the program's own assets
  };

  explicit LoginPage(SchoolSessionController* controller, Options options = {}, QWidget* parent = nullptr);
  ~LoginPage() override;

  // The submission of the sign-in button and of the password field's Enter.
  void submitLoginForm();
  void openPrivacyPolicy();

  // State, for the screens' tests.
  bool privacyAccepted() const { return privacyAccepted_; }
  bool isSubmitting() const { return submitting_; }
  bool passwordObscured() const { return passwordObscured_; }
  bool isBusy() const;
  bool isRestoringLayerShown() const;
  bool isWideLayout() const { return wide_; }
  QLineEdit* userIdField() const { return userId_; }
  QLineEdit* passwordField() const { return password_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> runSubmission();
  QCoro::Task<bool> askForConsent();
  bool validate();
  void refresh();
  void relayout();
  QString pageStyleSheet() const;
  void restyle();
  void setPrivacyAccepted(bool accepted);
  void togglePasswordObscured();

  QPointer<SchoolSessionController> controller_;
  Options options_;
  bool privacyAccepted_ = false;
  bool submitting_ = false;
  bool passwordObscured_ = true;
  bool wide_ = false;

  LoginHero* hero_;
  QWidget* sheet_;
  QScrollArea* scroll_;
  QBoxLayout* contentLayout_;
  TranslatedText* title_;
  QWidget* column_;
  TranslatedText* userIdLabel_;
  QLineEdit* userId_;
  TranslatedText* userIdError_;
  TranslatedText* passwordLabel_;
  QLineEdit* password_;
  QToolButton* visibility_;
  TranslatedText* passwordError_;
  StatusNotice* message_ = nullptr;
  QWidget* messageSlot_;
  QAbstractButton* signIn_;
  TranslatedText* signInLabel_;
  ProgressSpinner* signInSpinner_;
  TranslatedText* boundary_;
  QWidget* consentToggle_;
  QCheckBox* checkbox_;
  TranslatedText* consentText_;
  QAbstractButton* policyLink_;
  TranslatedText* footer_;
  SessionRestorePlaceholder* restoring_;
  QString appliedSheet_;
  bool built_ = false;  // the constructor has made every part
};

}  // namespace zota

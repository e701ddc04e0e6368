// The page shown while no school account is signed in. Signing in arrives with the accounts subsystem;
// until then the page says plainly that this build cannot sign in. Named "login-page" like the login page
// that will take its place.
#pragma once

#include <QWidget>

namespace zota {

class SignedOutPage : public QWidget {
  Q_OBJECT

 public:
  explicit SignedOutPage(QWidget* parent = nullptr);
};

}  // namespace zota

// FakePelkanWall: the outside campus wall as a route set for a FakeHttpsServer on a host of its own,
// shared by the tests and the sandbox.
//
// GET "/" answers the wall: the notes (demo "notes.json"), a line saying whether the request carried the
// login cookie "pelkan_login", links to a note on the wall's "m." subdomain over https, to an outside
// https page and to an http page, and a script that keeps a visit counter in local storage and shows what
// it found there. GET "/login" sets the login cookie and sends the browser back to "/". Every other path
// of the host answers 404. The wall records whether each request to "/" carried the cookie.
//
// failNext(n) drops the connection of the next n requests (a wall that cannot be reached). UI thread
// only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/fake_https_server.h"

#include <QString>

namespace zota::testing::campus {

class FakePelkanWall {
 public:
  static inline const QByteArray loginCookieName = "pelkan_login";

  // testing/campus/demo_data/pelkan
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the notes do not read. `wallHost` names the wall in its links.
  explicit FakePelkanWall(QString wallHost, QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  void failNext(int times) { failures_ = times; }
  int wallRequests() const { return wallRequests_; }
  // Whether the last request to "/" carried the login cookie.
  bool lastWallRequestSignedIn() const { return lastSignedIn_; }

  // The wall page's HTML for a signed-in or signed-out visitor.
  QByteArray wallPage(bool signedIn) const;

 private:
  QString wallHost_;
  QByteArray notesHtml_;
  int failures_ = 0;
  int wallRequests_ = 0;
  bool lastSignedIn_ = false;
};

}  // namespace zota::testing::campus

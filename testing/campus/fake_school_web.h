// FakeSchoolWeb: the school's public web host as a route set, shared by the tests and the sandbox: staff
// portraits at GET "/staff/photos/<id>.png" (drawn here from the id, never a real face: a head and
// shoulders on a coloured ground, the same picture for the same id) and a plain profile page at
// GET "/staff/<id>". Unknown ids of the wrong form answer 404. UI thread only.
#pragma once

#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QString>

namespace zota::testing::campus {

class FakeSchoolWeb {
 public:
  static inline const QString photoPrefix = QStringLiteral("/staff/photos/");
  static inline const QString profilePrefix = QStringLiteral("/staff/");

  void mount(FakeHttpsServer& server);
  int photoRequestCount() const { return photoRequests_; }

  // The PNG drawn for an id ("p003"), `size` pixels square.
  static QByteArray drawnPortrait(const QString& id, int size = 320);

 private:
  int photoRequests_ = 0;
};

}  // namespace zota::testing::campus

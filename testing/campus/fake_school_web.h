// FakeSchoolWeb: the school's public web host as a route set, shared by the tests and the sandbox: staff
// portraits at GET "/staff/photos/<id>.png" (drawn here from the id, never a real face: a head and
// shoulders on a coloured ground, the same picture for the same id), a plain profile page at
// GET "/staff/<id>", and the published campus map at GET "/images/campus-map.jpg" (the fictional campus
// drawn from its data file, 4800 px wide). Unknown ids of the wrong form answer 404. UI thread only.
#pragma once

#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QString>

namespace zota::testing::campus {

class FakeSchoolWeb {
 public:
  static inline const QString photoPrefix = QStringLiteral("/staff/photos/");
  static inline const QString profilePrefix = QStringLiteral("/staff/");
  static inline const QString campusMapPath = QStringLiteral("/images/campus-map.jpg");

  void mount(FakeHttpsServer& server);
  int photoRequestCount() const { return photoRequests_; }
  int campusMapRequestCount() const { return mapRequests_; }

  // The map's JPEG bytes, drawn once per process.
  static const QByteArray& publishedCampusMap();

  // The PNG drawn for an id ("p003"), `size` pixels square.
  static QByteArray drawnPortrait(const QString& id, int size = 320);

 private:
  int photoRequests_ = 0;
  int mapRequests_ = 0;
};

}  // namespace zota::testing::campus

// Runs a test under another system time zone: TZ is set for the scope's lifetime and restored after it, so
// that zone-less (local) times read and convert as they would on a machine in that zone.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace zota::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      qputenv("TZ", saved_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  QByteArray saved_;
  bool had_;
};

}  // namespace zota::testing

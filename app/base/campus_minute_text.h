// The campus wall-clock minute of an instant as text, for lines that name a time as data.
#pragma once

#include "app/base/instant.h"

#include <QString>

namespace zota {

// "yyyy-MM-dd HH:mm" of the instant in campus time (UTC+8, whatever the device's zone).
QString campusMinuteText(Instant instant);

}  // namespace zota

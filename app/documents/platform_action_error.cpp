#include "app/documents/platform_action_error.h"

namespace zota {

QString downloadPurposeName(DesktopDownloadPurpose purpose) {
  return purpose == DesktopDownloadPurpose::archive ? QStringLiteral("archive") : QStringLiteral("single");
}

}  // namespace zota

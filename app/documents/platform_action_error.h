// The error of the document services (downloads, the download folder, opening a file with the system)
// where a failure has its own wording: a code text ("download_timeout"), the user-facing message in
// simplified Chinese (translated when shown) and optional details for the log.
#pragma once

#include "app/base/errors.h"

namespace zota {

class PlatformActionError : public Error {
 public:
  PlatformActionError(QString code, QString message, QString details = QString())
      : Error(std::move(message)), code_(std::move(code)), details_(std::move(details)) {}

  const QString& code() const { return code_; }
  const QString& message() const { return text(); }
  const QString& details() const { return details_; }

 private:
  QString code_;
  QString details_;
};

// Each download and download folder keeps to one purpose.
enum class DesktopDownloadPurpose { single, archive };

// "single" or "archive".
QString downloadPurposeName(DesktopDownloadPurpose purpose);

}  // namespace zota

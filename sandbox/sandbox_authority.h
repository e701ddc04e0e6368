// The sandbox folder's own certificate authority: made at the folder's first start and kept there
// ("authority.pem", readable by everyone, as the app's user must read it; "authority-key.pem", 0600). It is
// name-constrained (critical): it vouches only for 127.0.0.0/8 and the subtree "sandbox.invalid", which no
// real name lies under, so its key is worth nothing elsewhere. Leaves name their loopback address and carry
// a common name that is no host name (OpenSSL would check a host-like one against the constraints).
#pragma once

#include "testing/test_certificate_authority.h"

#include <QHostAddress>
#include <QString>

#include <memory>

namespace zota::sandbox {

class SandboxAuthority {
 public:
  static constexpr const char* certificateFileName = "authority.pem";
  static constexpr const char* keyFileName = "authority-key.pem";

  // Loads the folder's authority, or makes one when the folder has none. Throws std::runtime_error when
  // the files do not read or cannot be written, or when the key file is open to others.
  static SandboxAuthority openOrCreate(const QString& folder);

  QString certificatePath() const { return certificatePath_; }
  const testing::TestCertificateAuthority& authority() const { return *authority_; }
  // A server certificate for one address (valid for 30 days from now).
  testing::TestCertificate issueFor(const QHostAddress& address) const;

 private:
  std::shared_ptr<testing::TestCertificateAuthority> authority_;
  QString certificatePath_;
};

}  // namespace zota::sandbox

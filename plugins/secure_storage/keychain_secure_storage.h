// Secure storage over qtkeychain (the Secret Service on Linux, the credential store on Windows).
// The service object must outlive the operations it started.
#pragma once

#include "plugins/secure_storage/secure_storage_service.h"

namespace zota::plugins {

class KeychainSecureStorage final : public SecureStorageService {
 public:
  QCoro::Task<std::optional<QString>> read(SecureStorageOptions options, QString key) override;
  QCoro::Task<void> write(SecureStorageOptions options, QString key, QString value) override;
  QCoro::Task<void> remove(SecureStorageOptions options, QString key) override;
};

}  // namespace zota::plugins

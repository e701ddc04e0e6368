// What the directory's HTTPS tests share: a cache that trusts the test CA and keeps its files in the test's
// folder, a sleeper that records the pauses between attempts and returns at once, and the process directory
// over a server on loopback with the shipped assets.
#pragma once

#include "app/base/clock.h"
#include "app/campus/directory/process_contacts_directory.h"
#include "app/campus/directory/public_directory_http_cache.h"
#include "testing/test_certificate_authority.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace zota::testing {

inline std::unique_ptr<PublicDirectoryHttpCache> makeTestDirectoryCache(const QString& supportFolder, Clock& clock,
                                                                        std::chrono::milliseconds downloadTimeout) {
  PublicDirectoryHttpCache::Options options;
  options.inner = createHttpClient(6, testTlsConfiguration());
  options.supportFolder = [supportFolder] { return supportFolder; };
  options.clock = &clock;
  options.downloadTimeout = downloadTimeout;
  return std::make_unique<PublicDirectoryHttpCache>(std::move(options));
}

class PauseRecorder final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
};

// The process directory over the server at baseUrl, through the cache, its files in supportFolder.
inline std::unique_ptr<ProcessContactsDirectory> makeTestContactsDirectory(PublicDirectoryHttpCache& cache,
                                                                           const QString& baseUrl,
                                                                           const QString& supportFolder, Clock& clock,
                                                                           Sleeper& pauses) {
  BackEndDirectoryClient::Options clientOptions;
  clientOptions.cache = &cache;
  clientOptions.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
  clientOptions.baseUrl = baseUrl;
  clientOptions.sleeper = &pauses;
  ProcessContactsDirectory::Options options;
  options.client = std::make_unique<BackEndDirectoryClient>(std::move(clientOptions));
  options.supportFolder = [supportFolder] { return supportFolder; };
  options.clock = &clock;
  return std::make_unique<ProcessContactsDirectory>(std::move(options));
}

}  // namespace zota::testing

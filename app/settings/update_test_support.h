// Test support of the update check: one fake HTTPS server on 127.0.0.N:443 serving both the back end's
// update policy and the update site, the client and service options that point at it, and small policy
// edits. Header-only, for the update tests.
#pragma once

#include "app/base/clock.h"
#include "app/base/preferences_store.h"
#include "app/net/http_client.h"
#include "app/settings/app_update_service.h"
#include "app/settings/update_policy_client.h"
#include "testing/campus/fake_update_policy_service.h"
#include "testing/campus/fake_update_site.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zota::update_testing {

using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::campus::FakeUpdatePolicyService;
using testing::campus::FakeUpdateSite;

// The update peers on one address; links carry no port, as on the real hosts.
struct UpdatePeers {
  FakeHttpsServer server{FakeHttpsServer::Options{.address = QHostAddress(), .port = 443}};
  QString host = server.address().toString();
  FakeUpdatePolicyService policy{host};
  FakeUpdateSite site{host};

  UpdatePeers() {
    policy.mount(server);
    site.mount(server);
  }

  UpdatePolicyClient::Options clientOptions(FakeClock* clock) const {
    UpdatePolicyClient::Options options;
    options.policyUrl = server.url(FakeUpdatePolicyService::policyPath);
    options.manifestBaseUrl = server.baseUrl().toString() + QStringLiteral("/updates");
    options.updateSiteHost = host;
    options.tls = zota::testing::testTlsConfiguration();
    options.clock = clock;
    return options;
  }
  int policyRequests() const { return policy.requestCount(FakeUpdatePolicyService::policyPath); }
  int eventRequests() const { return policy.requestCount(FakeUpdatePolicyService::eventsPath); }
};

// The release of the demo policy's windows entry.
inline Json& demoRelease(Json& policy) { return policy["releases"][0]; }
inline Json& demoEntry(Json& policy) { return policy["policies"][0]; }

// 2026-12-01T08:00:00Z, the demo policy's generated_at.
// The build number the tests run as.
inline constexpr qint64 runningBuild = 2026102701;

inline Instant demoPolicyTime() { return Instant(std::chrono::seconds(1796112000)); }

}  // namespace zota::update_testing

// The running peers of a CampusSandbox, for its tests (which read what arrived, such as the QX code).
#pragma once

#include "sandbox/campus_sandbox.h"
#include "testing/campus/fake_assistant_service.h"
#include "testing/campus/fake_back_end.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/campus/fake_community_service.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/campus/fake_mail_source.h"
#include "testing/campus/fake_mis.h"
#include "testing/campus/fake_personal_sync_service.h"
#include "testing/campus/fake_portal.h"
#include "testing/campus/fake_public_directory.h"
#include "testing/campus/fake_pelkan_wall.h"
#include "testing/campus/fake_qvs.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/campus/fake_radar_sync.h"
#include "testing/campus/fake_registry.h"
#include "testing/campus/fake_school_web.h"
#include "testing/campus/fake_single_sign_on.h"
#include "testing/campus/fake_update_policy_service.h"
#include "testing/campus/fake_update_site.h"
#include "testing/fake_https_server.h"
#include "testing/mail_server_fixture.h"
#include "testing/smtp_receiver.h"

#include <map>
#include <memory>

namespace zota::sandbox {

struct CampusSandbox::Peers {
  // One server per system, by its name in the address table.
  std::map<QString, std::unique_ptr<testing::FakeHttpsServer>> servers;
  // Per system, whether its "-down" or "-drop" fault still answers in place of its routes.
  std::map<QString, std::shared_ptr<bool>> outages;
  std::unique_ptr<testing::campus::FakeSingleSignOn> sso;
  std::unique_ptr<testing::campus::FakePortal> portal;
  std::unique_ptr<testing::campus::FakeMis> mis;
  std::unique_ptr<testing::campus::FakeCoursePlatform> lernio;
  std::unique_ptr<testing::campus::FakeQxService> qx;
  std::unique_ptr<testing::campus::FakeBackEnd> backEnd;
  std::unique_ptr<testing::campus::FakeAssistantService> assistant;
  std::unique_ptr<testing::campus::FakeMailSource> mailSource;
  std::unique_ptr<testing::campus::FakeRadarSync> radarSync;
  std::unique_ptr<testing::campus::FakePersonalSyncService> personalSync;
  std::unique_ptr<testing::campus::FakeCommunityService> community;
  std::unique_ptr<testing::campus::FakeCampusCatalog> campusCatalog;
  std::unique_ptr<testing::campus::FakeUpdatePolicyService> updatePolicy;
  std::unique_ptr<testing::campus::FakeRegistry> registry;
  std::unique_ptr<testing::campus::FakeUpdateSite> updateSite;
  // The demo release the fault "update-available" offers; the running build is offered otherwise.
  testing::campus::UpdateJson offeredUpdatePolicy;
  nlohmann::ordered_json offeredUpdateManifest;
  std::unique_ptr<testing::campus::FakeQvs> qvs;
  std::unique_ptr<testing::campus::FakePelkanWall> pelkan;
  std::unique_ptr<testing::campus::FakePublicDirectory> directory;
  std::unique_ptr<testing::campus::FakeSchoolWeb> schoolWeb;
  std::unique_ptr<testing::MailServerFixture> mail;
  std::unique_ptr<testing::SmtpReceiver> relay;

  testing::FakeHttpsServer& server(const QString& system) { return *servers.at(system); }
};

}  // namespace zota::sandbox

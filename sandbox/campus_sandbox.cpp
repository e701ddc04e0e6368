#include "sandbox/campus_sandbox.h"

#include "app/base/build_settings.h"
#include "app/base/iso_time.h"
#include "app/base/update_rules.h"
#include "sandbox/demo_data.h"
#include "sandbox/sandbox_peers.h"
#include "testing/campus/route_set_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>


namespace zota::sandbox {
namespace {

using testing::FakeHttpRequest;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::campus::readFile;
using testing::campus::readJsonFile;
using namespace std::chrono_literals;

constexpr quint16 kImapsPort = 993;
constexpr quint16 kSubmissionsPort = 465;
constexpr quint16 kRelayPort = 2525;
// The systems served over HTTPS, in the order they start.
const QStringList kHttpsSystems = {QStringLiteral("sso"),      QStringLiteral("portal"), QStringLiteral("mis"),
                                   QStringLiteral("lernio"),   QStringLiteral("back-end"), QStringLiteral("qvs"),
                                   QStringLiteral("update-site"), QStringLiteral("registry"),
                                   QStringLiteral("pelkan"),   QStringLiteral("school-web")};

// What each failure mode does; their names and descriptions are listed in faults.txt.
struct Fault {
  std::string name;
  std::function<void(CampusSandbox::Peers&)> apply;
};

// Every answer of one system replaced, whatever the route, until the outage ends.
void overrideAll(CampusSandbox::Peers& peers, const QString& system, FakeResponse answer) {
  std::shared_ptr<bool>& outage = peers.outages[system];
  if (!outage) outage = std::make_shared<bool>();
  *outage = true;
  peers.server(system).routeWhen([outage](const FakeHttpRequest&) { return *outage; }).respond(std::move(answer));
}

// A new student meets the login page, not an update: the back end's and the update site's newest release
// is the build that runs. The fault "update-available" brings the demo release back.
void offerNoUpdate(CampusSandbox::Peers& peers) {
  peers.offeredUpdatePolicy = peers.updatePolicy->policy();
  peers.offeredUpdateManifest = peers.updateSite->manifest();
  const std::string version = installedProductVersion().toStdString();
  const qint64 build = installedBuildNumber();
  testing::campus::UpdateJson& policy = peers.updatePolicy->policy();
  for (auto& release : policy["releases"]) {
    release["version"] = version;
    release["native_version"] = version;
    release["build_number"] = build;
  }
  peers.updateSite->manifest()["version"] = version;
  peers.updateSite->manifest()["build_number"] = build;
}

void offerDemoUpdate(CampusSandbox::Peers& peers) {
  const qint64 revision = peers.updatePolicy->policy().value("revision", qint64(0)) + 1;
  peers.updatePolicy->setPolicy(peers.offeredUpdatePolicy);
  peers.updateSite->setManifest(peers.offeredUpdateManifest);
  // An app already running learns of it through the event stream.
  peers.updatePolicy->publishRevision(revision);
}

const std::vector<Fault>& faults() {
  static const std::vector<Fault> all = [] {
    std::vector<Fault> list;
    for (const QString& system : kHttpsSystems) {
      const std::string name = system.toStdString();
      list.push_back({name + "-down", [system](CampusSandbox::Peers& peers) {
                        overrideAll(peers, system,
                                    FakeResponse::html("<html><body><h1>503 Service Unavailable</h1></body></html>", 503));
                      }});
      list.push_back({name + "-drop", [system](CampusSandbox::Peers& peers) { overrideAll(peers, system, FakeResponse::dropped()); }});
      list.push_back({name + "-slow", [system](CampusSandbox::Peers& peers) { peers.server(system).setAnswerDelay(25s); }});
    }
    list.push_back({"sso-verify-code", [](CampusSandbox::Peers& peers) {
                      peers.sso->setLoginMode(testing::campus::FakeSingleSignOn::LoginMode::needVerifyCode);
                    }});
    list.push_back({"lernio-token-expired", [](CampusSandbox::Peers& peers) { peers.lernio->expireTokens(); }});
    list.push_back({"portal-login-page", [](CampusSandbox::Peers& peers) { peers.portal->setAccountListAnswersLoginPage(true); }});
    list.push_back({"portal-drift", [](CampusSandbox::Peers& peers) { peers.portal->setSessionsLastOneLoad(true); }});
    list.push_back({"leave-page-503", [](CampusSandbox::Peers& peers) {
                      peers.server(QStringLiteral("portal"))
                          .routeWhen([](const FakeHttpRequest& request) {
                            return request.path == QLatin1String("/spa/workflow/static4form/index.html");
                          })
                          .respond(FakeResponse::html("<html><body><h1>503 Service Unavailable</h1></body></html>", 503));
                    }});
    list.push_back({"leave-stall", [](CampusSandbox::Peers& peers) {
                      testing::campus::LeaveWorkflowScenario scenario;
                      scenario.stallForever = true;
                      peers.portal->setLeaveWorkflowScenario(std::move(scenario));
                    }});
    // The leave workflow page's course, upload and removal faults, on top of the sandbox's own scenario.
    const auto leaveFault = [](void (*change)(testing::campus::LeaveWorkflowScenario&)) {
      return [change](CampusSandbox::Peers& peers) {
        testing::campus::LeaveWorkflowScenario scenario = peers.portal->leaveWorkflowScenario();
        change(scenario);
        peers.portal->setLeaveWorkflowScenario(std::move(scenario));
      };
    };
    list.push_back({"leave-choice-lost", leaveFault([](auto& scenario) { scenario.choiceNeverShows = true; })});
    list.push_back({"leave-picker-gone", leaveFault([](auto& scenario) { scenario.pickerGoneAfterChoice = true; })});
    list.push_back({"leave-upload-unconfirmed", leaveFault([](auto& scenario) { scenario.uploadStaysUnconfirmed = true; })});
    list.push_back({"leave-removal-stays", leaveFault([](auto& scenario) { scenario.removalStays = true; })});
    list.push_back({"timetable-503", [](CampusSandbox::Peers& peers) { peers.mis->setTimetableStatus(503); }});
    list.push_back({"mail-down", [](CampusSandbox::Peers&) {}});
    list.push_back({"mail-password-differs", [](CampusSandbox::Peers&) {}});
    list.push_back({"update-available", offerDemoUpdate});
    list.push_back({"contacts-down", [](CampusSandbox::Peers& peers) {
                      peers.directory->answerAlways(testing::campus::FakePublicDirectory::contactsPath, FakeResponse(503));
                    }});
    list.push_back({"community-policy-503", [](CampusSandbox::Peers& peers) {
                      peers.server(QStringLiteral("back-end"))
                          .routeWhen([](const FakeHttpRequest& request) {
                            return request.path == QLatin1String("/v2/public/community/policy");
                          })
                          .respond(FakeResponse::json(R"({"detail":"unavailable"})", 503));
                    }});
    // Two teachers of the demo timetable's lab course.
    list.push_back({"teacher-search-faults", [](CampusSandbox::Peers& peers) {
                      peers.directory->answerTeacherQuery(QStringLiteral("袁娜"), FakeResponse(503));
                      FakeResponse stall;
                      stall.neverAnswer = true;
                      peers.directory->answerTeacherQuery(QStringLiteral("潘雨桐"), stall);
                    }});
    return list;
  }();
  return all;
}

DemoStudent readStudent(const QString& dataFolder) {
  const QByteArray bytes = readFile(QDir(dataFolder).filePath(QStringLiteral("student.json")));
  const auto document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
  return {QString::fromStdString(document.at("number").get<std::string>()),
          QString::fromStdString(document.at("password").get<std::string>()),
          QString::fromStdString(document.at("name").get<std::string>())};
}

// 127.43.0.x to 127.250.255.x: never the table's own block, nor the 127.0.0.N aliases other tests take.
AddressTable freeBlockFor(const AddressTable& table) {
  constexpr int kFirstSecond = 43, kSeconds = 208, kBlocks = kSeconds * 256, kTries = 64;
  // A random start: sandboxes of test processes started one after another (pids in a row) would probe
  // neighbouring blocks, and one could take a block another had found free but not yet bound.
  const int start = int(QRandomGenerator::global()->bounded(kBlocks));
  for (int step = 0; step < kTries; ++step) {
    const int block = (start + step) % kBlocks;
    const AddressTable moved = table.inBlock(quint8(kFirstSecond + block / 256), quint8(block % 256));
    bool free = true;
    for (const SandboxSystem& system : moved.systems()) {
      if (system.name == QLatin1String("domain")) continue;
      QTcpServer probe;
      free = free && probe.listen(QHostAddress(system.address), 443);
    }
    if (free) return moved;
  }
  throw std::runtime_error("no free loopback block for the sandbox's systems");
}

AddressTable addressesFor(const CampusSandbox::Options& options) {
  const AddressTable table =
      AddressTable::read(options.addressTable.isEmpty() ? AddressTable::defaultPath() : options.addressTable);
  return options.ownAddressBlock ? freeBlockFor(table) : table;
}

std::unique_ptr<FakeHttpsServer> serverFor(const SandboxAuthority& authority, const QHostAddress& address,
                                           std::chrono::milliseconds delay) {
  FakeHttpsServer::Options options;
  options.address = address;
  options.port = 443;
  options.dnsNames = {};
  options.certificate = authority.issueFor(address);
  auto server = std::make_unique<FakeHttpsServer>(options);
  server->setAnswerDelay(delay);
  server->setRecordingRequests(false);
  return server;
}

}  // namespace

QString CampusSandbox::faultListPath() { return QStringLiteral(ZOTA_SANDBOX_SOURCE_DIR "/faults.txt"); }

QStringList CampusSandbox::faultDescriptions() {
  QStringList result;
  static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\S.*)$"));
  for (const QString& line : QString::fromUtf8(readFile(faultListPath())).split('\n')) {
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#')) continue;
    const auto match = row.match(text);
    if (!match.hasMatch()) throw std::runtime_error("faults.txt: a name and what it does: " + text.toStdString());
    result << match.captured(1) + QStringLiteral(": ") + match.captured(2);
  }
  return result;
}

QStringList CampusSandbox::faultNames() {
  QStringList result;
  for (const Fault& fault : faults()) result << QString::fromStdString(fault.name);
  return result;
}

bool CampusSandbox::isFaultName(const QString& name) { return faultNames().contains(name); }

CampusSandbox::CampusSandbox(const Options& options)
    : folder_(QDir(options.folder).absolutePath()),
      addresses_(addressesFor(options)),
      authority_(SandboxAuthority::openOrCreate(options.folder)),
      peers_(std::make_unique<Peers>()) {
  if (!options.fault.isEmpty() && !isFaultName(options.fault))
    throw std::runtime_error("unknown fault " + options.fault.toStdString());
  // Dovecot's own users and the app's user pass through the folder (to the mail and the authority's
  // certificate) without listing it; the key inside stays 0600.
  const QFile::Permissions folderMode = QFile::permissions(folder_);
  if (!QFile::setPermissions(folder_, folderMode | QFile::ExeGroup | QFile::ExeOther))
    throw std::runtime_error("cannot open " + folder_.toStdString() + " to the mail server");
  const qint64 start = options.start.toSecsSinceEpoch();
  const QString dataSource = options.dataFolder.isEmpty() ? defaultDemoDataFolder() : options.dataFolder;
  // The demo data with this start's times; what the fakes change lives beside it, in their state files.
  const QString data = QDir(folder_).filePath(QStringLiteral("demo-data"));
  prepareDemoData(dataSource, data, start);
  student_ = readStudent(data);
  mailDomain_ = options.mailDomain.isEmpty() ? addresses_.mailDomain() : options.mailDomain;
  const auto dataOf = [&](const char* system) { return QDir(data).filePath(QString::fromLatin1(system)); };

  for (const QString& system : kHttpsSystems)
    peers_->servers[system] = serverFor(authority_, addresses_.address(system), options.answerDelay);

  const QString portalAppId = buildSettingText(BuildSetting::ssoPortalAppId);
  const QString misAppId = buildSettingText(BuildSetting::ssoMisAppId);
  const QString ssoBase = addresses_.baseUrl(QStringLiteral("sso"));
  peers_->sso = std::make_unique<testing::campus::FakeSingleSignOn>(dataOf("sso"));
  peers_->sso->setPassword(student_.number, student_.password);
  // Hosts are addresses, so no campus-wide cookie: the sign-on hands over with tickets only.
  peers_->sso->registerService(portalAppId, QUrl(addresses_.baseUrl(QStringLiteral("portal")) + "/sso/callback"));
  peers_->sso->registerService(misAppId, QUrl(addresses_.baseUrl(QStringLiteral("mis")) + "/mis/sso/callback"));
  peers_->sso->mount(peers_->server(QStringLiteral("sso")));
  peers_->portal = std::make_unique<testing::campus::FakePortal>(*peers_->sso, portalAppId, dataOf("portal"));
  peers_->portal->mount(peers_->server(QStringLiteral("portal")), QUrl(ssoBase));
  peers_->portal->setLinks(addresses_.baseUrl(QStringLiteral("mis")) + QStringLiteral("/mis/usr/index.do"),
                           addresses_.baseUrl(QStringLiteral("lernio")) + QStringLiteral("/my/"));
  // The demo school asks twice before it files a leave application.
  testing::campus::LeaveWorkflowScenario leave;
  leave.confirmations = 2;
  peers_->portal->setLeaveWorkflowScenario(std::move(leave));
  peers_->mis = std::make_unique<testing::campus::FakeMis>(*peers_->sso, misAppId);
  peers_->mis->mount(peers_->server(QStringLiteral("mis")), QUrl(ssoBase));

  const QString lernioState = QDir(folder_).filePath(QStringLiteral("course-platform"));
  peers_->lernio = std::make_unique<testing::campus::FakeCoursePlatform>(lernioState, dataOf("course_platform"));
  peers_->lernio->setPassword(student_.number, student_.password);
  peers_->lernio->mount(peers_->server(QStringLiteral("lernio")));

  peers_->qx = std::make_unique<testing::campus::FakeQxService>();
  const QString qxState = QDir(folder_).filePath(QStringLiteral("qx-service.json"));
  const bool qxFresh = !QFile::exists(qxState);
  peers_->qx->setStateFile(qxState);
  // The student's phone and laptop are bound already, and the old cloud holds a few memories, so the QX
  // account pages have something to show once this device is bound.
  if (qxFresh) {
    const QByteArray demo = readFile(QDir(dataOf("qx")).filePath(QStringLiteral("demo.json")));
    peers_->qx->seedDemoData(mailAddress().toLower(),
                             testing::campus::QxJson::parse(demo.constData(), demo.constData() + demo.size()));
  }
  peers_->backEnd = std::make_unique<testing::campus::FakeBackEnd>(dataOf("back_end"));
  // The catalog's document links name the table's registry address; a test's own block moves it.
  {
    const QString path = testing::campus::FakeBackEnd::academicCalendarPath;
    const std::string registry = addresses_.address(QStringLiteral("registry")).toString().toStdString();
    testing::campus::BackEndJson catalog = peers_->backEnd->document(path);
    for (auto& semester : catalog["catalog"]["semesters"]) {
      for (auto& document : semester["documents"]) {
        std::string url = document["url"].get<std::string>();
        const std::size_t hostStart = url.find("://") + 3;
        url.replace(hostStart, url.find('/', hostStart) - hostStart, registry);
        document["url"] = url;
      }
    }
    peers_->backEnd->setDocument(path, std::move(catalog));
  }
  peers_->assistant = std::make_unique<testing::campus::FakeAssistantService>(*peers_->qx, dataOf("assistant"));
  // The study plan links to the MIS's exam timetable, an official page the in-app browser opens signed on.
  peers_->assistant->setOfficialPage(QStringLiteral("教务系统的考试安排"),
                                     addresses_.baseUrl(QStringLiteral("mis")) + testing::campus::kMisExamPath);
  peers_->mailSource = std::make_unique<testing::campus::FakeMailSource>(*peers_->qx, dataOf("mail_source"));
  // The demo account has the radar switched off and no consent given: "通用设置" offers to switch it on, and
  // its snapshot fills as the radar runs.
  peers_->radarSync = std::make_unique<testing::campus::FakeRadarSync>(*peers_->qx);
  // A radar setting of the account's other devices, when the data holds one; the demo's holds none.
  if (const QString file = QDir(dataOf("mail_source")).filePath(QStringLiteral("radar_setting.json")); QFile::exists(file)) {
    const auto setting = readJsonFile(file);
    peers_->radarSync->setting(mailAddress()) =
        testing::campus::FakeRadarSync::Setting{setting.at("version").get<qint64>(), setting.at("value")};
  }
  peers_->personalSync = std::make_unique<testing::campus::FakePersonalSyncService>(*peers_->qx);
  peers_->personalSync->setStateFile(QDir(folder_).filePath(QStringLiteral("personal-sync.json")));
  peers_->personalSync->seedAccount(mailAddress(), readJsonFile(QDir(dataOf("back_end")).filePath(
                                                       QStringLiteral("personal_sync.json"))));
  // Reviews of a few landmarks and teachers by other students, so the community sections have something
  // to show before this device writes.
  peers_->community = std::make_unique<testing::campus::FakeCommunityService>(*peers_->qx, dataOf("back_end"));
  // The campus catalog with drawn scene pictures, so the home tile and the life pages have entries.
  peers_->campusCatalog = std::make_unique<testing::campus::FakeCampusCatalog>(
      QDir(dataOf("back_end")).filePath(QStringLiteral("catalog")));
  // The cards' score and the landmark page's rating come from the same ratings.
  peers_->campusCatalog->setRatingSource(
      [community = peers_->community.get()](const QString& id) { return community->ratingSummary(id); });
  // The policy's and the manifest's download links lie on the sandbox's update site.
  const QString updateSite = addresses_.address(QStringLiteral("update-site")).toString();
  peers_->updatePolicy = std::make_unique<testing::campus::FakeUpdatePolicyService>(updateSite);
  peers_->updateSite = std::make_unique<testing::campus::FakeUpdateSite>(updateSite);
  offerNoUpdate(*peers_);
  peers_->qx->mount(peers_->server(QStringLiteral("back-end")));
  peers_->backEnd->mount(peers_->server(QStringLiteral("back-end")));
  peers_->assistant->mount(peers_->server(QStringLiteral("back-end")));
  peers_->mailSource->mount(peers_->server(QStringLiteral("back-end")));
  peers_->radarSync->mount(peers_->server(QStringLiteral("back-end")));
  peers_->personalSync->mount(peers_->server(QStringLiteral("back-end")));
  peers_->community->mount(peers_->server(QStringLiteral("back-end")));
  peers_->campusCatalog->mount(peers_->server(QStringLiteral("back-end")));
  peers_->updatePolicy->mount(peers_->server(QStringLiteral("back-end")));
  // The directory's photo and profile links lie on the school web host, which draws the portraits.
  peers_->directory = std::make_unique<testing::campus::FakePublicDirectory>(
      addresses_.address(QStringLiteral("school-web")).toString(), QDir(dataOf("back_end")).filePath(QStringLiteral("directory")));
  // The back end read the school's pages a little before the sandbox started: a first open is up to date.
  peers_->directory->setLastSuccessAt(
      formatIsoInstant(Instant(std::chrono::seconds(start - 2 * 3600)), 0));
  peers_->directory->mount(peers_->server(QStringLiteral("back-end")));
  peers_->schoolWeb = std::make_unique<testing::campus::FakeSchoolWeb>();
  peers_->schoolWeb->mount(peers_->server(QStringLiteral("school-web")));
  peers_->updateSite->mount(peers_->server(QStringLiteral("update-site")));
  peers_->registry = std::make_unique<testing::campus::FakeRegistry>();
  peers_->registry->mount(peers_->server(QStringLiteral("registry")));

  peers_->qvs = std::make_unique<testing::campus::FakeQvs>(dataOf("qvs"));
  peers_->qvs->mount(peers_->server(QStringLiteral("qvs")));

  peers_->pelkan = std::make_unique<testing::campus::FakePelkanWall>(
      addresses_.address(QStringLiteral("pelkan")).toString(), dataOf("pelkan"));
  peers_->pelkan->mount(peers_->server(QStringLiteral("pelkan")));

  if (options.withMail && options.fault != QLatin1String("mail-down")) startMail(options, start);
  if (!options.fault.isEmpty()) applyFault(options.fault);
}

CampusSandbox::~CampusSandbox() {
  if (peers_ && peers_->mail) peers_->mail->stop();
}

QString CampusSandbox::mailAddress() const { return student_.number + '@' + mailDomain_; }

void CampusSandbox::startMail(const Options& options, qint64 start) {
  const QHostAddress address = addresses_.address(QStringLiteral("mail"));
  testing::MailServerFixture::Options mail;
  mail.folder = QDir(folder_).filePath(QStringLiteral("mail"));
  mail.address = address.toString();
  mail.imapsPort = kImapsPort;
  mail.submissionsPort = kSubmissionsPort;
  mail.relayPort = kRelayPort;
  mail.specialUseMailboxes = true;
  mail.certificate = authority_.issueFor(address);
  const bool seeded = QFile::exists(QDir(mail.folder).filePath(QStringLiteral("seeded")));
  peers_->mail = std::make_unique<testing::MailServerFixture>(mail);
  peers_->mail->addUser(mailAddress(), options.fault == QLatin1String("mail-password-differs")
                                           ? mailboxOnlyPassword(student_.password)
                                           : student_.password);

  // Mail the app submits comes back through the relay: into the sandbox's mailboxes when it is addressed
  // to one, otherwise it leaves the sandbox (dropped).
  testing::MailServerFixture* server = peers_->mail.get();
  const QString own = mailAddress().toLower();
  peers_->relay = std::make_unique<testing::SmtpReceiver>(
      address, kRelayPort, [server, own](const QStringList& recipients, const QByteArray& message) {
        for (const QString& recipient : recipients)
          if (recipient.toLower() == own) server->saveMessage(own, QStringLiteral("INBOX"), message);
      });
  peers_->mail->start();
  peers_->qx->setMailDelivery([server, own](const QString& to, const QByteArray& message) {
    if (to.toLower() == own) server->saveMessage(own, QStringLiteral("INBOX"), message);
  });

  if (seeded) return;
  const QDir source(QDir(folder_).filePath(QStringLiteral("demo-data/mail")));
  const QFileInfoList files = source.entryInfoList({QStringLiteral("*.mbox")}, QDir::Files, QDir::Name);
  const QStringList special = {QStringLiteral("INBOX"), QStringLiteral("Sent Messages"), QStringLiteral("Drafts"),
                               QStringLiteral("Deleted Messages")};
  QStringList created{QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-u"), own};
  for (const QFileInfo& file : files)
    if (!special.contains(file.completeBaseName())) created << file.completeBaseName();
  if (created.size() > 5) server->doveadm(created);
  for (const QFileInfo& file : files) {
    const QString mailbox = file.completeBaseName();
    bool ascii = true;
    for (const QChar c : mailbox) ascii = ascii && c.unicode() < 128;
    for (const DemoMessage& message : readMailbox(file.filePath(), start)) {
      if (ascii) {
        server->saveMessage(own, mailbox, message.raw, message.flags,
                            message.date ? QDateTime::fromSecsSinceEpoch(message.date) : QDateTime());
      } else {
        // Maildir folder names are modified UTF-7 on disk: Dovecot's own tool files these.
        server->doveadm({QStringLiteral("save"), QStringLiteral("-u"), own, QStringLiteral("-m"), mailbox}, message.raw);
      }
    }
  }
  QSaveFile marker(QDir(mail.folder).filePath(QStringLiteral("seeded")));
  if (!marker.open(QIODevice::WriteOnly) || !marker.commit()) throw std::runtime_error("cannot mark the mailbox seeded");
}

void CampusSandbox::applyFault(const QString& name) {
  for (const Fault& fault : faults()) {
    if (name.toStdString() != fault.name) continue;
    fault.apply(*peers_);
    return;
  }
  throw std::runtime_error("unknown fault " + name.toStdString());
}

void CampusSandbox::endFault(const QString& name) {
  for (const QString& system : kHttpsSystems) {
    if (name != system + QStringLiteral("-down") && name != system + QStringLiteral("-drop")) continue;
    const auto outage = peers_->outages.find(system);
    if (outage != peers_->outages.end()) *outage->second = false;
    return;
  }
  throw std::runtime_error("the fault " + name.toStdString() + " has no end but a restart");
}

QStringList CampusSandbox::listening() const {
  QStringList result;
  for (const auto& [system, server] : peers_->servers)
    result << system + ' ' + server->address().toString() + ':' + QString::number(server->port());
  if (peers_->mail && peers_->mail->isRunning()) {
    result << QStringLiteral("imaps %1:%2").arg(peers_->mail->host()).arg(peers_->mail->imapsPort());
    result << QStringLiteral("submissions %1:%2").arg(peers_->mail->host()).arg(peers_->mail->submissionsPort());
  }
  return result;
}

QStringList CampusSandbox::routes() const {
  QStringList result;
  for (const auto& [system, server] : peers_->servers) {
    const QString base = server->baseUrl().toString();
    for (const testing::FakeHttpsServer::ListedRoute& route : server->listedRoutes()) {
      const QString method = route.method.isEmpty() ? QStringLiteral("*") : QString::fromLatin1(route.method);
      result << system + ' ' + base + ' ' + method + ' ' + route.path + (route.prefix ? QStringLiteral("*") : QString());
    }
  }
  return result;
}

}  // namespace zota::sandbox

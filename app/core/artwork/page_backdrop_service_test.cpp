/*
 * Checks manifest validation, picture decoding and the artwork service against a local HTTPS
 * server and a scratch folder. The service tests share one path: publish a manifest and images,
 * run a refresh so they land on disk, then build another service over the same folder, which plays
 * the part of the next program start. State passes between those services through the files, so
 * the order of publishing, loading and refreshing decides what each one shows. The manifest tests
 * call the free functions directly and need neither server nor folder.
 */
#include "app/core/artwork/page_backdrop_service.h"

#include "app/base/sha256.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_images.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::FakeResponse;
using zota::testing::runTask;
using zota::testing::waitUntil;

const QString manifestPath = QStringLiteral("/v1/public/page-backgrounds");
// Must stay the exact set of keys the validator demands, because manifestJson writes one entry for
// each and a manifest with a missing or foreign key is refused as a whole.
const QStringList slotKeys = {"directory/light", "directory/dark", "qx-life/light",
                              "qx-life/dark",    "user/light",     "user/dark"};

QByteArray png(QColor color, int width = 8, int height = 4) { return testing::solidImage(color, width, height); }

// The colour of a displayed slot's decoded picture; invalid when the slot shows its fallback.
QColor shownColour(const PageBackdropService& service, const QString& slotKey) {
  const std::optional<QImage> image = service.slotImage(slotKey);
  // One pixel is enough because the test pictures are a single solid colour, and PNG is lossless,
  // so the result can be compared exactly with Qt::red or Qt::blue.
  return image && !image->isNull() ? QColor(image->pixel(0, 0)) : QColor();
}

// Images the installed plug-ins decode but artwork must not be.
QByteArray bmp(QColor color) {
  QImage image(8, 4, QImage::Format_RGB32);
  // A newly constructed QImage has uninitialised pixels, so it must be filled before it is
  // encoded.
  image.fill(color);
  return testing::encodedImage(image, "BMP");
}
const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="4"><rect width="8" height="4" fill="red"/></svg>)";

// What a test wants in one slot. Image and opacity are independent: either can be given without
// the other, and an absent one leaves its field out of the JSON instead of writing null.
struct SlotSpec {
  std::optional<QByteArray> image;
  std::optional<double> opacity;
};

// A manifest in the back end's form; slots not given have neither image nor opacity.
Json manifestJson(qint64 version, const std::map<QString, SlotSpec>& given) {
  Json slotMap = Json::object();
  // Walks the fixed key list, not the given map, so all six slots are present even when the map is
  // empty. A key in the map that is not in slotKeys is dropped silently; tests that need a foreign
  // key edit the finished JSON.
  for (const QString& key : slotKeys) {
    Json slot = Json::object();
    auto it = given.find(key);
    if (it != given.end()) {
      if (it->second.image) {
        // The digest comes from the bytes handed in, so a manifest for junk or for a refused
        // format still carries a correct hash. That lets a test reach the checks that come after
        // the digest.
        const std::string digest = sha256Hex(*it->second.image).toStdString();
        slot["sha256"] = digest;
        slot["image"] = "/v1/public/page-backgrounds/photos/" + digest;
      }
      if (it->second.opacity) slot["opacity"] = *it->second.opacity;
    }
    slotMap[key.toStdString()] = slot;
  }
  return Json{{"schema_version", 1}, {"version", version}, {"slots", slotMap}};
}

// Gives each test its own server, scratch folder and base URL. Services made within one test share
// that folder, which is how a test imitates a restart; separate tests share nothing on disk.
class PageBackdropServiceTest : public ::testing::Test {
 protected:
  // The service fetches from port 443 alone, so the usual high test port would never receive a
  // request.
  PageBackdropServiceTest() : server(FakeHttpsServer::Options{.address = QHostAddress(), .port = 443}) {}

  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine that may not bind port 443
    // reports a skip and not a row of failures.
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
  }

  // Builds a service without loading anything, for tests that must attach a signal spy or place
  // files before the first load. Everything else goes through loaded().
  std::unique_ptr<PageBackdropService> service(std::chrono::milliseconds fetchTimeout = 12s) {
    PageBackdropService::Options options;
    // Read at the moment of construction, so a test that wants another back end must set baseUrl
    // before calling service() or loaded(). The cache folder is named after the manifest URL, so a
    // different base URL also means a different folder.
    options.backEndBaseUrl = baseUrl.isEmpty() ? server.baseUrl().toString() : baseUrl;
    options.applicationDataFolder = data.path();
    // The client has to trust the test certificate authority; with the default one the TLS
    // handshake with the local server would fail before any artwork check is reached.
    options.client = createHttpClient(6, zota::testing::testTlsConfiguration());
    options.assetsFolder = data.filePath("assets");
    options.fetchTimeout = fetchTimeout;
    return std::make_unique<PageBackdropService>(std::move(options));
  }
  std::unique_ptr<PageBackdropService> loaded(std::chrono::milliseconds fetchTimeout = 12s) {
    auto s = service(fetchTimeout);
    runTask(s->ensureArtworkLoaded());
    return s;
  }

  // Publishes a manifest and serves the given images by digest (plus any extra bodies by digest).
  void publish(const Json& manifest, const QList<QByteArray>& images) {
    // Dropping the old routes means images of an earlier set are no longer served unless they are
    // passed in again. Tests that want a special answer add their route after this call, since
    // publish would wipe it.
    server.clearRoutes();
    server.route("GET", manifestPath).respond(FakeResponse::json(toJsonBytes(manifest)));
    for (const QByteArray& image : images)
      server.route("GET", manifestPath + "/photos/" + sha256Hex(image))
          .respond(FakeResponse(200).withBody(image).withHeader("Content-Type", "image/png"));
  }

  QString folder(const PageBackdropService& s) const { return s.artworkCacheDirectory(); }
  QByteArray nextJson(const PageBackdropService& s) const {
    QFile file(QDir(folder(s)).filePath("next.json"));
    // A missing file reads as empty bytes, so a test that compares two readings should first
    // assert that the earlier one is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QStringList imageFiles(const PageBackdropService& s) const {
    QStringList names = QDir(folder(s)).entryList({"*.image"}, QDir::Files);
    // Sorted so that two listings compare equal whatever order the folder returns; expected lists
    // with several names must be sorted too.
    names.sort();
    return names;
  }
  static QString imageFile(const QByteArray& image) { return sha256Hex(image) + ".image"; }

  FakeHttpsServer server;
  QTemporaryDir data;
  QString baseUrl;
  // Different colours give different bytes and therefore different digests, so each picture has
  // its own URL and file name.
  const QByteArray red = png(Qt::red);
  const QByteArray blue = png(Qt::blue);
  const QByteArray green = png(Qt::green);
};

TEST(ArtworkManifestTest, ValidationRejectsTheWholeManifest) {
  const QByteArray image = png(Qt::red);
  // The valid starting point covers three slot forms: image with opacity, opacity alone, and
  // empty. The cases below copy it and spoil one aspect, so the expected reason points at the
  // check being tested.
  const Json good = manifestJson(3, {{"user/dark", {image, 0.5}}, {"directory/light", {std::nullopt, 0.2}}});
  EXPECT_NO_THROW(parseArtworkManifest(toJsonBytes(good)));
  Json extraField = good;
  extraField["note"] = "kept";
  EXPECT_EQ(parseArtworkManifest(toJsonBytes(extraField))["note"], "kept");

  auto edited = [&](std::function<void(Json&)> edit) {
    Json copy = good;
    edit(copy);
    return toJsonBytes(copy);
  };
  const std::string digest = sha256Hex(image).toStdString();
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"not UTF-8", QByteArray("{\"a\":\"\xff\"}"), "Invalid artwork manifest"},
      {"not an object", "[1]", "Invalid artwork manifest"},
      {"schema 2", edited([](Json& m) { m["schema_version"] = 2; }), "Invalid artwork version"},
      {"negative version", edited([](Json& m) { m["version"] = -1; }), "Invalid artwork version"},
      {"fractional version", edited([](Json& m) { m["version"] = 1.5; }), "Invalid artwork version"},
      {"text version", edited([](Json& m) { m["version"] = "3"; }), "Invalid artwork version"},
      {"five slots", edited([](Json& m) { m["slots"].erase("user/light"); }), "Invalid artwork slots"},
      {"seven slots", edited([](Json& m) { m["slots"]["home/light"] = Json::object(); }), "Invalid artwork slots"},
      {"unknown key",
       edited([](Json& m) {
         // One key is removed and one added, so the count stays at six and the refusal must come
         // from the key itself.
         m["slots"].erase("user/light");
         m["slots"]["home/light"] = Json::object();
       }),
       "Invalid artwork slots"},
      {"opacity above 1", edited([](Json& m) { m["slots"]["user/dark"]["opacity"] = 1.5; }), "Invalid opacity"},
      {"opacity text", edited([](Json& m) { m["slots"]["user/dark"]["opacity"] = "0.5"; }), "Invalid opacity"},
      {"image without hash",
       edited([&](Json& m) { m["slots"]["user/light"]["image"] = "/v1/public/page-backgrounds/photos/" + digest; }),
       "Unexpected image"},
      {"upper-case digest",
       edited([&](Json& m) {
         const std::string upper = QString::fromStdString(digest).toUpper().toStdString();
         // Hash and path are changed together so they still agree with each other; what is left to
         // object to is the upper-case spelling.
         m["slots"]["user/dark"]["sha256"] = upper;
         m["slots"]["user/dark"]["image"] = "/v1/public/page-backgrounds/photos/" + upper;
       }),
       "Invalid hash"},
      {"image on another path",
       edited([&](Json& m) { m["slots"]["user/dark"]["image"] = "/v1/public/other/" + digest; }),
       "Invalid image source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseArtworkManifest(c.bytes);
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const ArtworkError& error) {
      EXPECT_EQ(error.text(), QString::fromUtf8(c.reason));
    }
  }
}

TEST(ArtworkManifestTest, DecodesPngAndJpegOnlyAndRefusesHugeImages) {
  QImage photo(8, 4, QImage::Format_RGB32);
  photo.fill(Qt::red);
  // 4001 x 4000 pixels is over the 16000000 limit; a blank PNG of that size is small on disk.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"PNG", png(Qt::red), nullptr},
      {"JPEG", testing::encodedImage(photo, "JPEG"), nullptr},
      {"BMP", bmp(Qt::red), "Unsupported artwork format"},
      {"SVG", svg, "Unsupported artwork format"},
      {"SVG behind blanks", "  \n" + svg, "Unsupported artwork format"},
      {"not an image", "not an image", "Unsupported artwork format"},
      {"PNG signature only", QByteArray("\x89PNG\r\n\x1a\n", 8) + "junk", "Artwork does not decode"},
      {"huge", png(Qt::white, 4001, 4000), "Artwork dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Form 0 is the trial decode and form 1 the decode for display. Both must refuse the same
    // bytes with the same text, otherwise a refresh could store a picture that the next start
    // would reject.
    for (int form = 0; form < 2; ++form) {
      try {
        if (form == 0) checkArtworkDecodes(c.bytes);
        else EXPECT_FALSE(decodeArtwork(c.bytes, QSize(100, 100)).isNull());
        EXPECT_EQ(c.refusal, nullptr) << "accepted";
      } catch (const ArtworkError& error) {
        // When a picture that should pass is refused, the expected text becomes "accepted", so the
        // failure message shows the actual reason and no null pointer is read.
        EXPECT_EQ(error.text(), QString::fromUtf8(c.refusal ? c.refusal : "accepted"));
      }
    }
  }
}

TEST(ArtworkManifestTest, DecodesJustLargeEnoughToCoverTheDisplay) {
  const QByteArray wide = png(Qt::red, 800, 200);
  // Covering 100 x 100 needs the full height: half size.
  EXPECT_EQ(decodeArtwork(wide, QSize(100, 100)).size(), QSize(400, 100));
  // The larger of the two ratios wins: 200/800 is a quarter and 20/200 a tenth, so the picture is
  // scaled by a quarter to 200 x 50. Taking the tenth would leave it 80 wide and the display
  // uncovered.
  EXPECT_EQ(decodeArtwork(wide, QSize(200, 20)).size(), QSize(200, 50));
  EXPECT_EQ(decodeArtwork(wide, QSize(3840, 2160)).size(), QSize(800, 200)) << "never enlarged";
}

TEST_F(PageBackdropServiceTest, FirstStartShowsFallbacksAndANewSetAppearsOnlyAfterTheNextStart) {
  auto first = service();
  // The spy is attached before the load because the signal is sent during it. With nothing stored,
  // no signal is expected, as no view has anything new to draw.
  QSignalSpy changed(first.get(), &PageBackdropService::artworkChanged);
  runTask(first->ensureArtworkLoaded());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(first->displayedVersion(), 0);
  EXPECT_FALSE(first->slotImage("user/dark"));
  EXPECT_EQ(first->fallbackImagePath("user/dark"), data.filePath("assets/user/user_header.jpeg"));
  EXPECT_TRUE(first->artworkCacheDirectory().startsWith(data.filePath("page-backdrops-v1/")));
  EXPECT_TRUE(first->artworkCacheDirectory().endsWith(sha256Hex(first->artworkManifestUrl().toUtf8())));

  // Two slots share one image: one download.
  publish(manifestJson(2, {{"user/dark", {red, 0.7}}, {"user/light", {red, std::nullopt}},
                           {"qx-life/dark", {blue, std::nullopt}}, {"directory/dark", {std::nullopt, 0.25}}}),
          {red, blue});
  // The load has already finished here, so this run goes straight on to the refresh. Had the set
  // been on disk before the load, it would have been displayed at once.
  runTask(first->startPageArtwork());
  EXPECT_EQ(server.requestsTo(manifestPath + "/photos/" + sha256Hex(red)).size(), 1);
  EXPECT_EQ(server.requestsTo(manifestPath + "/photos/" + sha256Hex(blue)).size(), 1);
  EXPECT_TRUE(first->hasStoredManifest());
  EXPECT_EQ(first->currentArtworkVersion(), 2);
  EXPECT_EQ(first->displayedVersion(), 0);
  EXPECT_FALSE(first->slotImage("user/dark")) << "a refresh never changes what is shown";
  EXPECT_EQ(changed.count(), 0);
  QStringList expected = {imageFile(red), imageFile(blue)};
  expected.sort();
  EXPECT_EQ(imageFiles(*first), expected);
  // Started once per process.
  runTask(first->startPageArtwork());
  EXPECT_EQ(server.requestsTo(manifestPath).size(), 1);

  // A second service on the same folder and URL stands for the next process. It finds what the
  // first one stored and does not contact the server during its load.
  auto next = service();
  QSignalSpy nextChanged(next.get(), &PageBackdropService::artworkChanged);
  runTask(next->ensureArtworkLoaded());
  EXPECT_EQ(nextChanged.count(), 1);
  EXPECT_EQ(next->displayedVersion(), 2);
  EXPECT_EQ(shownColour(*next, "user/dark"), Qt::red);
  EXPECT_EQ(shownColour(*next, "user/light"), Qt::red);
  // QImage copies that share their pixel data have the same cacheKey, so equality shows that the
  // picture was decoded once and not merely that the colours match.
  EXPECT_EQ(next->slotImage("user/dark")->cacheKey(), next->slotImage("user/light")->cacheKey())
      << "two slots of one image share one decoded copy";
  EXPECT_EQ(shownColour(*next, "qx-life/dark"), Qt::blue);
  EXPECT_FALSE(next->slotImage("directory/dark"));
  EXPECT_EQ(next->opacity("user/dark"), 0.7);
  EXPECT_EQ(next->opacity("directory/dark"), 0.25);
  EXPECT_FALSE(next->opacity("user/light"));
  EXPECT_TRUE(next->hasStoredManifest());

  // The same version as a complete stored set downloads nothing; a lower one is ignored.
  server.clearRequests();
  runTask(next->requestArtworkRefresh());
  // The single request is the manifest itself, which has to be fetched to learn its version.
  EXPECT_EQ(server.requestCount(), 1);
  publish(manifestJson(1, {{"user/dark", {green, std::nullopt}}}), {green});
  runTask(next->requestArtworkRefresh());
  EXPECT_TRUE(server.requestsTo(manifestPath + "/photos/" + sha256Hex(green)).isEmpty());
  EXPECT_EQ(next->currentArtworkVersion(), 2);
}

TEST_F(PageBackdropServiceTest, FailedRefreshesLeaveTheStoredSetUntouched) {
  publish(manifestJson(1, {{"user/dark", {red, 0.5}}}), {red});
  // The temporary service lives until the end of the full expression, so it outlasts the task that
  // runTask waits for. Splitting this into a stored task and a later wait would destroy the
  // service too early.
  runTask(loaded()->requestArtworkRefresh());
  auto probe = loaded();
  const QByteArray storedManifest = nextJson(*probe);
  ASSERT_FALSE(storedManifest.isEmpty());
  const QStringList storedImages = imageFiles(*probe);
  ASSERT_EQ(storedImages, QStringList{imageFile(red)});

  // In several cases blue is served properly and green fails, so a run may already have written a
  // good new image when it stops. Comparing the folder listing afterwards shows that such
  // leftovers are removed.
  const Json v2 = manifestJson(2, {{"user/dark", {blue, 0.5}}, {"user/light", {green, std::nullopt}}});
  const QString bluePath = manifestPath + "/photos/" + sha256Hex(blue);
  const QString greenPath = manifestPath + "/photos/" + sha256Hex(green);
  Json padded = v2;
  // The padding alone is longer than the 16384-byte limit, so the manifest is too large whatever
  // the other fields add. An unknown field is otherwise allowed, which leaves size as the reason
  // for refusal.
  padded["padding"] = std::string(16400, 'p');

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::chrono::milliseconds fetchTimeout = 12s;
  } cases[] = {
      {"wrong hash",
       [&] {
         publish(v2, {blue});
         // The yellow picture is a valid PNG, so the digest is the check that has to stop it.
         server.route("GET", greenPath).respond(FakeResponse(200).withBody(png(Qt::yellow)));
       }},
      {"oversize image",
       [&] {
         publish(v2, {blue});
         // 5242881 is one byte over artworkImageLimit.
         server.route("GET", greenPath).respond(FakeResponse::oversized(5242881, "image/png"));
       }},
      {"oversize image without a length",
       [&] {
         publish(v2, {blue});
         // The body arrives as 5242880 bytes plus one more with no length announced, so the limit
         // has to be enforced on the bytes received and not on a header.
         server.route("GET", greenPath)
             .respond(FakeResponse::chunked({QByteArray(5242880, 'x'), QByteArray(1, 'x')}, {}, "image/png"));
       }},
      {"redirected manifest",
       [&] {
         publish(v2, {blue, green});
         server.route("GET", manifestPath).respond(FakeResponse::redirect(302, "/v1/public/other"));
         // The redirect target offers a complete, valid version 2 and its images are available, so
         // a client that followed the redirect would store it and fail the checks below.
         server.route("GET", "/v1/public/other").respond(FakeResponse::json(toJsonBytes(v2)));
       }},
      {"redirected image",
       [&] {
         publish(v2, {blue});
         server.route("GET", greenPath).respond(FakeResponse::redirect(302, bluePath.toUtf8()));
       }},
      {"slow image body",
       [&] {
         publish(v2, {blue});
         // The body keeps arriving but outlasts the 600 ms given for this case, because the time
         // limit covers a whole fetch and not the gap between pieces.
         server.route("GET", greenPath).respond(FakeResponse::slow(green, 16, 300ms, "image/png"));
       },
       600ms},
      {"manifest over 16 KB", [&] { publish(padded, {blue, green}); }},
      {"image that does not decode",
       [&] {
         const QByteArray junk = "definitely not a picture";
         // The digest of the junk is correct, so it passes the hash check and has to be caught by
         // the decode.
         publish(manifestJson(2, {{"user/dark", {junk, 0.5}}}), {junk});
       }},
      {"image of another format",
       [&] { publish(manifestJson(2, {{"user/dark", {svg, 0.5}}, {"user/light", {bmp(Qt::blue), 0.5}}}), {svg, bmp(Qt::blue)}); }},
      {"server error", [&] { server.clearRoutes(); server.route("GET", manifestPath).respond(FakeResponse(500)); }},
  };
  // The cases run on one folder, each starting from the version 1 set that the previous one had to
  // leave intact. A case that wrongly stores something therefore upsets the ones after it too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    server.clearRequests();
    auto s = loaded(c.fetchTimeout);
    runTask(s->requestArtworkRefresh());
    // Proves that the refresh reached the server; without this, unchanged files could also mean
    // that nothing was attempted.
    EXPECT_GE(server.requestCount(), 1);
    EXPECT_EQ(nextJson(*s), storedManifest);
    EXPECT_EQ(imageFiles(*s), storedImages) << "images of a failed run are cleaned up";
    EXPECT_EQ(s->currentArtworkVersion(), 1);
    auto restarted = loaded();
    EXPECT_EQ(restarted->displayedVersion(), 1);
    EXPECT_EQ(shownColour(*restarted, "user/dark"), Qt::red);
  }
}

TEST_F(PageBackdropServiceTest, OnlyTheBackEndHostOnPort443IsFetched) {
  FakeHttpsServer otherPort;  // 127.0.0.1 on a high port
  otherPort.route("GET", manifestPath).respond(FakeResponse::json(toJsonBytes(manifestJson(1, {}))));
  baseUrl = otherPort.baseUrl().toString();
  auto s = loaded();
  runTask(s->requestArtworkRefresh());
  // No request may arrive at all: the port is refused before anything is fetched, even though this
  // server has a valid manifest ready.
  EXPECT_EQ(otherPort.requestCount(), 0);
  EXPECT_FALSE(s->hasStoredManifest());

  // An image path is resolved on the back end's host, so a manifest cannot point elsewhere; but a base URL
  // that is not https is refused outright.
  baseUrl = "http://127.0.0.1";
  auto plain = loaded();
  EXPECT_TRUE(plain->artworkManifestUrl().isEmpty());
  // There is nothing to fetch without a manifest URL; the call must still finish normally, because
  // a refresh never reports failure to its caller.
  runTask(plain->requestArtworkRefresh());
}

TEST_F(PageBackdropServiceTest, MissingOrDamagedStoredImagesAreFetchedAgainAtTheSameVersion) {
  publish(manifestJson(4, {{"user/dark", {red, 0.4}}, {"qx-life/light", {blue, std::nullopt}}}), {red, blue});
  runTask(loaded()->requestArtworkRefresh());
  auto probe = loaded();
  const QDir dir(folder(*probe));
  ASSERT_TRUE(dir.exists(imageFile(blue)));
  ASSERT_TRUE(QFile::remove(dir.filePath(imageFile(blue))));
  {
    // Overwrites two bytes in place. The file keeps its name, its length and its eight-byte PNG
    // signature, so the digest is what gives the damage away. The inner scope closes the file, and
    // so flushes it, before the next service reads it.
    QFile damaged(dir.filePath(imageFile(red)));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(10);
    damaged.write("XX");
  }

  server.clearRequests();
  auto s = loaded();
  EXPECT_EQ(s->displayedVersion(), 4);
  EXPECT_FALSE(s->slotImage("user/dark")) << "a damaged image is not shown";
  EXPECT_EQ(s->opacity("user/dark"), 0.4) << "its slot keeps the stored opacity";
  EXPECT_FALSE(s->slotImage("qx-life/light"));
  // The manifest file is still there, but a set with unusable images does not count as stored.
  // This is what lets the refresh fetch version 4 again instead of treating it as already present.
  EXPECT_FALSE(s->hasStoredManifest());
  runTask(s->requestArtworkRefresh());
  EXPECT_EQ(server.requestsTo(manifestPath + "/photos/" + sha256Hex(red)).size(), 1);
  EXPECT_EQ(server.requestsTo(manifestPath + "/photos/" + sha256Hex(blue)).size(), 1);
  EXPECT_TRUE(s->hasStoredManifest());
  auto restarted = loaded();
  EXPECT_EQ(shownColour(*restarted, "user/dark"), Qt::red);
  EXPECT_EQ(shownColour(*restarted, "qx-life/light"), Qt::blue);
}

TEST_F(PageBackdropServiceTest, StoredImagesOfAnotherFormatAreNotShown) {
  const QByteArray otherFormat = bmp(Qt::blue);
  auto probe = service();
  // Constructing the service is enough to learn the cache path. The folder is then filled by hand,
  // since a refresh would refuse these formats and never write them.
  const QDir dir(folder(*probe));
  ASSERT_TRUE(dir.mkpath("."));
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    // An assertion inside a lambda leaves the lambda and not the test, so after a failed open the
    // test still runs on, already marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write("next.json", toJsonBytes(manifestJson(5, {{"user/dark", {svg, std::nullopt}},
                                                  {"user/light", {red, std::nullopt}},
                                                  {"qx-life/dark", {otherFormat, std::nullopt}}})));
  // Each file is named by its true digest, so the hash check passes and the format is what
  // separates the red PNG from the other two.
  for (const QByteArray& image : {svg, red, otherFormat}) write(imageFile(image), image);

  auto s = loaded();
  EXPECT_EQ(s->displayedVersion(), 5);
  EXPECT_FALSE(s->slotImage("user/dark"));
  EXPECT_FALSE(s->slotImage("qx-life/dark"));
  EXPECT_EQ(shownColour(*s, "user/light"), Qt::red);
  EXPECT_FALSE(s->hasStoredManifest()) << "refused like a damaged image: the next refresh fetches them again";
}

TEST_F(PageBackdropServiceTest, CleanUpKeepsTheDisplayedAndStoredSetsOnly) {
  publish(manifestJson(1, {{"user/dark", {red, std::nullopt}}}), {red});
  runTask(loaded()->requestArtworkRefresh());

  auto showingV1 = loaded();
  const QDir dir(folder(*showingV1));
  // Placed after the load, so whatever disappears is the work of the refresh that follows.
  for (const char* name : {"stray.image", "leftover.tmp", "abandoned.image.tmp"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  publish(manifestJson(2, {{"user/dark", {blue, std::nullopt}}}), {blue});
  runTask(showingV1->requestArtworkRefresh());
  // The displayed set still refers to the old image.
  EXPECT_TRUE(dir.exists(imageFile(red)));
  EXPECT_TRUE(dir.exists(imageFile(blue)));
  EXPECT_FALSE(dir.exists("stray.image"));
  // Clean-up goes by the ending ".image"; names ending in ".tmp" are left alone, even when
  // ".image" comes before it.
  EXPECT_TRUE(dir.exists("leftover.tmp"));
  EXPECT_TRUE(dir.exists("abandoned.image.tmp"));

  auto showingV2 = loaded();
  // Red now belongs to neither the displayed nor the stored set, so it may go. The version on the
  // server is unchanged, which shows that old images are cleared without a new download.
  runTask(showingV2->requestArtworkRefresh());
  EXPECT_FALSE(dir.exists(imageFile(red)));
  EXPECT_TRUE(dir.exists(imageFile(blue)));
  EXPECT_EQ(shownColour(*showingV2, "user/dark"), Qt::blue);
}

TEST_F(PageBackdropServiceTest, StoredManifestOverTheLimitIsNotLoaded) {
  publish(manifestJson(1, {{"user/dark", {red, std::nullopt}}}), {red});
  runTask(loaded()->requestArtworkRefresh());
  auto probe = loaded();
  // Establishes that the set loads at its normal size, so version 0 further down can be put down
  // to the padding.
  ASSERT_EQ(probe->displayedVersion(), 1);
  Json stored = parseJson(nextJson(*probe));
  // The padding by itself fills the 16384 bytes allowed, and the remaining fields push the file
  // over. The JSON stays valid.
  stored["padding"] = std::string(16384, 'p');
  {
    QFile file(QDir(folder(*probe)).filePath("next.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(toJsonBytes(stored));
  }
  auto s = service();
  QSignalSpy changed(s.get(), &PageBackdropService::artworkChanged);
  runTask(s->ensureArtworkLoaded());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(s->displayedVersion(), 0);
  EXPECT_FALSE(s->slotImage("user/dark"));
}

TEST_F(PageBackdropServiceTest, LoadsAndRefreshesAreShared) {
  publish(manifestJson(1, {{"user/dark", {red, std::nullopt}}}), {red});
  // Replaces the manifest route with a delayed answer, so the first refresh is still waiting when
  // the second is requested.
  server.route("GET", manifestPath)
      .respond(FakeResponse::json(toJsonBytes(manifestJson(1, {{"user/dark", {red, std::nullopt}}})))
                   .withHeadersDelay(200ms));
  auto s = service();
  auto firstLoad = s->ensureArtworkLoaded();
  // A QCoro task starts running when it is called, not when it is awaited, so this call is made
  // while the first load may still be in progress and has to join it.
  auto secondLoad = s->ensureArtworkLoaded();
  runTask(std::move(firstLoad));
  runTask(std::move(secondLoad));

  auto a = s->requestArtworkRefresh();
  EXPECT_TRUE(s->isRefreshRunning());
  auto b = s->requestArtworkRefresh();
  runTask(std::move(a));
  runTask(std::move(b));
  EXPECT_FALSE(s->isRefreshRunning());
  // Two callers, one manifest request: the second joined the running refresh and did not queue
  // another behind it.
  EXPECT_EQ(server.requestsTo(manifestPath).size(), 1);
  // Finished: the next call starts a new refresh.
  runTask(s->requestArtworkRefresh());
  EXPECT_EQ(server.requestsTo(manifestPath).size(), 2);
}

}  // namespace
}  // namespace zota

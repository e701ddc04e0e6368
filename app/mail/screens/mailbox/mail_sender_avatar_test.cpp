// The sender avatar with a staff photo cache: a known portrait replaces the mark (widget and painted rows
// alike), a sender without one keeps the mark, and bytes that do not decode leave the mark in place.
#include "app/mail/screens/mailbox/mail_sender_avatar.h"

#include "app/base/async_latch.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/state/widget_scope.h"
#include "testing/coroutine_runner.h"
#include "testing/image_bytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

struct PortraitFolder {
  PortraitFolder() {
    TeacherAvatarCache::Options options;
    options.folder = folder.path();
    options.trust = StaffPhotoTrust{QString(), {}, QStringLiteral("zota.edu.cn"), QStringLiteral("mail.zota.edu.cn")};
    cache = std::make_unique<TeacherAvatarCache>(options);
  }
  void store(const QString& address, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(cache->portraitFileFor(address)).path());
    QFile file(cache->portraitFileFor(address));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QByteArray png() {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(QColor(0x20, 0x90, 0x40));
    return testing::encodedImage(image);
  }
  QTemporaryDir folder;
  std::unique_ptr<TeacherAvatarCache> cache;
};

TEST(MailSenderAvatarTest, AStoredPortraitReplacesTheMark) {
  PortraitFolder portraits;
  portraits.store(QStringLiteral("chen@zota.edu.cn"), PortraitFolder::png());
  portraits.store(QStringLiteral("broken@zota.edu.cn"), QByteArray("\x89PNG not an image", 17));
  struct Case {
    QString party;
    bool photo;
  };
  const Case cases[] = {
      {QStringLiteral("陈老师 <chen@zota.edu.cn>"), true},
      {QStringLiteral("Broken <broken@zota.edu.cn>"), false},
      {QStringLiteral("GitHub <noreply@github.com>"), false},
      {QStringLiteral("张伟 <2023010017@mail.zota.edu.cn>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.party.toStdString());
    MailSenderAvatar avatar(c.party, 40, portraits.cache.get());
    avatar.show();
    EXPECT_EQ(waitUntil([&] { return avatar.showsPhoto(); }, std::chrono::milliseconds(c.photo ? 3000 : 300)), c.photo);
    EXPECT_EQ(avatar.objectName(), c.photo ? QStringLiteral("mail-avatar-thumbnail") : QStringLiteral("mail-avatar-fallback"));
    EXPECT_TRUE(avatar.accessibleName().endsWith(QStringLiteral("头像")));
    // The painted rows' photos: the same answer, announced once it arrives.
    MailAvatarPhotos photos(portraits.cache.get());
    QSignalSpy changed(&photos, &MailAvatarPhotos::changed);
    EXPECT_FALSE(photos.photoFor(c.party).has_value());
    waitUntil([&] { return !photos.isLoading(c.party); }, std::chrono::milliseconds(3000));
    EXPECT_EQ(photos.photoFor(c.party).has_value(), c.photo);
    EXPECT_EQ(changed.count(), c.photo ? 1 : 0);
  }
  // Another party reloads; the photo of the old one does not stay.
  MailSenderAvatar avatar(cases[0].party, 40, portraits.cache.get());
  ASSERT_TRUE(waitUntil([&] { return avatar.showsPhoto(); }));
  avatar.setParty(cases[2].party, portraits.cache.get());
  EXPECT_FALSE(avatar.showsPhoto());
}

// A photo handed over as a future: the picture, the key and the fade for each way the future ends.
TEST(MailSenderAvatarTest, APendingPhotoPicksThePictureByHowItsFutureEnds) {
  enum class Ends { withBytes, withEmptyBytes, withCorruptBytes, withNothing, withFailure, never };
  struct Case {
    const char* name;
    Ends ends;
    bool reducedMotion;
    bool photo;
    bool fades;
  };
  const Case cases[] = {
      {"bytes of an image", Ends::withBytes, false, true, true},
      {"bytes under reduced motion", Ends::withBytes, true, true, false},
      {"empty bytes", Ends::withEmptyBytes, false, false, false},
      {"bytes that are no image", Ends::withCorruptBytes, false, false, false},
      {"no bytes", Ends::withNothing, false, false, false},
      {"a failure", Ends::withFailure, false, false, false},
      {"still waiting", Ends::never, false, false, false},
  };
  detail::AsyncLatch never;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    provideScope(&window, AppAccessibilityFeatures{.disableAnimations = c.reducedMotion});
    auto* avatar = new MailSenderAvatar(QStringLiteral("陈老师 <chen@zota.edu.cn>"), 40, nullptr, &window);
    window.show();
    bool ended = false;
    avatar->setPendingPhoto([](Ends ends, detail::AsyncLatch* never, bool* ended) -> QCoro::Task<std::optional<QByteArray>> {
      if (ends == Ends::never) co_await never->wait();
      *ended = true;
      if (ends == Ends::withFailure) throw std::runtime_error("no photo");
      if (ends == Ends::withNothing) co_return std::nullopt;
      if (ends == Ends::withEmptyBytes) co_return QByteArray();
      if (ends == Ends::withCorruptBytes) co_return QByteArray("\x89PNG not an image", 17);
      co_return PortraitFolder::png();
    }(c.ends, &never, &ended));
    EXPECT_EQ(waitUntil([&] { return avatar->showsPhoto(); }, std::chrono::milliseconds(c.photo ? 3000 : 300)), c.photo);
    EXPECT_EQ(ended, c.ends != Ends::never);
    EXPECT_EQ(avatar->objectName(), c.photo ? QStringLiteral("mail-avatar-thumbnail") : QStringLiteral("mail-avatar-fallback"));
    EXPECT_EQ(avatar->isFading(), c.fades);
    if (c.fades) EXPECT_TRUE(waitUntil([&] { return !avatar->isFading(); }, std::chrono::milliseconds(1000)));
    // Painted: the photo's green in the middle, else the mark's own colours.
    const QImage painted = avatar->grab().toImage();
    EXPECT_EQ(painted.pixelColor(painted.rect().center()) == QColor(0x20, 0x90, 0x40), c.photo);
  }
  // A photo still waiting when another takes its place never shows.
  QWidget window;
  auto* avatar = new MailSenderAvatar(QStringLiteral("陈老师 <chen@zota.edu.cn>"), 40, nullptr, &window);
  detail::AsyncLatch late;
  avatar->setPendingPhoto([](detail::AsyncLatch* late) -> QCoro::Task<std::optional<QByteArray>> {
    co_await late->wait();
    co_return PortraitFolder::png();
  }(&late));
  avatar->setPendingPhoto([]() -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray(); }());
  late.open();
  EXPECT_FALSE(waitUntil([&] { return avatar->showsPhoto(); }, std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace zota

/*
 * Keeps one avatar seed per owner and server address in the preferences and draws it in a widget.
 * A load goes through `localPublicAvatarSeed`, which reads or creates the seed, then through
 * `refreshPublicAvatarSeed`, which overwrites the same key, so the next load starts from the back
 * end's seed. Both results reach the screen through `showSeed`. `generation_` ties a suspended
 * load to the owner it began with.
 */
#include "app/community/avatar/public_avatar.h"

#include "app/base/build_settings.h"
#include "app/base/secure_random.h"
#include "app/base/sha256.h"
#include "app/community/avatar/community_avatar_view.h"
#include "app/ui/state/alive_guard.h"

#include <QVBoxLayout>

namespace zota {

namespace {

QString normalizedOwner(const QString& owner) { return owner.trimmed().toLower(); }

}  // namespace

QString publicAvatarKey(const QString& owner, const QString& syncServiceBaseUrlText) {
  const QString text = syncServiceBaseUrlText + u':' + normalizedOwner(owner);
  return QStringLiteral("community.public-avatar.v1.") + sha256Hex(text.toUtf8());
}

QString publicAvatarKey(const QString& owner) {
  return publicAvatarKey(owner, buildSettingText(BuildSetting::syncServiceBaseUrl));
}

QCoro::Task<QString> localPublicAvatarSeed(PreferencesStore& preferences, QString owner) {
  const QString key = publicAvatarKey(owner);
  const std::optional<QString> stored = missingIfOtherType([&] { return preferences.readText(key); });
  if (stored) co_return *stored;
  const QString seed = QString::fromLatin1(secureRandomBytes(16).toHex());
  QCoro::Task<void> storing = preferences.setText(key, seed);
  co_await std::move(storing);
  co_return seed;
}

// The store step sits inside the `try` as well, so a failed save also closes the client before the
// error goes on. When `makeClient` itself throws there is nothing to close yet.
QCoro::Task<std::optional<QString>> refreshPublicAvatarSeed(PreferencesStore& preferences, QString owner,
                                                            CommunityClientFactory makeClient) {
  std::unique_ptr<CommunityClient> client = makeClient();
  std::optional<QString> seed;
  try {
    QCoro::Task<std::optional<QString>> fetching = client->fetchCommunityPublicSeed(owner);
    seed = co_await std::move(fetching);
    if (seed) {
      QCoro::Task<void> storing = preferences.setText(publicAvatarKey(owner), *seed);
      co_await std::move(storing);
    }
  } catch (...) {
    client->closeCommunityClient();
    throw;
  }
  client->closeCommunityClient();
  co_return seed;
}

PublicAvatarView::PublicAvatarView(Sources sources, QString owner, int size, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), owner_(std::move(owner)), size_(size) {
  setFixedSize(size, size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Runs last because `showSeed` adds the avatar to the layout made above.
  loadPublicAvatarSeed();
}

void PublicAvatarView::setOwner(QString owner) {
  if (normalizedOwner(owner) == normalizedOwner(owner_)) return;
  owner_ = std::move(owner);
  // Without this reset, a new owner with an equal seed would hit the early return in `showSeed`
  // and leave the view blank.
  seed_.reset();
  if (avatar_) {
    avatar_->deleteLater();
    avatar_->hide();
    avatar_ = nullptr;
  }
  loadPublicAvatarSeed();
}

// An equal seed causes neither a redraw nor a signal, as when the back end confirms the local one.
// `seed_` is set before the signal, so a slot that calls `seed()` reads the new value.
void PublicAvatarView::showSeed(const QString& seed) {
  if (seed_ == seed) return;
  seed_ = seed;
  if (!avatar_) {
    avatar_ = new CommunityAvatarView(seed, QString(), size_, this, sources_.images);
    layout()->addWidget(avatar_);
    // A child added to a parent that is already visible stays hidden until it is shown.
    avatar_->show();
  } else {
    avatar_->setAvatar(seed, QString());
  }
  emit seedChanged(seed);
}

QCoro::Task<void> PublicAvatarView::loadPublicAvatarSeed() {
  AliveGuard alive(this);
  const qint64 generation = ++generation_;
  const QString owner = owner_;
  if (!sources_.preferences) co_return;
  try {
    QCoro::Task<QString> local = localPublicAvatarSeed(*sources_.preferences, owner);
    const QString seed = co_await std::move(local);
    // `alive` is tested first because `generation_` may not be read once the view is gone.
    // Example: load 1 is waiting when `setOwner` starts load 2; load 1 resumes with 1 against 2
    // and stops.
    if (!alive || generation != generation_) co_return;
    showSeed(seed);
    if (!sources_.makeClient) co_return;
    QCoro::Task<std::optional<QString>> remote = refreshPublicAvatarSeed(*sources_.preferences, owner, sources_.makeClient);
    const std::optional<QString> backEndSeed = co_await std::move(remote);
    if (!alive || generation != generation_ || !backEndSeed) co_return;
    showSeed(*backEndSeed);
  } catch (const std::exception&) {
    // The load ends quietly; the seed shown stays.
  }
}

}  // namespace zota

#include "moc_public_avatar.cpp"

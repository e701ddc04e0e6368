// The user's public avatar: the seed kept per owner (the signed-in user id, or "local") and base URL under
// "community.public-avatar.v1." + SHA-256, made locally once and replaced by the back end's public seed
// whenever that is read; and PublicAvatarView, which shows the seed's community avatar.
//
// A view load shows the stored (or new local) seed at once, then the back end's when it comes; errors end
// the load silently and keep what is shown. An owner change blanks the view and loads again; a load of an
// older owner is dropped by the generation. UI thread only.
#pragma once

#include "app/base/preferences_store.h"
#include "app/community/client/community_client.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class CommunityAvatarImages;
class CommunityAvatarView;

// "community.public-avatar.v1." + hex SHA-256 of the raw SYNC_SERVICE_BASE_URL text (as built), ":" and the
// owner trimmed and lower-cased.
QString publicAvatarKey(const QString& owner);
QString publicAvatarKey(const QString& owner, const QString& syncServiceBaseUrlText);

// The stored seed, or 16 secure random bytes as 32 lower-case hex digits, stored before they are answered.
QCoro::Task<QString> localPublicAvatarSeed(PreferencesStore& preferences, QString owner);

using CommunityClientFactory = std::function<std::unique_ptr<CommunityClient>()>;

// The back end's seed through a new client (closed in every case), stored when there is one. Errors pass.
QCoro::Task<std::optional<QString>> refreshPublicAvatarSeed(PreferencesStore& preferences, QString owner,
                                                            CommunityClientFactory makeClient);

class PublicAvatarView : public QWidget {
  Q_OBJECT

 public:
  struct Sources {
    PreferencesStore* preferences = nullptr;
    CommunityClientFactory makeClient;     // empty: no remote seed
    CommunityAvatarImages* images = nullptr;  // null: the shared loader
  };

  PublicAvatarView(Sources sources, QString owner, int size = 56, QWidget* parent = nullptr);

  // A different owner (compared trimmed and lower-cased) forgets the seed and loads again.
  void setOwner(QString owner);
  const QString& owner() const { return owner_; }
  const std::optional<QString>& seed() const { return seed_; }
  qint64 generation() const { return generation_; }

  QSize sizeHint() const override { return {size_, size_}; }

 signals:
  void seedChanged(const QString& seed);

 private:
  QCoro::Task<void> loadPublicAvatarSeed();
  void showSeed(const QString& seed);

  Sources sources_;
  QString owner_;
  int size_;
  std::optional<QString> seed_;
  qint64 generation_ = 0;
  CommunityAvatarView* avatar_ = nullptr;
};

}  // namespace zota

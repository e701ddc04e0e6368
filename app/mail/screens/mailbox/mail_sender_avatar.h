// The round avatar of a mail party: the staff photo from the photo cache when one is known, else the
// sender mark of the party text.
//
// MailAvatarPhotos keeps the decoded photos of the parties a list has shown: photoFor starts one load per
// party text (the cache shares equal loads) and answers none until it ends; changed() follows a load that
// brought a photo, so a painting list repaints. Bytes that do not decode leave the mark in place.
// MailSenderAvatar is the widget form (reader, suggestions): it follows its party and cache, or a pending
// photo handed to it, and cross-fades between mark and photo over 160 ms (at once under reduced motion).
// The mark stays while the photo waits, fails, brings no bytes or bytes that do not decode; bytes are
// decoded on a pool thread. UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace zota {

class TeacherAvatarCache;

// The avatar's spoken name: the party's display name, or the whole text when it has none.
QString mailAvatarLabelName(const QString& party);
// The sender mark of the party text (createSenderBrandMark), its circle in `box`.
void paintMailSenderMark(QPainter& painter, const QRectF& box, const QString& party, const AppThemeTokens& tokens);
// The photo clipped to the circle in `box`, covering it.
void paintMailAvatarPhoto(QPainter& painter, const QRectF& box, const QPixmap& photo);

class MailAvatarPhotos : public QObject {
  Q_OBJECT

 public:
  explicit MailAvatarPhotos(TeacherAvatarCache* cache, QObject* parent = nullptr);

  TeacherAvatarCache* cache() const { return cache_; }
  // The decoded photo of the party, or none (yet); the first ask starts the load.
  std::optional<QPixmap> photoFor(const QString& party);
  bool isLoading(const QString& party) const { return pending_.contains(party); }

 signals:
  void changed();

 private:
  void load(const QString& party);

  TeacherAvatarCache* cache_ = nullptr;  // outlives the avatars (the process-wide cache)
  QHash<QString, std::optional<QPixmap>> photos_;
  QSet<QString> pending_;
};

class MailSenderAvatar : public QWidget {
  Q_OBJECT

 public:
  MailSenderAvatar(const QString& party, int size, TeacherAvatarCache* cache, QWidget* parent = nullptr);

  // A new party or cache reloads; a new size alone does not.
  void setParty(const QString& party, TeacherAvatarCache* cache);
  void setAvatarSize(int size);
  // The photo to show once the future brings it, in place of the cache's; a later party or photo drops it.
  void setPendingPhoto(QCoro::Task<std::optional<QByteArray>> photo);
  bool isFading() const;
  bool showsPhoto() const { return photo_.has_value(); }
  const QString& party() const { return party_; }

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startLoad();
  void retranslate();
  QCoro::Task<void> awaitPhoto(QCoro::Task<std::optional<QByteArray>> photo, int ticket);

  QString party_;
  int size_;
  TeacherAvatarCache* cache_ = nullptr;  // outlives the avatars (the process-wide cache)
  std::optional<QPixmap> photo_;
  int loadTicket_ = 0;
  qreal photoOpacity_ = 0;
  QVariantAnimation* fade_;
};

}  // namespace zota

// CommunityAvatarView: a community user as a round picture of `size` logical pixels. An uploaded avatar is
// loaded only for a relative path of the community avatar form ("/v2/community/avatars/" and 36 of
// [a-f0-9-], with no query or only "v=" and digits); while it loads nothing is drawn, and when it fails
// (or the path has another form) the avatar generated from the seed is shown. A seed that cannot be
// rendered gives an empty circle. The circle clip is anti-aliased.
//
// CommunityAvatarImages fetches uploaded avatars from SYNC_SERVICE_BASE_URL followed by the path, with the
// app's HTTP client: 10 s to the head and between chunks, 15 s in all, at most 1 MiB, a picture of at most
// 2048 × 2048 pixels (its header is read before it is decoded). One fetch per address runs at a time and
// the last 64 pictures are kept in memory; failures are not kept. UI thread only.
#pragma once

#include "app/net/http_client.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace zota {

bool isCommunityAvatarPath(const QString& avatarPath);

// A picture scaled to cover a square of `pixels`, cut to a square with rounded corners, or to its inscribed
// circle, with anti-aliased edges.
QImage roundedCoverPicture(const QImage& picture, int pixels, qreal cornerRadius);
QImage roundAvatarPicture(const QImage& picture, int pixels);

class CommunityAvatarImages {
 public:
  static constexpr qint64 kMaxBytes = 1'048'576;
  static constexpr int kMaxSide = 2048;
  static constexpr qsizetype kCapacity = 64;

  static CommunityAvatarImages& shared();

  // client null: createHttpClient(); baseUrl empty: SYNC_SERVICE_BASE_URL. acceptsPath: the relative paths
  // this store loads (the review thumbnails use one of their own with the review image form).
  CommunityAvatarImages(std::shared_ptr<HttpClient> client, QString baseUrl,
                        std::function<bool(const QString&)> acceptsPath = isCommunityAvatarPath);
  ~CommunityAvatarImages();

  // The address of a valid path (base URL followed directly by the path), else none.
  std::optional<QUrl> addressOf(const QString& avatarPath) const;
  // The decoded picture, or none on any failure (nothing is reported).
  QCoro::Task<std::optional<QImage>> load(QString avatarPath);
  // A picture already in memory.
  std::optional<QImage> cached(const QString& avatarPath) const;
  int requestCount() const { return requests_; }

 private:
  QCoro::Task<std::optional<QImage>> fetch(QUrl address);

  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
  std::function<bool(const QString&)> acceptsPath_;
  std::list<std::pair<QString, QImage>> pictures_;
  QHash<QString, std::list<std::pair<QString, QImage>>::iterator> index_;
  QHash<QString, std::shared_ptr<std::optional<QImage>>> running_;
  int requests_ = 0;
};

class CommunityAvatarView : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { nothing, generated, uploaded, empty };

  CommunityAvatarView(QString seed, QString avatarPath, int size, QWidget* parent = nullptr,
                      CommunityAvatarImages* images = nullptr);

  void setAvatar(QString seed, QString avatarPath);
  const QString& seed() const { return seed_; }
  int avatarSize() const { return size_; }
  Shown shown() const { return shown_; }

  QSize sizeHint() const override { return {size_, size_}; }

 signals:
  // The picture shown changed (the uploaded one arrived, or its load failed).
  void pictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> loadUploaded(QString avatarPath, quint64 generation);
  void showGenerated();

  QString seed_;
  QString avatarPath_;
  int size_;
  CommunityAvatarImages* images_;
  Shown shown_ = Shown::nothing;
  QImage uploaded_;
  quint64 generation_ = 0;
};

}  // namespace zota

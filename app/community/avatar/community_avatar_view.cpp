/*
 * Shows a community member's avatar as a circle, either an uploaded picture fetched over HTTP or
 * one generated from a seed. setAvatar() picks the source: a cached picture at once, a load if the
 * path is acceptable, otherwise the generated picture, which also replaces a failed load. The
 * cache keeps decoded pictures in a list ordered for eviction, with an index of iterators into it.
 * Loads are coroutines, so state may have changed when they resume; a generation number and an
 * alive guard keep old answers out of the widget.
 */
#include "app/community/avatar/community_avatar_view.h"

#include "app/base/build_settings.h"
#include "app/community/avatar/avatar_render_cache.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/theme/app_theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrlQuery>

namespace zota {

namespace {

constexpr auto kHeadTimeout = std::chrono::seconds(10);
constexpr auto kTotalTimeout = std::chrono::seconds(15);

// The size is read from the header and checked before any pixels are decoded, so a small file
// cannot demand a huge image. Both sides have the same limit, so a rotation applied by the auto
// transform does not matter. The JPEG end marker may sit anywhere in the last 64 bytes, which
// tolerates a few trailing bytes.
std::optional<QImage> decodeAvatar(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > CommunityAvatarImages::kMaxSide || size.height() > CommunityAvatarImages::kMaxSide) {
    return std::nullopt;
  }
  // Qt's JPEG reader pads a cut-off picture with grey and reports success: the end marker must be there.
  if (reader.format() == "jpeg" && !bytes.right(64).contains(QByteArrayLiteral("\xFF\xD9"))) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

// Accepts a path with no scheme or host and at most the one parameter v, made of digits. For
// "?v=12" the split gives one parameter, name "v" and value "12"; for "?v" there is no equals
// sign, the value stays empty and the digit pattern refuses it. The patterns end in \z because $
// would also match before a final newline.
bool isCommunityAvatarPath(const QString& avatarPath) {
  static const QRegularExpression pathPattern(QStringLiteral("^/v2/community/avatars/[a-f0-9-]{36}\\z"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
  if (avatarPath.isEmpty()) return false;
  const QUrl url(avatarPath, QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() || avatarPath.startsWith(QStringLiteral("//"))) {
    return false;
  }
  if (!pathPattern.match(url.path(QUrl::FullyEncoded)).hasMatch()) return false;
  if (!url.hasQuery()) return true;
  const QString query = url.query(QUrl::FullyEncoded);
  const QStringList parameters = query.split(u'&');
  if (parameters.size() != 1) return false;
  const qsizetype equals = parameters.first().indexOf(u'=');
  const QString name = equals < 0 ? parameters.first() : parameters.first().left(equals);
  const QString value = equals < 0 ? QString() : parameters.first().mid(equals + 1);
  return name == QStringLiteral("v") && digits.match(value).hasMatch();
}

CommunityAvatarImages& CommunityAvatarImages::shared() {
  static CommunityAvatarImages images(nullptr, QString());
  return images;
}

CommunityAvatarImages::CommunityAvatarImages(std::shared_ptr<HttpClient> client, QString baseUrl,
                                             std::function<bool(const QString&)> acceptsPath)
    : client_(std::move(client)), baseUrl_(std::move(baseUrl)), acceptsPath_(std::move(acceptsPath)) {}

// A fetch under way holds its own reference to the client, so closing it here does not destroy it
// under that fetch.
CommunityAvatarImages::~CommunityAvatarImages() {
  if (client_) client_->close();
}

std::optional<QUrl> CommunityAvatarImages::addressOf(const QString& avatarPath) const {
  // With no check function set, every path is refused.
  if (!acceptsPath_ || !acceptsPath_(avatarPath)) return std::nullopt;
  try {
    const QString base = baseUrlOrSetting(baseUrl_, BuildSetting::syncServiceBaseUrl);
    // Base and path are simply joined, so this relies on the accepted path starting with a slash.
    // A base address that raises FormatError counts as no address, and the view then shows the
    // generated picture.
    return QUrl(base + avatarPath, QUrl::StrictMode);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// A hit here leaves the eviction order alone; load() is what moves an entry to the back.
std::optional<QImage> CommunityAvatarImages::cached(const QString& avatarPath) const {
  const auto it = index_.constFind(avatarPath);
  if (it == index_.constEnd()) return std::nullopt;
  return (*it)->second;
}

// The path is taken by value so that it lives in the coroutine frame across the wait. The cache
// itself must still exist when the load resumes, since its index and list are used again.
QCoro::Task<std::optional<QImage>> CommunityAvatarImages::load(QString avatarPath) {
  const std::optional<QUrl> address = addressOf(avatarPath);
  if (!address) co_return std::nullopt;
  if (const auto it = index_.constFind(avatarPath); it != index_.constEnd()) {
    // Splicing moves the list node without invalidating the iterator stored in the index. The
    // front stays the next entry to be evicted.
    pictures_.splice(pictures_.end(), pictures_, *it);
    co_return pictures_.back().second;
  }
  QCoro::Task<std::optional<QImage>> fetching = fetch(*address);
  const std::optional<QImage> image = co_await std::move(fetching);
  // Checked again after the wait: two views may have fetched the same path at once, and a second
  // insert would leave a list entry the index no longer points to.
  if (image && !index_.contains(avatarPath)) {
    if (qsizetype(pictures_.size()) >= kCapacity) {
      // The index entry goes first, because its key is read from the node that is about to be
      // removed.
      index_.remove(pictures_.front().first);
      pictures_.pop_front();
    }
    pictures_.emplace_back(avatarPath, *image);
    index_.insert(avatarPath, std::prev(pictures_.end()));
  }
  co_return image;
}

QCoro::Task<std::optional<QImage>> CommunityAvatarImages::fetch(QUrl address) {
  if (!client_) client_ = createHttpClient();
  // Keeps the client alive in the coroutine frame while the request runs.
  std::shared_ptr<HttpClient> client = client_;
  ++requests_;
  HttpLimits limits;
  limits.headTimeout = kHeadTimeout;
  limits.chunkTimeout = kHeadTimeout;
  limits.totalTimeout = kTotalTimeout;
  limits.maxBodyBytes = kMaxBytes;
  HttpResult result;
  try {
    QCoro::Task<HttpResult> getting = client->get(address, limits);
    result = co_await std::move(getting);
  } catch (const std::exception&) {
    // Network errors, exceeded limits reported as exceptions, other status codes and undecodable
    // bodies all become an empty result. Nothing is cached for them, so a later load asks again.
    co_return std::nullopt;
  }
  if (result.statusCode != 200) co_return std::nullopt;
  co_return decodeAvatar(result.body);
}

CommunityAvatarView::CommunityAvatarView(QString seed, QString avatarPath, int size, QWidget* parent,
                                         CommunityAvatarImages* images)
    : QWidget(parent), size_(size), images_(images ? images : &CommunityAvatarImages::shared()) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  setAvatar(std::move(seed), std::move(avatarPath));
}

void CommunityAvatarView::setAvatar(QString seed, QString avatarPath) {
  seed_ = std::move(seed);
  avatarPath_ = std::move(avatarPath);
  // Marks loads started by earlier calls as outdated. If a load starts as generation 1 and
  // setAvatar() runs again, generation_ is 2 and the first answer is dropped.
  const quint64 generation = ++generation_;
  uploaded_ = QImage();
  if (const std::optional<QImage> cached = images_->cached(avatarPath_)) {
    uploaded_ = *cached;
    shown_ = Shown::uploaded;
  } else if (images_->addressOf(avatarPath_)) {
    // Set before the load starts, because the coroutine runs at once and could finish without
    // waiting; setting it afterwards would overwrite its result.
    shown_ = Shown::nothing;
    loadUploaded(avatarPath_, generation);
  } else {
    showGenerated();
  }
  update();
}

void CommunityAvatarView::showGenerated() {
  try {
    // Called to find out whether the seed can be rendered; the result is not used here, and
    // paintEvent() asks the same cache for the picture.
    AvatarRenderCache::instance().render(seed_);
    shown_ = Shown::generated;
  } catch (const std::exception&) {
    shown_ = Shown::empty;
  }
}

QCoro::Task<void> CommunityAvatarView::loadUploaded(QString avatarPath, quint64 generation) {
  AliveGuard alive(this);
  QCoro::Task<std::optional<QImage>> loading = images_->load(avatarPath);
  const std::optional<QImage> image = co_await std::move(loading);
  // The guard is tested first, since generation_ must not be read once the widget is destroyed.
  if (!alive || generation != generation_) co_return;
  if (image) {
    uploaded_ = *image;
    shown_ = Shown::uploaded;
  } else {
    showGenerated();
  }
  update();
  // Announces the end of a load, successful or not. A picture that setAvatar() settles by itself
  // sends no signal.
  emit pictureChanged();
}

// The picture covering a square of `pixels`, cut to a rounded square with anti-aliased edges (a clip path
// of the raster engine is not anti-aliased).
QImage roundedCoverPicture(const QImage& picture, int pixels, qreal cornerRadius) {
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRoundedRect(QRectF(0, 0, pixels, pixels), cornerRadius, cornerRadius);
  // The picture keeps the shape's coverage, edge pixels included.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // Scales until both sides cover the square and centres the excess. A 200 by 100 picture in 56
  // pixels becomes 112 by 56 and is drawn from x = -28, losing 28 on the left and right.
  const QSizeF scaled = QSizeF(picture.size()).scaled(QSizeF(pixels, pixels), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRectF((pixels - scaled.width()) / 2, (pixels - scaled.height()) / 2, scaled.width(), scaled.height()),
                    picture);
  return out;
}

// A corner radius of half the side turns the rounded square into a circle.
QImage roundAvatarPicture(const QImage& picture, int pixels) { return roundedCoverPicture(picture, pixels, pixels / 2.0); }

void CommunityAvatarView::paintEvent(QPaintEvent*) {
  if (shown_ == Shown::nothing) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  const qreal ratio = devicePixelRatioF();
  // The picture is cut in device pixels to stay sharp: size 32 at ratio 1.5 gives 48. The lower
  // bound of 1 avoids an empty image.
  const int pixels = qMax(1, qRound(size_ * ratio));
  QImage picture;
  if (shown_ == Shown::uploaded) {
    picture = uploaded_;
  } else if (shown_ == Shown::generated) {
    try {
      picture = AvatarRenderCache::instance().picture(seed_, size_, ratio);
    } catch (const std::exception&) {
      picture = QImage();
    }
  }
  // Reached by the empty state and by a generated picture that failed to render; both get a plain
  // muted disc.
  if (picture.isNull()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(appThemeTokensOf(this).surfaceMuted);
    painter.drawEllipse(box);
    return;
  }
  QImage round = roundAvatarPicture(picture, pixels);
  round.setDevicePixelRatio(ratio);
  painter.drawImage(box, round);
}

}  // namespace zota

#include "moc_community_avatar_view.cpp"

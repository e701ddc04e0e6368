#include "app/mail/screens/mailbox/mail_sender_avatar.h"

#include "app/base/mailbox_text.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "app/ui/sender_brand/sender_brand_mark.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"

#include <QCoroTask>
#include <QCoroFuture>
#include <QPainter>
#include <QtConcurrent>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zota {

QString mailAvatarLabelName(const QString& party) {
  const QString name = parseMailbox(party).displayName;
  return name.isEmpty() ? party : name;
}

void paintMailSenderMark(QPainter& painter, const QRectF& box, const QString& party, const AppThemeTokens& tokens) {
  // Rows are painted, not built: each party's mark is drawn once per size, scale and theme and kept.
  static QHash<QString, QPixmap> marks;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int size = qRound(box.width());
  const QString key = party + QChar(0) + QString::number(size) + u':' + QString::number(ratio) + u':' +
                      QString::number(tokens.surface.rgba());
  auto found = marks.constFind(key);
  if (found == marks.constEnd()) {
    if (marks.size() > 2000) marks.clear();
    std::unique_ptr<SenderBrandMark> mark(createSenderBrandMark(party, size));
    mark->ensurePolished();
    QPixmap pixmap(mark->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    mark->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    found = marks.insert(key, pixmap);
  }
  painter.drawPixmap(box.topLeft(), *found);
}

void paintMailAvatarPhoto(QPainter& painter, const QRectF& box, const QPixmap& photo) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(box);
  painter.setClipPath(circle);
  const QSizeF scaled = QSizeF(photo.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
  painter.drawPixmap(target, photo, QRectF(photo.rect()));
  painter.restore();
}

namespace {

// Photos decode on a pool thread: a list of senders would stall the window.
QFuture<QImage> decodePhoto(QByteArray bytes) {
  return QtConcurrent::run([data = std::move(bytes)] { return QImage::fromData(data); });
}

}  // namespace

// ---- MailAvatarPhotos ----

MailAvatarPhotos::MailAvatarPhotos(TeacherAvatarCache* cache, QObject* parent) : QObject(parent), cache_(cache) {}

std::optional<QPixmap> MailAvatarPhotos::photoFor(const QString& party) {
  if (!cache_ || party.isEmpty()) return std::nullopt;
  const auto found = photos_.constFind(party);
  if (found != photos_.constEnd()) return *found;
  if (!pending_.contains(party)) load(party);
  return std::nullopt;
}

void MailAvatarPhotos::load(const QString& party) {
  pending_.insert(party);
  [](MailAvatarPhotos* self, QString text) -> QCoro::Task<void> {
    QPointer<MailAvatarPhotos> alive(self);
    QCoro::Task<std::optional<QByteArray>> loading = self->cache_->loadPersonPhoto(text);
    const std::optional<QByteArray> bytes = co_await std::move(loading);
    if (!alive) co_return;
    QImage image;
    if (bytes && !bytes->isEmpty()) {
      QFuture<QImage> decoding = decodePhoto(*bytes);
      image = co_await decoding;
      if (!alive) co_return;
    }
    self->pending_.remove(text);
    if (!image.isNull()) {
      self->photos_.insert(text, QPixmap::fromImage(image));
      emit self->changed();
    } else {
      self->photos_.insert(text, std::nullopt);
    }
  }(this, party);
}

// ---- MailSenderAvatar ----

MailSenderAvatar::MailSenderAvatar(const QString& party, int size, TeacherAvatarCache* cache, QWidget* parent)
    : QWidget(parent), party_(party), size_(size), cache_(cache), fade_(new QVariantAnimation(this)) {
  setFixedSize(size_, size_);
  fade_->setDuration(160);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    photoOpacity_ = value.toReal();
    update();
  });
  retranslate();
  startLoad();
}

void MailSenderAvatar::setParty(const QString& party, TeacherAvatarCache* cache) {
  if (party == party_ && cache == cache_) return;
  party_ = party;
  cache_ = cache;
  photo_.reset();
  photoOpacity_ = 0;
  fade_->stop();
  retranslate();
  startLoad();
  update();
}

void MailSenderAvatar::setAvatarSize(int size) {
  if (size == size_) return;
  size_ = size;
  setFixedSize(size_, size_);
  update();
}

void MailSenderAvatar::retranslate() {
  setObjectName(QStringLiteral("mail-avatar-fallback"));
  setAccessibleName(translateAppText(this, mailAvatarLabelName(party_)) + translateAppText(this, QStringLiteral("头像")));
}

void MailSenderAvatar::startLoad() {
  if (!cache_ || party_.isEmpty()) {
    ++loadTicket_;
    return;
  }
  setPendingPhoto(cache_->loadPersonPhoto(party_));
}

void MailSenderAvatar::setPendingPhoto(QCoro::Task<std::optional<QByteArray>> photo) {
  const int ticket = ++loadTicket_;
  if (photo_) {
    photo_.reset();
    photoOpacity_ = 0;
    fade_->stop();
    setObjectName(QStringLiteral("mail-avatar-fallback"));
    update();
  }
  awaitPhoto(std::move(photo), ticket);
}

bool MailSenderAvatar::isFading() const { return fade_->state() == QAbstractAnimation::Running; }

QCoro::Task<void> MailSenderAvatar::awaitPhoto(QCoro::Task<std::optional<QByteArray>> photo, int ticket) {
  QPointer<MailSenderAvatar> alive(this);
  std::optional<QByteArray> bytes;
  try {
    std::optional<QByteArray> answer = co_await std::move(photo);
    bytes = std::move(answer);
  } catch (...) {
    // A failed photo keeps the mark.
  }
  if (!alive || loadTicket_ != ticket || !bytes || bytes->isEmpty()) co_return;
  QFuture<QImage> decoding = decodePhoto(*bytes);
  const QImage image = co_await decoding;
  if (!alive || loadTicket_ != ticket || image.isNull()) co_return;
  photo_ = QPixmap::fromImage(image);
  setObjectName(QStringLiteral("mail-avatar-thumbnail"));
  if (appAccessibilityFeaturesOf(this).disableAnimations) {
    photoOpacity_ = 1;
    update();
  } else {
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
  }
}

void MailSenderAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box(0, 0, size_, size_);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  if (photoOpacity_ < 1) paintMailSenderMark(painter, box, party_, tokens);
  if (photo_ && photoOpacity_ > 0) {
    painter.setOpacity(photoOpacity_);
    paintMailAvatarPhoto(painter, box, *photo_);
  }
}

}  // namespace zota

#include "moc_mail_sender_avatar.cpp"

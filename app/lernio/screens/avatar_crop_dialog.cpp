#include "app/lernio/screens/avatar_crop_dialog.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace zota {

namespace {

constexpr int kSliderSteps = 300;  // 1.00 to 4.00 in hundredths

QImage jpegPreview(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 92);
  QImage preview;
  preview.loadFromData(bytes, "JPEG");
  return preview.isNull() ? image : preview;
}

}  // namespace

AvatarCropSquare::AvatarCropSquare(QImage image, QImage preview, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), preview_(std::move(preview)) {
  setObjectName(QStringLiteral("avatar-crop-square"));
  geometry_.imageSize = image_.size();
  setCursor(Qt::OpenHandCursor);
  layOutFor(280);
}

QSize AvatarCropSquare::sizeHint() const { return {int(geometry_.viewport), int(geometry_.viewport)}; }

void AvatarCropSquare::layOutFor(qreal availableWidth) {
  const qreal side = avatarCropViewport(availableWidth);
  if (laidOut_ && side == geometry_.viewport) return;
  geometry_.viewport = side;
  scale_ = 1;
  offset_ = geometry_.centredOffset();
  laidOut_ = true;
  setFixedSize(int(side), int(side));
  emit zoomChanged(scale_);
  update();
}

void AvatarCropSquare::setZoom(qreal value) {
  value = std::clamp<qreal>(value, 1, 4);
  const QPointF centre(geometry_.viewport / 2, geometry_.viewport / 2);
  offset_ = geometry_.clampOffset(centre - (centre - offset_) * (value / scale_), geometry_.coverScale() * value);
  scale_ = value;
  emit zoomChanged(scale_);
  update();
}

void AvatarCropSquare::beginGesture(QPointF focal) {
  gestureStartScale_ = scale_;
  gestureStartOffset_ = offset_;
  gestureStartFocal_ = focal;
}

void AvatarCropSquare::updateGesture(qreal factor, QPointF focal) {
  const qreal before = scale_;
  scale_ = std::clamp<qreal>(gestureStartScale_ * factor, 1, 4);
  offset_ = geometry_.clampOffset(focal - (gestureStartFocal_ - gestureStartOffset_) * (scale_ / gestureStartScale_),
                                  geometry_.coverScale() * scale_);
  if (scale_ != before) emit zoomChanged(scale_);
  update();
}

QByteArray AvatarCropSquare::croppedJpeg() const { return cropAvatarJpeg(image_, geometry_.cropRect(scale_, offset_)); }

void AvatarCropSquare::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  const qreal shown = geometry_.coverScale() * scale_;
  painter.drawImage(QRectF(offset_, QSizeF(image_.width() * shown, image_.height() * shown)), preview_);
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}

void AvatarCropSquare::mousePressEvent(QMouseEvent* event) { beginGesture(event->position()); }

void AvatarCropSquare::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) updateGesture(1, event->position());
}

void AvatarCropSquare::wheelEvent(QWheelEvent* event) {
  const qreal steps = event->angleDelta().y() / 120.0;
  setZoom(scale_ * std::pow(1.1, steps));
  event->accept();
}

AvatarCropDialog::AvatarCropDialog(QImage image, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("avatar-crop-dialog"));
  const QImage preview = jpegPreview(image);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  auto* close = new KitIconButton(lucideCodePoint(QStringLiteral("x")).value_or(U'?'), 18, QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("avatar-crop-close"));
  close->setAction([this] {
    if (Route* route = Route::of(this)) route->close(QVariant());
  });
  header->addWidget(close);
  auto* title = new ToneText(QStringLiteral("裁剪头像"), 17, 600, tone::of(&AppThemeTokens::textPrimary), this);
  title->setAlignment(Qt::AlignCenter);
  header->addWidget(title, 1);
  auto* useButton = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("使用"), [this] { use(); }, this);
  useButton->setObjectName(QStringLiteral("avatar-crop-use"));
  header->addWidget(useButton);
  column->addLayout(header);
  column->addSpacing(16);
  square_ = new AvatarCropSquare(std::move(image), preview, this);
  column->addWidget(square_, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  // The slider goes under the square, as wide as it.
  zoomBox_ = new QWidget(this);
  auto* zoomRow = new QHBoxLayout(zoomBox_);
  zoomRow->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, zoomBox_);
  slider_->setObjectName(QStringLiteral("avatar-crop-zoom"));
  slider_->setRange(0, kSliderSteps);
  zoomLabel_ = new ToneText(QStringLiteral("1.0"), 13, 500, tone::of(&AppThemeTokens::textSecondary), zoomBox_);
  zoomLabel_->setTranslated(false);
  zoomLabel_->setMinimumWidth(28);
  zoomRow->addWidget(slider_, 1);
  zoomRow->addWidget(zoomLabel_);
  column->addWidget(zoomBox_, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  auto* note = new ToneText(QStringLiteral("更新将同步到Lernio"), 13, 400, tone::of(&AppThemeTokens::textTertiary), this);
  note->setAlignment(Qt::AlignCenter);
  column->addWidget(note);
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    const qreal zoom = 1 + value / 100.0;
    if (std::abs(zoom - square_->scale()) > 0.004) square_->setZoom(zoom);
  });
  connect(square_, &AvatarCropSquare::zoomChanged, this, [this](qreal zoom) {
    const QSignalBlocker blocker(slider_);
    slider_->setValue(int(std::lround((zoom - 1) * 100)));
    zoomLabel_->setSourceText(QString::number(zoom, 'f', 1));
  });
}

void AvatarCropDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QMargins margins = layout()->contentsMargins();
  square_->layOutFor(width() - margins.left() - margins.right());
  zoomBox_->setFixedWidth(qRound(square_->geometry().viewport));
}

void AvatarCropDialog::use() {
  const QByteArray bytes = square_->croppedJpeg();
  if (Route* route = Route::of(this)) route->close(bytes);
}

QCoro::Task<std::optional<QByteArray>> AvatarCropDialog::show(QWidget* context, QImage image) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 440;
  options.semanticTitle = QStringLiteral("裁剪头像");
  options.frameKey = QStringLiteral("avatar-crop-modal");
  const ZotaModalContentBuilder build = [image](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* {
    return new AvatarCropDialog(image);
  };
  Route* route = showZotaAdaptiveModal(build, context, options);
  QCoro::Task<QVariant> closing = route->result();
  const QVariant result = co_await std::move(closing);
  if (!result.isValid() || result.typeId() != QMetaType::QByteArray) co_return std::nullopt;
  co_return result.toByteArray();
}

}  // namespace zota

#include "moc_avatar_crop_dialog.cpp"

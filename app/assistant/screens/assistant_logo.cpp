/*
 * Turns a branding image into a one-colour silhouette and paints it centred in a fixed square
 * widget. paintEvent asks assistantLogoImage for the current brightness, size and pixel ratio at
 * each paint, so a theme switch needs just a repaint. The recoloured images sit in a static cache
 * without a lock, shared by all callers.
 */
#include "app/assistant/screens/assistant_logo.h"

#include "app/base/app_assets_folder.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QHash>
#include <QPainter>

#include <cmath>

namespace zota {

QString assistantLogoAssetKey(AppBrightness brightness) {
  return brightness == AppBrightness::dark ? QStringLiteral("kiwo-logo-dark") : QStringLiteral("kiwo-logo-light");
}

QImage assistantLogoImage(AppBrightness brightness, qreal logicalSize, qreal devicePixelRatio,
                          const QString& assetsFolder) {
  const bool dark = brightness == AppBrightness::dark;
  const QString folder = assetsFolder.isEmpty() ? defaultAppAssetsFolder() : assetsFolder;
  const QString path =
      QDir(folder).filePath(dark ? QStringLiteral("branding/kiwo_dark.png") : QStringLiteral("branding/kiwo_light.png"));
  // The button repaints often (the spinner turns): keep the last few recoloured sizes.
  static QHash<QString, QImage> cache;
  // Rounded up to whole device pixels: 22 at a ratio of 1.25 is 27.5, so 28.
  const int pixels = static_cast<int>(std::ceil(logicalSize * devicePixelRatio));
  const QString key = path + QLatin1Char('@') + QString::number(pixels);
  if (const auto found = cache.constFind(key); found != cache.cend()) return *found;
  QImage source(path);
  // A failed read is not cached, so the next call tries the file again.
  if (source.isNull()) return {};
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&image);
  // SourceIn keeps the alpha already in the image and replaces its colour, so soft edges stay
  // soft.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), dark ? QColor(Qt::white) : QColor(Qt::black));
  painter.end();
  image.setDevicePixelRatio(devicePixelRatio);
  // Checked before the insert, so up to 17 images are held; the next new one empties the cache
  // first.
  if (cache.size() > 16) cache.clear();
  cache.insert(key, image);
  return image;
}

AssistantLogo::AssistantLogo(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
  setObjectName(QStringLiteral("kiwo-logo-body"));
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAccessibleName(translateAppText(this, QStringLiteral("Kiwo")));
}

void AssistantLogo::setAssetsFolder(const QString& folder) {
  assetsFolder_ = folder;
  update();
}

QSize AssistantLogo::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

AppBrightness AssistantLogo::appBrightnessOfLogo() const { return appBrightnessOf(this); }

void AssistantLogo::paintEvent(QPaintEvent*) {
  const QImage image = assistantLogoImage(appBrightnessOf(this), size_, devicePixelRatioF(), assetsFolder_);
  if (image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The rounded-up image can exceed the widget: 28 pixels at 1.25 are 22.4 wide in a widget of 22,
  // so it starts at -0.2.
  const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
  painter.drawImage(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), image);
}

void AssistantLogo::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) setAccessibleName(translateAppText(this, QStringLiteral("Kiwo")));
  if (event->type() == QEvent::StyleChange) update();
  QWidget::changeEvent(event);
}

}  // namespace zota

#include "moc_assistant_logo.cpp"

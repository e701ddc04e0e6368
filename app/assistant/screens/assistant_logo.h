// AssistantLogo: Kiwo's mark, drawn from the branding images (kiwo_dark.png in the dark theme,
// kiwo_light.png in the light one) as a silhouette, white in the dark theme and black in the light one.
// The floating button paints the same image through assistantLogoImage. UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace zota {

// "kiwo-logo-dark" / "kiwo-logo-light".
QString assistantLogoAssetKey(AppBrightness brightness);
// The image recoloured where it is opaque, fitted into a square of `logicalSize` at the pixel ratio;
// a null image when the asset cannot be read. `assetsFolder` empty: the app's assets folder.
QImage assistantLogoImage(AppBrightness brightness, qreal logicalSize, qreal devicePixelRatio,
                          const QString& assetsFolder = {});

class AssistantLogo : public QWidget {
  Q_OBJECT

 public:
  explicit AssistantLogo(qreal size, QWidget* parent = nullptr);
  void setAssetsFolder(const QString& folder);
  QString assetKey() const { return assistantLogoAssetKey(appBrightnessOfLogo()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  AppBrightness appBrightnessOfLogo() const;
  qreal size_;
  QString assetsFolder_;
};

}  // namespace zota

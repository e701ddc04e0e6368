/*
 * Draws the login page's hero: a picture under a colour veil, with the logo and its soft shadow on
 * top. LoginHero picks the files and places two child widgets, one for the picture and one for the
 * logo. Each child prepares its image while painting and keeps it until size, pixel ratio or theme
 * changes. A theme switch goes through reload(), which hands over the new picture path, drops the
 * logo's cache and places the children again, as the logo sits at a different height in each
 * theme.
 */
#include "app/accounts/screens/login_hero.h"

#include "app/base/app_assets_folder.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

namespace zota {
namespace {

constexpr qreal kShadowBlurRadius = 8;  // about a Gaussian of sigma 4
constexpr int kShadowOffset = 4;
// Equal to the blur radius plus the offset, 8 + 4, so the shadow keeps its blur radius of room
// below the logo even after it is shifted down.
constexpr int kShadowMargin = 12;

// The logo in one colour: its own alpha, the colour's RGB and alpha.
QImage tintedLogo(QSvgRenderer& svg, QSize size, QColor color, qreal devicePixelRatio) {
  // Sizes are logical and the buffer is in device pixels: 100 by 40 at ratio 2 gives 200 by 80.
  // With the ratio set on the image, the painting below keeps using logical units.
  QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
  return image;
}

// The blur is a graphics effect and needs a scene item to act on. The scene owns the item and the
// item owns the effect, so both go when the function returns. The result is larger by the margin
// on each side: a 100 by 40 source with margin 12 gives 124 by 64, with the source's corner at
// (12, 12).
QImage blurred(const QImage& source, qreal radius, int margin) {
  QGraphicsScene scene;
  auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(source));
  auto* blur = new QGraphicsBlurEffect;
  blur->setBlurRadius(radius);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  scene.addItem(item);
  const QSizeF logical = QSizeF(source.size()) / source.devicePixelRatio();
  const QRectF area(-margin, -margin, logical.width() + 2 * margin, logical.height() + 2 * margin);
  QImage result((area.size() * source.devicePixelRatio()).toSize(), QImage::Format_ARGB32_Premultiplied);
  result.setDevicePixelRatio(source.devicePixelRatio());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area);
  return result;
}

// The picture cover-fitted to target (device pixels), aligned to its top: only the part that shows is
// decoded, and scaled once. A variant the build made at the drawn height ("<name>@h<height>.jpg") is
// preferred, as it needs no scaling; never one that would have to be enlarged.
QImage coverPicture(const QString& path, QSize target) {
  const QFileInfo original(path);
  const QString variant = original.dir().filePath(
      QStringLiteral("%1@h%2.%3").arg(original.completeBaseName()).arg(target.height()).arg(original.suffix()));
  for (const QString& candidate : {variant, path}) {
    if (candidate == variant && !QFile::exists(variant)) continue;
    QImageReader reader(candidate);
    const QSize source = reader.size();
    if (source.isEmpty()) continue;
    // The larger ratio makes the picture cover the target in both directions. A 2000 by 1000
    // source for 800 by 600 gives max(0.4, 0.6) = 0.6, so about 1333 by 1000 of it shows, starting
    // about 333 from the left.
    const qreal scale =
        std::max(qreal(target.width()) / source.width(), qreal(target.height()) / source.height());
    // A variant of the right height can still be too narrow: 1000 wide for a target of 1200 gives
    // 1.2, and the original is used. The small tolerance lets rounding differences pass.
    if (candidate == variant && scale > 1.001) continue;
    const QSizeF visible = QSizeF(target) / scale;
    // Rounding outwards to whole pixels can reach past the picture's edge, so the rectangle is cut
    // back to the picture.
    reader.setClipRect(QRectF(QPointF((source.width() - visible.width()) / 2, 0), visible).toAlignedRect() &
                       QRect(QPoint(0, 0), source));
    QImage image = reader.read();
    if (image.isNull()) continue;
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
  }
  return {};
}

class HeroImage : public QWidget {
 public:
  explicit HeroImage(LoginHero* hero) : QWidget(hero), hero_(hero) {
    setObjectName(QStringLiteral("login-hero-image"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The picture is decoded when it is first painted: the login page is often built before the start-up's
  // first frame (behind the restore notice), and its decode need not hold that frame.
  void setPicturePath(const QString& path) {
    // Setting the same path again keeps the prepared picture and costs no new decode.
    if (path == picturePath_) return;
    picturePath_ = path;
    shown_ = QPixmap();
    madeSize_ = QSize();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const bool dark = hero_->isDark();
    // The picture with its veil, at the size drawn; made again only when that size or the theme changes.
    if (madeSize_ != pixels || madeDark_ != dark) {
      // Noted before decoding, so a picture that cannot be read is not tried again at every paint.
      madeSize_ = pixels;
      madeDark_ = dark;
      QImage picture = pixels.isEmpty() ? QImage() : coverPicture(picturePath_, pixels);
      if (picture.isNull()) {
        shown_ = QPixmap();
      } else {
        // The veil is painted into the picture itself, and QPainter cannot paint on every image
        // format, indexed ones for example.
        const QImage::Format format =
            picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        if (picture.format() != format) picture.convertTo(format);
        // Set before the painter is made, because paintVeil() works in the widget's logical units.
        picture.setDevicePixelRatio(ratio);
        QPainter painter(&picture);
        paintVeil(painter, dark);
        // The painter must let go of the image before it is moved into the pixmap.
        painter.end();
        shown_ = QPixmap::fromImage(std::move(picture));
      }
    }
    QPainter painter(this);
    if (!shown_.isNull()) {
      painter.drawPixmap(QPointF(0, 0), shown_);
      return;
    }
    // Without a picture, the plain theme colour gets the same veil.
    painter.fillRect(rect(), appThemeTokensOf(this).surfaceMuted);
    paintVeil(painter, dark);
  }

 private:
  // The dark veil grows stronger downwards, from alpha 20 to 77 of 255; the light one fades from
  // 191 to nothing.
  void paintVeil(QPainter& painter, bool dark) const {
    QLinearGradient veil(0, 0, 0, height());
    if (dark) {
      veil.setColorAt(0, QColor(0, 0, 0, qRound(0.08 * 255)));
      veil.setColorAt(0.5, QColor(0, 0, 0, qRound(0.18 * 255)));
      veil.setColorAt(1, QColor(0, 0, 0, qRound(0.30 * 255)));
    } else {
      veil.setColorAt(0, QColor(255, 255, 255, qRound(0.75 * 255)));
      veil.setColorAt(0.5, QColor(255, 255, 255, qRound(0.50 * 255)));
      veil.setColorAt(1, QColor(255, 255, 255, 0));
    }
    painter.fillRect(rect(), veil);
  }

  LoginHero* hero_;
  QString picturePath_;
  QPixmap shown_;  // null when the picture cannot be read
  QSize madeSize_;  // what shown_ was made for: invalid until the first paint
  bool madeDark_ = false;
};

class HeroLogo : public QWidget {
 public:
  HeroLogo(LoginHero* hero, QSvgRenderer* svg) : QWidget(hero), hero_(hero), svg_(svg) {
    setObjectName(QStringLiteral("login-brand-logo"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void invalidate() {
    cacheKey_.clear();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!svg_->isValid()) return;
    // Takes off the margin that LoginHero::resizeEvent() added around the logo; the two must stay
    // in step.
    const QSize logoSize = size() - QSize(2 * kShadowMargin, 2 * kShadowMargin);
    if (logoSize.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    // Holds everything the two images depend on, for instance "200x60@2:1" for a dark theme at
    // ratio 2. A new input to the drawing has to go into it, or old images would stay.
    const QString key = QStringLiteral("%1x%2@%3:%4")
                            .arg(logoSize.width())
                            .arg(logoSize.height())
                            .arg(ratio)
                            .arg(hero_->isDark() ? 1 : 0);
    if (key != cacheKey_) {
      cacheKey_ = key;
      shadow_ = blurred(tintedLogo(*svg_, logoSize, QColor(0, 0, 0, qRound(0.28 * 255)), ratio), kShadowBlurRadius,
                        kShadowMargin);
      logo_ = tintedLogo(*svg_, logoSize, hero_->isDark() ? QColor(Qt::white) : QColor::fromRgba(kLoginBrandBlue),
                         ratio);
    }
    QPainter painter(this);
    // The shadow image already contains the margin, so its shape lands at (12, 16), 4 below the
    // logo at (12, 12).
    painter.drawImage(QPointF(0, kShadowOffset), shadow_);
    painter.drawImage(QPointF(kShadowMargin, kShadowMargin), logo_);
  }

 private:
  LoginHero* hero_;
  QSvgRenderer* svg_;
  QString cacheKey_;
  QImage shadow_;
  QImage logo_;
};

}  // namespace

// The SVG's path is built from assetsFolder_, so that member must be declared, and thus
// initialised, before svg_.
LoginHero::LoginHero(QString assetsFolder, QWidget* parent)
    : QWidget(parent),
      assetsFolder_(assetsFolder.isEmpty() ? defaultAppAssetsFolder() : std::move(assetsFolder)),
      svg_(new QSvgRenderer(QDir(assetsFolder_).filePath(QStringLiteral("branding/zota.svg")), this)) {
  setObjectName(QStringLiteral("login-hero"));
  image_ = new HeroImage(this);
  logo_ = new HeroLogo(this, svg_);
  logo_->setAccessibleName(translateAppText(this, QStringLiteral("佐塔学院")));
  reload();
}

LoginHero::~LoginHero() = default;

bool LoginHero::isDark() const { return appBrightnessOf(this) == AppBrightness::dark; }

QString LoginHero::imagePath() const {
  return QDir(assetsFolder_).filePath(isDark() ? QStringLiteral("branding/new2.jpg")
                                               : QStringLiteral("branding/login_hero_light.jpg"));
}

QRectF LoginHero::logoRect() const {
  // An unreadable SVG counts as square, which keeps the divisions below defined.
  const QSizeF natural = svg_->isValid() ? QSizeF(svg_->defaultSize()) : QSizeF(1, 1);
  const qreal available = std::max<qreal>(0, width() - 2 * logoSideMargin);
  qreal logoWidth = natural.height() > 0 ? logoHeight * natural.width() / natural.height() : logoHeight;
  qreal shownHeight = logoHeight;
  // A logo too wide for the hero shrinks in both directions: at 300 wide with 240 available, the
  // height also falls to 80 percent.
  if (logoWidth > available && logoWidth > 0) {
    shownHeight = logoHeight * available / logoWidth;
    logoWidth = available;
  }
  // Alignment y of -0.58 (dark) or -0.86 (light) in the box; x centred.
  const qreal alignment = isDark() ? -0.58 : -0.86;
  // An alignment of -1 is the top, 0 the middle and 1 the bottom. For a 400 high hero and a 60
  // high logo, dark gives 340 * 0.21 = 71.4 and light 340 * 0.07 = 23.8.
  const qreal top = (height() - shownHeight) * (1 + alignment) / 2;
  return QRectF((width() - logoWidth) / 2, top, logoWidth, shownHeight);
}

void LoginHero::reload() {
  loadedDark_ = isDark() ? 1 : 0;
  // The casts rely on the constructor, which creates exactly these two types.
  static_cast<HeroImage*>(image_)->setPicturePath(imagePath());
  static_cast<HeroLogo*>(logo_)->invalidate();
  // Called directly because a theme change brings no resize; the handler does not use its event,
  // so null is fine.
  resizeEvent(nullptr);
}

void LoginHero::resizeEvent(QResizeEvent*) {
  image_->setGeometry(rect());
  const QRect logo = logoRect().toAlignedRect();
  logo_->setGeometry(logo.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin));
}

void LoginHero::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Style and palette events also arrive without a change of theme; comparing with the theme last
  // loaded avoids needless reloads.
  if ((event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) &&
      loadedDark_ != (isDark() ? 1 : 0)) {
    reload();
  }
  if (event->type() == QEvent::LanguageChange) logo_->setAccessibleName(translateAppText(this, QStringLiteral("佐塔学院")));
}

}  // namespace zota

#include "moc_login_hero.cpp"

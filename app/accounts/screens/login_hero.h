// LoginHero: the picture at the head of the login page. The campus image of the theme in force
// (cover-fitted, aligned to its top) under a vertical veil, and the university's logo, 80 high with 32 on
// either side, over a soft shadow copy of itself; white in the dark theme, the brand blue in the light one.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QSvgRenderer;

namespace zota {

class LoginHero : public QWidget {
  Q_OBJECT

 public:
  static constexpr int logoHeight = 80;
  static constexpr int logoSideMargin = 32;

  explicit LoginHero(QString assetsFolder, QWidget* parent = nullptr);
  ~LoginHero() override;

  // The logo's box in the hero's coordinates.
  QRectF logoRect() const;
  bool isDark() const;
  QString imagePath() const;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reload();

  QString assetsFolder_;
  QWidget* image_;
  QWidget* logo_;
  QSvgRenderer* svg_;
  int loadedDark_ = -1;  // the theme the picture was loaded for
};

// The brand blue of the login page.
inline constexpr unsigned kLoginBrandBlue = 0xFF0167A4;

}  // namespace zota

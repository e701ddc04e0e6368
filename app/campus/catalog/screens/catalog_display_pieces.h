// The catalog's small display pieces besides the styled tag: the icon rows of an entry, its facts with
// numbered sources, and the picture of a category tile. Texts picked from the catalog go through
// localizedField with the catalog's default language; every size times the scale is multiplied by the
// caller's scale. UI thread only.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/campus_catalog_service.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace zota {

class AppText;
class TranslatedText;

// Plain text as rich text at a pixel size, line height (1.5: 150 %), weight and colour, for a wrapping QLabel.
QString styledLineText(const QString& text, qreal pixelSize, qreal lineHeight, int weight, const QColor& color);

// The glyph of an icon-row icon name; the map pin for "location" and every unknown name.
char32_t landmarkRowIcon(const QString& icon);

struct LandmarkIconRow {
  char32_t icon = 0;
  QString text;
  friend bool operator==(const LandmarkIconRow&, const LandmarkIconRow&) = default;
};
// The rows an entry shows: each item's text (the entry's locations for "location", its opening hours for
// "hours", else the item's own texts), the empty ones dropped.
QList<LandmarkIconRow> landmarkIconRows(const CampusLandmark& entry, const AppText& appText,
                                        const QString& defaultLanguage);

// One row per icon-row item (icon, 6 × scale, text), 10 × scale apart; 13 × scale and line height 1.4
// expanded (wrapping), 12 × scale and 1.2 on cards (one line, ellipsis); nothing when no row is left.
// The rows follow language changes.
class LandmarkIconRowList : public QWidget {
  Q_OBJECT

 public:
  LandmarkIconRowList(CampusLandmark entry, QString defaultLanguage, qreal scale, bool expanded,
                      QWidget* parent = nullptr);

  const QList<LandmarkIconRow>& rows() const { return rows_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void colourRowText(TranslatedText& text) const;

  CampusLandmark entry_;
  QString defaultLanguage_;
  qreal scale_;
  bool expanded_;
  QList<LandmarkIconRow> rows_;
};

struct LandmarkFactLine {
  QString heading;  // label, and " · " with the period when there is one
  QString value;    // value, a space and the bracketed source numbers
  friend bool operator==(const LandmarkFactLine&, const LandmarkFactLine&) = default;
};
// The facts as shown: sources numbered from 1 in list order, each cited one written "[n]".
QList<LandmarkFactLine> landmarkFactLines(const CampusLandmark& entry, const AppText& appText,
                                          const QString& defaultLanguage);
// What the numbers point at, in their order: "[n] " and the source's title, with its publisher and the day
// it was checked when known. The fact list shows them below the facts.
QStringList landmarkSourceLines(const CampusLandmark& entry, const AppText& appText, const QString& defaultLanguage);

// The entry's facts: each heading semibold in the title colour, its value selectable, 13 px, line height 1.5,
// secondary colour, wrapping, 12 px below each fact, then the numbered sources; nothing without facts.
class LandmarkFactList : public QWidget {
  Q_OBJECT

 public:
  LandmarkFactList(CampusLandmark entry, QString defaultLanguage, QWidget* parent = nullptr);

  const QList<LandmarkFactLine>& lines() const { return lines_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  CampusLandmark entry_;
  QString defaultLanguage_;
  QList<LandmarkFactLine> lines_;
};

// The five category ids with built-in pictures.
bool hasBuiltInCategoryPicture(const QString& categoryId);
// "qx_life/<id>-active.png" or "-inactive.png" inside the assets folder; empty for other ids.
QString builtInCategoryPicturePath(const QString& categoryId, bool active);

// The picture of a category tile, fitted without cropping: the catalog's picture of the category (icon_after
// when active, icon_before otherwise) once its thumbnail has loaded and decoded, else the built-in picture
// of the id, else a generic category glyph. assetsFolder: the assets folder (default: the app's own).
class LifeCategoryIcon : public QWidget {
  Q_OBJECT

 public:
  enum class Source { generic, builtIn, catalog };

  LifeCategoryIcon(LandmarkCategory category, bool active, CampusCatalogService* service,
                   QString assetsFolder = {}, QWidget* parent = nullptr);

  Source source() const { return source_; }
  const QImage& picture() const { return picture_; }
  bool isActive() const { return active_; }

  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showBuiltIn();

  LandmarkCategory category_;
  bool active_;
  QPointer<CampusCatalogService> service_;
  QString assetsFolder_;
  Source source_ = Source::generic;
  QImage picture_;
};

}  // namespace zota

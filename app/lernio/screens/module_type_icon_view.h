// The course platform's module types as the screens show them: one normal form of the platform's type
// names, the label of each type, the icon file of the common types, and the icon control.
//
// The icon files are "assets/moodle/<type>.svg"; they are compiled into the library as a resource (the
// drawings come from the Lucide set, see CMakeLists.txt) and read through moduleIconResourcePath. The
// control paints every drawn pixel of the file in one colour (the file serves as a mask), or a video glyph
// for "mediasite" and a generic activity glyph for types without a file. UI thread only for the control;
// the functions are pure.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace zota {

// Trimmed, lower-cased primary (or fallback when primary is blank), without a leading "mod_", with the
// platform's plural and alias names mapped to their type ("assignments" → "assign", "file" → "resource").
QString normalizeModuleType(const QString& primary, const QString& fallback = {});

// "assets/moodle/<type>.svg" for the twenty types that have a drawing; none otherwise ("mediasite" too).
std::optional<QString> moduleIconAsset(const QString& primary, const QString& fallback = {});

// The label of the normalised type ("作业" for assign); for an unknown type the trimmed fallback, else "活动".
// Untranslated: callers pass it through translateAppText.
QString moduleTypeIcon(const QString& primary, const QString& fallback = {});

// Where the library keeps an asset returned by moduleIconAsset (a Qt resource path).
QString moduleIconResourcePath(const QString& asset);

class ModuleTypeIconView : public QWidget {
  Q_OBJECT

 public:
  enum class Glyph { file, video, generic };

  ModuleTypeIconView(const QString& primary, const QString& fallback, int size, const QColor& color,
                     QWidget* parent = nullptr);

  void setType(const QString& primary, const QString& fallback);
  void setColor(const QColor& color);
  void setIconSize(int size);

  QString normalizedType() const { return type_; }
  Glyph glyph() const { return asset_ ? Glyph::file : (type_ == QLatin1String("mediasite") ? Glyph::video : Glyph::generic); }
  std::optional<QString> asset() const { return asset_; }
  QColor color() const { return color_; }
  int iconSize() const { return size_; }
  // What the control paints at the given device pixel ratio (transparent where nothing is drawn).
  QPixmap renderedPixmap(qreal devicePixelRatio = 1.0) const;

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString type_;
  std::optional<QString> asset_;
  int size_;
  QColor color_;
  mutable QPixmap cache_;
};

}  // namespace zota

// Choice rows. ChoiceOptionTile: a radio option with the radio on the trailing side, content padding 12,
// at least 48 high, radius 5, the label at 17 px / 400 in the primary colour when selected, else the
// text colour; the selected row tinted with selectedTintColor unless plain; outer padding 5 × 4 on the
// muted surface with a 0.5 px hairline (border colour at 50 %) along the bottom, or on the surface
// colour without it when plain. ZotaCheckRow: the same shape with a check box on the trailing side, a
// title (primary when checked) and an optional subtitle (12 px, secondary text). Texts are source texts.
#pragma once

#include <QVariant>
#include <QWidget>

#include <optional>

namespace zota {

class TapSurface;
class ToneText;

class ChoiceRowFrame : public QWidget {
  Q_OBJECT

 public:
  ChoiceRowFrame(const QString& title, const std::optional<QString>& subtitle, bool plain, QWidget* parent = nullptr);

  bool isMarked() const { return marked_; }
  void setMarked(bool marked);
  bool isPlain() const { return plain_; }
  // Plain: on the surface colour without the hairline (a row inside a card or a bar of its own).
  void setPlain(bool plain);
  ToneText* titleText() const { return title_; }
  TapSurface* tile() const { return tile_; }

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws the trailing mark (radio or check box) into the square.
  virtual void paintMark(QPainter& painter, const QRectF& square) = 0;
  QWidget* markView() const { return mark_; }

 private:
  friend class ChoiceMark;
  bool marked_ = false;
  bool plain_;
  TapSurface* tile_;
  ToneText* title_;
  QWidget* mark_;
};

class ChoiceOptionTile : public ChoiceRowFrame {
  Q_OBJECT

 public:
  ChoiceOptionTile(const QString& key, const QVariant& value, bool selected, const QString& label, bool plain = false,
                   QWidget* parent = nullptr);
  const QVariant& value() const { return value_; }
  bool isSelected() const { return isMarked(); }

 signals:
  void chosen(const QVariant& value);

 protected:
  void paintMark(QPainter& painter, const QRectF& square) override;

 private:
  QVariant value_;
};

class ZotaCheckRow : public ChoiceRowFrame {
  Q_OBJECT

 public:
  ZotaCheckRow(bool checked, const QString& title, const std::optional<QString>& subtitle = std::nullopt,
               QWidget* parent = nullptr);
  bool isChecked() const { return isMarked(); }
  void setChecked(bool checked) { setMarked(checked); }

 signals:
  void changed(bool checked);

 protected:
  void paintMark(QPainter& painter, const QRectF& square) override;
};

}  // namespace zota

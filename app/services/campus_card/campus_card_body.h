// CampusCardBody: the campus card itself, a vertically scrolling column (key "student-ecard-scroll-view")
// with the portrait, the names, the Code 39 barcode of the student number, the student type, faculty,
// gender line and student number. It keeps a fixed light look in both themes. Row texts are translated;
// names, the barcode text and the gender line are shown as they are. setInputs replaces everything.
// UI thread only.
#pragma once

#include "app/services/campus_card/student_identity.h"

#include <QByteArray>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zota {

class Code39Barcode;
class KitIconButton;
class ProgressSpinner;

struct CampusCardBodyInputs {
  CampusCardView view;
  std::optional<QByteArray> portrait;
  bool portraitBusy = false;
  std::function<void()> reloadPhoto;  // empty: no reload-photo button
};

// The portrait decoded at a reduced size (512 px wide at most); a null image for bytes that do not decode.
QImage decodeCardPortrait(const QByteArray& bytes);

// The 140 × 154 portrait box on white: the photo (cover), else a placeholder person; a spinner over the
// centre while busy; without a photo and not busy, a reload button at the bottom-right when given one.
class CardPortraitBox : public QWidget {
  Q_OBJECT

 public:
  explicit CardPortraitBox(QWidget* parent = nullptr);
  void setInputs(const std::optional<QByteArray>& portrait, bool busy, std::function<void()> reloadPhoto);
  bool showsPhoto() const { return !photo_.isNull(); }
  const QImage& photo() const { return photo_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage photo_;
  QByteArray decodedFrom_;
  QWidget* spinnerBox_;
  ProgressSpinner* spinner_;
  KitIconButton* reload_;
  std::function<void()> reloadPhoto_;
};

class CampusCardBody : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int maxContentWidth = 460;
  static constexpr int maxBarcodeWidth = 400;

  explicit CampusCardBody(QWidget* parent = nullptr);

  void setInputs(CampusCardBodyInputs inputs);
  const CampusCardBodyInputs& inputs() const { return inputs_; }
  // Left and right padding at the current width: 24 from 380 px, else 20.
  int horizontalPadding() const;
  int barcodeWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void place();

  CampusCardBodyInputs inputs_;
  QVBoxLayout* column_ = nullptr;
  CardPortraitBox* portrait_;
  Code39Barcode* barcode_ = nullptr;
};

}  // namespace zota

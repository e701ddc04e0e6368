// The campus card's barcode control: the full available width, 82 px high, the text painted as Code 39
// on white, announced to assistive technologies as one element with the label.
#pragma once

#include <QWidget>

namespace zota {

class Code39Barcode : public QWidget {
  Q_OBJECT

 public:
  static constexpr int barcodeHeight = 82;

  // The label is a source text; it is translated for the accessible name.
  Code39Barcode(const QString& text, const QString& label, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const QString& label() const { return label_; }
  void setLabel(const QString& label);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateAccessibleName();

  QString text_;
  QString label_;
};

}  // namespace zota

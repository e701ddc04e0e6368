// The action of sheets and editors: a text button in the primary colour (label at fontSize, weight
// 500, horizontal padding 8, at least 44 × 44). While busy it has no action and shows a 16 × 16
// ProgressSpinner in place of the label. A button without onPressed is disabled. UI thread only.
#pragma once

#include <QPushButton>

#include <functional>

namespace zota {

class ProgressSpinner;

class PrimaryActionButton : public QPushButton {
  Q_OBJECT

 public:
  PrimaryActionButton(const QString& label, std::function<void()> onPressed, qreal fontSize = 16,
                      QWidget* parent = nullptr);

  bool isBusy() const { return busy_; }
  void setBusy(bool busy);
  void setOnPressed(std::function<void()> onPressed);
  const QString& labelSource() const { return label_; }
  ProgressSpinner* spinner() const { return spinner_; }

  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  QString label_;
  std::function<void()> onPressed_;
  qreal fontSize_;
  bool busy_ = false;
  ProgressSpinner* spinner_;
  QString appliedSheet_;
};

}  // namespace zota

// The wide home screen's date panel ("home-expanded-date-panel"): month, day of the month, weekday and
// year in white on a fixed deep blue card, the same in light and dark themes. UI thread only.
#pragma once

#include <QDate>
#include <QWidget>

namespace zota {

class ToneText;

class HomeDatePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 184;
  static constexpr int kMinimumHeight = 236;
  static inline const QColor kFill{0x1E, 0x3A, 0x5F};
  static inline const QColor kBorder{0x31, 0x57, 0x7F};

  explicit HomeDatePanel(QDate date, QWidget* parent = nullptr);

  QDate date() const { return date_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void retranslate();

  QDate date_;
  ToneText* month_;
};

}  // namespace zota

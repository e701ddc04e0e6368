// ZotaButton: a push button of one of the theme's button kinds (the application style sheet draws them:
// text by default, outlined, filled, tonal, destructive and destructiveFilled, picked by the "zotaButton"
// property), whose label is a source text translated where it is shown, and whose action is a function.
// UI thread only.
#pragma once

#include <QPushButton>

#include <functional>

namespace zota {

enum class ZotaButtonStyle { text, outlined, filled, tonal, destructive, destructiveFilled };

class ZotaButton : public QPushButton {
  Q_OBJECT

 public:
  ZotaButton(ZotaButtonStyle style, const QString& label, std::function<void()> onPressed = nullptr,
             QWidget* parent = nullptr);

  ZotaButtonStyle buttonStyle() const { return style_; }
  const QString& labelSource() const { return label_; }
  // A new source text (for example a countdown).
  void setLabel(const QString& label);
  void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  ZotaButtonStyle style_;
  QString label_;
  std::function<void()> onPressed_;
};

}  // namespace zota

// MailFieldLabel: the one label for a field of a message (subject, sender, recipients, addresses,
// attachment names, the engine's error texts). The sender of a mail writes these, so the label shows them
// as plain text whatever they hold: a name made of tags never turns into markup. Given a tap handler it
// runs it on a left click and shows a pointing hand. UI thread only.
#pragma once

#include <QLabel>

#include <functional>

namespace zota {

class MailFieldLabel : public QLabel {
 public:
  explicit MailFieldLabel(const QString& text = QString(), QWidget* parent = nullptr, std::function<void()> onTap = {});

  void setOnTap(std::function<void()> onTap);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// A field on one line, cut with an ellipsis to the width it is given (at least 20), the whole text as its
// tooltip; it asks for the width of the whole text.
class ElidedFieldLabel : public MailFieldLabel {
 public:
  ElidedFieldLabel(QString text, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString full_;
};

// A tooltip that shows `text` as it stands: Qt guesses the format of every tooltip, so a field holding
// tags is escaped inside a paragraph that keeps its spaces.
QString plainToolTipText(const QString& text);

}  // namespace zota

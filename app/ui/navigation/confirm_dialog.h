// The app's yes-or-no question: a title, a body, "取消" and one confirm button, on the root navigator.
// UI thread only.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace zota {

// A dialog's card: the theme's surface with a border and 20 px corners (a route draws only the barrier).
class DialogSurface : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct ConfirmQuestion {
  QString title;
  QString body;
  QString confirmLabel;  // the cancel button is always "取消"
  bool accent = false;   // the confirm button in the accent colour, else the destructive one
  // Object names: "<prefix>-dialog", "-title", "-body", "-cancel" and "-accept".
  QString objectPrefix = QStringLiteral("confirm");
  int width = 360;
  // More paragraphs after the body, each translated on its own (texts composed of several sentences).
  QStringList moreParagraphs;
};

// The dialog's content; `answer` gets the choice.
QWidget* confirmDialog(const ConfirmQuestion& question, std::function<void(bool)> answer);

// False when the dialog is dismissed or cancelled, or when there is no navigator to show it on.
QCoro::Task<bool> askConfirmation(QPointer<QWidget> context, ConfirmQuestion question);

}  // namespace zota

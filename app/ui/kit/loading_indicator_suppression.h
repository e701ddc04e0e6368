// The scope that silences loading indicators while a pull-to-refresh spinner already shows.
//
// A LoadingIndicatorSuppression is a container around its child; loadingIndicatorsSuppressed(widget) is
// the flag of the nearest one at or above the widget (false when there is none). When the flag changes,
// every widget below the container receives loadingSuppressionChangeEvent() (sent synchronously, parents
// before children), and a widget that moves to another parent re-reads the flag on its ParentChange.
// CenteredSpinner and LoadingBar follow it. UI thread only.
#pragma once

#include <QEvent>
#include <QWidget>

namespace zota {

class LoadingIndicatorSuppression : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingIndicatorSuppression(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  bool isSuppressed() const { return suppressed_; }
  void setSuppressed(bool suppressed);

 private:
  QWidget* child_ = nullptr;
  bool suppressed_ = false;
};

bool loadingIndicatorsSuppressed(const QWidget* context);

// The event type sent down the subtree when the flag of a suppression scope changes.
QEvent::Type loadingSuppressionChangeEvent();
// Sends it to every widget below `root` (not to root itself).
void notifyLoadingSuppressionChanged(QWidget* root);

}  // namespace zota

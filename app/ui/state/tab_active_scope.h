// TabActiveScope: the box around one page slot of the shell that tells the page inside whether its tab
// is the selected one, so that hidden pages can pause their periodic work.
//
// A page finds the nearest scope with TabActiveScope::of (walking parent widgets, so dialogs opened over
// the page see it too) and reads isActive; activeChanged is emitted only when the flag really changes.
// A widget outside any scope counts as active. UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QWidget>

namespace zota {

class TabActiveScope : public QWidget {
  Q_OBJECT

 public:
  TabActiveScope(AppTab tab, bool active, QWidget* parent = nullptr);

  AppTab tab() const { return tab_; }
  bool isActive() const { return active_; }
  // Stores the flag; emits activeChanged only when it differs.
  void setActive(bool active);

  // The page of the slot (nullptr while the tab was never visited); the scope takes ownership.
  QWidget* content() const { return content_; }
  void setContent(QWidget* content);

  static TabActiveScope* of(const QWidget* context);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void activeChanged(bool active);

 private:
  AppTab tab_;
  bool active_;
  QWidget* content_ = nullptr;
};

// Whether the tab of the nearest scope above `context` is selected; true outside any scope.
bool isTabActiveOf(const QWidget* context);

}  // namespace zota

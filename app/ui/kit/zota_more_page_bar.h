// The app bar of pushed pages that offer a "更多" menu (calendar, campus map, school web pages, the file
// preview): the back button while the route can be left, the title (17 px, weight 500, two lines at most),
// the page's own actions, then the more menu when the page gives a save-or-share or a reload callback.
// The menu starts with the title as a disabled header line, then "保存或分享" ("share") and "刷新"
// ("reload") for the callbacks given. The bar does not know what they do. 44 high, on the page background
// in the text colour. UI thread only.
//
// ZotaPagePadding: a page's content with 24 px at the sides when wider than 699 px, else 16 px, and the
// top and bottom padding the page asks for.
#pragma once

#include "app/ui/kit/zota_menu_button.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace zota {

class ZotaAppBar;

struct ZotaMorePageBarOptions {
  QString title;
  std::function<void()> onSaveOrShare;  // empty: no "保存或分享"
  std::function<void()> onReload;       // empty: no "刷新"
  QList<QWidget*> actions;              // the page's own, before the menu
};

class ZotaMorePageBar : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaMorePageBar(ZotaMorePageBarOptions options, QWidget* parent = nullptr);

  ZotaAppBar* appBar() const { return bar_; }
  // Null when the page gave neither callback.
  ZotaMenuButton* moreButton() const { return more_; }
  // The menu entries as the menu shows them.
  QList<ZotaMenuEntry> menuEntries() const;
  // Runs the callback of a menu value ("share", "reload"); nothing for another value.
  void choose(const QVariant& value);

 private:
  ZotaMorePageBarOptions options_;
  ZotaAppBar* bar_;
  ZotaMenuButton* more_ = nullptr;
};

class ZotaPagePadding : public QWidget {
  Q_OBJECT

 public:
  ZotaPagePadding(QWidget* child, int top, int bottom, QWidget* parent = nullptr);

  // 24 when the width is above 699 (or unknown, negative), else 16.
  static int sidePaddingFor(int availableWidth);
  QWidget* child() const { return child_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyPadding();

  QWidget* child_;
  int top_;
  int bottom_;
};

}  // namespace zota

// The app bar of pages: leading slot (48 wide unless given; the app's own back button when the page's
// navigator can go back and no leading view is given), the title (17 px, weight 500) and the actions.
// The toolbar height is the requested one when above 56, else 44; icons are 24; the background is
// transparent unless given; foreground is the one given or the text colour. UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

class KitIconButton;
class ToneText;

struct ZotaAppBarOptions {
  QWidget* leading = nullptr;
  bool automaticallyImplyLeading = true;
  QString title;
  QList<QWidget*> actions;
  std::function<QColor(const AppThemeTokens&)> foreground;
  std::function<QColor(const AppThemeTokens&)> background;
  std::optional<int> toolbarHeight;
  std::optional<int> leadingWidth;
};

class ZotaAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit ZotaAppBar(ZotaAppBarOptions options, QWidget* parent = nullptr);

  // The requested toolbar height when more than 56, otherwise 44.
  static int normalizedToolbarHeight(std::optional<int> requested);

  ToneText* titleText() const { return title_; }
  KitIconButton* backButton() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  ZotaAppBarOptions options_;
  ToneText* title_;
  KitIconButton* back_ = nullptr;
};

}  // namespace zota

// RootNavigation: the control that switches the shell's five tabs, as a 72-pixel side column with the
// program's logo (wide windows) or as a bottom row (compact windows).
//
// Both forms show the five destinations in AppTab order, mark the selected one and call the select
// operation when one is activated (click, Space or Enter, or the accessibility press action); the shell's
// select ignores the tab already selected. Labels are translated where shown, while object names keep
// the untranslated source labels ("root-bottom-navigation-label-课表"). Colours come from the tokens in
// force and follow theme changes; the surface colour animates over 200 ms unless animations are off.
// Each destination is one accessibility node: a button named by the translated label, checked while
// selected, with no child nodes. UI thread only.
#pragma once

#include "app/ui/text/app_enumerations.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace zota {

class LucideIconView;
class TranslatedText;

struct RootNavigationItem {
  AppTab tab;
  const char16_t* sourceLabel;
  char32_t icon;  // Lucide code point, drawn at the 300 weight
};
// The five destinations in AppTab order.
const std::array<RootNavigationItem, 5>& rootNavigationItems();

// "<program>/data/assets/branding/sidebar_logo.png" below the given assets folder (default: the program's
// own "data/assets", where the page artwork's fallback images live too).
QString sidebarLogoPath(const QString& assetsFolder = {});

class RootNavigationDestination : public QAbstractButton {
  Q_OBJECT

 public:
  RootNavigationDestination(AppTab tab, bool side, std::function<void(AppTab)> select, QWidget* parent = nullptr);

  AppTab tab() const { return tab_; }
  bool isSide() const { return side_; }
  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected);

  // The colours painted now, for the theme in force.
  QColor foregroundColor() const;
  QColor backgroundColor() const;  // transparent unless selected in the side form
  QColor highlightColor() const;   // the hover / focus / press overlay now shown (transparent: none)
  qreal cornerRadius() const { return side_ ? 10 : 7; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // The checked state follows the shell's selection, never a click.
  void nextCheckState() override {}

 private:
  void applyColors();

  AppTab tab_;
  bool side_;
  std::function<void(AppTab)> select_;
  LucideIconView* icon_;
  TranslatedText* label_;
  bool keyboardFocus_ = false;
};

class RootNavigation : public QWidget {
  Q_OBJECT

 public:
  // side: the side form (wide windows); otherwise the bottom form. logoPath: the side form's logo image
  // (default sidebarLogoPath()).
  RootNavigation(bool side, AppTab selected, std::function<void(AppTab)> select, QString logoPath = {},
                 QWidget* parent = nullptr);

  bool isSide() const { return side_; }
  AppTab selectedTab() const { return selected_; }
  void setSelectedTab(AppTab tab);
  RootNavigationDestination* destination(AppTab tab) const { return destinations_[std::size_t(tab)]; }

  // The surface colour painted now (the target once the animation is over) and the line's colour.
  QColor surfaceColor() const;
  QColor lineColor() const { return line_; }
  // The side form's scroll area (nullptr in the bottom form).
  QScrollArea* scrollArea() const { return scrollArea_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildSide(const QString& logoPath);
  void buildBottom();
  void retargetSurface();

  bool side_;
  AppTab selected_;
  std::function<void(AppTab)> select_;
  std::array<RootNavigationDestination*, 5> destinations_{};
  QScrollArea* scrollArea_ = nullptr;
  QColor fromSurface_, toSurface_, line_;
  QVariantAnimation* animation_;
};

}  // namespace zota

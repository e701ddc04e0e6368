// SettingsEntry: the row of the settings page and its sections — a title, an optional value beside it or
// under it, and at its end a spinner, a switch or the value, with a chevron on tappable rows.
//
// The row is interactive when it has a tap or a switch handler; a tap on a switch row calls the switch
// handler with the negated value. Busy rows show the spinner and take no input; loading rows show the
// spinner only. A row that is not interactive draws its title in the tertiary colour; destructive rows
// draw title and value in the danger colour. setOptions re-renders the row in place, so views that follow
// a settings object keep their widget (and its focus) across changes. UI thread only.
#pragma once

#include "app/ui/kit/tap_surface.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

class LucideIconView;
class ProgressSpinner;
class ToneText;
class ZotaSwitch;

struct SettingsEntryOptions {
  QString title;
  std::optional<QString> value;
  std::optional<bool> switchValue;  // present: a switch row
  bool loading = false;
  bool busy = false;
  bool destructive = false;
  bool valueUnderTitle = false;
  std::function<void()> onTap;
  std::function<void(bool)> onSwitch;
  QString key;  // the object name, when given
};

// Where the value goes: under the title when there is one and either the row asks for it in a window
// narrower than 500 px, or 16 px text is scaled past 22 px.
bool settingsValueGoesUnderTitle(bool hasValue, bool valueUnderTitle, int windowWidth, qreal textScale);

class SettingsEntry : public TapSurface {
  Q_OBJECT

 public:
  static constexpr int kMinimumHeight = 56;

  explicit SettingsEntry(SettingsEntryOptions options, QWidget* parent = nullptr);

  void setOptions(SettingsEntryOptions options);
  const SettingsEntryOptions& options() const { return options_; }
  bool isInteractive() const { return options_.onTap || options_.onSwitch; }
  bool showsValueUnderTitle() const { return underTitle_; }

  ToneText* titleText() const { return title_; }
  ToneText* valueText() const { return value_; }        // beside the title
  ToneText* subtitleText() const { return subtitle_; }  // under the title
  ProgressSpinner* spinner() const { return spinner_; }
  ZotaSwitch* switchControl() const { return switch_; }
  LucideIconView* chevron() const { return chevron_; }

  // The desktop has no text-scale setting; tests set one to check the layout rule.
  void setTextScale(qreal scale);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void activate();

  SettingsEntryOptions options_;
  qreal textScale_ = 1;
  bool underTitle_ = false;
  ToneText* title_;
  ToneText* subtitle_;
  ToneText* value_;
  ProgressSpinner* spinner_;
  ZotaSwitch* switch_;
  LucideIconView* chevron_;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace zota

// The settings pages' one-of-several picker: an adaptive modal with a title and one radio row per choice,
// the current one selected; choosing a row closes it with that row's value. UI thread only.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace zota {

class Route;

struct SettingsChoice {
  int value = 0;
  QString label;  // a source text
};

struct SettingsChoicePicker {
  QString title;      // a source text
  QString frameKey;   // the modal frame's object name
  QString keyPrefix;  // each row is named keyPrefix + its value
  QList<SettingsChoice> choices;
  int selected = 0;
  qreal maxHeight = 420;
};

// The route closes with the chosen value (an int), or with nothing when dismissed.
Route* showSettingsChoicePicker(QWidget* context, const SettingsChoicePicker& picker);

}  // namespace zota

// Which AppText a widget's texts are shown in, and how widgets learn that it changed.
//
// appTextOf(widget) answers the nearest localisation scope: a local scope set on the widget or one of its
// ancestors (setLocalAppText), else the application-wide scope that the root view installs
// (AppTextScope::setApplicationAppText), else the Chinese AppText (language "zh", no script or region).
//
// Change notification, one mechanism for every existing widget: setting a scope sends QEvent::LanguageChange
// synchronously — the application-wide scope to every top-level window, a local scope to its widget — and
// QWidget hands that event on to all of its children. A widget that shows translated text re-translates in
// changeEvent(QEvent::LanguageChange) (TranslatedText does; other controls holding texts do the same).
// Code outside the widget tree (window titles, services, state objects) connects to appTextChanged.
// UI thread only.
#pragma once

#include "app/ui/text/app_text.h"

#include <QObject>

#include <optional>

class QWidget;

namespace zota {

class AppTextScope : public QObject {
  Q_OBJECT

 public:
  // The one application-wide scope (created on first use, owned by the application object).
  static AppTextScope* instance();

  std::optional<AppText> applicationAppText() const { return applicationAppText_; }
  // Installs the application-wide AppText; when it differs from the one in force, notifies every widget
  // and emits appTextChanged.
  void setApplicationAppText(const AppText& appText);

 signals:
  void appTextChanged(const zota::AppText& appText);

 private:
  explicit AppTextScope(QObject* parent);
  std::optional<AppText> applicationAppText_;
};

// The AppText of the nearest scope above (and including) the widget; nullptr means no widget context.
AppText appTextOf(const QWidget* context);

// Makes the widget's subtree a localisation scope of its own and tells the subtree (LanguageChange).
void setLocalAppText(QWidget* widget, const AppText& appText);

// Shorthand for translateAppText(appTextOf(context), text).
QString translateAppText(const QWidget* context, const QString& text);

}  // namespace zota

/*
 * Holds the application's AppText and lets a widget carry its own for itself and its descendants.
 * appTextOf climbs from a widget through its parents, then tries the application's text and at
 * last the Chinese one. Both setters store the new text before sending LanguageChange, so a widget
 * that looks its text up while handling the event already gets the new one.
 */
#include "app/ui/app_text_scope.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace zota {
namespace {

constexpr char kLocalAppTextProperty[] = "zotaLocalAppText";

void sendLanguageChange(QWidget* widget) {
  QEvent event(QEvent::LanguageChange);
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

AppTextScope::AppTextScope(QObject* parent) : QObject(parent) {}

AppTextScope* AppTextScope::instance() {
  // The application object owns the scope and deletes it. The QPointer then turns null, and the
  // next call creates a new scope instead of returning a dangling pointer.
  static QPointer<AppTextScope> scope;
  if (!scope) scope = new AppTextScope(QCoreApplication::instance());
  return scope;
}

void AppTextScope::setApplicationAppText(const AppText& appText) {
  // An equal text ends here, so windows are not retranslated and no signal goes out.
  if (applicationAppText_ == appText) return;
  applicationAppText_ = appText;
  // Windows with a parent window get the event through their parent.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget()) sendLanguageChange(window);
  }
  emit appTextChanged(appText);
}

AppText appTextOf(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    const QVariant local = widget->property(kLocalAppTextProperty);
    // The nearest widget with the property wins, so a local text hides those set further up.
    if (local.isValid()) return local.value<AppText>();
  }
  if (auto appText = AppTextScope::instance()->applicationAppText()) return *appText;
  return AppText::chinese();
}

void setLocalAppText(QWidget* widget, const AppText& appText) {
  widget->setProperty(kLocalAppTextProperty, QVariant::fromValue(appText));
  sendLanguageChange(widget);
}

QString translateAppText(const QWidget* context, const QString& text) {
  return translateAppText(appTextOf(context), text);
}

}  // namespace zota

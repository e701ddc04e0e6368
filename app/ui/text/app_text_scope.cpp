#include "app/ui/text/app_text_scope.h"

#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace zota {
namespace {

void sendLanguageChange(QWidget* widget) {
  QEvent event(QEvent::LanguageChange);
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

AppTextScope::AppTextScope(QObject* parent) : QObject(parent) {}

AppTextScope* AppTextScope::instance() {
  static QPointer<AppTextScope> scope;
  if (!scope) scope = new AppTextScope(QCoreApplication::instance());
  return scope;
}

void AppTextScope::setApplicationAppText(const AppText& appText) {
  if (applicationAppText_ == appText) return;
  applicationAppText_ = appText;
  provideApplicationScope(appText);
  // Windows with a parent window get the event through their parent.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget()) sendLanguageChange(window);
  }
  emit appTextChanged(appText);
}

AppText appTextOf(const QWidget* context) {
  // The application-wide scope is provided by setApplicationAppText.
  return scopeOf<AppText>(context).value_or(AppText::chinese());
}

void setLocalAppText(QWidget* widget, const AppText& appText) {
  provideScope(widget, appText);
  sendLanguageChange(widget);
}

QString translateAppText(const QWidget* context, const QString& text) {
  return translateAppText(appTextOf(context), text);
}

}  // namespace zota

#include "moc_app_text_scope.cpp"

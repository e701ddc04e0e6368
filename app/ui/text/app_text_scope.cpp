#include "app/ui/text/app_text_scope.h"

#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace zota {
namespace {

void sendLanguageChange(QWidget* widget) {
  QEvent event(QEvent::LanguageChange);
  QCoreApplication::sendEvent(widget, &event);
}

// Qt's own dialogs (the file dialog a web page's upload opens, for one) in the interface's language. The
// installed translator only forwards to one loaded per language: installed while empty it sends nothing,
// and the inner one is never installed, so a switch sends no LanguageChange beyond the app's own.
class ToolkitDialogTranslator : public QTranslator {
 public:
  explicit ToolkitDialogTranslator(QObject* parent) : QTranslator(parent) {}

  void follow(const AppText& appText) {
    inner_.reset();
    if (isEnglishLocale(appText)) return;  // Qt's own texts are English
    const bool traditional = isTraditionalChinese(appText);
    const QLocale locale(QLocale::Chinese, traditional ? QLocale::TraditionalChineseScript : QLocale::SimplifiedChineseScript,
                         traditional ? QLocale::Taiwan : QLocale::China);
    auto next = std::make_unique<QTranslator>();
    if (next->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      inner_ = std::move(next);
  }

  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    return inner_ ? inner_->translate(context, sourceText, disambiguation, n) : QString();
  }
  bool isEmpty() const override { return !inner_ || inner_->isEmpty(); }

 private:
  std::unique_ptr<QTranslator> inner_;
};

void followInToolkitDialogs(const AppText& appText) {
  static QPointer<ToolkitDialogTranslator> translator;
  if (!translator) {
    translator = new ToolkitDialogTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator);
  }
  translator->follow(appText);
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
  followInToolkitDialogs(appText);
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

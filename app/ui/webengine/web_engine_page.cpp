#include "app/ui/webengine/web_engine_page.h"

#include "app/base/errors.h"
#include "app/ui/kit/zota_choice_dialog.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/webengine/certificate_error_decision.h"

#include <QBoxLayout>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEngineView>

#include <memory>

namespace zota {
namespace {

Q_LOGGING_CATEGORY(webPageLog, "zota.web.page")

constexpr char kDialogKey[] = "web-page-dialog";

// The engine waits for the answer, as it does with its own boxes: the route runs in a loop of its own.
QVariant awaitRoute(Route* route) {
  struct Wait {
    QVariant answer;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  QEventLoop loop;
  route->onCompleted(&loop, [wait, &loop](const QVariant& value) {
    wait->answer = value;
    wait->done = true;
    loop.quit();
  });
  QObject::connect(route, &QObject::destroyed, &loop, [wait, &loop] {
    wait->done = true;
    loop.quit();
  });
  if (!wait->done) loop.exec();
  return wait->answer;
}

// The page's own words are outside text: shown as they are, never translated.
void showVerbatim(QWidget* dialog) {
  if (auto* message = dialog->findChild<TranslatedText*>(QLatin1StringView(kDialogKey) + QStringLiteral("-message"))) {
    message->setTranslated(false);
  }
}

ZotaChoiceDialogSpec dialogSpec(const QString& title, const QString& message, bool withCancel) {
  ZotaChoiceDialogSpec spec;
  spec.key = QString::fromLatin1(kDialogKey);
  spec.title = title;
  spec.message = message;
  if (withCancel) spec.buttons.append({QStringLiteral("取消"), false, ZotaButtonStyle::text, true, QStringLiteral("cancel")});
  spec.buttons.append({withCancel ? QStringLiteral("确定") : QStringLiteral("知道了"), true, ZotaButtonStyle::filled, true,
                       QStringLiteral("accept")});
  return spec;
}

// The answer of the app's dialog over the page's view; no value when it was dismissed or cannot open.
QVariant askOverView(QWidget* view, QWidget* dialog) {
  if (!view) {
    delete dialog;
    return {};
  }
  Route* route = nullptr;
  try {
    route = showZotaDialogRoute(dialog, view);
  } catch (const StateError&) {
    delete dialog;
    return {};
  }
  return awaitRoute(route);
}

QString withoutQuery(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

}  // namespace

WebEnginePage::WebEnginePage(QWebEngineProfile* profile, QList<QSslCertificate> extraAuthorities, QObject* parent)
    : QWebEnginePage(profile, parent), extraAuthorities_(std::move(extraAuthorities)) {
  connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
    CertificateErrorFacts facts;
    facts.kind = error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid
                     ? CertificateErrorKind::unknownAuthority
                     : CertificateErrorKind::other;
    facts.chain = error.certificateChain();
    facts.host = error.url().host();
    if (error.isOverridable() && acceptCertificateError(facts, extraAuthorities_)) error.acceptCertificate();
    else error.rejectCertificate();
  });
}

bool WebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  return navigationHandler_ ? navigationHandler_(url, type, isMainFrame) : true;
}

QWebEnginePage* WebEnginePage::createWindow(WebWindowType type) {
  return windowHandler_ ? windowHandler_(type) : nullptr;
}

void WebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                             const QString&) {
  emit consoleMessageLogged(message);
}

bool WebEnginePage::refuses(const char* what, const QUrl& origin) const {
  if (dialogPolicy_ != PageDialogPolicy::refused) return false;
  // The query may carry the page's tokens.
  qCInfo(webPageLog, "Refused a page's %s on %s", what, qPrintable(withoutQuery(origin.isEmpty() ? url() : origin)));
  return true;
}

void WebEnginePage::javaScriptAlert(const QUrl& securityOrigin, const QString& message) {
  if (refuses("alert", securityOrigin)) return;
  QWidget* view = QWebEngineView::forPage(this);
  QWidget* dialog = makeZotaChoiceDialog(dialogSpec(QStringLiteral("网页提示"), message, false), view);
  showVerbatim(dialog);
  askOverView(view, dialog);
}

bool WebEnginePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message) {
  if (refuses("confirm", securityOrigin)) return false;
  QWidget* view = QWebEngineView::forPage(this);
  QWidget* dialog = makeZotaChoiceDialog(dialogSpec(QStringLiteral("网页提示"), message, true), view);
  showVerbatim(dialog);
  return askOverView(view, dialog).toBool();
}

bool WebEnginePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                                     QString* result) {
  if (refuses("prompt", securityOrigin)) return false;
  QWidget* view = QWebEngineView::forPage(this);
  QWidget* dialog = makeZotaChoiceDialog(dialogSpec(QStringLiteral("网页请求输入"), message, true), view);
  showVerbatim(dialog);
  auto* field = new QLineEdit(defaultValue, dialog);
  field->setObjectName(QLatin1StringView(kDialogKey) + QStringLiteral("-field"));
  // The text as it was when a button closed the dialog (the dialog goes with its route).
  auto text = std::make_shared<QString>(defaultValue);
  connect(field, &QLineEdit::textChanged, field, [text](const QString& now) { *text = now; });
  if (auto* column = qobject_cast<QBoxLayout*>(dialog->layout())) column->insertWidget(column->count() - 1, field);
  if (!askOverView(view, dialog).toBool()) return false;
  if (result) *result = *text;
  return true;
}

QStringList WebEnginePage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList&) {
  if (refuses("file chooser", url())) return {};
  QWidget* view = QWebEngineView::forPage(this);
  const QString title = translateAppText(view, QStringLiteral("选择要上传的文件"));
  const QString start = oldFiles.isEmpty() ? QString() : oldFiles.first();
  switch (mode) {
    case FileSelectOpen: {
      const QString path = QFileDialog::getOpenFileName(view, title, start);
      return path.isEmpty() ? QStringList() : QStringList{path};
    }
    case FileSelectOpenMultiple:
      return QFileDialog::getOpenFileNames(view, title, start);
    case FileSelectUploadFolder: {
      const QString folder = QFileDialog::getExistingDirectory(view, title, start);
      return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    case FileSelectSave:
      break;
  }
  return {};
}

}  // namespace zota

#include "moc_web_engine_page.cpp"

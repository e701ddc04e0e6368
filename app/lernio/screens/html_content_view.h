// HtmlContentView: a course-platform page or a course-platform HTML text inside a screen, over the embedded
// web view and the course platform's cookie web session.
//
// Address mode loads the address (absolute, or a site path resolved against the platform's base address)
// signed in through the web session; a spinner shows while the session is obtained and its failure offers
// "重试加载". HTML mode shows the text under the web view's HTML rules (no script, nothing navigates):
// pluginfile links become cookie download addresses of the platform's own origin and every other
// pluginfile link loses its address, so no web-service token and no cookie leave for another host. Links
// the view does not load itself go to onOpenLink. UI thread only.
#pragma once

#include "app/net/web_cookie.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class SessionAccess;
class ToneText;
class ZotaButton;
class ZotaWebView;

// A centred column of the detail screens: a text in the error colour, `gap` px, and a retry button.
struct RetryColumn {
  QWidget* view;
  ToneText* text;
  ZotaButton* button;
};
RetryColumn makeRetryColumn(const QString& text, const QString& buttonLabel, std::function<void()> onRetry, int gap,
                            QWidget* parent);

struct HtmlContentViewInputs {
  QPointer<SessionAccess> session;
  QString source;       // an address or a site path; the HTML text in HTML mode
  bool isHtml = false;
  // A link the view does not load itself (the opener shows it in a course-platform page titled "Lernio").
  std::function<void(QString url)> onOpenLink;
  // For tests: the authorities the certificate rule accepts beyond the build's.
  std::optional<QList<QSslCertificate>> extraAuthorities;
};

// The address a source names: "http://", "https://", "data:" and "about:" addresses unchanged, anything
// else as a path under the site's base address.
QString resolveLernioAddress(const QString& source, const QString& siteBaseUrl);

// Every href and src that names the platform's pluginfile area rewritten to its cookie download form on
// the site's origin; such a link of another origin (or with a token-only form that cannot be converted)
// loses the attribute. Answers the serialised document.
QString withCookieFileLinks(const QString& html, const QString& siteBaseUrl);

struct AppThemeTokens;

// The document a course-platform description is shown in: the description as the body of a whole HTML
// page styled in the theme's text, page background and accent colours (as "#rrggbb"), with pictures,
// videos, frames and tables kept within the width and preformatted text wrapped.
QString folderIntroDocument(const QString& descriptionHtml, const AppThemeTokens& tokens);

class HtmlContentView : public QWidget {
  Q_OBJECT

 public:
  explicit HtmlContentView(HtmlContentViewInputs inputs, QWidget* parent = nullptr);
  ~HtmlContentView() override;

  const HtmlContentViewInputs& inputs() const { return inputs_; }
  bool isObtainingSession() const { return obtaining_; }
  // The session failure shown now (its text or "官网页面加载失败"), or none.
  const std::optional<QString>& sessionError() const { return sessionError_; }
  ZotaWebView* webView() const { return web_; }

  // Obtains the web session again and rebuilds the web view.
  QCoro::Task<void> reloadSession();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void showWebView(const WebViewPolicy& session);

  HtmlContentViewInputs inputs_;
  bool started_ = false;
  bool obtaining_ = false;
  std::optional<QString> sessionError_;
  quint64 attempt_ = 0;
  QWidget* spinner_ = nullptr;
  QWidget* failure_ = nullptr;
  ZotaWebView* web_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota

// The one view that shows mail HTML. It builds the closed mail document for (html, dark theme, style
// choice), keeps it with that key, and shows it in a web view made for that key alone: a new key means a
// new holder with a new web view, page and off-the-record profile, never a reload of the old one.
//
// The web view runs no script, opens no window, keeps nothing, loads only its own document (through the
// mail scheme, which also lifts the 2 MB limit of inline data) and lets no navigation happen: clicked web
// links go to the opener handed in, everything else does nothing.
#pragma once

#include "app/mail/screens/reader/mail_link_policy.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWidget>

#include <functional>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace zota {

class WebEnginePage;

struct MailDocumentKey {
  QString html;
  bool dark = false;
  bool showOriginalStyle = false;
  friend bool operator==(const MailDocumentKey&, const MailDocumentKey&) = default;
};

// Answers only its view's document URL; every other request on the scheme fails.
class MailDocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  MailDocumentSchemeHandler(QUrl documentUrl, QByteArray document, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QUrl documentUrl_;
  QByteArray document_;
};

// Blocks every request but the document's own and data: URLs, and remembers each URL it saw.
class MailRequestGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  MailRequestGuard(QUrl documentUrl, QObject* parent);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  QStringList seenRequests() const;

 private:
  QUrl documentUrl_;
  mutable QMutex mutex_;
  QStringList seen_;
};

// Holds the web view of one key: created the first time the holder is shown, disposed with its page and
// profile when the holder goes.
class MailWebViewHolder : public QWidget {
  Q_OBJECT

 public:
  struct Parameters {
    QByteArray document;
    MailLinkPlace place;
    std::function<bool(const QUrl&)> openExternally;
  };
  MailWebViewHolder(MailDocumentKey key, Parameters parameters, QWidget* parent);
  ~MailWebViewHolder() override;

  const MailDocumentKey& key() const { return key_; }
  QWebEngineView* webView() const { return view_; }
  WebEnginePage* page() const { return page_; }
  MailRequestGuard* requestGuard() const { return guard_; }

 signals:
  void scrollPositionChanged(bool scrolledPastTop);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createWebView();
  void showContextMenu(const QPoint& position);

  MailDocumentKey key_;
  Parameters parameters_;
  QWebEngineProfile* profile_ = nullptr;
  MailRequestGuard* guard_ = nullptr;
  WebEnginePage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
};

class MailContentView : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString baseUrl;                              // the web mail site; relative links resolve against it
    std::function<bool(const QUrl&)> openExternally;  // the system browser
  };
  explicit MailContentView(Options options, QWidget* parent = nullptr);

  // Shows `html`; the document is rebuilt only when the html, the theme's brightness or the style choice
  // changed.
  void setContent(const QString& html, bool showOriginalStyle);
  void setShowOriginalStyle(bool showOriginalStyle);

  const QString& document() const { return document_; }
  QUrl documentUrl() const { return place_.documentUrl; }
  MailWebViewHolder* holder() const { return holder_; }

 signals:
  // On every scroll of the document: whether it is scrolled more than 18 px down.
  void scrollPositionChanged(bool scrolledPastTop);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  Options options_;
  MailLinkPlace place_;
  QString html_;
  bool showOriginalStyle_ = false;
  bool hasContent_ = false;
  std::optional<MailDocumentKey> documentKey_;
  QString document_;
  QPointer<MailWebViewHolder> holder_;
};

}  // namespace zota

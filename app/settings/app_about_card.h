// AppAboutCard: the top of the settings page's about section: the logo, the product name, the version text
// the settings page hands in and, when the back end publishes any, the developer contacts.
//
// The card owns its AppAboutService (created with the card, client closed when the card goes). It shows
// the stored contacts at once, refreshes at start and on every return to the foreground, one refresh at
// a time, and never shows an older version than the one it shows. Name, version, labels and values are
// shown as plain text, untranslated. A tap on a contact opens it in an outside application or copies it
// (openOrCopyContact). UI thread only.
#pragma once

#include "app/settings/app_about_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace zota {

class AppLifecycleSource;

// Asks the platform to open the link in an outside application (the browser, the mail program); true
// when it reports the link opened. May raise.
using ContactLinkOpener = std::function<QCoro::Task<bool>(QUrl)>;
// Puts the text on the clipboard. May raise.
using ClipboardWriter = std::function<void(const QString&)>;

// The system clipboard.
ClipboardWriter systemClipboardWriter();

// Opens the contact's link; when there is none or it did not open, copies the value and shows "已复制";
// on an error shows "暂时无法打开，请重试" and copies nothing. Toasts show only while `context` lives.
QCoro::Task<void> openOrCopyContact(AppAboutContact contact, ContactLinkOpener openLink, ClipboardWriter copy,
                                    QPointer<QWidget> context);

class AppAboutCard : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    AppAboutService::Options service;
    PreferencesStore* preferences = nullptr;  // required; outlives the card
    AppLifecycleSource* lifecycle = nullptr;  // required; outlives the card
    // The URL-launching plug-in's link opening; none: every link counts as not opened (the value is copied).
    ContactLinkOpener openLink;
    ClipboardWriter copy;  // none: the system clipboard
    QString assetsFolder;  // default: the app's assets folder
  };

  AppAboutCard(QString versionText, Options options, QWidget* parent = nullptr);
  ~AppAboutCard() override;

  const AppAboutConfig& configuration() const { return configuration_; }
  bool isRefreshing() const { return refreshing_; }
  AppAboutService& service() const { return *service_; }

  // Nothing when a refresh is running already.
  QCoro::Task<void> refreshAboutCard();
  // The contact row's tap.
  QCoro::Task<void> tapContact(int index);

 Q_SIGNALS:
  void configurationShown();

 private:
  QCoro::Task<void> loadAboutCard();
  void showConfiguration(const AppAboutConfig& configuration);
  void rebuildContacts();

  std::shared_ptr<AppAboutService> service_;  // shared with a running refresh, which may outlast the card
  ContactLinkOpener openLink_;
  ClipboardWriter copy_;
  AppAboutConfig configuration_;
  bool refreshing_ = false;
  QWidget* contactsBox_ = nullptr;
  QVBoxLayout* contactsLayout_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota

// The mail tab's page as the shell builds it: a MailboxPage on the mail screens' service, the session's
// mail access, the account habits, the assistant's pending mail mutation and the staff photo cache; its
// selection mode hides the compact shell's bottom navigation.
#pragma once

#include "app/mail/screens/compose/compose_request.h"

#include <QUrl>

#include <functional>

class QWidget;

namespace zota {

class HomeShell;
struct HomeShellServices;

QWidget* makeMailTabPage(HomeShell& shell);

// The shell's opener of outside links for web links clicked in a received mail (the reader page and the
// reading pane); false when no launcher is there or it could not open the link.
std::function<bool(const QUrl&)> mailLinkOpener(const HomeShellServices& services);

// What every compose page the shell opens starts from: drafts saved as typed, the signature habit, the file
// picker, the session's mail access, the staff photos and the sender's name.
ComposeRequest shellComposeRequest(ImapMailService* mailService, const MailCredentials& account,
                                   MailAccessController* access, QString senderName, AccountHabitStore* habits,
                                   PreferencesStore* preferences, plugins::FileSelectorService* fileSelector);

}  // namespace zota

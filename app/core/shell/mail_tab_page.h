// The mail tab's page as the shell builds it: a MailboxPage on the mail screens' service, the session's
// mail access, the account habits, the assistant's pending mail mutation and the staff photo cache; its
// selection mode hides the compact shell's bottom navigation.
#pragma once

#include "app/mail/screens/compose/compose_request.h"

class QWidget;

namespace zota {

class HomeShell;

QWidget* makeMailTabPage(HomeShell& shell);

// What every compose page the shell opens starts from: drafts saved as typed, the signature habit, the file
// picker, the session's mail access, the staff photos and the sender's name.
ComposeRequest shellComposeRequest(ImapMailService* mailService, const MailCredentials& account,
                                   MailAccessController* access, QString senderName, AccountHabitStore* habits,
                                   PreferencesStore* preferences, plugins::FileSelectorService* fileSelector);

}  // namespace zota

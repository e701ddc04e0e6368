// ComposeRequest: what a caller hands the compose page (ComposeMailPage) — the service and account that
// send and store drafts, the message answered or the draft taken up again, prefilled texts, flags and the
// outcome callbacks. openComposeMailPage pushes the page as the full-screen route "ComposeMailPage".
//
// The page never looks up an account or a service itself: mailService and account are required. Callbacks
// run on the UI thread; onSent and onOutcome are called whether or not the page is still shown, so a caller
// never reads a sent mail as cancelled. UI thread only.
#pragma once

#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/mail_records.h"

#include <QString>

#include <functional>
#include <optional>

namespace zota {

namespace plugins {
class FileSelectorService;
}

class AccountHabitStore;
class ComposeMailPage;
class ImapMailService;
class MailAccessController;
class Navigator;
class PreferencesStore;
class RecipientSuggester;
class Route;
class TeacherAvatarCache;

inline constexpr char kComposeMailPageRoute[] = "ComposeMailPage";

struct ComposeRequest {
  ImapMailService* mailService = nullptr;  // required; outlives the page unless ownsMailService
  MailCredentials account;                 // required
  std::optional<MailMessageDetail> replyTo;
  std::optional<MailMessageDetail> draft;  // a drafts-folder message read from the server
  QString initialTo;
  QString initialSubject;
  QString initialText;
  std::optional<QString> initialHtml;
  bool replyAll = false;
  std::function<void()> onSent;
  // Called instead of closing the route when a host embeds the page.
  std::function<void()> onClose;
  bool wideWindowHint = false;
  // "draft_saved" after each stored draft, "failed" after a failed send.
  std::function<void(const QString&)> onOutcome;
  // The page disconnects mailService when it goes and then deletes it (the caller made it for this page).
  bool ownsMailService = false;
  bool autosaveDrafts = false;
  bool assistantReview = false;
  TeacherAvatarCache* photoCache = nullptr;  // none: the app-wide cache
  QString senderName;

  // Where the signature choice is kept; without both, the choice is not remembered.
  AccountHabitStore* habits = nullptr;
  PreferencesStore* preferences = nullptr;
  // The platform file picker; none: attachments and inline images report the picker failure.
  plugins::FileSelectorService* fileSelector = nullptr;
  // Shared by the three recipient fields; none: the process directory's.
  RecipientSuggester* suggester = nullptr;
  // The session's mail access: a new password for the same account reaches the page, so what is typed
  // is sent with it. None: the account stays as given.
  MailAccessController* access = nullptr;
  // False where no web engine can be had: the editor is then a plain text input.
  bool webEngineAvailable = true;
};

// Pushes a ComposeMailPage for the request on the navigator as the route "ComposeMailPage" (or the given
// name; a reader's replies and forwards go without one); the route, or nullptr without a navigator.
Route* openComposeMailPage(Navigator* navigator, ComposeRequest request,
                           const QString& routeName = QString::fromLatin1(kComposeMailPageRoute));

}  // namespace zota

/*
 * Fills a table that maps destination keys to builder functions, each of which turns one request
 * into a route holding a newly made page. A builder asks the callback for the shell's services
 * when it runs, combines them with the request and its preparation, and wraps the page with
 * destinationRoute under its key. When the request or the shell lacks something a builder checks
 * for, it returns null before creating a page. The longer builders are free functions here; the
 * shorter ones are lambdas inside the registration.
 */
#include "app/core/shell/assistant_destinations.h"

#include "app/assistant/agent/actions/target_identities.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/campus_landmarks_page.h"
#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/campus/map/screens/campus_navigation_page.h"
#include "app/core/shell/campus_page_environments.h"
#include "app/core/shell/home_shell.h"
#include "app/core/shell/landmark_detail_pages.h"
#include "app/core/shell/lernio_tab_page.h"
#include "app/core/shell/mail_tab_page.h"
#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/course_batch_download_page.h"
#include "app/lernio/screens/course_detail_page.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/mail/screens/compose/compose_action_request.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/mail/screens/compose/reader_action_request.h"
#include "app/mail/screens/reader/mail_detail_page.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "app/schedule/screens/ta_course_manager_page.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"

namespace zota {

namespace {

using Request = AssistantDestinationRequest;
using Services = std::function<HomeShellServices()>;

QString destinationKey(const char* key) { return QString::fromLatin1(key); }

// Gives an empty name both when the request has no session and when the session has no display
// name, so the mail pages see one case instead of two.
QString senderNameOf(const Request& request) {
  return request.session ? request.session->currentUserDisplayName().value_or(QString()) : QString();
}

// Falls back to the Chinese wording when the scope holds no application text, so the mail builders
// have a value to pass on in either case.
AppText applicationText() { return AppTextScope::instance()->applicationAppText().value_or(AppText::chinese()); }

// Serves two keys. The key only names the route; request.documentIndex decides which document the
// page starts on, so a request under the class schedule key must also carry the matching index.
Route* academicCalendarRoute(const Services& services, const Request& request, const char* key) {
  AcademicCalendarPageOptions page;
  page.initialIndex = request.documentIndex;
  page.downloads = services().downloads.value_or(DownloadServices{});
  return destinationRoute(new AcademicCalendarPage(std::move(page)), destinationKey(key));
}

// Needs a signed-in session object and a prepared activity item, and answers null without either.
// The request must carry a preparation, because it is dereferenced before those checks. Details
// and online text that were already prepared go in as initial values.
Route* timelineDetailRoute(const Services& services, const Request& request) {
  const AssistantActionPreparation& prepared = *request.preparation;
  if (!request.session || !prepared.activityItem) return nullptr;
  const HomeShellServices shell = services();
  TimelineDetailPageState::Inputs inputs;
  inputs.item = *prepared.activityItem;
  inputs.initialDetail = prepared.activityDetail;
  inputs.initialOnlineText = prepared.onlineText;
  // Only the change kinds report back; opening an assignment hands over nothing to report.
  if (prepared.handoffKind != AssistantActionHandoffKind::assignmentDetail) inputs.onSubmissionOutcome = request.report;
  inputs.openFilePickerOnLoad = request.openFilePicker;
  inputs.initialFiles = prepared.files;
  // Null when the shell has no downloads; the file picker is the only part of them this page is
  // given.
  plugins::FileSelectorService* picker = shell.downloads ? shell.downloads->fileSelector : nullptr;
  auto* page = new TimelineDetailPage(*request.session, std::move(inputs), picker);
  page->setReminderPolicySource(storedDeadlineReminderPolicy(shell.preferences, shell.habits));
  page->setReminderSettings(shell.reminders);
  const auto openLink = lernioLinkOpener(shell);
  // The page is not inside a navigator yet while it is being built, so the opener looks the
  // navigator up when a link is followed. The guarded pointer turns null if the page is deleted
  // first, and the link then does nothing.
  const QPointer<TimelineDetailPage> shown(page);
  page->setLinkOpener([shown, openLink](QString url, QString title) {
    if (Navigator* navigator = shown ? Navigator::of(shown) : nullptr) openLink(navigator, std::move(url), std::move(title));
  });
  return destinationRoute(page, destinationKey(kTimelineDetailDestination));
}

// One destination covers two pages: request.batchDownload chooses the batch download view,
// otherwise the course page opens. Both routes carry the course detail name, so a route's name
// alone does not tell which of the two is showing. Both need a session and a prepared course.
Route* courseRoute(const Services& services, const Request& request) {
  const AssistantActionPreparation& prepared = *request.preparation;
  if (!request.session || !prepared.course) return nullptr;
  const HomeShellServices shell = services();
  const DownloadServices downloads = shell.downloads.value_or(DownloadServices{});
  QWidget* page = nullptr;
  if (request.batchDownload) {
    // The batch view reads the real file list and preselects the action's scope; the user confirms it.
    page = new CourseBatchDownloadPage(request.session, *prepared.course, true, request.fileScope, downloads);
  } else {
    CourseDetailPage::Options options;
    options.controller = request.session;
    options.course = *prepared.course;
    options.downloads = downloads;
    options.habits = shell.habits;
    const auto open = lernioActivityOpener(shell);
    options.openActivity = [open](Navigator* navigator, LernioActivityItem item) { open(navigator, std::move(item)); };
    page = new CourseDetailPage(std::move(options));
  }
  return destinationRoute(page, destinationKey(kCourseDetailDestination));
}

// The message, the mail service and the credentials are all required, and null is returned if one
// is missing. The session is optional here: without it only the sender name is left empty.
Route* mailReaderRoute(const Services& services, const Request& request) {
  if (!request.message || !request.mailService || !request.mailCredentials) return nullptr;
  const HomeShellServices shell = services();
  ReaderActionInputs inputs;
  inputs.message = *request.message;
  inputs.mailService = request.mailService;
  inputs.account = *request.mailCredentials;
  inputs.appText = applicationText();
  inputs.senderName = senderNameOf(request);
  inputs.partId = request.attachmentPartId;
  inputs.attachmentName = request.attachmentName;
  inputs.isSessionCurrent = request.isSessionCurrent;
  inputs.report = request.report;
  inputs.navigator = request.navigator;
  // What the reader borrows from the shell is gathered apart from the action's own inputs. Without
  // downloads in the shell, look.downloads keeps its default.
  MailReaderLook look;
  if (shell.downloads) look.downloads = *shell.downloads;
  look.askAssistantAboutMail = shell.askAssistantAboutMail;
  look.openExternally = mailLinkOpener(shell);
  auto* page = new MailDetailPage(readerRequestForAction(std::move(inputs)), std::move(look));
  return destinationRoute(page, destinationKey(kMailDetailDestination));
}

// Needs a mail service and credentials, but unlike the reader it does not need a message: the
// source is passed on whether set or not. The action's inputs are turned into a ComposeRequest
// first, and the shell's stores and file picker are added to that result afterwards.
Route* composeRoute(const Services& services, const Request& request) {
  const AssistantActionPreparation& prepared = *request.preparation;
  if (!request.mailService || !request.mailCredentials) return nullptr;
  const HomeShellServices shell = services();
  ComposeActionInputs inputs;
  inputs.mailMode = prepared.action.mailMode;
  inputs.to = prepared.recipient;
  inputs.subject = prepared.subject;
  inputs.body = prepared.body;
  inputs.source = request.message;
  inputs.ownMailService = request.mailService;
  inputs.account = *request.mailCredentials;
  inputs.senderName = senderNameOf(request);
  inputs.appText = applicationText();
  inputs.isSessionCurrent = request.isSessionCurrent;
  inputs.report = request.report;
  ComposeRequest compose = composeRequestForAction(std::move(inputs));
  compose.habits = shell.habits;
  compose.preferences = shell.preferences;
  compose.fileSelector = shell.downloads ? shell.downloads->fileSelector : nullptr;
  // This points into the session, so the session has to outlive the page's use of it. Without a
  // session the field keeps its default.
  if (request.session) compose.access = &request.session->mailAccess();
  auto* page = new ComposeMailPage(std::move(compose));
  Route* route = destinationRoute(page, destinationKey(kComposeMailDestination));
  // The back action asks as the close button does; the page closes its route itself.
  route->setPopAllowed(false);
  // The page is the connection's context object, so the connection ends when the page is destroyed
  // and the lambda cannot run on a deleted page.
  QObject::connect(route, &Route::popRefused, page, [page] { page->requestExit(); });
  return route;
}

// Only the shell's schedule store is required; there is no session check. A request without an
// intent still opens the manager, just with no change proposed.
Route* fixedScheduleRoute(const Services& services, const Request& request) {
  const HomeShellServices shell = services();
  if (!shell.fixedSchedule) return nullptr;
  TaCourseManagerPageInputs inputs;
  inputs.store = shell.fixedSchedule;
  inputs.fileSelector = shell.downloads ? shell.downloads->fileSelector : nullptr;
  // The page gets its own shared, read-only object made from the intent, so it can keep it after
  // the request and its preparation are gone.
  if (request.preparation->taIntent)
    inputs.intent = std::make_shared<const AssistantTaCourseIntent>(*request.preparation->taIntent);
  inputs.references = assistantTaCourseReferences();
  return destinationRoute(new TaCourseManagerPage(std::move(inputs)), destinationKey(kTaCourseManagerDestination));
}

}  // namespace

// Both references are computed from the revision, and the entry's from the entry as well. The same
// entry at revision 7 and at revision 8 is therefore computed from different input, which lets a
// comparison notice that the schedule has moved on.
TaCourseReferences assistantTaCourseReferences() {
  TaCourseReferences references;
  references.collection = [](qint64 revision) { return taCollectionReference(revision); };
  references.entry = [](qint64 revision, const FixedScheduleEntry& entry) { return taEntryReference(revision, entry); };
  return references;
}

// An empty callback registers nothing, since every builder would have to call it. Each lambda
// keeps its own copy of the callback, so the caller's may go away, but whatever the callback
// itself refers to must live as long as the table is used.
void registerAssistantDestinations(AssistantActionDestinations& table, std::function<HomeShellServices()> services) {
  if (!services) return;
  // The lambda captures the pointer, not the text, which works because the keys are lasting
  // constants. Capturing by value gives each of the two registrations its own key.
  for (const char* key : {kAcademicCalendarDestination, kClassScheduleDestination}) {
    table.registerDestination(destinationKey(key), [services, key](const Request& request) {
      return academicCalendarRoute(services, request, key);
    });
  }
  table.registerDestination(destinationKey(kLeaveApplicationDestination), [services](const Request& request) -> Route* {
    const HomeShellServices shell = services();
    // A leave request may be submitted long after the page was built, so the shell's navigation is
    // held by a guarded pointer. If it is gone by then, the switch to the home tab is skipped.
    const QPointer<ShellNavigationState> navigation(shell.navigation);
    LeaveApplicationPage::Options options;
    options.session = request.session;
    options.environment = leavePageEnvironment(shell);
    options.onSubmitted = [navigation] {
      if (navigation) navigation->selectTab(AppTab::home);
    };
    return destinationRoute(new LeaveApplicationPage(std::move(options)), destinationKey(kLeaveApplicationDestination));
  });
  table.registerDestination(destinationKey(kDirectoryDestination), [services](const Request& request) -> Route* {
    CampusDirectoryPage::Options options = directoryPageOptions(services());
    // The request's session replaces the one directoryPageOptions chose, even when the request has
    // none.
    options.context.session = request.session;
    options.initialOrganizationId = request.targetId;
    return destinationRoute(new CampusDirectoryPage(std::move(options)), destinationKey(kDirectoryDestination));
  });
  // The hub opens with no entry named, an entry's own page with one; the hub's cards open entries too.
  table.registerDestination(destinationKey(kLandmarksDestination), [services](const Request& request) -> Route* {
    CampusLandmarksPage::Options options;
    options.session = request.session;
    CampusCatalogService* catalog = services().campusCatalog;
    // The shell's own catalog service is preferred; the shared one serves only when the shell
    // supplies none.
    options.service = catalog ? catalog : &CampusCatalogService::shared();
    // With no user id the page works under the key "local", so the account key is never empty.
    options.accountKey = request.userId.isEmpty() ? QStringLiteral("local") : request.userId;
    options.openEntry = landmarkDetailOpener(services);
    return destinationRoute(new CampusLandmarksPage(std::move(options)), destinationKey(kLandmarksDestination));
  });
  // The return type is spelled out because the body returns both nullptr and a Route*, from which
  // a lambda cannot deduce one type.
  table.registerDestination(destinationKey(kLandmarkDetailDestination), [services](const Request& request) -> Route* {
    if (request.targetId.isEmpty()) return nullptr;
    HomeShellServices shell = services();
    // The callback returns its services by value, so changing the session here affects this page
    // alone. The shell's session stays when the request brings none.
    if (request.session) shell.session = request.session;
    return destinationRoute(makeLandmarkDetailPage(shell, request.targetId), destinationKey(kLandmarkDetailDestination));
  });
  table.registerDestination(destinationKey(kOfficialWebDestination), [services](const Request& request) -> Route* {
    const HomeShellServices shell = services();
    OfficialWebPage::Options options;
    options.title = request.preparation->pageTitle;
    // Title and address come from the preparation, not from the request's target id.
    options.url = request.preparation->pageUrl.toString();
    options.session = request.session;
    options.presentation = OfficialWebPresentation::original;
    options.signOn = shell.campusPages.schoolSignOn;
    options.extraAuthorities = shell.campusPages.extraAuthorities;
    return destinationRoute(new OfficialWebPage(std::move(options)), destinationKey(kOfficialWebDestination));
  });
  table.registerDestination(destinationKey(kTimelineDetailDestination),
                            [services](const Request& request) { return timelineDetailRoute(services, request); });
  table.registerDestination(destinationKey(kCourseDetailDestination),
                            [services](const Request& request) { return courseRoute(services, request); });
  table.registerDestination(destinationKey(kCampusNavigationDestination), [services](const Request& request) -> Route* {
    const HomeShellServices shell = services();
    if (!shell.preferences) return nullptr;
    CampusNavigationPageOptions options;
    options.initialQuery = request.preparation->placeQuery;
    // The owner is taken from the shell's session, not the request's, and only while it is signed
    // in. A signed-out session or an empty user id gives "local", so the page gets a usable owner
    // without an account.
    const QString userId = shell.session && shell.session->isSignedIn() ? shell.session->userId() : QString();
    options.owner = userId.isEmpty() ? QStringLiteral("local") : userId;
    options.preferences = shell.preferences;
    options.downloads = shell.downloads;
    return destinationRoute(new CampusNavigationPage(std::move(options)), destinationKey(kCampusNavigationDestination));
  });
  table.registerDestination(destinationKey(kMailDetailDestination),
                            [services](const Request& request) { return mailReaderRoute(services, request); });
  table.registerDestination(destinationKey(kComposeMailDestination),
                            [services](const Request& request) { return composeRoute(services, request); });
  table.registerDestination(destinationKey(kTaCourseManagerDestination),
                            [services](const Request& request) { return fixedScheduleRoute(services, request); });
}

}  // namespace zota

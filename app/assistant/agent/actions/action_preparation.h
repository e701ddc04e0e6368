// The preparation of a confirmed action: everything the action refers to is read again from the live local
// data and the school systems and compared with what the action says, and the action becomes a status, the
// screen or service that will finish it and the validated values that one needs. Nothing is written while
// preparing; mails, files, activities and the fixed schedule are only read, and no mail is marked read.
// A school session that stops being current during any wait gives `stale`, never an error.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_action.h"
#include "app/base/clock.h"
#include "app/base/url_rules.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "app/lernio/course_data/assignment_submission.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/pending_mail_mutation.h"
#include "app/mail/engine/mail_records.h"
#include "app/schedule/model/assistant_ta_course_intent.h"
#include "app/ui/text/app_enumerations.h"
#include "app/ui/text/app_text.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class CampusCatalogService;
class FixedScheduleStore;
class ImapMailService;

enum class AssistantActionPreparationStatus { ready, stale, unsupported };

enum class AssistantActionHandoffKind {
  none,
  appTab,
  campusPage,
  qxLifeEntry,
  directoryEntry,
  officialPage,
  assignmentDetail,
  assignmentFileUpload,
  courseDetail,
  courseBatchDownload,
  mailDetail,
  mailAttachment,
  mailMutation,
  campusPlace,
  mailCompose,
  assignmentOnlineText,
  taCourseManager,
  localNotification,
  quizMutation,
  lernioMutation,
};

struct AssistantActionPreparation {
  AssistantAction action;
  AssistantActionPreparationStatus status = AssistantActionPreparationStatus::ready;
  AssistantActionHandoffKind handoffKind = AssistantActionHandoffKind::none;
  QString summary;
  QString failureText;
  std::optional<SchoolSessionTicket> ticket;
  std::optional<MailCredentials> mailCredentials;
  std::optional<MailMessageDetail> sourceMessage;
  QString recipient;
  QString subject;
  QString body;
  std::optional<LernioActivityItem> activityItem;
  std::optional<LernioActivityDetail> activityDetail;
  QString onlineText;
  QList<PickedUploadFile> files;
  QUrl pageUrl;
  QString pageTitle;
  std::optional<MoodleCourse> course;
  std::optional<AppTab> tab;
  std::optional<AssistantMailMutation> mailMutation;
  QString placeQuery;
  std::optional<AssistantTaCourseIntent> taIntent;
  QString reminderTitle;
  QString reminderBody;
  std::optional<Instant> reminderTime;
  std::optional<QuizAttemptSnapshot> quizSnapshot;
  QList<AssistantQuizResponse> quizResponses;
};

// The ids of the QX life entries of the campus catalog once it has loaded; none when it is not loaded or
// its last load failed.
using CampusLifeCatalogLoader = std::function<QCoro::Task<std::optional<QStringList>>()>;

// The loader over the catalog service: each call starts a refresh or joins the one running and answers
// from what the service holds afterwards (every entry of the catalog is a life entry). Null, or a service
// that is gone or disposed: none.
CampusLifeCatalogLoader campusLifeCatalogLoader(CampusCatalogService* service);

// What the preparation reads. Absent pieces refuse the kinds that need them.
struct AssistantActionRunnerContext {
  SchoolSessionController* session = nullptr;
  FixedScheduleStore* fixedSchedule = nullptr;
  const Clock* clock = nullptr;  // null: the system clock
  // A mail service of the run's own for the mail a reply or forward is about; disconnected when done.
  std::function<std::unique_ptr<ImapMailService>()> mailServices;
  // The connected mail credentials; null: the session's.
  std::function<QCoro::Task<std::optional<MailCredentials>>()> mailCredentials;
  CampusLifeCatalogLoader loadCampusCatalog;
  OfficialWebOrigins origins = buildOfficialWebOrigins();
  QUrl privacyOrigin = zota::privacyOrigin();
  QString schoolMailDomain;  // empty: the build's
  AppText appText = AppText::chinese();
};

// Trimmed and cut to at most n characters.
QString trimToLength(const QString& text, qsizetype n);
// A trimmed, lower-cased address with one "@", a local part of [a-z0-9._%+-]{1,64} and the school's mail
// domain or a subdomain of it.
bool isSchoolMailAddress(const QString& address, const QString& mailDomain);

// AssistantActionException with the user-facing text for every refusal; the errors of the services read
// pass through unless converted.
QCoro::Task<AssistantActionPreparation> prepareAction(AssistantActionRunnerContext context, AssistantAction action);

}  // namespace zota

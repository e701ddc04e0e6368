// The leave bridge's wire: the school's leave workflow page is driven only through the bridge script,
// evaluated once per call as script + "(" + envelope + ");", one JSON request in and one JSON reply out.
// This header holds the records a reply is read into, the envelope and invocation, and the reader that
// turns an evaluation result into a LeaveBridgeReply. Nothing here throws to its caller: a reply that
// breaks the rules becomes the status its operation's kind gives ("write_failed" or "unsupported").
#pragma once

#include "app/base/json_helpers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace zota {

// Texts the bridge payloads carry beyond which a reply is refused.
inline constexpr qsizetype kLeaveReplyTextLimit = 131072;
inline constexpr qsizetype kLeaveSchoolMessageLimit = 1200;
inline constexpr qsizetype kLeaveConfirmationMessageLimit = 8000;
inline constexpr qsizetype kLeaveConfirmationTextLimit = 500;
inline constexpr int kLeaveFieldLengthLimit = 4000;

// A course row of the form or a candidate of the school's picker: the school's texts by key.
using LeaveCourseRow = std::map<QString, QString>;

// The value of `key` in a course map, "" when absent.
QString leaveCourseValue(const LeaveCourseRow& row, const QString& key);

struct LeaveFormField {
  QString value;
  QString display;
  bool editable = false;
  bool required = false;
  int maxLength = kLeaveFieldLengthLimit;
};

struct LeaveReasonOption {
  QString value;
  QString label;
};

struct LeaveAttachmentFile {
  QString key;   // what "attachment_remove" sends
  QString name;  // shown
};

struct LeaveCompletionState {
  QString token;
  QStringList notices;
  QString declaration;
  QString acknowledgement;
  bool canSubmit = false;
  bool canUpload = false;
  bool attachmentRequired = false;
  bool filesKnown = false;
  bool coursesRequired = false;
  bool missingCourses = false;
  qint64 maxBytes = 0;
  QList<LeaveAttachmentFile> files;
};

struct LeaveFormSnapshot {
  std::map<QString, LeaveFormField> fields;
  QList<LeaveReasonOption> reasons;
  QList<LeaveCourseRow> courses;
  LeaveCompletionState completion;

  // The named field, or the empty one (not editable, not required, maxLength 4000) when the school lacks it.
  LeaveFormField field(const QString& name) const;
};

struct LeaveCoursePicker {
  QString token;
  QString rowIndex;
  QString page;
  bool hasPrevious = false;
  bool hasNext = false;
  QList<LeaveCourseRow> candidates;
};

struct LeaveSubmissionConfirmation {
  QString token;
  QString title;
  QString message;
  QString cancel;
  QString confirm;
};

// Made by the course picker, not by the script.
struct LeaveCourseChoice {
  LeaveCoursePicker picker;
  LeaveCourseRow candidate;
};

// One call's outcome. The form is shared and never changed once read: a screen tells a new snapshot from
// the one it holds by the pointer.
struct LeaveBridgeReply {
  QString status;
  std::shared_ptr<const LeaveFormSnapshot> form;
  std::optional<LeaveCoursePicker> picker;
  std::optional<LeaveSubmissionConfirmation> confirmation;
  std::optional<QString> schoolMessage;

  static LeaveBridgeReply of(QString status) {
    LeaveBridgeReply reply;
    reply.status = std::move(status);
    return reply;
  }
};

// The eight fields the app writes and checks, in the order they are written.
const QStringList& leaveWrittenFieldNames();

bool isFinalSubmissionStatus(const QString& status);

enum class LeaveOperationKind { reading, writing };
// The kind of a bridge operation; a name the protocol does not know reads as writing, so a failure of it
// is never taken for a harmless read.
LeaveOperationKind leaveOperationKind(const QString& operation);

// The origin of the page URL as the envelope carries it: scheme, host and, when not the scheme's own, port.
QString leaveBridgeOrigin(const QUrl& pageUrl);

// The request envelope: origin, nonce, operation, the arguments' members in their order, expiresAt.
Json leaveBridgeEnvelope(const QString& origin, const QString& nonce, const QString& operation, const Json& arguments,
                         qint64 expiresAtMilliseconds);
QString leaveBridgeInvocation(const QString& script, const Json& envelope);

// Reads an evaluation result (what evaluatePageScript delivered) as the reply of an operation of `kind`.
LeaveBridgeReply readLeaveBridgeResult(const Json& result, LeaveOperationKind kind);

// The record readers, for a reply object of the right status; FormatError when the payload breaks the rules.
std::shared_ptr<const LeaveFormSnapshot> readLeaveFormSnapshot(const Json& reply);
LeaveCoursePicker readLeaveCoursePicker(const Json& picker);
LeaveSubmissionConfirmation readLeaveSubmissionConfirmation(const Json& confirmation);

}  // namespace zota

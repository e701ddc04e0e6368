/*
 * Builds the script call for a leave page operation and reads its evaluation result back into
 * typed records. A result enters at readLeaveBridgeResult, is unwrapped to a JSON object, and its
 * status text decides which record reader runs. The readers throw at the first member that breaks
 * the rules, and that one entry point turns the exception into a status chosen by the operation's
 * kind. No state is kept between calls, so a reply is either read whole or replaced by a bare
 * status.
 */
#include "app/schoolweb/leave/leave_bridge_protocol.h"

#include "app/base/errors.h"
#include "app/base/url_origin.h"

#include <cmath>
#include <set>

namespace zota {
namespace {

const QString kUnsupported = QStringLiteral("unsupported");

// Keeps a write whose reply could not be read apart from a read that merely failed.
QString failureStatus(LeaveOperationKind kind) {
  return kind == LeaveOperationKind::writing ? QStringLiteral("write_failed") : kUnsupported;
}

// Only a JSON true counts: an absent member, null, 1 or the text "true" all give false. A
// permission such as canSubmit therefore has to be granted explicitly.
bool isJsonTrue(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

QString textOrEmpty(const Json& object, std::string_view key) { return optionalText(object, key).value_or(QString()); }

// A number truncated towards zero and held within [low, high] (a huge value must not overflow the cast).
qint64 truncatedNumber(double value, double low, double high) {
  // The bounds are compared as doubles before the cast, because casting a double outside the
  // integer's range is undefined. With bounds 1 and 4000, 12.9 gives 12, 0.4 gives 1 and 1e300
  // gives 4000.
  const double truncated = std::trunc(value);
  if (truncated <= low) return qint64(low);
  if (truncated >= high) return qint64(high);
  return qint64(truncated);
}

// One member that is not text refuses the row, and with it the whole reply, rather than leaving a
// row with a gap.
LeaveCourseRow readTextMap(const Json& value) {
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid leave course row"));
  LeaveCourseRow row;
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) throw FormatError(QStringLiteral("Invalid leave course row"));
    row[qStringOf(key)] = qStringOf(member.get<std::string>());
  }
  return row;
}

QList<LeaveCourseRow> readTextMaps(const Json& array) {
  QList<LeaveCourseRow> rows;
  for (const Json& element : array) rows.append(readTextMap(element));
  return rows;
}

LeaveFormField readField(const Json& value) {
  if (!value.is_object()) throw FormatError(QStringLiteral("Invalid leave form field"));
  LeaveFormField field;
  field.value = textOrEmpty(value, "value");
  field.display = textOrEmpty(value, "display");
  field.editable = isJsonTrue(value, "editable");
  field.required = isJsonTrue(value, "required");
  // Without a maxLength the field keeps its default of 4000; a given one can only lower it, and
  // never below 1.
  if (const std::optional<double> length = optionalNumber(value, "maxLength")) {
    field.maxLength = int(truncatedNumber(*length, 1, kLeaveFieldLengthLimit));
  }
  return field;
}

LeaveCompletionState readCompletion(const Json& value) {
  LeaveCompletionState completion;
  completion.token = textOrEmpty(value, "token");
  if (const Json* notices = optionalArray(value, "notices")) {
    for (const Json& notice : *notices) {
      if (!notice.is_string()) throw FormatError(QStringLiteral("Invalid leave notice"));
      completion.notices.append(qStringOf(notice.get<std::string>()));
    }
  }
  completion.declaration = textOrEmpty(value, "declaration");
  completion.acknowledgement = textOrEmpty(value, "acknowledgement");
  completion.canSubmit = isJsonTrue(value, "canSubmit");
  completion.canUpload = isJsonTrue(value, "canUpload");
  completion.attachmentRequired = isJsonTrue(value, "attachmentRequired");
  completion.filesKnown = isJsonTrue(value, "filesKnown");
  completion.coursesRequired = isJsonTrue(value, "coursesRequired");
  completion.missingCourses = isJsonTrue(value, "missingCourses");
  if (const std::optional<double> bytes = optionalNumber(value, "maxBytes")) {
    // The bounds lie just inside the range of qint64, which ends near 9.22e18, so the cast is
    // always defined.
    completion.maxBytes = truncatedNumber(*bytes, -9.0e18, 9.0e18);
  }
  if (const Json* files = optionalArray(value, "files")) {
    for (const Json& file : *files) {
      if (!file.is_object()) throw FormatError(QStringLiteral("Invalid leave attachment"));
      // An attachment needs both texts; one incomplete entry refuses the reply.
      completion.files.append({requireText(file, "key"), requireText(file, "name")});
    }
  }
  return completion;
}

// Stricter than textOrEmpty: a missing, non-text or empty member is an error, so a confirmation is
// never shown with a blank part. The limit counts UTF-16 units, and a text of exactly that length
// passes.
QString boundedConfirmationText(const Json& object, std::string_view key, qsizetype limit) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) throw FormatError(QStringLiteral("Unsupported school confirmation"));
  QString text = qStringOf(found->get<std::string>());
  if (text.isEmpty() || text.size() > limit) throw FormatError(QStringLiteral("Unsupported school confirmation"));
  return text;
}

// The reply object of an unwrapped result; none when the result is not an object ("loading").
// "unsupported" as the status text when a text is too long.
struct Unwrapped {
  std::optional<Json> object;
  bool tooLong = false;
};

// Has three outcomes: an object, a text over the limit, or neither. Malformed JSON text leaves as
// an exception for the caller to catch.
Unwrapped unwrap(Json value) {
  // An object may arrive as itself, as JSON text, or as JSON text encoded once more, so at most
  // two parses are made. A text nested deeper is still a string afterwards and counts as not an
  // object. The length is checked before each parse, so the inner text is measured too.
  for (int parses = 0; value.is_string() && parses < 2; ++parses) {
    const std::string& text = value.get_ref<const std::string&>();
    // The limit counts characters as the page's script does (UTF-16 units); the UTF-8 size bounds them.
    if (qsizetype(text.size()) > kLeaveReplyTextLimit && qStringOf(text).size() > kLeaveReplyTextLimit) {
      // A UTF-16 unit takes at least one UTF-8 byte, so the conversion is needed only when the
      // bytes exceed the limit. 60000 Chinese characters of three bytes each are 180000 bytes but
      // 60000 units, and pass.
      return {std::nullopt, true};
    }
    // text refers into value, so the parse must finish before value is replaced.
    Json parsed = parseJson(QByteArrayView(text.data(), qsizetype(text.size())));
    value = std::move(parsed);
  }
  if (!value.is_object()) return {};
  return {std::move(value), false};
}

}  // namespace

QString leaveCourseValue(const LeaveCourseRow& row, const QString& key) {
  const auto found = row.find(key);
  return found == row.end() ? QString() : found->second;
}

LeaveFormField LeaveFormSnapshot::field(const QString& name) const {
  const auto found = fields.find(name);
  return found == fields.end() ? LeaveFormField() : found->second;
}

const QStringList& leaveWrittenFieldNames() {
  static const QStringList names{QStringLiteral("beginDate"), QStringLiteral("beginTime"), QStringLiteral("endDate"),
                                 QStringLiteral("endTime"),   QStringLiteral("mobile"),    QStringLiteral("familyPhone"),
                                 QStringLiteral("reason"),    QStringLiteral("details")};
  return names;
}

// Pending counts as final too: these three are the statuses whose reply may carry a school
// message.
bool isFinalSubmissionStatus(const QString& status) {
  return status == u"submission_succeeded" || status == u"submission_failed" || status == u"submission_pending";
}

// Lists the reads; everything else, such as "attachment_remove", is writing. A new read operation
// must be added here, or its failures are reported as "write_failed". The upload steps listed here
// fail as reads.
LeaveOperationKind leaveOperationKind(const QString& operation) {
  static const std::set<QString> reading{
      QStringLiteral("read"),          QStringLiteral("attach"),       QStringLiteral("validate"),
      QStringLiteral("course_read"),   QStringLiteral("course_page"),  QStringLiteral("upload_begin"),
      QStringLiteral("upload_chunk"),  QStringLiteral("upload_status"), QStringLiteral("upload_abort"),
      QStringLiteral("submit_status")};
  return reading.count(operation) ? LeaveOperationKind::reading : LeaveOperationKind::writing;
}

QString leaveBridgeOrigin(const QUrl& pageUrl) { return scriptOriginText(pageUrl); }

Json leaveBridgeEnvelope(const QString& origin, const QString& nonce, const QString& operation, const Json& arguments,
                         qint64 expiresAtMilliseconds) {
  Json envelope = Json::object();
  envelope["origin"] = utf8Of(origin);
  envelope["nonce"] = utf8Of(nonce);
  envelope["operation"] = utf8Of(operation);
  // Arguments that are not an object, such as null, add nothing.
  if (arguments.is_object()) {
    for (const auto& [key, value] : arguments.items()) envelope[key] = value;
  }
  // Set after the arguments, so this value stands even if one of them has the same name.
  envelope["expiresAt"] = expiresAtMilliseconds;
  return envelope;
}

// JSON is a valid script expression, so the envelope goes in as an object literal without further
// quoting. The script must itself be an expression that yields a function: f with {"a":1} becomes
// f({"a":1});
QString leaveBridgeInvocation(const QString& script, const Json& envelope) {
  return script + QLatin1Char('(') + QString::fromUtf8(toJsonBytes(envelope)) + QStringLiteral(");");
}

// Fields, reasons and courses must be present, though they may be empty. The completion may be
// absent, and its defaults then allow neither submitting nor uploading.
std::shared_ptr<const LeaveFormSnapshot> readLeaveFormSnapshot(const Json& reply) {
  auto form = std::make_shared<LeaveFormSnapshot>();
  for (const auto& [name, value] : requireObject(reply, "fields").items()) form->fields[qStringOf(name)] = readField(value);
  for (const Json& reason : requireArray(reply, "reasons")) {
    if (!reason.is_object()) throw FormatError(QStringLiteral("Invalid leave reason"));
    form->reasons.append({requireText(reason, "value"), requireText(reason, "label")});
  }
  form->courses = readTextMaps(requireArray(reply, "courses"));
  // The result is dropped, but a summary of the wrong type still refuses the reply.
  optionalText(reply, "attachmentSummary");  // checked, not kept
  if (const Json* completion = optionalObject(reply, "completion")) form->completion = readCompletion(*completion);
  return form;
}

LeaveCoursePicker readLeaveCoursePicker(const Json& picker) {
  if (!picker.is_object()) throw FormatError(QStringLiteral("Invalid leave course picker"));
  LeaveCoursePicker result;
  result.token = requireText(picker, "token");
  // The row index and page are kept as the texts the page gave and are not parsed as numbers.
  result.rowIndex = requireText(picker, "rowIndex");
  result.page = requireText(picker, "page");
  result.hasPrevious = isJsonTrue(picker, "hasPrevious");
  result.hasNext = isJsonTrue(picker, "hasNext");
  result.candidates = readTextMaps(requireArray(picker, "candidates"));
  return result;
}

// All five texts are required; the message may have 8000 units, the others 500.
LeaveSubmissionConfirmation readLeaveSubmissionConfirmation(const Json& confirmation) {
  if (!confirmation.is_object()) throw FormatError(QStringLiteral("Unsupported school confirmation"));
  LeaveSubmissionConfirmation result;
  result.token = boundedConfirmationText(confirmation, "token", kLeaveConfirmationTextLimit);
  result.title = boundedConfirmationText(confirmation, "title", kLeaveConfirmationTextLimit);
  result.message = boundedConfirmationText(confirmation, "message", kLeaveConfirmationMessageLimit);
  result.cancel = boundedConfirmationText(confirmation, "cancel", kLeaveConfirmationTextLimit);
  result.confirm = boundedConfirmationText(confirmation, "confirm", kLeaveConfirmationTextLimit);
  return result;
}

LeaveBridgeReply readLeaveBridgeResult(const Json& result, LeaveOperationKind kind) {
  try {
    Unwrapped unwrapped = unwrap(result);
    // An overlong text gives "unsupported" whatever the kind, so a write can end with that status
    // as well.
    if (unwrapped.tooLong) return LeaveBridgeReply::of(kUnsupported);
    if (!unwrapped.object) return LeaveBridgeReply::of(QStringLiteral("loading"));
    const Json& object = *unwrapped.object;
    const auto found = object.find("status");
    // An absent or null status is "unsupported" for both kinds, while one of another type follows
    // the kind.
    if (found == object.end() || found->is_null()) return LeaveBridgeReply::of(kUnsupported);
    if (!found->is_string()) return LeaveBridgeReply::of(failureStatus(kind));
    LeaveBridgeReply reply = LeaveBridgeReply::of(qStringOf(found->get<std::string>()));
    // A status without a branch below passes through as it is, with no record attached, so callers
    // must expect statuses unknown here.
    if (reply.status == u"ready") {
      reply.form = readLeaveFormSnapshot(object);
    } else if (reply.status == u"course_ready") {
      const auto picker = object.find("picker");
      if (picker == object.end()) throw FormatError(QStringLiteral("Invalid leave course picker"));
      reply.picker = readLeaveCoursePicker(*picker);
    } else if (reply.status == u"submission_confirmation") {
      const auto confirmation = object.find("confirmation");
      if (confirmation == object.end()) throw FormatError(QStringLiteral("Unsupported school confirmation"));
      reply.confirmation = readLeaveSubmissionConfirmation(*confirmation);
    } else if (isFinalSubmissionStatus(reply.status)) {
      const auto message = object.find("schoolMessage");
      if (message != object.end() && message->is_string()) {
        QString text = qStringOf(message->get<std::string>());
        // A message over 1200 units is left out rather than failing the reply, because the
        // submission's outcome must still reach the caller.
        if (text.size() <= kLeaveSchoolMessageLimit) reply.schoolMessage = std::move(text);
      }
    }
    return reply;
  } catch (const Error&) {
    // The partly filled reply is discarded with the exception. "course_ready" without a picker
    // thus becomes "unsupported" for a read and "write_failed" for a write.
    return LeaveBridgeReply::of(failureStatus(kind));
  } catch (const Json::exception&) {
    // The JSON library's exceptions are not derived from Error, so they need their own handler to
    // keep this function from throwing them.
    return LeaveBridgeReply::of(failureStatus(kind));
  }
}

}  // namespace zota

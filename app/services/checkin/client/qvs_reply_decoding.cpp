/*
 * Checks a parsed reply from the outside in and builds value records from it. The page decoder
 * tests the envelope first, then hands each element to the project or record parser, which reads
 * its members through the small field parsers. Those share one lookup, which treats null like an
 * absent member, and one way to fail, a thrown FormatError, so no partly filled page reaches a
 * caller. For record pages the counting state is read before the element is decoded, and that
 * order decides which elements may fail the page.
 */
#include "app/services/checkin/client/qvs_reply_decoding.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <QRegularExpression>

#include <string>

namespace zota {

namespace {

using namespace std::chrono;

constexpr qint64 kMaxCount = 10'000'000;
// Both length limits count UTF-16 units, as QString::size() does.
constexpr qsizetype kMaxTextLength = 8192;
constexpr qsizetype kMaxDateLength = 80;
// 9999-12-31T23:59:59.999Z: later instants cannot be written back and would overflow on the way.
constexpr qint64 kMaxDateMillis = 253'402'300'799'999;

// Being noreturn lets value-returning callers end in fail() without a return, as parseQvsStatus
// does.
[[noreturn]] void fail(const char* message) { throw FormatError(QString::fromLatin1(message)); }

// Gives a pointer into owner, so the result must not outlive it. A null pointer means absent or
// JSON null; callers that need the member must test for it.
const Json* memberOf(const Json& owner, std::string_view key) {
  if (!owner.is_object()) fail("Invalid QVS object");
  const auto it = owner.find(key);
  if (it == owner.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& requireQvsObject(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  if (!value || !value->is_object()) fail("Invalid QVS object");
  return *value;
}

QString textOf(const Json& value) {
  if (!value.is_string()) fail("Invalid QVS text");
  const QString text = qStringOf(value.get_ref<const std::string&>());
  // The limit applies before trimming, so 8193 spaces fail although they would trim to "".
  if (text.size() > kMaxTextLength) fail("Invalid QVS text");
  return text.trimmed();
}

// "counting": a boolean, 0 or 1 is a confirmed state; true when it is one and says "settled".
struct CountingState {
  bool confirmed = false;
  bool settled = false;
};

// Anything unclear, such as an absent member, 2 or "0", gives the default state: neither confirmed
// nor settled. It does not throw, so the page can flag it and go on.
CountingState countingOf(const Json& projectItem) {
  const Json* counting = memberOf(projectItem, "counting");
  if (!counting) return {};
  // The sense is inverted: counting true means still being counted, so settled is false.
  if (counting->is_boolean()) return {true, !counting->get<bool>()};
  if (isJsonInteger(*counting)) {
    const std::optional<qint64> value = jsonInt64(*counting);
    if (value == 0) return {true, true};
    if (value == 1) return {true, false};
  }
  return {};
}

// The main session (empty suffix) takes its planned times from the shared range, and has none
// without one. An extra session takes them from suffixed members of projectItem, such as
// "beginPlus2". The actual times come from the element in both cases.
QvsCheckinSession sessionFrom(const Json& element, const Json* range, const Json& projectItem, const std::string& suffix) {
  QvsCheckinSession session;
  if (suffix.empty()) {
    if (range) {
      session.begin = parseQvsDate(*range, "begin");
      session.end = parseQvsDate(*range, "end");
    }
  } else {
    session.begin = parseQvsDate(projectItem, "begin" + suffix);
    session.end = parseQvsDate(projectItem, "end" + suffix);
  }
  session.checkinTime = parseQvsDate(element, "checkinTime" + suffix);
  session.checkoutTime = parseQvsDate(element, "checkoutTime" + suffix);
  return session;
}

// Shared by both page kinds; records switches on the counting filter. The total, page number and
// array size are checked before any element is decoded.
template <typename T, typename Decode>
QvsDecodedPage<T> decodeQvsPage(const Json& reply, int page, Decode decode, bool records) {
  const Json& result = requireQvsObject(reply, "result");
  const qint64 totalCount = parseQvsCount(result, "totalCount");
  const Json* pageNo = memberOf(result, "pageNo");
  // The reply must name the page that was asked for, so a reply for page 2 is refused when page 1
  // was requested.
  if (!pageNo || !pageNo->is_number() || jsonWholeNumber(*pageNo) != qint64(page)) fail("Invalid QVS page");
  const Json* data = memberOf(result, "data");
  if (!data || !data->is_array() || data->size() > size_t(kQvsPageSize)) fail("Invalid QVS page");

  QvsDecodedPage<T> decoded;
  for (const Json& element : *data) {
    if (!element.is_object()) fail("Invalid QVS object");
    if (records) {
      // Even a record that will be left out must be an object with a projectItem object, or the
      // page fails here.
      const CountingState counting = countingOf(requireQvsObject(element, "projectItem"));
      if (!counting.confirmed) decoded.hasUnconfirmedStatus = true;
      // An unconfirmed record is never settled, so it is flagged above and then left out too.
      // Skipping before decode() keeps errors in the other members of such records from failing
      // the page.
      if (!counting.settled) continue;
    }
    decoded.items.append(decode(element));
  }
  // Computed from the reported total, not from the items kept, so left-out records do not matter.
  // With 31 in total, page 1 gives 30 < 31 and has more; page 2 gives 60 < 31 and has not. The
  // product is taken in 64 bits so that a large page cannot overflow int.
  decoded.hasMore = qint64(page) * kQvsPageSize < totalCount;
  return decoded;
}

}  // namespace

const Json* parseQvsObject(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  if (value && !value->is_object()) fail("Invalid QVS object");
  return value;
}

QString parseQvsText(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  return value ? textOf(*value) : QString();
}

bool isQvsIdentifier(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]{1,100}$"));
  return pattern.match(text).hasMatch();
}

// Number and text forms give the same result: 42 and " 42 " both become "42". An absent member
// becomes "" and is refused by the pattern, which needs at least one character.
QString parseQvsIdentifier(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  QString text;
  if (value && value->is_number()) {
    const std::optional<qint64> number = isJsonInteger(*value) ? jsonInt64(*value) : std::nullopt;
    // The sign must be tested here, because the pattern allows "-" and would accept "-1".
    if (!number || *number < 0) fail("Invalid QVS identifier");
    text = QString::number(*number);
  } else if (value && !value->is_string()) {
    fail("Invalid QVS identifier");
  } else {
    text = value ? textOf(*value) : QString();
  }
  if (!isQvsIdentifier(text)) fail("Invalid QVS identifier");
  return text;
}

QString parseQvsTitle(const Json& owner) {
  QString title = parseQvsText(owner, "nameEn");
  if (title.isEmpty()) title = parseQvsText(owner, "nameCn");
  if (title.isEmpty()) fail("Missing QVS title");
  return title;
}

// There is no default: an absent or null status fails, unlike an absent text or date.
bool parseQvsStatus(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  if (value && value->is_boolean()) return value->get<bool>();
  if (value && isJsonInteger(*value)) {
    // An empty optional equals neither 1 nor 0, so an integer that jsonInt64 cannot give falls
    // through to the failure.
    const std::optional<qint64> number = jsonInt64(*value);
    if (number == 1) return true;
    if (number == 0) return false;
  }
  fail("Unknown QVS status");
}

qint64 parseQvsCount(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  const std::optional<qint64> number = value && isJsonInteger(*value) ? jsonInt64(*value) : std::nullopt;
  if (!number || *number < 0 || *number > kMaxCount) fail("Invalid QVS count");
  return *number;
}

// Text is brought to one ISO form step by step before parsing. For example "2025/09/01" becomes
// "2025-09-01", then "2025-09-01T00:00:00", then "2025-09-01T00:00:00+08:00", which is
// 2025-08-31T16:00:00Z.
std::optional<Instant> parseQvsDate(const Json& owner, std::string_view key) {
  const Json* value = memberOf(owner, key);
  if (!value) return std::nullopt;
  if (value->is_number()) {
    const std::optional<qint64> millis = isJsonInteger(*value) ? jsonInt64(*value) : std::nullopt;
    if (!millis || *millis <= 0 || *millis > kMaxDateMillis) fail("Invalid QVS date");
    return Instant(milliseconds(*millis));
  }
  if (!value->is_string()) fail("Invalid QVS date");
  QString text = qStringOf(value->get_ref<const std::string&>());
  if (text.isEmpty()) return std::nullopt;
  if (text.size() > kMaxDateLength) fail("Invalid QVS date");
  static const QRegularExpression plainDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  // Case is ignored so that a trailing "z" counts as a zone; otherwise an offset would be appended
  // after it.
  static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})$"),
                                       QRegularExpression::CaseInsensitiveOption);
  // Slashes must go first, since the plain-date pattern knows only hyphens.
  text.replace(u'/', u'-');
  const qsizetype space = text.indexOf(u' ');
  if (space >= 0) text[space] = u'T';
  // The time must be added before the offset: once "+08:00" is appended, the plain-date pattern no
  // longer matches.
  if (plainDate.match(text).hasMatch()) text += QStringLiteral("T00:00:00");
  if (!zone.match(text).hasMatch()) text += QStringLiteral("+08:00");
  // The parser's own error is replaced, so callers see the same message for every bad date.
  try {
    return parseIsoInstantExtended(text);
  } catch (const FormatError&) {
    fail("Invalid QVS date");
  }
}

QvsCheckinProject parseCheckinProject(const Json& element) {
  const Json& project = requireQvsObject(element, "project");
  const Json* range = parseQvsObject(element, "timeRang");
  // The two ranges are not merged. A range on the element wins whole, so if it has only "begin",
  // the end stays empty even when the project's range has one.
  if (!range) range = parseQvsObject(project, "timeRang");
  QvsCheckinProject parsed;
  parsed.id = parseQvsIdentifier(project, "id");
  parsed.title = parseQvsTitle(project);
  parsed.requiredCheckins = parseQvsCount(element, "minCheckinTimes");
  parsed.completedCheckins = parseQvsCount(element, "studentCheckinTimes");
  parsed.finished = parseQvsStatus(element, "studentFinishCheckin");
  if (range) {
    parsed.begin = parseQvsDate(*range, "begin");
    parsed.end = parseQvsDate(*range, "end");
  }
  return parsed;
}

// Gives false for a non-object or a missing projectItem, but still throws when projectItem is
// something other than an object.
bool isSettledCheckinRecord(const Json& element) {
  const Json* projectItem = element.is_object() ? parseQvsObject(element, "projectItem") : nullptr;
  return projectItem && countingOf(*projectItem).settled;
}

QvsCheckinRecord parseCheckinRecord(const Json& element) {
  const Json& projectItem = requireQvsObject(element, "projectItem");
  // Page decoding has already filtered these out; the check holds the rule for direct callers.
  if (!countingOf(projectItem).settled) fail("Unsettled QVS record");
  const Json* range = parseQvsObject(projectItem, "timeRang");

  QvsCheckinRecord record;
  record.sessions.append(sessionFrom(element, range, projectItem, std::string()));
  // The value is only validated and then dropped: absent or null is accepted, but 2 fails the
  // record.
  if (memberOf(element, "checkinFinish")) parseQvsStatus(element, "checkinFinish");
  if (memberOf(element, "checkoutFinish")) parseQvsStatus(element, "checkoutFinish");

  qint64 extraSessions = 0;
  // A plusCount that is present decides alone, so 0 means no extra sessions even if "plus" is
  // true. Only without it does a boolean true in "plus" stand for one.
  if (memberOf(projectItem, "plusCount")) {
    extraSessions = parseQvsCount(projectItem, "plusCount");
  } else {
    const Json* plus = memberOf(projectItem, "plus");
    extraSessions = plus && plus->is_boolean() && plus->get<bool>() ? 1 : 0;
  }
  if (extraSessions > 3) fail("Unsupported QVS sessions");
  for (qint64 n = 1; n <= extraSessions; ++n) {
    // The first extra session has no digit: the suffixes are "Plus", "Plus2" and "Plus3".
    const std::string suffix = n == 1 ? std::string("Plus") : "Plus" + std::to_string(n);
    // A session without either actual time is skipped, and its other members are not checked.
    // Positions in the list therefore do not give the session number: with only Plus2 times, that
    // session is at index 1. An empty string counts as present here and gives a session without
    // that time.
    if (!memberOf(element, "checkinTime" + suffix) && !memberOf(element, "checkoutTime" + suffix)) continue;
    record.sessions.append(sessionFrom(element, range, projectItem, suffix));
    if (memberOf(element, "checkinFinish" + suffix)) parseQvsStatus(element, "checkinFinish" + suffix);
    if (memberOf(element, "checkoutFinish" + suffix)) parseQvsStatus(element, "checkoutFinish" + suffix);
  }

  record.id = parseQvsIdentifier(element, "id");
  record.title = parseQvsTitle(projectItem);
  record.nameCn = parseQvsText(projectItem, "nameCn");
  record.speaker = parseQvsText(projectItem, "speaker");
  record.location = parseQvsText(projectItem, "location");
  record.finished = parseQvsStatus(element, "finish");
  record.mainCheckinFinished = parseQvsStatus(element, "mainCheckinFinish");
  record.mainCheckoutFinished = parseQvsStatus(element, "mainCheckoutFinish");
  return record;
}

QvsDecodedPage<QvsCheckinProject> decodeQvsProjectsPage(const Json& reply, int page) {
  return decodeQvsPage<QvsCheckinProject>(reply, page, parseCheckinProject, false);
}

QvsDecodedPage<QvsCheckinRecord> decodeQvsRecordsPage(const Json& reply, int page) {
  return decodeQvsPage<QvsCheckinRecord>(reply, page, parseCheckinRecord, true);
}

}  // namespace zota

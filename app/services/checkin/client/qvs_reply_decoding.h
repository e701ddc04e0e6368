// Strict decoding of QVS page replies into value records.
//
// Decoding is pure: it reads one parsed reply object and returns the page's items or raises FormatError
// with one of the fixed English messages ("Invalid QVS object", "Invalid QVS count", "Invalid QVS page",
// "Invalid QVS text", "Invalid QVS identifier", "Missing QVS title", "Unknown QVS status",
// "Invalid QVS date", "Unsupported QVS sessions", "Unsettled QVS record"). One bad element fails the whole
// page. The client turns every such error into invalidData; the messages are never shown.
//
// Counts, ids given as numbers and statuses must be JSON integers (1.0 is not 1). Only settled records
// ("projectItem"."counting" false or 0) are kept; a "counting" that is neither a boolean nor 0 nor 1 marks
// the page as having an unconfirmed statistics state.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace zota {

struct QvsCheckinProject {
  QString id;
  QString title;
  qint64 requiredCheckins = 0;
  qint64 completedCheckins = 0;
  bool finished = false;
  std::optional<Instant> begin;
  std::optional<Instant> end;

  friend bool operator==(const QvsCheckinProject&, const QvsCheckinProject&) = default;
};

struct QvsCheckinSession {
  std::optional<Instant> begin;
  std::optional<Instant> end;
  std::optional<Instant> checkinTime;
  std::optional<Instant> checkoutTime;

  friend bool operator==(const QvsCheckinSession&, const QvsCheckinSession&) = default;
};

struct QvsCheckinRecord {
  QString id;
  QString title;
  QString nameCn;
  QString speaker;
  QString location;
  bool finished = false;
  bool mainCheckinFinished = false;
  bool mainCheckoutFinished = false;
  QList<QvsCheckinSession> sessions;  // 1 to 4, the main session first

  friend bool operator==(const QvsCheckinRecord&, const QvsCheckinRecord&) = default;
};

// The page's items in reply order; hasUnconfirmedStatus is always false for project pages.
template <typename T>
struct QvsDecodedPage {
  QList<T> items;
  bool hasMore = false;
  bool hasUnconfirmedStatus = false;
};

inline constexpr int kQvsPageSize = 30;

// --- Field rules ---
// Absent or null gives none; another non-object fails.
const Json* parseQvsObject(const Json& owner, std::string_view key);
// Absent or null gives ""; a text of at most 8192 characters gives it trimmed.
QString parseQvsText(const Json& owner, std::string_view key);
// A non-negative integer (its decimal text) or a text (text rule), matching ^[a-zA-Z0-9_-]{1,100}$.
QString parseQvsIdentifier(const Json& owner, std::string_view key);
// The identifier rule on a text the app already holds (the project id it sends).
bool isQvsIdentifier(const QString& text);
// "nameEn" by the text rule, or "nameCn" when that is empty; never empty.
QString parseQvsTitle(const Json& owner);
// true or 1; false or 0.
bool parseQvsStatus(const Json& owner, std::string_view key);
// An integer from 0 to 10,000,000.
qint64 parseQvsCount(const Json& owner, std::string_view key);
// Absent, null or "" give none; a positive integer is milliseconds since the epoch; a text of at most 80
// characters is read with "/" as "-", the first " " as "T", a plain date as midnight and, without a zone,
// campus time (+08:00).
std::optional<Instant> parseQvsDate(const Json& owner, std::string_view key);

// --- Elements ---
QvsCheckinProject parseCheckinProject(const Json& element);
QvsCheckinRecord parseCheckinRecord(const Json& element);
bool isSettledCheckinRecord(const Json& element);

// --- Pages ---
// The reply object of the projects or the records list for the requested page.
QvsDecodedPage<QvsCheckinProject> decodeQvsProjectsPage(const Json& reply, int page);
QvsDecodedPage<QvsCheckinRecord> decodeQvsRecordsPage(const Json& reply, int page);

}  // namespace zota

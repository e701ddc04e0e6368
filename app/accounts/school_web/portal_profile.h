// The signed-in student's portal profile: read from the portal's account list, completed from its resource
// card by a tolerant field search (field names and labels vary, in Chinese and English), and the student
// photo behind the profile's icon link.
//
// fetchPortalProfile and fetchPortalPhoto run as queued operations of the school web session (so they are
// dropped when the account changes); the parsers are pure.
#pragma once

#include "app/accounts/school_web/school_web_session.h"
#include "app/base/json_helpers.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zota {

struct PortalProfile {
  QString username;
  QString chineseName;
  QString englishName;
  QString jobs;
  QString subcompanyName;
  QString departmentName;
  QString icon;
  QString faculty;
  QString studentLevel;
  QString gender;
  QString dormitory;
  std::optional<qint64> userId;

  // Names, icon and user id do not count.
  bool isEmpty() const;
  friend bool operator==(const PortalProfile&, const PortalProfile&) = default;
};

inline constexpr qint64 kPortalPhotoMaxBytes = 5242880;

// The account list's "data" object.
PortalProfile parsePortalAccount(const Json& account);
// Faculty, gender, student level and both names from the card where it has them.
PortalProfile mergeResourceCard(PortalProfile profile, const Json& card);
// Depth first, the first non-empty text for the labels (exact after trimming) and normalised keys.
QString findProfileField(const Json& node, const QStringList& labels, const QStringList& keys);
QString profileFieldText(const Json& value);
// Trimmed, lower-cased, only a-z, 0-9 and U+4E00..U+9FFF kept.
QString normalizeProfileKey(const QString& text);
// The photo link on the portal's origin (https), or none; relative links resolve against the portal.
std::optional<QUrl> portalPhotoUrl(const QString& icon, const QUrl& portalBase);

// Queued on the session. Failures: SchoolWebException (see the .cpp) and those of the portal login.
QCoro::Task<PortalProfile> fetchPortalProfile(SchoolWebSession& session, QString user, QString password);
// None without a usable photo link (no request is made then).
QCoro::Task<std::optional<QByteArray>> fetchPortalPhoto(SchoolWebSession& session, QString icon, QString user,
                                                        QString password);

}  // namespace zota

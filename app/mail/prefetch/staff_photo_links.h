// Which links may serve a staff photo and which mail senders are school staff.
//
// StaffPhotoTrust carries the school's hosts: the staff-profile host, whose photo links are trusted without
// a query, the listed web hosts, whose attachment links must name a photo exactly, the web domain under
// which senders are staff, and the app's own mail domain, whose senders (students) never are. The build's
// values come from fromBuildSettings(); tests hand in their loopback hosts.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zota {

struct StaffPhotoTrust {
  QString profileHost;
  QStringList listedHosts;
  QString webDomain;
  QString mailDomain;

  static StaffPhotoTrust fromBuildSettings();
};

// https only, no user information or fragment, port 443 when one is named; the profile host without a
// query, or a listed host's attachment path with exactly the photo's query keys.
bool isStaffPhotoUrl(const QUrl& url, const StaffPhotoTrust& trust);
// Not empty, parses as a URL and passes isStaffPhotoUrl.
bool isStaffPhotoLink(const QString& text, const StaffPhotoTrust& trust);
// The lower-cased staff address of a sender text, or none. Of "Name <address>" only the address inside the
// final angle brackets counts, so a display name that holds a staff address proves nothing.
std::optional<QString> schoolSenderAddress(const QString& text, const StaffPhotoTrust& trust);

}  // namespace zota

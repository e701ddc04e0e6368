// Which links of MIS pages the app follows, and the search for the exam timetable's link on the MIS
// landing page. A link is trusted only when it is an https URL of the MIS origin without user information
// whose path lies under "/mis/": a page can name any address, and the exam page request carries the MIS
// session's cookies.
#pragma once

#include "app/base/build_settings.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace zota {

// Scheme and host (without letter case) and effective port of the MIS base URL (isSameWebOrigin).
bool isOnMisOrigin(const QUrl& url, const QString& misBaseUrl = baseUrlSetting(BuildSetting::misBaseUrl));
// On the MIS origin, scheme https, no user information and a path that begins with "/mis/".
bool isTrustedMisLink(const QUrl& url, const QString& misBaseUrl = baseUrlSetting(BuildSetting::misBaseUrl));

// The URL texts an href, action or onclick value may stand for, in order: the trimmed value itself when it
// is a plain URL text (letters, digits and _ . / ? & = % : -) not beginning with "javascript:" or "#",
// then every non-empty text between quotes, trimmed.
QStringList linkTargetCandidates(QStringView value);

// The first "a", "area" or "form" element whose text, title, aria-label, name and id mention the exam
// timetable ("exam timetable", "exam schedule", "考试时间表", "考试安排") and whose href, action or onclick
// (in this order) gives a candidate that, resolved against the page's URL, is a trusted MIS link. None when
// no element gives one.
std::optional<QUrl> findExamTimetableLink(QStringView html, const QUrl& pageUrl,
                                          const QString& misBaseUrl = baseUrlSetting(BuildSetting::misBaseUrl));

}  // namespace zota

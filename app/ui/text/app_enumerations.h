// The enumerations of the app core and shell, in their fixed order, with wire names where they have them.
// Names and text forms: enum_text.h. Enumerations of other subsystems live with those subsystems.
#pragma once

#include "app/base/enum_text.h"

namespace zota {

enum class AppLanguageMode { system, chinese, traditionalChinese, english };
constexpr auto zotaEnumInfo(AppLanguageMode) {
  return EnumInfo<4>{"AppLanguageMode", {"system", "chinese", "traditionalChinese", "english"}};
}

enum class AppSessionScope { app };
constexpr auto zotaEnumInfo(AppSessionScope) { return EnumInfo<1>{"AppSessionScope", {"app"}}; }

enum class AppTab { home, mail, lernio, schedule, user };
constexpr auto zotaEnumInfo(AppTab) {
  return EnumInfo<5>{"AppTab", {"home", "mail", "lernio", "schedule", "user"}};
}

enum class HomeCoursePhase { inProgress, within30Minutes, laterToday, future };
constexpr auto zotaEnumInfo(HomeCoursePhase) {
  return EnumInfo<4>{"HomeCoursePhase", {"inProgress", "within30Minutes", "laterToday", "future"}};
}

enum class HomeDeadlinePhase { overdue, within1Hour, within24Hours, within3Days, future };
constexpr auto zotaEnumInfo(HomeDeadlinePhase) {
  return EnumInfo<5>{"HomeDeadlinePhase", {"overdue", "within1Hour", "within24Hours", "within3Days", "future"}};
}

enum class HomeServiceCard {
  campusDirectory,
  portal,
  lernio,
  campusLandmarks,
  campusNavigation,
  officialMap,
  mis,
  publicDirectory,
  academicCalendar,
  gradeReport,
  leaveApplication,
  checkIn,
  ecard,
  pelkan,
};
constexpr auto zotaEnumInfo(HomeServiceCard) {
  return EnumInfo<14>{"HomeServiceCard",
                      {"campusDirectory", "portal", "lernio", "campusLandmarks", "campusNavigation", "officialMap",
                       "mis", "publicDirectory", "academicCalendar", "gradeReport", "leaveApplication", "checkIn",
                       "ecard", "pelkan"}};
}
// The form used in JSON and storage ("campus_directory").
QString homeServiceCardWireName(HomeServiceCard card);
std::optional<HomeServiceCard> homeServiceCardFromWireName(QStringView wireName);

// The user-facing text of a mail-source error code, by exact comparison; an unknown code is named in the
// text ("邮件信息源暂时无法处理（rate_limited）。").
QString mailSourceErrorText(const QString& code);

enum class ZotaAdaptiveModalPresentation { bottomSheet, dialog };
constexpr auto zotaEnumInfo(ZotaAdaptiveModalPresentation) {
  return EnumInfo<2>{"ZotaAdaptiveModalPresentation", {"bottomSheet", "dialog"}};
}

enum class ZotaRevealSearchMode { pageCentered, local };
constexpr auto zotaEnumInfo(ZotaRevealSearchMode) {
  return EnumInfo<2>{"ZotaRevealSearchMode", {"pageCentered", "local"}};
}

enum class ZotaStatusKind { success, warning, danger, info, neutral };
constexpr auto zotaEnumInfo(ZotaStatusKind) {
  return EnumInfo<5>{"ZotaStatusKind", {"success", "warning", "danger", "info", "neutral"}};
}

enum class ZotaToastKind { success, warning, danger, info };
constexpr auto zotaEnumInfo(ZotaToastKind) {
  return EnumInfo<4>{"ZotaToastKind", {"success", "warning", "danger", "info"}};
}

enum class ZotaWindowClass { compact, medium, expanded };
constexpr auto zotaEnumInfo(ZotaWindowClass) {
  return EnumInfo<3>{"ZotaWindowClass", {"compact", "medium", "expanded"}};
}

}  // namespace zota

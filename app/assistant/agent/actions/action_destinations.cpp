/*
 * Leads from a prepared action to the route of its page. destinationKeyFor picks a table key from
 * the hand-off kind, build runs the factory registered under that key, and destinationRoute wraps
 * a page in a route named by destinationRouteName. An empty key means that no page is needed,
 * while no key at all means that the target is invalid, so callers must keep the two apart. The
 * platform helpers at the end stand apart from this path.
 */
#include "app/assistant/agent/actions/action_destinations.h"

#include "app/ui/navigation/route.h"

#include <QSysInfo>

namespace zota {

void AssistantActionDestinations::registerDestination(const QString& routeName, AssistantDestinationFactory factory) {
  // An empty name is refused because the empty key stands for "opens no page", and an empty
  // factory because build calls what it finds without a further check.
  if (routeName.isEmpty() || !factory) return;
  factories_.insert(routeName, std::move(factory));
}

Route* destinationRoute(QWidget* page, const QString& key) {
  return page ? new Route(RouteKind::page, RouteSettings{destinationRouteName(key), {}}, page) : nullptr;
}

Route* AssistantActionDestinations::build(const QString& routeName, const AssistantDestinationRequest& request) const {
  const auto found = factories_.constFind(routeName);
  return found == factories_.cend() ? nullptr : (*found)(request);
}

std::optional<QString> destinationKeyFor(const AssistantActionPreparation& preparation) {
  using H = AssistantActionHandoffKind;
  const auto name = [](const char* key) { return std::optional<QString>(QString::fromLatin1(key)); };
  switch (preparation.handoffKind) {
    case H::campusPage: {
      const QString target = preparation.action.targetId;
      // The schedule is a valid target but not a page, so it gets the empty key and not the
      // "invalid" answer given below.
      if (target == u"schedule") return QString();
      for (const char* key : {kAcademicCalendarDestination, kClassScheduleDestination, kCampusCardDestination,
                              kLeaveApplicationDestination}) {
        if (target == QLatin1String(key)) return name(key);
      }
      return std::nullopt;
    }
    case H::qxLifeEntry:
      // Without a target id the list page opens; with one, the detail page.
      return name(preparation.action.targetId.isEmpty() ? kLandmarksDestination : kLandmarkDetailDestination);
    case H::directoryEntry:
      return name(kDirectoryDestination);
    case H::officialPage:
      return name(kOfficialWebDestination);
    case H::assignmentDetail:
    case H::assignmentFileUpload:
    case H::assignmentOnlineText:
      return name(kTimelineDetailDestination);
    case H::courseDetail:
    case H::courseBatchDownload:
      return name(kCourseDetailDestination);
    case H::campusPlace:
      return name(kCampusNavigationDestination);
    case H::mailDetail:
    case H::mailAttachment:
      return name(kMailDetailDestination);
    case H::mailCompose:
      return name(kComposeMailDestination);
    case H::taCourseManager:
      return name(kTaCourseManagerDestination);
    // Listed one by one instead of under a default, so a compiler that checks switches can point
    // out a new kind.
    case H::none:
    case H::appTab:
    case H::mailMutation:
    case H::localNotification:
    case H::quizMutation:
    case H::lernioMutation:
      break;
  }
  return QString();
}

QString destinationRouteName(const QString& key) {
  for (const char* campus : {kAcademicCalendarDestination, kClassScheduleDestination, kCampusCardDestination,
                             kLeaveApplicationDestination}) {
    if (key == QLatin1String(campus)) return {};
  }
  return key;
}

std::optional<bool> isMobilePlatform(const QString& platform) {
  if (platform == u"android" || platform == u"ios") return true;
  if (platform == u"fuchsia" || platform == u"linux" || platform == u"macos" || platform == u"windows") return false;
  return std::nullopt;
}

QString currentPlatformName() {
#if defined(Q_OS_ANDROID)
  // Tested before Linux because Qt defines Q_OS_LINUX on Android too; in the other order a phone
  // would report "linux" and count as not mobile.
  return QStringLiteral("android");
#elif defined(Q_OS_IOS)
  return QStringLiteral("ios");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#else
  // Can be a name that isMobilePlatform does not know, in which case that function answers none.
  return QSysInfo::productType();
#endif
}

}  // namespace zota

// Which kinds of local data (context sources) a turn may read: their wire names, the protocol version client
// and back end share, whether a question may read the current location, and what the back end advertises.
// Pure; any thread.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_capabilities.h"

#include <QList>
#include <QString>

namespace zota {

// The source whose wire name is exactly the text; FormatError "不支持的Kiwo上下文来源：" + text otherwise.
AssistantContextSource parseContextSource(const QString& text);

// The first of "5", "4", "3", "2" the capabilities support; FormatError
// "Kiwo服务与客户端没有共同的上下文协议。" when none is.
QString chooseContextProtocolVersion(const AssistantCapabilities& capabilities);

// Whether the question explicitly asks where the user is (a substring rule on the trimmed, lower-cased text).
bool asksForCurrentLocation(const QString& question);

bool isSourceAdvertised(const AssistantCapabilities& capabilities, AssistantContextSource source);

// What the source rules read of the device's data at one moment.
struct ContextSourceFacts {
  bool signedIn = false;  // the session holds a user id that is not blank
  bool academicProfile = false;  // buildAcademicProfile gives one
  bool enrolledCourses = false;
  bool timetableCourses = false;
  bool timetableMeetings = false;  // some timetable course has a meeting
  bool timelineItems = false;
  bool timelineDueItems = false;
  bool catalogReadable = false;
  bool quizzesReadable = false;
  bool fixedEntries = false;
  bool mailRows = false;      // the screens show mail rows
  bool mailProviders = false;  // some screen provides its mail list
  bool selectedMail = false;
  bool currentPage = false;
};

// The sources that data already on this device can serve, in the rules' order.
QList<AssistantContextSource> contextSourcesWithLocalData(const ContextSourceFacts& facts);
// Those plus the sources a read on demand can serve.
QList<AssistantContextSource> availableContextSources(const ContextSourceFacts& facts);

// Appends the source unless the set already holds it: sets of sources keep their first-insertion order.
void addContextSource(QList<AssistantContextSource>& sources, AssistantContextSource source);

}  // namespace zota

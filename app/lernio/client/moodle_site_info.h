// MoodleSiteInfo: what the course platform reports about the signed-in user at login
// ("core_webservice_get_site_info"), and the course-platform capabilities derived from it.
//
// The site lists the web-service functions it offers to the account and its site-wide features; the app
// asks supportsCapability before it offers or runs an operation, and the client's gate refuses any function
// the list lacks. Nothing is cached: every question evaluates the site information it is given.
#pragma once

#include "app/base/json_helpers.h"

#include <QString>
#include <QStringList>

#include <map>

namespace zota {

struct MoodleSiteInfo {
  std::map<QString, QString> functions;        // function name → version text (may be empty)
  std::map<QString, qint64> advancedFeatures;  // "advancedfeatures": feature name → value
  QString release;
  QString version;
  bool downloadFiles = false;
  bool uploadFiles = false;
};

// Builds the site information from the answer object; members of other forms are skipped, never fatal.
MoodleSiteInfo parseSiteInfo(const Json& answer);

// "true"/"yes" and "false"/"no" (trimmed, any case) as themselves; otherwise true exactly for a non-zero
// integer reading (an integer, a number's integer part, a text's integer, true as 1).
bool readSiteFlag(const Json& value);

bool hasFunction(const MoodleSiteInfo& info, const QString& name);
bool hasAllFunctions(const MoodleSiteInfo& info, const QStringList& names);

enum class MoodleNormalizedCapability {
  courseCatalogRead,
  moduleMetadataRead,
  fileDownload,
  fileUpload,
  completionRead,
  completionManualWrite,
  gradesRead,
  assignmentRead,
  assignmentDraftWrite,
  assignmentFinalize,
  quizRead,
  quizStart,
  quizSave,
  quizFinish,
  quizReview,
  forumRead,
  forumWrite,
  choiceRead,
  choiceWrite,
  feedbackRead,
  feedbackWrite,
  lessonRead,
  lessonWrite,
};
inline constexpr int kMoodleNormalizedCapabilityCount = 23;

// "MoodleNormalizedCapability.courseCatalogRead" and so on.
QString moodleNormalizedCapabilityText(MoodleNormalizedCapability capability);

bool supportsCapability(const MoodleSiteInfo& info, MoodleNormalizedCapability capability);

}  // namespace zota

// How much course-platform detail a question needs, read from its wording: keyword and pattern rules over
// Chinese and English questions. The word lists are behaviour, not examples: change them only on purpose.
//
// Word tests are substring tests on the lower-cased question (some on its white-space-collapsed form);
// patterns never let "." cross a line break, treat \b, \d and \s as ASCII, and count their windows in
// UTF-16 code units. Pure; any thread.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"

#include <QString>

#include <optional>

namespace zota {

// The question wants the activities that the student must mark complete by hand listed, without asking to
// change any of them.
bool asksForManualCompletionList(const QString& question);
// The catalog tool's detail level; `includeDetails` is the caller's hint (none when it gave none).
AssistantLernioCatalogDetailLevel detailLevelForQuestion(const QString& question,
                                                         std::optional<bool> includeDetails = std::nullopt);
bool isAssignmentDetailQuestion(const QString& question);
bool needsCatalogDetails(const QString& question);
// The question asks to mark something complete or undo it (and is not a listing of manual completions).
bool asksToChangeCompletion(const QString& question);

}  // namespace zota

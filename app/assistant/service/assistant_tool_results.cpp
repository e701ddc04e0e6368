/*
 * Writes course, grade, choice and mail results as JSON objects and holds the rules for the status
 * of mail radar items. Larger results nest smaller ones through their own toJson or the shared
 * list helper. Most values without content are left out, but some are written as null or empty, so
 * whether a key is present is part of the format. For mail, the tool version of the result decides
 * which members appear, and it is passed down to every message.
 */
#include "app/assistant/service/assistant_tool_results.h"

#include "app/assistant/service/assistant_json_fields.h"

#include <algorithm>

namespace zota {

namespace {

// Gives {} for an empty table. Names become object keys, so a repeated name would keep its last
// count.
Json countTableJson(const AssistantCountTable& table) {
  Json json = Json::object();
  for (const auto& [name, count] : table) json[jsonOf(name).get<std::string>()] = count;
  return json;
}

// Keeps the key with a null value when there is no time, where the other optional times in these
// results drop the key.
Json optionalTimeOrNull(const std::optional<Instant>& time) { return time ? jsonOf(*time) : Json(); }

}  // namespace

// A reader must take a missing source_complete as true, since it is written only when false. The
// two next members appear only when there is a further position: a chunk with nextOffset 3 writes
// next_offset 3, one without it writes no such key.
Json AssistantTextChunk::toJson() const {
  Json json = Json::object();
  json["text"] = jsonOf(text);
  json["offset"] = offset;
  json["total_characters"] = totalCharacters;
  json["state"] = jsonOf(state);
  if (!sourceComplete) json["source_complete"] = false;
  if (nextSourcePage) json["next_source_page"] = *nextSourcePage;
  if (nextOffset) json["next_offset"] = *nextOffset;
  return json;
}

// An empty module_ref or a missing instance_id is left out here, while AssistantLernioToolResult
// writes both keys regardless.
Json AssistantCatalogModule::toJson() const {
  Json json = Json::object();
  json["module_id"] = jsonOf(moduleId);
  json["name"] = jsonOf(name);
  json["module_type"] = jsonOf(moduleType);
  json["files"] = contextListJson(files);
  if (!moduleRef.isEmpty()) json["module_ref"] = jsonOf(moduleRef);
  if (instanceId) json["instance_id"] = contextIdJson(instanceId);
  json["user_visible"] = userVisible;
  json["availability_info"] = jsonOf(availabilityInfo);
  json["completion_tracking"] = completionTracking;
  json["completion_state"] = completionState;
  if (completedAt) json["completed_at"] = jsonOf(*completedAt);
  json["can_manual_complete"] = canManualComplete;
  json["can_download_files"] = canDownloadFiles;
  Json list = Json::array();
  for (const AssistantCatalogDate& date : dates) {
    Json entry = Json::object();
    entry["label"] = jsonOf(date.label);
    entry["data_id"] = jsonOf(date.dataId);
    // A date without a time still gets its entry, with label and data_id, so no listed date is
    // lost.
    if (date.at) entry["at"] = jsonOf(*date.at);
    list.push_back(std::move(entry));
  }
  json["dates"] = std::move(list);
  return json;
}

Json AssistantCatalogSection::toJson() const {
  Json json = Json::object();
  json["section_id"] = jsonOf(sectionId);
  json["name"] = jsonOf(name);
  json["modules"] = contextListJson(modules);
  json["user_visible"] = userVisible;
  return json;
}

// Absent totals, progress and start or end times are left out, so a missing key means the value is
// not known, which differs from a written 0.
Json AssistantCatalogCourse::toJson() const {
  Json json = Json::object();
  json["course_id"] = contextIdJson(courseId);
  json["name"] = jsonOf(name);
  json["short_name"] = jsonOf(shortName);
  json["category"] = jsonOf(category);
  if (startAt) json["start_at"] = jsonOf(*startAt);
  if (endAt) json["end_at"] = jsonOf(*endAt);
  json["teachers"] = jsonOf(teachers);
  json["sections"] = contextListJson(sections);
  json["truncated"] = truncated;
  if (progress) json["progress"] = *progress;
  json["completion_enabled"] = completionEnabled;
  json["completion_user_tracked"] = completionUserTracked;
  json["completed"] = completed;
  json["show_grades"] = showGrades;
  if (sectionCount) json["section_count"] = *sectionCount;
  if (visibleSectionCount) json["visible_section_count"] = *visibleSectionCount;
  if (moduleCount) json["module_count"] = *moduleCount;
  if (visibleModuleCount) json["visible_module_count"] = *visibleModuleCount;
  // The tables follow their total: without moduleCount they are not written even if filled. The
  // test is for presence, not size, so a count of 0 writes module_count 0 together with both
  // tables, {} where they are empty.
  if (moduleCount) {
    json["module_type_counts"] = countTableJson(moduleTypeCounts);
    json["completion_tracking_counts"] = countTableJson(completionTrackingCounts);
  }
  // Decided apart from the full counts, so a course can carry either group, both or neither.
  if (visibleModuleCount) {
    json["visible_module_type_counts"] = countTableJson(visibleModuleTypeCounts);
    json["visible_completion_tracking_counts"] = countTableJson(visibleCompletionTrackingCounts);
  }
  return json;
}

// The omitted and failed counts are written even at 0, so the reader can tell a full catalog from
// a partial one without guessing from missing keys.
Json AssistantCourseCatalog::toJson() const {
  Json json = Json::object();
  json["courses"] = contextListJson(courses);
  json["complete"] = complete;
  json["omitted_course_count"] = omittedCourseCount;
  json["failed_course_count"] = failedCourseCount;
  json["truncated"] = truncated;
  return json;
}

// Grade, range and percentage go through as they are held, with no calculation here; only the
// submission and grading times can be missing.
Json AssistantGradeItem::toJson() const {
  Json json = Json::object();
  json["item_id"] = contextIdJson(itemId);
  json["name"] = jsonOf(name);
  json["module_type"] = jsonOf(moduleType);
  json["course_module_id"] = contextIdJson(courseModuleId);
  json["grade"] = jsonOf(grade);
  json["range"] = jsonOf(range);
  json["percentage"] = jsonOf(percentage);
  json["feedback"] = jsonOf(feedback);
  json["hidden"] = hidden;
  json["locked"] = locked;
  if (submittedAt) json["submitted_at"] = jsonOf(*submittedAt);
  if (gradedAt) json["graded_at"] = jsonOf(*gradedAt);
  return json;
}

Json AssistantChoiceOptionContext::toJson() const {
  Json json = Json::object();
  json["option_id"] = contextIdJson(optionId);
  json["label"] = jsonOf(label);
  json["selected"] = selected;
  json["disabled"] = disabled;
  json["max_answers"] = maxAnswers;
  return json;
}

// One shape serves every kind of course result. The nested content, activity, quiz attempt and
// grades appear only when set, while lists and flags are written for each kind, empty or false
// included.
Json AssistantLernioToolResult::toJson() const {
  Json json = Json::object();
  json["result_key"] = jsonOf(resultKey);
  if (content) json["content"] = content->toJson();
  json["kind"] = jsonOf(kind);
  json["observed_at"] = jsonOf(observedAt);
  json["course_id"] = contextIdJson(courseId);
  json["module_ref"] = jsonOf(moduleRef);
  json["module_id"] = contextIdJson(moduleId);
  json["instance_id"] = contextIdJson(instanceId);
  json["module_type"] = jsonOf(moduleType);
  json["name"] = jsonOf(name);
  json["course_name"] = jsonOf(courseName);
  json["summary"] = jsonOf(summary);
  json["user_visible"] = userVisible;
  json["availability_info"] = jsonOf(availabilityInfo);
  json["completion_tracking"] = completionTracking;
  json["completion_state"] = completionState;
  if (completedAt) json["completed_at"] = jsonOf(*completedAt);
  json["capabilities"] = jsonOf(capabilities);
  json["files"] = contextListJson(files);
  if (activity) json["activity"] = activity->toJson();
  if (quizAttempt) json["quiz_attempt"] = quizAttempt->toJson();
  // Present grades without items still write the object with an empty list, which differs from a
  // result that carries no grades at all.
  if (courseGrades) {
    Json grades = Json::object();
    grades["course_id"] = contextIdJson(courseGrades->courseId);
    grades["items"] = contextListJson(courseGrades->items);
    grades["truncated"] = courseGrades->truncated;
    json["course_grades"] = std::move(grades);
  }
  json["choice_options"] = contextListJson(choiceOptions);
  json["choice_allow_multiple"] = choiceAllowMultiple;
  json["choice_allow_update"] = choiceAllowUpdate;
  json["truncated"] = truncated;
  return json;
}

// The version comes from the enclosing result, because the message does not hold one itself.
Json AssistantMailMessage::toJson(int mailToolVersion) const {
  Json json = Json::object();
  json["uid"] = uid;
  json["folder"] = jsonOf(folder);
  json["mailbox_uid_validity"] = mailboxUidValidity;
  json["sender_name"] = jsonOf(senderName);
  json["sender_email"] = jsonOf(senderEmail);
  json["recipients"] = jsonOf(recipients);
  json["cc"] = jsonOf(cc);
  json["subject"] = jsonOf(subject);
  if (receivedAt) json["received_at"] = jsonOf(*receivedAt);
  json["body_text"] = jsonOf(bodyText);
  json["content_state"] = jsonOf(contentState);
  // Body paging belongs to version 2 and up. A version 1 message still writes its text and content
  // state, but none of the offsets or the total.
  if (mailToolVersion >= 2) {
    json["body_offset"] = bodyOffset;
    json["total_body_characters"] = totalBodyCharacters;
    if (nextBodyOffset) json["next_body_offset"] = *nextBodyOffset;
  }
  json["attachments"] = contextListJson(attachments);
  return json;
}

// Both deadline_at and snoozed_until are present in every item, null when unset, so the set of
// keys does not vary between items.
Json AssistantRadarItem::toJson() const {
  Json json = Json::object();
  json["folder"] = jsonOf(folder);
  json["uid"] = uid;
  json["mailbox_uid_validity"] = mailboxUidValidity;
  json["status"] = jsonOf(status);
  json["summary"] = jsonOf(summary);
  json["action"] = jsonOf(action);
  json["category"] = jsonOf(category);
  json["deadline_at"] = optionalTimeOrNull(deadlineAt);
  json["deadline_evidence"] = jsonOf(deadlineEvidence);
  json["deadline_precision"] = jsonOf(deadlinePrecision);
  json["deadline_text"] = jsonOf(deadlineText);
  json["body_coverage"] = jsonOf(bodyCoverage);
  json["snoozed_until"] = optionalTimeOrNull(snoozedUntil);
  json["analyzed_at"] = jsonOf(analyzedAt);
  return json;
}

Json AssistantToolResult::toJson() const {
  Json json = Json::object();
  json["result_key"] = jsonOf(resultKey);
  // Only this kind writes the radar members; for any other kind they are ignored even if filled.
  // The mail members further down are written for radar results as well.
  const bool radar = kind == QLatin1String("mail_radar");
  if (radar) {
    json["radar_items"] = contextListJson(radarItems);
    json["radar_lookback_days"] = radarLookbackDays;
    json["radar_pending_count"] = radarPendingCount;
  }
  if (content) json["content"] = content->toJson();
  // An empty part id or name counts as not set and its key is left out.
  if (!attachmentPartId.isEmpty()) json["attachment_part_id"] = jsonOf(attachmentPartId);
  if (!attachmentName.isEmpty()) json["attachment_name"] = jsonOf(attachmentName);
  json["kind"] = jsonOf(kind);
  json["observed_at"] = jsonOf(observedAt);
  // Below version 2, a truncated result without messages is reported as "unavailable". With one
  // message it stays "truncated", and from version 2 it stays so even when empty.
  const bool unavailable = mailToolVersion < 2 && completeness == QLatin1String("truncated") && messages.isEmpty();
  json["completeness"] = unavailable ? Json("unavailable") : jsonOf(completeness);
  // From version 2 these four are written together, with next_cursor included even when it is
  // empty.
  if (mailToolVersion >= 2) {
    json["next_cursor"] = jsonOf(nextCursor);
    json["scan_complete"] = scanComplete;
    json["scanned_count"] = scannedCount;
    json["matched_count"] = matchedCount;
  }
  Json list = Json::array();
  for (const AssistantMailMessage& message : messages) list.push_back(message.toJson(mailToolVersion));
  json["messages"] = std::move(list);
  return json;
}

Json AssistantCatalogStats::toJson() const {
  Json json = Json::object();
  // Written as the enum's name, so reordering the enum's values does not change the output but
  // renaming one does.
  json["detail_level"] = jsonOf(enumValueName(detailLevel));
  json["selected_course_count"] = selectedCourseCount;
  json["content_network_loads"] = contentNetworkLoads;
  json["teacher_network_loads"] = teacherNetworkLoads;
  json["content_cache_hits"] = contentCacheHits;
  json["teacher_cache_hits"] = teacherCacheHits;
  json["failed_course_count"] = failedCourseCount;
  json["omitted_course_count"] = omittedCourseCount;
  json["serialized_bytes"] = serializedBytes;
  json["elapsed_ms"] = elapsedMs;
  return json;
}

// The completed flag wins over any stored status. A snooze ends at its exact time: snoozed until
// 10:00 reads as pending at 10:00. A snoozed item without a time stays snoozed. The item itself is
// not changed, so the result depends on the now passed in.
QString radarEffectiveStatus(const AssistantRadarItemState& item, Instant now) {
  if (item.completed) return QStringLiteral("completed");
  if (item.status == QLatin1String("snoozed") && item.snoozedUntil && *item.snoozedUntil <= now) {
    return QStringLiteral("pending");
  }
  return item.status;
}

// An item still awaiting analysis matches nothing, not even "all". "active" means neither
// completed nor cancelled, so a running snooze matches both "active" and "snoozed", and an expired
// one matches "pending" instead. An unknown argument matches only an item with that very status.
bool radarStatusFilter(QStringView statusArgument, const AssistantRadarItemState& item, Instant now) {
  if (item.analysisPending) return false;
  if (statusArgument == QLatin1String("all")) return true;
  const QString status = radarEffectiveStatus(item, now);
  if (statusArgument == QLatin1String("active")) {
    return status != QLatin1String("completed") && status != QLatin1String("cancelled");
  }
  return status == statusArgument;
}

// Counts the items still awaiting analysis, which are the ones radarStatusFilter hides. It has
// nothing to do with the "pending" status.
qint64 radarPendingCount(const QList<AssistantRadarItemState>& items) {
  return std::count_if(items.cbegin(), items.cend(), [](const AssistantRadarItemState& item) { return item.analysisPending; });
}

// Checks key names only, not their values: {} and {"status": "all"} pass, while {"limit": 5}, an
// array or null is refused.
bool radarToolArgumentsAccepted(const Json& arguments) {
  if (!arguments.is_object()) return false;
  for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
    if (it.key() != "status" && it.key() != "offset") return false;
  }
  return true;
}

}  // namespace zota

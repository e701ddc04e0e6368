#include "app/assistant/service/assistant_context_snapshot.h"

#include "app/assistant/service/assistant_json_fields.h"

namespace zota {

Json AssistantAcademicProfile::toJson() const {
  Json json = Json::object();
  json["programme_code"] = jsonOf(programmeCode);
  json["programme_name"] = jsonOf(programmeName);
  json["year"] = jsonOf(year);
  return json;
}

Json AssistantSnapshotCourse::toJson() const {
  Json json = Json::object();
  json["course_id"] = contextIdJson(courseId);
  json["name"] = jsonOf(name);
  json["teachers"] = jsonOf(teachers);
  return json;
}

Json AssistantSnapshotTerm::toJson() const {
  Json json = Json::object();
  json["label"] = jsonOf(label);
  json["as_of"] = jsonOf(asOf);
  return json;
}

Json AssistantSnapshotTermCourse::toJson() const {
  Json json = Json::object();
  json["course_id"] = contextIdJson(courseId);
  json["name"] = jsonOf(name);
  json["teachers"] = jsonOf(teachers);
  if (nextStartsAt) json["next_starts_at"] = jsonOf(*nextStartsAt);
  json["next_room"] = jsonOf(nextRoom);
  return json;
}

Json AssistantSnapshotDeadline::toJson() const {
  Json json = Json::object();
  json["item_id"] = contextIdJson(itemId);
  json["title"] = jsonOf(title);
  json["course_name"] = jsonOf(courseName);
  json["activity_type"] = jsonOf(activityType);
  json["due_at"] = jsonOf(dueAt);
  json["course_id"] = contextIdJson(courseId);
  json["course_module_id"] = contextIdJson(courseModuleId);
  json["instance_id"] = contextIdJson(instanceId);
  return json;
}

Json AssistantSnapshotScheduleItem::toJson() const {
  Json json = Json::object();
  json["course_id"] = jsonOf(courseId);
  json["course_name"] = jsonOf(courseName);
  json["room"] = jsonOf(room);
  json["starts_at"] = jsonOf(startsAt);
  json["ends_at"] = jsonOf(endsAt);
  return json;
}

Json AssistantSnapshotCalendarEvent::toJson() const {
  Json json = Json::object();
  json["kind"] = jsonOf(kind);
  if (name) json["name"] = jsonOf(*name);
  json["starts_on"] = contextDateJson(startsOn);
  json["ends_on"] = contextDateJson(endsOn);
  if (!reason.isEmpty()) json["reason"] = jsonOf(reason);
  if (sourceWeekday) json["source_weekday"] = *sourceWeekday;
  return json;
}

Json AssistantSnapshotCalendarDocument::toJson() const {
  Json json = Json::object();
  json["kind"] = jsonOf(kind);
  json["title"] = jsonOf(title);
  json["url"] = jsonOf(url);
  return json;
}

Json AssistantSnapshotCalendar::toJson() const {
  Json json = Json::object();
  json["semester_title"] = jsonOf(semesterTitle);
  if (!documentPages.isEmpty()) {
    Json pages = Json::array();
    for (const AssistantCalendarDocumentPage& page : documentPages) {
      Json entry = Json::object();
      entry["kind"] = jsonOf(page.kind);
      entry["content"] = page.content.toJson();
      pages.push_back(std::move(entry));
    }
    json["document_pages"] = std::move(pages);
  }
  json["timezone"] = "Asia/Shanghai";
  json["applies_to_selected_semester"] = appliesToSelectedSemester;
  json["semester_starts_on"] = contextDateJson(semesterStartsOn);
  json["last_class_day"] = contextDateJson(lastClassDay);
  json["events"] = contextListJson(events);
  json["documents"] = contextListJson(documents);
  return json;
}

Json AssistantSnapshotExamEntry::toJson() const {
  Json json = Json::object();
  json["course_code"] = jsonOf(courseCode);
  json["course_name"] = jsonOf(courseName);
  json["starts_at"] = jsonOf(startsAt);
  json["ends_at"] = jsonOf(endsAt);
  json["room"] = jsonOf(room);
  json["seat"] = jsonOf(seat);
  json["remark"] = jsonOf(remark);
  return json;
}

Json AssistantSnapshotExamTimetable::toJson() const {
  Json json = Json::object();
  json["semester_id"] = jsonOf(semesterId);
  json["semester_name"] = jsonOf(semesterName);
  json["availability"] = jsonOf(availability);
  json["entries"] = contextListJson(entries);
  return json;
}

Json AssistantSnapshotFixedScheduleEntry::toJson() const {
  Json json = Json::object();
  if (!kind.isEmpty()) json["kind"] = jsonOf(kind);
  if (!courseKey.isEmpty()) json["course_key"] = jsonOf(courseKey);
  json["id"] = jsonOf(id);
  json["title"] = jsonOf(title);
  json["location"] = jsonOf(location);
  json["weekday"] = weekday;
  json["start_minutes"] = startMinutes;
  json["end_minutes"] = endMinutes;
  json["repeat_type"] = jsonOf(repeatType);
  if (weekStart) json["week_start"] = jsonOf(*weekStart);
  json["entry_revision"] = entryRevision;
  json["collection_revision"] = collectionRevision;
  return json;
}

Json AssistantSnapshotFixedScheduleCourse::toJson() const {
  Json json = Json::object();
  json["key"] = jsonOf(key);
  json["name"] = jsonOf(name);
  json["code"] = jsonOf(code);
  json["semester_id"] = jsonOf(semesterId);
  return json;
}

Json AssistantLocationFix::toJson() const {
  Json json = Json::object();
  json["latitude"] = latitude;
  json["longitude"] = longitude;
  json["accuracy_meters"] = accuracyMeters < 0 ? Json(0) : Json(accuracyMeters);
  json["observed_at"] = jsonOf(observedAt);
  return json;
}

Json AssistantContextSnapshot::toJson() const {
  Json json = Json::object();
  json["version"] = jsonOf(version);
  if (version == QLatin1String("5") && mailRadarAvailable) json["mail_radar_available"] = true;
  Json sourceNames = Json::array();
  for (const AssistantContextSource source : sources) sourceNames.push_back(jsonOf(assistantWireName(source)));
  json["sources"] = std::move(sourceNames);
  if (academicProfile) json["academic_profile"] = academicProfile->toJson();
  json["courses"] = contextListJson(courses);
  if (term) json["term"] = term->toJson();
  json["term_courses"] = contextListJson(termCourses);
  if (lernioCourseCatalog) json["lernio_course_catalog"] = lernioCourseCatalog->toJson();
  if (lernioActivity) json["lernio_activity"] = lernioActivity->toJson();
  if (lernioQuizAttempt) json["lernio_quiz_attempt"] = lernioQuizAttempt->toJson();
  if (!lernioToolResults.isEmpty()) json["lernio_tool_results"] = contextListJson(lernioToolResults);
  json["deadlines"] = contextListJson(deadlines);
  json["schedule"] = contextListJson(schedule);
  if (academicCalendar) json["academic_calendar"] = academicCalendar->toJson();
  if (examTimetable) json["exam_timetable"] = examTimetable->toJson();
  json["mail_summaries"] = contextListJson(mailSummaries);
  if (selectedMail) json["selected_mail"] = selectedMail->toJson();
  if (!mailToolResults.isEmpty()) json["mail_tool_results"] = contextListJson(mailToolResults);
  json["school_activities"] = Json::array();  // no builder fills it
  if (fixedScheduleVersion == 2) {
    json["fixed_schedule_version"] = 2;
    json["fixed_schedule_courses"] = contextListJson(fixedScheduleCourses);
  }
  json["ta_courses"] = contextListJson(taCourses);
  if (taCourseCollectionRevision) json["ta_course_collection_revision"] = *taCourseCollectionRevision;
  if (currentPage) json["current_page"] = currentPage->toJson();
  if (currentLocation) json["current_location"] = currentLocation->toJson();
  return json;
}

}  // namespace zota

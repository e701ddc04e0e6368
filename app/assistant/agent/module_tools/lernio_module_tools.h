// The assistant's module tools. readLernioModule answers "get_lernio_module": one module by its reference
// (visibility, its files, its assignment, forum, quiz or access record as the site allows, the capabilities
// the student has, a summary) in one result of at most 22,528 bytes of JSON, shrunk step by step in a fixed
// order. readLernioContent answers "read_lernio_content": a 16,000-byte window of one of the module's longer
// texts (description, file list, one file's text, a quiz page, forum discussions or posts, a page,
// questionnaire or lesson body). Neither writes to the platform. Reference states fail as state errors:
// malformed "Lernio 课程模块引用无效。", pointing to nothing "Lernio 课程模块引用已失效。", now naming another
// module "Lernio 课程模块引用已变化。"; a session that changed meanwhile "登录状态已变化。". A per-type read of the
// module tool that fails for another reason than the login state leaves its unavailable text as the summary.
// UI thread only.
#pragma once

#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/service/assistant_tool_results.h"

#include <QCoroTask>
#include <QString>

namespace zota {

inline constexpr qint64 kModuleResultBudget = 22'528;

QCoro::Task<AssistantLernioToolResult> readLernioModule(AssistantLocalTools& tools, QString reference, bool protocol5);

QCoro::Task<AssistantLernioToolResult> readLernioContent(AssistantLocalTools& tools, QString reference, qint64 itemId,
                                                         QString kind, qint64 offset, qint64 page);

// "get_lernio_course_grades": the student's grade report of one enrolled, visible course, at most 64 items,
// the last dropped until the result fits 22,528 bytes. State errors "学校当前未开放 Lernio 成绩读取能力。",
// "Lernio 课程标识已失效。", "该课程当前未向学生显示成绩。", "Lernio 成绩结果超过安全上下文大小。"; the report
// read's MoodleApiException as it is.
QCoro::Task<AssistantLernioToolResult> readCourseGrades(AssistantLocalTools& tools, QString courseId);

// "get_lernio_activity": the full activity context of the one timeline item with that id ("Lernio 活动稳定标识已失效。"
// unless exactly one), its module found best effort in the course contents.
QCoro::Task<AssistantActivityContext> readLernioActivity(AssistantLocalTools& tools, QString itemId);
// "get_lernio_quiz_attempt": the open attempt of the one quiz item with that id ("Lernio 测验稳定标识已失效。",
// "该 Lernio 活动不是 Quiz。"), at most 40 questions within 98,304 bytes of question JSON.
QCoro::Task<AssistantQuizAttemptContext> readLernioQuizAttempt(AssistantLocalTools& tools, QString itemId);

// The module result's text halved: the first length / 2 characters without trailing white space; one
// character becomes empty.
QString halveText(const QString& text);

}  // namespace zota

#include "app/assistant/agent/client_tool_runner.h"

#include "app/assistant/agent/calendar/assistant_calendar_context.h"
#include "app/assistant/agent/catalog/lernio_course_catalog.h"
#include "app/assistant/agent/context/context_snapshot_builder.h"
#include "app/assistant/agent/context/question_classifiers.h"
#include "app/assistant/agent/module_tools/lernio_module_tools.h"
#include "app/assistant/agent/course_index/course_index.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/base/enum_text.h"

#include <QRegularExpression>
#include "app/assistant/agent/context/context_sources.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/schedule/fixed_schedule_store.h"

namespace zota {

namespace {

using S = AssistantContextSource;

using assistant_errors::refuse;

const char16_t* progressLabel(S source) {
  switch (source) {
    case S::academicProfile: return u"专业信息";
    case S::courses: return u"课程概览";
    case S::termCourses: return u"学期课程";
    case S::lernioCourseCatalog: return u"Lernio 课程活动索引";
    case S::lernioActivity: return u"Lernio 活动详情";
    case S::lernioQuizAttempt: return u"Lernio Quiz 作答";
    case S::lernioToolResults: return u"Lernio 课程模块";
    case S::deadlines: return u"课程 DDL";
    case S::schedule: return u"课表查询";
    case S::academicCalendar: return u"校历日期";
    case S::examTimetable: return u"考试安排";
    case S::mailSummaries: return u"邮件摘要";
    case S::selectedMail: return u"当前邮件";
    case S::mailToolResults: return u"邮件正文";
    case S::schoolActivities: return u"校园活动";
    case S::taCourses: return u"固定日程";
    case S::currentPage: return u"当前页面";
    case S::currentLocation: return u"当前位置";
  }
  return u"";
}

bool takesArguments(const QString& name, S source) {
  switch (source) {
    case S::lernioCourseCatalog:
    case S::lernioActivity:
    case S::lernioQuizAttempt:
    case S::lernioToolResults:
    case S::mailToolResults: return true;
    default: return name == QLatin1String("read_academic_calendar_document");
  }
}

CourseIndexInputs courseIndexInputs(AssistantLocalTools& tools) {
  SchoolSessionController* session = tools.session();
  if (!session) return {{}, {}, tools.clock().now()};
  return {session->courses(), session->timeline(), tools.clock().now()};
}

// The catalog tool's arguments turned into the search it runs.
CatalogSearchRequest catalogRequest(AssistantLocalTools& tools, const Json& arguments, const QString& message) {
  const auto invalid = [] { refuse(u"Kiwo课程目录工具参数无效。"); };
  const Json* query = arguments.is_object() && arguments.contains("query") ? &arguments["query"] : nullptr;
  if (!query || !query->is_string()) invalid();
  const QString trimmedQuery = qStringOf(query->get<std::string>()).trimmed();
  if (trimmedQuery.isEmpty() || trimmedQuery.size() > 300) invalid();
  std::optional<bool> includeDetails;
  if (arguments.contains("include_details")) {
    if (!arguments["include_details"].is_boolean()) invalid();
    includeDetails = arguments["include_details"].get<bool>();
  }
  std::optional<AssistantLernioCatalogDetailLevel> level;
  if (arguments.contains("detail_level")) {
    const Json& given = arguments["detail_level"];
    if (!given.is_string()) invalid();
    level = enumFromValueName<AssistantLernioCatalogDetailLevel>(qStringOf(given.get<std::string>()));
    if (!level) invalid();
  }
  const QString question = message.trimmed();
  const CourseIndexInputs index = courseIndexInputs(tools);
  if (!question.isEmpty() && level &&
      (*level == AssistantLernioCatalogDetailLevel::summary || *level == AssistantLernioCatalogDetailLevel::aggregates) &&
      questionNeedsModuleDetail(question, index)) {
    level = AssistantLernioCatalogDetailLevel::modules;
  }
  const QString text = question.isEmpty() ? trimmedQuery : question + u'\n' + trimmedQuery;
  CatalogSearchRequest request;
  request.includeDetails = !level ? (includeDetails.value_or(false) || needsCatalogDetails(text))
                                  : *level != AssistantLernioCatalogDetailLevel::summary;
  request.question = !question.isEmpty() && questionNamesCourse(question, index) ? question : trimmedQuery;
  request.detailLevel = level ? *level : detailLevelForQuestion(text, request.includeDetails);
  request.extraText = question;
  return request;
}

}  // namespace

// A non-negative integer argument, 0 when absent; none when it is anything else.
std::optional<qint64> countArgument(const Json& arguments, const char* key) {
  if (!arguments.contains(key)) return 0;
  const std::optional<qint64> value = jsonInt64(arguments[key]);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// The one text member `key`, matching the form; none otherwise.
std::optional<QString> onlyTextArgument(const Json& arguments, const char* key, const QString& form) {
  if (!arguments.is_object() || arguments.size() != 1 || !arguments.contains(key) || !arguments[key].is_string()) {
    return std::nullopt;
  }
  const QString text = qStringOf(arguments[key].get<std::string>());
  if (!QRegularExpression(form).match(text).hasMatch()) return std::nullopt;
  return text;
}

struct ContentArguments {
  QString reference;
  QString kind = QStringLiteral("description");
  qint64 offset = 0;
  qint64 itemId = 0;
  qint64 page = 0;
};

ContentArguments contentArguments(const Json& arguments) {
  const auto invalid = [] { refuse(u"Kiwo正文读取参数无效。"); };
  if (!arguments.is_object()) invalid();
  const QStringList known = {u"module_ref"_qs, u"kind"_qs, u"offset"_qs, u"item_id"_qs, u"page"_qs};
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (!known.contains(qStringOf(it.key()))) invalid();
  }
  if (!arguments.contains("module_ref") || !arguments["module_ref"].is_string()) invalid();
  ContentArguments parsed;
  parsed.reference = qStringOf(arguments["module_ref"].get<std::string>());
  if (arguments.contains("kind")) {
    if (!arguments["kind"].is_string()) invalid();
    parsed.kind = qStringOf(arguments["kind"].get<std::string>());
  }
  const QStringList kinds = {u"description"_qs, u"quiz"_qs, u"files"_qs, u"file"_qs, u"discussion"_qs};
  if (!kinds.contains(parsed.kind)) invalid();
  const std::optional<qint64> offset = countArgument(arguments, "offset");
  const std::optional<qint64> itemId = countArgument(arguments, "item_id");
  const std::optional<qint64> page = countArgument(arguments, "page");
  if (!offset || !itemId || !page) invalid();
  parsed.offset = *offset;
  parsed.itemId = *itemId;
  parsed.page = *page;
  return parsed;
}

QCoro::Task<AssistantLernioToolResult> runLernioToolResult(AssistantLocalTools& tools, const QString& name,
                                                           const Json& arguments, const QString& protocol) {
  if (protocol != u"4" && protocol != u"5") refuse(u"当前服务端不支持 Lernio 多结果工具。");
  if (name == u"get_lernio_module") {
    const std::optional<QString> reference = onlyTextArgument(
        arguments, "module_ref", QStringLiteral("^m1:[1-9][0-9]{0,19}:[1-9][0-9]{0,19}:[1-9][0-9]{0,19}:[a-z][a-z0-9_]{0,79}$"));
    if (!reference) refuse(u"Kiwo课程模块工具参数无效。");
    QCoro::Task<AssistantLernioToolResult> reading = readLernioModule(tools, *reference, protocol == u"5");
    AssistantLernioToolResult result = co_await std::move(reading);
    co_return result;
  }
  if (name == u"get_lernio_course_grades") {
    const std::optional<QString> courseId = onlyTextArgument(arguments, "course_id", QStringLiteral("^[1-9][0-9]{0,19}$"));
    if (!courseId) refuse(u"Kiwo课程成绩工具参数无效。");
    QCoro::Task<AssistantLernioToolResult> reading = readCourseGrades(tools, *courseId);
    AssistantLernioToolResult result = co_await std::move(reading);
    co_return result;
  }
  const ContentArguments content = contentArguments(arguments);
  QCoro::Task<AssistantLernioToolResult> reading =
      readLernioContent(tools, content.reference, content.itemId, content.kind, content.offset, content.page);
  AssistantLernioToolResult result = co_await std::move(reading);
  co_return result;
}

// The item id of the activity and quiz tools: the only key, a text of 1 to 120 characters once trimmed.
std::optional<QString> itemIdArgument(const Json& arguments) {
  if (!arguments.is_object() || arguments.size() != 1 || !arguments.contains("item_id") || !arguments["item_id"].is_string()) {
    return std::nullopt;
  }
  const QString id = qStringOf(arguments["item_id"].get<std::string>()).trimmed();
  if (id.isEmpty() || id.size() > 120) return std::nullopt;
  return id;
}

bool hasLocalReader(AssistantContextSource source, bool withMailTools) {
  switch (source) {
    case S::mailToolResults: return withMailTools;
    case S::academicCalendar:
    case S::lernioActivity:
    case S::lernioQuizAttempt:
    case S::lernioCourseCatalog:
    case S::lernioToolResults:
    case S::academicProfile:
    case S::courses:
    case S::termCourses:
    case S::deadlines:
    case S::schedule:
    case S::examTimetable:
    case S::mailSummaries:
    case S::selectedMail:
    case S::taCourses:
    case S::currentPage:
    case S::currentLocation: return true;
    default: return false;
  }
}

std::optional<AssistantContextSource> clientToolSource(const QString& name) {
  for (const AssistantClientTool& tool : supportedClientTools()) {
    if (name == QLatin1String(tool.name)) return tool.source;
  }
  return std::nullopt;
}

QString clientToolProgressText(AssistantContextSource source) {
  return QString::fromUtf16(u"Kiwo正在调用「") + QString::fromUtf16(progressLabel(source)) + QString::fromUtf16(u"」技能");
}

AssistantToolRunner::AssistantToolRunner(AssistantLocalTools& tools, PositionSourceFactory positions, const Clock& clock,
                                         AssistantMailTools* mail, MailRadarReader radar)
    : tools_(tools), positions_(std::move(positions)), clock_(clock), mail_(mail), radar_(std::move(radar)) {}

namespace {

[[noreturn]] void refuseArgument(const char16_t* text) { throw AssistantToolArgumentException(QString::fromUtf16(text)); }

// An int argument: its value, the fallback when absent, none when present but no int.
std::optional<qint64> intArgument(const Json& arguments, const char* key, qint64 fallback) {
  const auto found = arguments.find(key);
  if (found == arguments.end()) return fallback;
  return jsonInt64(*found);
}

void requireLoaded(const QList<MailMessageKey>& keys, const QSet<QString>& loaded, const char16_t* refusal) {
  for (const MailMessageKey& key : keys) {
    if (!loaded.contains(mailKeyText(key))) refuseArgument(refusal);
  }
}

struct CalendarDocumentArguments {
  QString kind;
  qint64 offset = 0;
};

CalendarDocumentArguments calendarDocumentArguments(const Json& arguments) {
  const auto invalid = [] { refuseArgument(u"校历正文参数无效。"); };
  if (!arguments.is_object()) invalid();
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (it.key() != "kind" && it.key() != "offset") invalid();
  }
  const auto kind = arguments.find("kind");
  if (kind == arguments.end() || !kind->is_string()) invalid();
  CalendarDocumentArguments parsed;
  parsed.kind = qStringOf(kind->get<std::string>());
  if (parsed.kind != u"academic_calendar" && parsed.kind != u"class_schedule") invalid();
  const std::optional<qint64> offset = countArgument(arguments, "offset");
  if (!offset) invalid();
  parsed.offset = *offset;
  return parsed;
}

}  // namespace

QCoro::Task<AssistantToolResult> AssistantToolRunner::runMailTool(const AssistantToolCallInput& input) {
  if (input.contextProtocol != QLatin1String("5")) refuse(u"当前服务端不支持邮件正文工具。");
  const QString& name = input.call.name;
  if (name == QLatin1String("get_mail_radar")) {
    if (!radar_) refuse(u"Kiwo请求了当前不可用的客户端工具。");
    QCoro::Task<AssistantToolResult> reading = radar_(input.call.arguments);
    try {
      AssistantToolResult result = co_await std::move(reading);
      co_return result;
    } catch (const StateError& error) {
      throw AssistantServiceException(error.text());
    }
  }
  if (!mail_) refuse(u"Kiwo请求了当前不可用的客户端工具。");
  const Json arguments = input.call.arguments.is_object() ? input.call.arguments : Json::object();
  if (name == QLatin1String("find_mail_messages")) {
    const MailSearchArgs args = parseFindMailMessagesArgs(arguments);
    const std::optional<qint64> version = intArgument(arguments, "protocol_version", 1);
    if (!version) refuseArgument(u"Kiwo邮件搜索参数无效。");
    QCoro::Task<AssistantToolResult> searching = mail_->findMailMessages(args, int(*version));
    AssistantToolResult result = co_await std::move(searching);
    co_return result;
  }
  if (name == QLatin1String("read_mail_messages")) {
    const QList<MailMessageKey> keys = parseReadMailMessagesArgs(arguments);
    requireLoaded(keys, input.loadedMailKeys, u"Kiwo请求的邮件没有出现在当前已加载结果中。");
    const std::optional<qint64> offset = intArgument(arguments, "body_offset", 0);
    const std::optional<qint64> version = intArgument(arguments, "protocol_version", 1);
    if (!version) refuseArgument(u"Kiwo邮件读取参数无效。");
    QCoro::Task<AssistantToolResult> reading = mail_->readMailMessages(keys, offset.value_or(0), int(*version));
    AssistantToolResult result = co_await std::move(reading);
    co_return result;
  }
  if (name == QLatin1String("read_mail_attachment_text")) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
      if (it.key() != "folder" && it.key() != "uid" && it.key() != "mailbox_uid_validity" && it.key() != "part_id" &&
          it.key() != "offset")
        refuseArgument(u"邮件附件参数无效。");
    }
    const auto partId = arguments.find("part_id");
    const std::optional<qint64> offset = intArgument(arguments, "offset", 0);
    if (partId == arguments.end() || !partId->is_string() || partId->get<std::string>().empty() || !offset || *offset < 0)
      refuseArgument(u"邮件附件参数无效。");
    Json entry = Json::object();
    for (const char* key : {"folder", "uid", "mailbox_uid_validity"}) {
      if (const auto found = arguments.find(key); found != arguments.end()) entry[key] = *found;
    }
    Json messages = Json::object();
    messages["messages"] = Json::array({std::move(entry)});
    const QList<MailMessageKey> keys = parseReadMailMessagesArgs(messages);
    requireLoaded(keys, input.loadedMailKeys, u"请先读取目标邮件。");
    QCoro::Task<AssistantToolResult> reading =
        mail_->readMailAttachmentText(keys.first(), qStringOf(partId->get<std::string>()), *offset);
    AssistantToolResult result = co_await std::move(reading);
    co_return result;
  }
  refuse(u"Kiwo请求了当前不可用的客户端工具。");
}

QCoro::Task<AssistantLocationFix> AssistantToolRunner::readCurrentLocation() {
  QCoro::Task<CurrentPositionResult> reading = requestCurrentPosition(positions_);
  const CurrentPositionResult result = co_await std::move(reading);
  if (result.fix) co_return *result.fix;
  switch (result.failure) {
    case CurrentPositionFailure::serviceOff: refuse(u"请先在系统设置中开启定位服务。");
    case CurrentPositionFailure::denied: refuse(u"未获得定位权限，无法查看当前位置。");
    case CurrentPositionFailure::noFix: break;
  }
  refuse(u"暂时无法读取当前位置，请稍后重试。");
}

QCoro::Task<AssistantClientToolOutcome> AssistantToolRunner::runClientToolCall(AssistantToolCallInput input) {
  const SteadyInstant started = clock_.steadyNow();
  const std::optional<S> found = clientToolSource(input.call.name);
  if (!found) refuse(u"Kiwo请求了客户端不支持的工具。");
  const S source = *found;
  const bool hasArguments = input.call.arguments.is_object() && !input.call.arguments.empty();
  if (!takesArguments(input.call.name, source) && hasArguments) refuse(u"Kiwo工具参数无效。");
  if (input.progress) input.progress(clientToolProgressText(source));

  const bool needsTimetable = source == S::academicProfile || source == S::schedule || source == S::termCourses ||
                              source == S::examTimetable || (source == S::taCourses && tools_.isFixedScheduleVersion2());
  if (needsTimetable) {
    QCoro::Task<void> loading = tools_.refreshTimetable();
    co_await std::move(loading);
  }
  if (source == S::schedule || source == S::taCourses) {
    QCoro::Task<FixedScheduleLoadResult> reading = tools_.fixedScheduleEntriesForTools();
    const FixedScheduleLoadResult fixed = co_await std::move(reading);
    if (!fixed.isSuccess()) refuse(u"本机固定日程暂时无法读取，请稍后重试。");
  }
  if (source == S::academicProfile && !contextSourcesWithLocalData(tools_).contains(S::academicProfile))
    refuse(u"课表中暂时没有可识别的专业信息。");

  AssistantSnapshotInputs inputs;
  if (source == S::lernioActivity || source == S::lernioQuizAttempt) {
    const bool activity = source == S::lernioActivity;
    const std::optional<QString> itemId = itemIdArgument(input.call.arguments);
    if (!itemId) refuse(activity ? u"Kiwo活动详情工具参数无效。" : u"Kiwo测验工具参数无效。");
    // Whatever fails in the read, the back end is told the item moved on.
    bool failed = false;
    try {
      if (activity) {
        QCoro::Task<AssistantActivityContext> reading = readLernioActivity(tools_, *itemId);
        inputs.activity = co_await std::move(reading);
      } else {
        QCoro::Task<AssistantQuizAttemptContext> reading = readLernioQuizAttempt(tools_, *itemId);
        inputs.quizAttempt = co_await std::move(reading);
      }
    } catch (...) {
      failed = true;
    }
    if (failed) refuse(activity ? u"该 Lernio 活动已变化，请重新读取活动索引。" : u"该 Quiz 状态已变化，请重新读取活动索引。");
  } else if (source == S::lernioToolResults) {
    QCoro::Task<AssistantLernioToolResult> reading =
        runLernioToolResult(tools_, input.call.name, input.call.arguments, input.contextProtocol);
    AssistantLernioToolResult result = co_await std::move(reading);
    inputs.lernioResults.append(std::move(result));
  } else if (source == S::lernioCourseCatalog) {
    CatalogSearchRequest request = catalogRequest(tools_, input.call.arguments, input.question);
    QCoro::Task<AssistantCourseCatalog> searching =
        searchLernioCourseCatalog(tools_, std::move(request), input.catalogStats);
    inputs.catalog = co_await std::move(searching);
  } else if (source == S::mailSummaries) {
    QCoro::Task<QList<AssistantSnapshotMailSummary>> collecting = tools_.collectMailSummaries();
    QList<AssistantSnapshotMailSummary> summaries = co_await std::move(collecting);
    inputs.mailSummaries = std::move(summaries);
  } else if (source == S::mailToolResults && canRead(source)) {
    QCoro::Task<AssistantToolResult> reading = runMailTool(input);
    AssistantToolResult result = co_await std::move(reading);
    inputs.mailResults = {std::move(result)};
  } else if (source == S::currentLocation) {
    if (!input.locationAllowed) refuse(u"这次问题没有明确请求当前位置，已拒绝定位工具。");
    QCoro::Task<AssistantLocationFix> locating = readCurrentLocation();
    inputs.location = co_await std::move(locating);
  } else if (source == S::academicCalendar) {
    if (input.call.name == QLatin1String("read_academic_calendar_document")) {
      const CalendarDocumentArguments document = calendarDocumentArguments(input.call.arguments);
      QCoro::Task<AssistantSnapshotCalendar> reading = readCalendarDocument(tools_, document.kind, document.offset);
      inputs.calendar = co_await std::move(reading);
    } else {
      QCoro::Task<AssistantSnapshotCalendar> reading = buildCalendarContext(tools_);
      inputs.calendar = co_await std::move(reading);
    }
  } else if (!canRead(source)) {
    refuse(u"Kiwo请求了当前不可用的客户端工具。");
  }
  AssistantContextSnapshot snapshot;
  try {
    snapshot = buildContextSnapshot(tools_, {source}, input.contextProtocol, inputs);
  } catch (const StateError& error) {
    throw AssistantServiceException(error.text());
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steadyNow() - started);
  co_return AssistantClientToolOutcome{input.call.callId, std::move(snapshot), qint64(elapsed.count())};
}

}  // namespace zota

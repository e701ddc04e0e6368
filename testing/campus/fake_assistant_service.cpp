#include "testing/campus/fake_assistant_service.h"

#include "testing/campus/route_set_helpers.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <stdexcept>

namespace zota::testing::campus {

namespace {

using namespace std::chrono_literals;

AssistantJson detailBody(const char* code, const char* stage, const char* policy) {
  return AssistantJson{{"detail", {{"code", code}, {"stage", stage}, {"retry_policy", policy}}}};
}

// A document that may be left out of a data folder: none then.
AssistantJson readOptionalDocument(const QString& path) {
  if (!QFile::exists(path)) return AssistantJson::object();
  return readJsonFile(path);
}

std::optional<AssistantJson> objectOf(const QByteArray& body) {
  try {
    AssistantJson value = AssistantJson::parse(body.begin(), body.end());
    if (value.is_object()) return value;
  } catch (const AssistantJson::exception&) {
  }
  return std::nullopt;
}

// A 200 head and the start of a body, then the connection breaks.
FakeResponse brokenAnswer() {
  FakeResponse response = FakeResponse::droppedMidBody("{\"request_id\":", 4096);
  response.withHeader("Content-Type", "application/json");
  return response;
}

// The demo replies a student can ask for in the sandbox: a study plan in a table with a formula and an
// action link, mails drafted as one or two compose actions, and the campus-life hub.
struct DemoReply {
  QString answer;
  AssistantJson actions = AssistantJson::array();
};

AssistantJson composeAction(const char* id, const char* title, const char* recipient, const char* subject,
                            const char* body) {
  return AssistantJson{{"type", "compose_email"}, {"title", title},       {"requires_confirmation", true},
                       {"action_id", id},         {"recipient", recipient}, {"subject", subject},
                       {"body", body}};
}

std::optional<DemoReply> demoReplyFor(const QString& message) {
  if (message.contains(QStringLiteral("复习计划"))) {
    DemoReply reply;
    reply.answer = QStringLiteral(
        "可以，下面是按天排好的线性代数复习计划：\n\n"
        "| 日期 | 内容 | 用时 |\n"
        "| --- | --- | --- |\n"
        "| 周一 | 行列式与矩阵运算 | 2 小时 |\n"
        "| 周二 | 特征值与特征向量 | 2.5 小时 |\n"
        "| 周三 | 二次型与正定性 | 2 小时 |\n"
        "| 周四 | 往年卷一套 | 2 小时 |\n\n"
        "特征值由特征方程求出：\n\n"
        "$$\\det(A - \\lambda I) = 0$$\n\n"
        "考前记得看一眼[教务处的考试安排](assistant-action:exam-notice)。");
    reply.actions.push_back(AssistantJson{{"type", "open_page"},
                                          {"title", "教务处考试安排"},
                                          {"requires_confirmation", false},
                                          {"action_id", "exam-notice"},
                                          {"url", "https://jwc.zota.edu.cn/"}});
    return reply;
  }
  if (message.contains(QStringLiteral("两封邮件"))) {
    DemoReply reply;
    reply.answer = QStringLiteral("我拟好了两封邮件，选一封打开修改后再发送。");
    reply.actions.push_back(composeAction("mail-teacher", "给王老师请假", "wanglaoshi@zota.edu.cn", "周三实验课请假",
                                          "王老师您好：\n\n我周三下午因病无法参加物理实验课，想申请补做，谢谢！"));
    reply.actions.push_back(composeAction("mail-ta", "问助教补做时间", "ta-physics@zota.edu.cn", "物理实验补做时间",
                                          "助教您好：\n\n请问这周物理实验的补做安排在什么时间？谢谢！"));
    return reply;
  }
  if (message.contains(QStringLiteral("QX生活"))) {
    DemoReply reply;
    reply.answer = QStringLiteral("食堂、图书馆和校园里的生活服务都在QX生活里，点下面打开。");
    reply.actions.push_back(AssistantJson{{"type", "open_qx_life_entry"},
                                          {"title", "打开QX生活"},
                                          {"requires_confirmation", false},
                                          {"action_id", "demo-life"},
                                          {"target_id", ""}});
    return reply;
  }
  if (message.contains(QStringLiteral("写邮件")) || message.contains(QStringLiteral("写一封邮件"))) {
    DemoReply reply;
    reply.answer = QStringLiteral("邮件草稿已经准备好，打开后可以修改再发送。");
    reply.actions.push_back(composeAction("mail-teacher", "给王老师请假", "wanglaoshi@zota.edu.cn", "周三实验课请假",
                                          "王老师您好：\n\n我周三下午因病无法参加物理实验课，想申请补做，谢谢！"));
    return reply;
  }
  return std::nullopt;
}

// The sandbox's action demos that read a course module first: the module a question names, and the action
// the second round proposes on it.
const char kDemoManualPage[] = "m1:102:362:42:page";
const char kDemoChoice[] = "m1:102:361:41:choice";

std::optional<const char*> demoModuleFor(const QString& message) {
  if (message.contains(QStringLiteral("标记完成"))) return kDemoManualPage;
  if (message.contains(QStringLiteral("投票")) || message.contains(QStringLiteral("选择时间"))) return kDemoChoice;
  return std::nullopt;
}

std::optional<DemoReply> demoActionReplyFor(const QString& message) {
  DemoReply reply;
  if (message.contains(QStringLiteral("标记完成"))) {
    reply.answer = QStringLiteral("“课程阅读材料”需要手动标记完成，点下面的按钮即可。");
    reply.actions.push_back(AssistantJson{{"type", "set_lernio_completion"},
                                          {"title", "标记为完成"},
                                          {"requires_confirmation", true},
                                          {"action_id", "demo-completion"},
                                          {"target_id", kDemoManualPage},
                                          {"lernio_completed", true}});
    return reply;
  }
  if (message.contains(QStringLiteral("投票")) || message.contains(QStringLiteral("选择时间"))) {
    reply.answer = QStringLiteral("答疑时间投票还开着，选一个你方便的时间提交。");
    reply.actions.push_back(AssistantJson{{"type", "submit_lernio_choice"},
                                          {"title", "选择周五 16:00"},
                                          {"requires_confirmation", true},
                                          {"action_id", "demo-choice"},
                                          {"target_id", kDemoChoice},
                                          {"choice_option_ids", {"413"}}});
    return reply;
  }
  if (message.contains(QStringLiteral("提醒我"))) {
    const QString at = QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate);
    reply.answer = QStringLiteral("好的，十分钟后提醒你。");
    reply.actions.push_back(AssistantJson{{"type", "schedule_notification"},
                                          {"title", "十分钟后提醒"},
                                          {"requires_confirmation", true},
                                          {"action_id", "demo-reminder"},
                                          {"notification_title", "该出发去实验室了"},
                                          {"notification_body", "物理实验 14:00 开始，记得带实验报告。"},
                                          {"notification_at", at.toStdString()}});
    return reply;
  }
  return std::nullopt;
}

QString newServerRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QByteArray eventText(const char* name, const AssistantJson& data, const char* lineEnd = "\n") {
  return QByteArray("event: ") + name + lineEnd + "data: " + QByteArray::fromStdString(data.dump()) + lineEnd + lineEnd;
}

AssistantJson eventData(const char* name, const QString& serverRequestId, const QString& clientRequestId) {
  return AssistantJson{{"version", 1},
                       {"event", name},
                       {"request_id", serverRequestId.toStdString()},
                       {"client_request_id", clientRequestId.toStdString()}};
}

FakeResponse streamOf(QList<QByteArray> pieces) {
  FakeResponse response;
  response.framing = FakeResponse::Framing::Chunked;
  response.withHeader("Content-Type", "text/event-stream; charset=utf-8");
  response.withHeader("Cache-Control", "no-cache");
  for (QByteArray& piece : pieces) response.pieces.append({std::move(piece), 0ms});
  return response;
}

}  // namespace

QString FakeAssistantService::defaultDemoDataFolder() {
  return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/assistant");
}

FakeAssistantService::FakeAssistantService(FakeQxService& qx, QString demoDataFolder)
    : qx_(qx),
      quota_(readJsonFile(demoDataFolder + QStringLiteral("/quota.json"))),
      capabilities_(readJsonFile(demoDataFolder + QStringLiteral("/capabilities.json"))),
      demoHistory_(readOptionalDocument(demoDataFolder + QStringLiteral("/history.json"))),
      demoMemories_(readOptionalDocument(demoDataFolder + QStringLiteral("/memories.json"))) {}

FakeAssistantService::HistoryDocument& FakeAssistantService::history(const QString& email) {
  auto found = histories_.find(email);
  if (found == histories_.end()) {
    HistoryDocument document;
    document.version = demoHistory_.value("version", 0);
    document.conversations = demoHistory_.value("conversations", AssistantJson::array());
    for (const AssistantJson& id : demoHistory_.value("deleted_ids", AssistantJson::array())) document.deletedIds.insert(id.get<std::string>());
    found = histories_.emplace(email, std::move(document)).first;
  }
  return found->second;
}

FakeAssistantService::MemoryDocument& FakeAssistantService::memories(const QString& email) {
  auto found = memoryDocuments_.find(email);
  if (found == memoryDocuments_.end()) {
    MemoryDocument document;
    document.version = demoMemories_.value("version", 0);
    document.entries = demoMemories_.value("entries", AssistantJson::array());
    found = memoryDocuments_.emplace(email, std::move(document)).first;
  }
  return found->second;
}

void FakeAssistantService::holdNext(const QString& path) { ++holds_[path]; }

bool FakeAssistantService::isHolding(const QString& path) const {
  const auto found = held_.find(path);
  return found != held_.end() && !found->second.empty();
}

void FakeAssistantService::release(const QString& path) {
  auto found = held_.find(path);
  if (found == held_.end() || found->second.empty()) return;
  HeldAnswer next = std::move(found->second.front());
  found->second.pop_front();
  next.stream->sendRaw(next.body);
  next.stream->finish();
}

void FakeAssistantService::mount(FakeHttpsServer& server) {
  for (const QString& path :
       {chatPath, agentTurnPath, agentStreamPath, quotaPath, capabilitiesPath, historyPath, memoriesPath, planPath})
    server.route("", path).handle([this, path](const FakeHttpRequest& request) { return answer(path, request); });
  for (const QString& prefix : {requestsPath, agentResumePath})
    server.routePrefix("", prefix).handle([this, prefix](const FakeHttpRequest& request) { return answer(prefix, request); });
}

void FakeAssistantService::queueFault(const QString& path, Fault fault) { faults_[path].push_back(fault); }
void FakeAssistantService::queueStreamFault(StreamFault fault) { streamFaults_.push_back(fault); }
void FakeAssistantService::queueAnswer(const QString& path, FakeResponse answer) { queued_[path].push_back(std::move(answer)); }

int FakeAssistantService::requestCount(const QString& path) const {
  const auto found = requestCounts_.find(path);
  return found == requestCounts_.end() ? 0 : found->second;
}

void FakeAssistantService::setErrorEvent(int statusCode, QString code, QString retryPolicy) {
  errorStatus_ = statusCode;
  errorCode_ = std::move(code);
  errorPolicy_ = std::move(retryPolicy);
}

int FakeAssistantService::chargesOf(const QString& clientRequestId) const {
  const auto found = ledger_.find(clientRequestId);
  return found == ledger_.end() ? 0 : found->second.charges;
}

AssistantJson FakeAssistantService::replyFor(const QString& message, const QString& requestId, const AssistantJson& quota) {
  return AssistantJson{{"request_id", requestId.toStdString()},
                       {"answer", ("Kiwo 收到：" + message).toStdString()},
                       {"actions", AssistantJson::array()},
                       {"usage", {{"input_tokens", 120}, {"output_tokens", 48}, {"total_tokens", 168}}},
                       {"quota", quota}};
}

std::optional<FakeAssistantService::Fault> FakeAssistantService::nextFault(const QString& path) {
  auto& queue = faults_[path];
  if (queue.empty()) return std::nullopt;
  const Fault fault = queue.front();
  queue.pop_front();
  return fault;
}

std::optional<QString> FakeAssistantService::emailOf(const FakeHttpRequest& request) const {
  const QByteArray value = request.header("Authorization");
  if (!value.startsWith("Bearer ")) return std::nullopt;
  return qx_.emailOfDeviceToken(QString::fromUtf8(value.mid(7)));
}

FakeResponse FakeAssistantService::answer(const QString& route, const FakeHttpRequest& request) {
  FakeResponse response = answerNow(route, request);
  auto hold = holds_.find(request.path);
  if (hold == holds_.end() || hold->second == 0 || response.eventStream) return response;
  --hold->second;
  HeldAnswer held{std::make_shared<FakeEventStream>(), response.bodyBytes()};
  FakeResponse waiting(response.statusCode);
  waiting.headers = response.headers;
  waiting.framing = FakeResponse::Framing::Chunked;
  waiting.eventStream = held.stream;
  held_[request.path].push_back(std::move(held));
  return waiting;
}

FakeResponse FakeAssistantService::answerNow(const QString& route, const FakeHttpRequest& request) {
  ++requestCounts_[route];
  auto& queue = queued_[route];
  if (!queue.empty()) {
    FakeResponse next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
  const std::optional<QString> email = emailOf(request);
  if (!email) return jsonAnswer(detailBody("device_token_invalid", "authentication", "do_not_retry"), 401);
  if (route == chatPath && request.method == "POST") return chat(request, *email);
  if (route == requestsPath && request.method == "GET") return status(request);
  if (route == agentTurnPath && request.method == "POST") return agentTurn(request, false);
  if (route == agentStreamPath && request.method == "POST") return agentTurn(request, true);
  if (route == agentResumePath && request.method == "GET") return resume(request);
  if (route == planPath && request.method == "POST") return plan(request);
  if (route == quotaPath && request.method == "GET") return jsonAnswer(quota_);
  if (route == capabilitiesPath && request.method == "GET") return jsonAnswer(capabilities_);
  if (route == historyPath) return historyAnswer(request, *email);
  if (route == memoriesPath) return memoriesAnswer(request, *email);
  return jsonAnswer(detailBody("method_not_allowed", "routing", "do_not_retry"), 405);
}

namespace {

bool usesNewFields(const AssistantJson& conversations) {
  for (const AssistantJson& conversation : conversations) {
    const auto messages = conversation.find("messages");
    if (messages == conversation.end() || !messages->is_array()) continue;
    for (const AssistantJson& message : *messages) {
      if (!message.is_object()) continue;
      if (message.value("compact_error", false) == true) return true;
      for (const char* list : {"attachment_references", "mail_references"}) {
        const auto found = message.find(list);
        if (found != message.end() && found->is_array() && !found->empty()) return true;
      }
    }
  }
  return false;
}

}  // namespace

FakeResponse FakeAssistantService::historyAnswer(const FakeHttpRequest& request, const QString& email) {
  HistoryDocument& document = history(email);
  const auto documentAnswer = [&document] {
    AssistantJson body{{"version", document.version}, {"conversations", document.conversations}};
    if (document.supportsDeletionSync) body["deleted_ids"] = AssistantJson(document.deletedIds);
    return jsonAnswer(body);
  };
  if (request.method == "GET") return documentAnswer();
  if (request.method != "PUT") return jsonAnswer(detailBody("method_not_allowed", "routing", "do_not_retry"), 405);
  const std::optional<AssistantJson> body = objectOf(request.body);
  if (!body || !body->contains("expected_version") || !(*body)["expected_version"].is_number_integer() ||
      !body->contains("conversations") || !(*body)["conversations"].is_array())
    return jsonAnswer(detailBody("invalid_request", "validation", "do_not_retry"), 422);
  historyUploads_.push_back(*body);
  if ((*body)["expected_version"].get<qint64>() != document.version)
    return jsonAnswer(detailBody("version_conflict", "history", "do_not_retry"), 409);
  if (rejectsNewMessageFields_ && usesNewFields((*body)["conversations"])) {
    return jsonAnswer(AssistantJson{{"detail", AssistantJson::array({{{"loc", {"body", "conversations", 0, "messages", 0, "mail_references"}},
                                                                     {"msg", "extra fields not permitted"},
                                                                     {"type", "value_error.extra"}}})}},
                      422);
  }
  document.conversations = (*body)["conversations"];
  if (body->contains("deleted_ids") && (*body)["deleted_ids"].is_array()) {
    for (const AssistantJson& id : (*body)["deleted_ids"])
      if (id.is_string()) document.deletedIds.insert(id.get<std::string>());
  }
  ++document.version;
  return documentAnswer();
}

FakeResponse FakeAssistantService::memoriesAnswer(const FakeHttpRequest& request, const QString& email) {
  MemoryDocument& document = memories(email);
  const auto documentAnswer = [&document] {
    return jsonAnswer(AssistantJson{{"version", document.version}, {"entries", document.entries}});
  };
  if (request.method == "GET") return documentAnswer();
  if (request.method != "PUT") return jsonAnswer(detailBody("method_not_allowed", "routing", "do_not_retry"), 405);
  const std::optional<AssistantJson> body = objectOf(request.body);
  if (!body || !body->contains("expected_version") || !(*body)["expected_version"].is_number_integer() ||
      !body->contains("entries") || !(*body)["entries"].is_array())
    return jsonAnswer(detailBody("invalid_request", "validation", "do_not_retry"), 422);
  memoryUploads_.push_back(*body);
  if ((*body)["expected_version"].get<qint64>() != document.version)
    return jsonAnswer(detailBody("version_conflict", "memories", "do_not_retry"), 409);
  document.entries = (*body)["entries"];
  ++document.version;
  return documentAnswer();
}

FakeResponse FakeAssistantService::chat(const FakeHttpRequest& request, const QString&) {
  const std::optional<AssistantJson> body = objectOf(request.body);
  if (!body) return jsonAnswer(detailBody("invalid_request", "validation", "do_not_retry"), 422);
  chatBodies_.push_back(*body);
  if (onChat_) onChat_(*body);
  const QString id = textMember(*body, "client_request_id");
  if (QUuid::fromString(id).isNull() || id != id.toLower())
    return jsonAnswer(detailBody("invalid_client_request_id", "validation", "do_not_retry"), 422);

  const std::optional<Fault> fault = nextFault(chatPath);
  if (fault == Fault::dropBeforeApply) return brokenAnswer();
  if (fault == Fault::hang) return FakeResponse::hang();
  if (fault == Fault::gatewayHtml) return FakeResponse::html("<html><body>502 Bad Gateway</body></html>", 502);
  if (fault == Fault::unauthorized) return jsonAnswer(detailBody("device_token_invalid", "authentication", "do_not_retry"), 401);

  const std::string text = body->dump();
  auto found = ledger_.find(id);
  if (found != ledger_.end() && found->second.body != text)
    return jsonAnswer(detailBody("client_request_id_conflict", "idempotency", "do_not_retry"), 409);
  if (fault == Fault::providerRetry) {
    Entry& entry = ledger_[id];
    entry.body = text;
    entry.failed = true;
    return jsonAnswer(detailBody("provider_timeout", "provider_request", "new_request"), 502);
  }
  if (found == ledger_.end()) {
    Entry entry;
    entry.body = text;
    entry.serverRequestId = newServerRequestId();
    const QString message = textMember(*body, "message");
    entry.result = replyFor(message, entry.serverRequestId, quota_);
    if (message.startsWith(QStringLiteral("请为下面的首条消息概括一个对话标题。"))) entry.result["answer"] = titleAnswer_.toStdString();
    entry.charges = 1;
    entry.pendingPolls = pendingPolls_;
    pendingPolls_ = 0;
    ++totalCharges_;
    found = ledger_.emplace(id, std::move(entry)).first;
  }
  const AssistantJson& result = found->second.result;
  const std::string reply = result.dump();
  const QByteArray replyBytes(reply.data(), qsizetype(reply.size()));
  if (!fault) return jsonAnswer(result);
  switch (*fault) {
    case Fault::dropAfterApply:
      return brokenAnswer();
    case Fault::closeAfterApply:
      return FakeResponse::dropped();
    case Fault::oversizedBody:
      return FakeResponse::oversized(2'097'153, "application/json");
    case Fault::exactLimitBody:
      return FakeResponse::json(replyBytes + QByteArray(2'097'152 - replyBytes.size(), ' '));
    case Fault::invalidUtf8:
      return FakeResponse::json("{\"answer\":\"\xff\xfe\"}");
    case Fault::slowBody:
      return FakeResponse::slow(replyBytes, 64, 400ms, "application/json");
    case Fault::bracketBomb:
      return FakeResponse::json(QByteArray(2'097'152, '['));
    default:
      return jsonAnswer(result);
  }
}

FakeResponse FakeAssistantService::status(const FakeHttpRequest& request) {
  const std::optional<Fault> fault = nextFault(requestsPath);
  if (fault == Fault::dropBeforeApply || fault == Fault::dropAfterApply) return brokenAnswer();
  if (fault == Fault::closeAfterApply) return FakeResponse::dropped();
  if (fault == Fault::hang) return FakeResponse::hang();
  if (fault == Fault::gatewayHtml) return FakeResponse::html("<html><body>502 Bad Gateway</body></html>", 502);
  if (fault == Fault::unauthorized) return jsonAnswer(detailBody("device_token_invalid", "authentication", "do_not_retry"), 401);
  const QString id = request.path.mid(requestsPath.size());
  const auto found = ledger_.find(id);
  if (found == ledger_.end()) return jsonAnswer(detailBody("request_not_found", "lookup", "new_request"), 404);
  Entry& entry = found->second;
  if (entry.failed)
    return jsonAnswer(AssistantJson{{"status", "failed_transient"}, {"code", "provider_timeout"},
                                    {"stage", "provider_request"}, {"retry_policy", "new_request"}},
                      502);
  if (entry.pendingPolls > 0) {
    --entry.pendingPolls;
    return jsonAnswer(AssistantJson{{"status", "provider_pending"}, {"code", "provider_pending"},
                                    {"stage", "provider_request"}, {"retry_policy", "retry_after"},
                                    {"retry_after_ms", 500}},
                      202);
  }
  return jsonAnswer(AssistantJson{{"status", "completed"}, {"code", "completed"}, {"stage", "completed"},
                                  {"retry_policy", "do_not_retry"}, {"result_replayable", true}, {"result", entry.result}});
}

namespace {

bool asksCalendar(const QString& message) {
  for (const char16_t* word : {u"校历", u"假期", u"放假", u"补课", u"阅读周"}) {
    if (message.contains(QString::fromUtf16(word))) return true;
  }
  return message.contains(QStringLiteral("Reading Week"), Qt::CaseInsensitive);
}

// The names of the courses, deadlines and calendar days the tool results of a continuation carry, in order.
QString quotedContext(const AssistantJson& body) {
  const QString message = QString::fromStdString(body.value("message", std::string()));
  QStringList days;
  QStringList named;
  QStringList courses;
  QStringList deadlines;
  QStringList catalog;
  const auto results = body.find("tool_results");
  if (results == body.end() || !results->is_array()) return {};
  for (const AssistantJson& result : *results) {
    const AssistantJson context = result.value("context", AssistantJson::object());
    for (const AssistantJson& item : context.value("schedule", AssistantJson::array())) {
      const QString name = QString::fromStdString(item.value("course_name", std::string()));
      if (!name.isEmpty() && !courses.contains(name)) courses.push_back(name);
    }
    for (const AssistantJson& item : context.value("deadlines", AssistantJson::array())) {
      const QString title = QString::fromStdString(item.value("title", std::string()));
      if (!title.isEmpty() && !deadlines.contains(title)) deadlines.push_back(title);
    }
    // The calendar's holidays and make-up days; a question naming some (by the Chinese half of the name)
    // gets those only.
    const AssistantJson calendar = context.value("academic_calendar", AssistantJson::object());
    for (const AssistantJson& event : calendar.value("events", AssistantJson::array())) {
      const std::string kind = event.value("kind", std::string());
      if (kind != "holiday" && kind != "readingWeek" && kind != "makeUpClass") continue;
      const QString name = QString::fromStdString(event.value("name", std::string()));
      const QString from = QString::fromStdString(event.value("starts_on", std::string()));
      const QString to = QString::fromStdString(event.value("ends_on", std::string()));
      const QString line = name + QStringLiteral("：") + (from == to ? from : from + QStringLiteral(" 至 ") + to);
      days.push_back(line);
      const QString label = name.section(u'/', -1).trimmed();
      if (label.size() >= 2 && message.contains(label.left(2))) named.push_back(line);
    }
    const AssistantJson found = context.value("lernio_course_catalog", AssistantJson::object());
    for (const AssistantJson& course : found.value("courses", AssistantJson::array())) {
      const QString name = QString::fromStdString(course.value("name", std::string()));
      const qint64 modules = course.value("module_count", qint64(-1));
      if (name.isEmpty()) continue;
      catalog.push_back(modules >= 0 ? name + QStringLiteral("（") + QString::number(modules) + QStringLiteral(" 个模块）") : name);
    }
  }
  QStringList parts;
  if (!named.isEmpty()) days = named;
  if (!days.isEmpty()) parts.push_back(QStringLiteral("校历：") + days.join(QStringLiteral("、")));
  if (!courses.isEmpty()) parts.push_back(QStringLiteral("本周课程：") + courses.join(QStringLiteral("、")));
  if (!deadlines.isEmpty()) parts.push_back(QStringLiteral("截止：") + deadlines.join(QStringLiteral("、")));
  if (!catalog.isEmpty()) parts.push_back(QStringLiteral("Lernio 课程：") + catalog.join(QStringLiteral("、")));
  return parts.join(QStringLiteral("；"));
}

// The sender a question about mails names ("来自教务的邮件"), or none.
QString mailSenderAskedFor(const QString& message) {
  if (!message.contains(QStringLiteral("邮件"))) return {};
  const qsizetype from = message.indexOf(QStringLiteral("来自"));
  if (from < 0) return {};
  const qsizetype end = message.indexOf(u'的', from + 2);
  return end < 0 ? QString() : message.mid(from + 2, end - from - 2).trimmed();
}

// The mail tool results of a continuation's tool results of this kind ("mail_search", "mail_messages").
std::vector<AssistantJson> mailResultsOf(const AssistantJson& body, const char* kind) {
  std::vector<AssistantJson> found;
  for (const AssistantJson& result : body.value("tool_results", AssistantJson::array())) {
    const AssistantJson context = result.value("context", AssistantJson::object());
    for (const AssistantJson& mail : context.value("mail_tool_results", AssistantJson::array())) {
      if (mail.value("kind", std::string()) == kind) found.push_back(mail);
    }
  }
  return found;
}

}  // namespace

AssistantJson FakeAssistantService::agentTurnResult(const AssistantJson& body, const QString& serverRequestId,
                                                    std::optional<AssistantJson> scripted) {
  const QString message = textMember(body, "message");
  const QString continuation = textMember(body, "continuation_token");
  const QString token = "ct-" + textMember(body, "client_request_id");
  const AssistantJson usage{{"input_tokens", 200}, {"output_tokens", 60}, {"total_tokens", 260}};
  AssistantJson result{{"status", "completed"}, {"round", continuation.isEmpty() ? 1 : 2}, {"tool_calls", AssistantJson::array()}};
  AssistantJson calls = AssistantJson::array();
  QString mailReply;
  const AssistantJson offered = body.value("available_context_sources", AssistantJson::array());
  const bool mailOffered = std::find(offered.begin(), offered.end(), AssistantJson("mail_tool_results")) != offered.end();
  if (scripted) {
    if (scripted->contains("tool_calls")) calls = (*scripted)["tool_calls"];
  } else if (!continuation.isEmpty() && mailSubjects_.contains(continuation)) {
    // The mails read: the reply names what the search found and what the newest one says.
    QString line = mailSubjects_[continuation];
    for (const AssistantJson& read : mailResultsOf(body, "mail_messages")) {
      for (const AssistantJson& mail : read.value("messages", AssistantJson::array())) {
        const QString text = QString::fromStdString(mail.value("body_text", std::string())).simplified();
        line += QStringLiteral("；最新一封“") + QString::fromStdString(mail.value("subject", std::string())) +
                QStringLiteral("”：") + text.left(60);
      }
    }
    mailReply = line;
  } else if (!continuation.isEmpty() && !mailResultsOf(body, "mail_search").empty()) {
    // A search answered: read the newest mail it found, then reply.
    QStringList subjects;
    AssistantJson newest;
    for (const AssistantJson& search : mailResultsOf(body, "mail_search")) {
      for (const AssistantJson& mail : search.value("messages", AssistantJson::array())) {
        if (newest.is_null()) newest = mail;
        subjects.push_back(QString::fromStdString(mail.value("subject", std::string())));
      }
    }
    if (!newest.is_null()) {
      calls.push_back({{"call_id", "call-6"},
                       {"name", "read_mail_messages"},
                       {"arguments", {{"messages", AssistantJson::array({{{"folder", newest["folder"]},
                                                                           {"uid", newest["uid"]},
                                                                           {"mailbox_uid_validity", newest["mailbox_uid_validity"]}}})},
                                      {"protocol_version", 2}}}});
      mailSubjects_[token] = QStringLiteral("找到的邮件：") + subjects.join(QStringLiteral("、"));
    } else {
      mailReply = QStringLiteral("没有找到符合条件的邮件。");
    }
  } else if (continuation.isEmpty() && mailOffered && !mailSenderAskedFor(message).isEmpty()) {
    calls.push_back({{"call_id", "call-5"},
                     {"name", "find_mail_messages"},
                     {"arguments", {{"sender", mailSenderAskedFor(message).toStdString()},
                                    {"lookback_days", 30},
                                    {"limit", 4},
                                    {"include_body", false},
                                    {"protocol_version", 2}}}});
  } else if (continuation.isEmpty()) {
    if (message.contains(QStringLiteral("课表")) || message.contains(QStringLiteral("什么课")))
      calls.push_back({{"call_id", "call-1"}, {"name", "get_schedule"}, {"arguments", AssistantJson::object()}});
    if (message.contains(QStringLiteral("截止")) || message.contains(QStringLiteral("DDL"), Qt::CaseInsensitive))
      calls.push_back({{"call_id", "call-2"}, {"name", "get_deadlines"}, {"arguments", AssistantJson::object()}});
    if (asksCalendar(message))
      calls.push_back({{"call_id", "call-4"}, {"name", "get_academic_calendar"}, {"arguments", AssistantJson::object()}});
    if (const std::optional<const char*> module = demoModuleFor(message)) {
      calls.push_back({{"call_id", "call-5"}, {"name", "get_lernio_module"}, {"arguments", {{"module_ref", *module}}}});
    } else if (message.contains(QStringLiteral("Lernio"), Qt::CaseInsensitive) || message.contains(QStringLiteral("课程模块"))) {
      calls.push_back({{"call_id", "call-3"},
                       {"name", "search_lernio_course_catalog"},
                       {"arguments", {{"query", message.left(300).toStdString()}, {"detail_level", "aggregates"}}}});
    }
  }
  if (!calls.empty()) {
    result["status"] = "requires_tools";
    result["tool_calls"] = calls;
    result["continuation_token"] = token.toStdString();
    continuationTokens_.insert(token);
    const auto asked = continuationQuestions_.find(continuation);
    continuationQuestions_[token] = asked != continuationQuestions_.end() ? asked->second : message;
  } else {
    QString text = message;
    const auto continuationQuestion = [this](const QString& token, const QString& asked) {
      const auto found = continuationQuestions_.find(token);
      return found != continuationQuestions_.end() ? found->second : asked;
    };
    // The action demos answer once their module was read (a reminder needs no read).
    const std::optional<DemoReply> demo = scripted ? std::nullopt
                                          : continuation.isEmpty()
                                              ? (demoModuleFor(message) ? std::nullopt
                                                                        : demoReplyFor(message).has_value()
                                                                              ? demoReplyFor(message)
                                                                              : demoActionReplyFor(message))
                                              : demoActionReplyFor(continuationQuestion(continuation, message));
    if (demo) {
      text = demo->answer;
    } else if (scripted && scripted->contains("answer")) {
      text = QString::fromStdString((*scripted)["answer"].get<std::string>());
    } else if (!mailReply.isEmpty()) {
      text = mailReply;
    } else if (!continuation.isEmpty()) {
      const QString quoted = quotedContext(body);
      text = quoted.isEmpty() ? QStringLiteral("今天的课表已读取。") : quoted;
    }
    const AssistantJson reply = replyFor(text, serverRequestId, quota_);
    result["answer"] = demo ? AssistantJson(text.toStdString()) : reply["answer"];
    result["actions"] = demo                                        ? demo->actions
                        : scripted && scripted->contains("actions") ? (*scripted)["actions"]
                                                                    : reply["actions"];
  }
  if (scripted) {
    // A scripted round may carry the server tools' receipts, or a status the client must refuse.
    if (scripted->contains("public_tool_receipts")) result["public_tool_receipts"] = (*scripted)["public_tool_receipts"];
    if (scripted->contains("status")) result["status"] = (*scripted)["status"];
  }
  result["usage"] = usage;
  result["quota"] = quota_;
  result["request_id"] = serverRequestId.toStdString();
  result["conversation_id"] = body.value("conversation_id", "");
  return result;
}

FakeResponse FakeAssistantService::agentTurn(const FakeHttpRequest& request, bool stream) {
  const std::optional<AssistantJson> body = objectOf(request.body);
  if (!body) return jsonAnswer(detailBody("invalid_request", "validation", "do_not_retry"), 422);
  const QString id = textMember(*body, "client_request_id");
  const QString path = stream ? agentStreamPath : agentTurnPath;
  std::optional<StreamFault> streamFault;
  if (stream && !streamFaults_.empty()) {
    streamFault = streamFaults_.front();
    streamFaults_.pop_front();
  }
  const std::optional<Fault> fault = nextFault(path);
  if (fault == Fault::dropBeforeApply) return brokenAnswer();
  if (fault == Fault::hang) return FakeResponse::hang();
  if (fault == Fault::gatewayHtml) return FakeResponse::html("<html><body>502 Bad Gateway</body></html>", 502);
  if (fault == Fault::unauthorized) return jsonAnswer(detailBody("device_token_invalid", "authentication", "do_not_retry"), 401);
  // The sandbox's way to see a failed turn: the provider is down for this one message.
  if (stream && !streamFault && textMember(*body, "message").contains(QStringLiteral("模拟出错")))
    streamFault = StreamFault::errorEvent;
  if (streamFault == StreamFault::errorEvent) {
    const QString server = newServerRequestId();
    AssistantJson error = eventData("error", server, id);
    error["status_code"] = errorStatus_;
    error["detail"] = {{"code", errorCode_.toStdString()}, {"stage", "provider_request"}, {"retry_policy", errorPolicy_.toStdString()}};
    return streamOf({eventText("ready", [&] {
                       AssistantJson ready = eventData("ready", server, id);
                       ready["heartbeat_interval_ms"] = 15000;
                       ready["execution_budget_seconds"] = 480;
                       return ready;
                     }()) + eventText("error", error)});
  }
  agentBodies_.push_back(*body);
  const std::string text = body->dump();
  auto found = ledger_.find(id);
  const QString continuation = textMember(*body, "continuation_token");
  if (found == ledger_.end() && !continuation.isEmpty() && !continuationTokens_.contains(continuation))
    return jsonAnswer(detailBody("invalid_continuation_token", "validation", "do_not_retry"), 409);
  std::optional<AssistantJson> scripted;
  if (found == ledger_.end() && !scriptedRounds_.empty()) {
    scripted = scriptedRounds_.front();
    scriptedRounds_.pop_front();
    if (scripted->contains("error")) {
      const AssistantJson& error = (*scripted)["error"];
      const std::string code = error.value("code", std::string());
      return jsonAnswer(detailBody(code.c_str(), "agent", "do_not_retry"), error.value("status", 409));
    }
  }
  if (found != ledger_.end() && found->second.body != text)
    return jsonAnswer(detailBody("client_request_id_conflict", "idempotency", "do_not_retry"), 409);
  if (found == ledger_.end()) {
    Entry entry;
    entry.body = text;
    entry.serverRequestId = newServerRequestId();
    entry.result = agentTurnResult(*body, entry.serverRequestId, std::move(scripted));
    entry.charges = 1;
    ++totalCharges_;
    found = ledger_.emplace(id, std::move(entry)).first;
  }
  if (fault == Fault::dropAfterApply) return brokenAnswer();
  if (fault == Fault::closeAfterApply) return FakeResponse::dropped();
  if (!stream) return jsonAnswer(found->second.result);
  return streamAnswer(id, found->second, streamFault);
}

FakeResponse FakeAssistantService::plan(const FakeHttpRequest& request) {
  const std::optional<AssistantJson> body = objectOf(request.body);
  if (!body) return jsonAnswer(detailBody("invalid_request", "validation", "do_not_retry"), 422);
  planBodies_.push_back(*body);
  const QString message = textMember(*body, "message");
  const AssistantJson offered = body->value("available_context_sources", AssistantJson::array());
  const auto offers = [&offered](const char* source) {
    return std::find(offered.begin(), offered.end(), AssistantJson(source)) != offered.end();
  };
  AssistantJson result{{"sources", AssistantJson::array()}, {"server_tools", AssistantJson::array()}};
  if (message.contains(QStringLiteral("打开课表"))) {
    result["navigation"] = {{"type", "open_app_tab"}, {"target_id", "schedule"}};
  } else {
    if ((message.contains(QStringLiteral("课表")) || message.contains(QStringLiteral("什么课"))) && offers("schedule")) result["sources"].push_back("schedule");
    if ((message.contains(QStringLiteral("截止")) || message.contains(QStringLiteral("DDL"), Qt::CaseInsensitive)) &&
        offers("deadlines"))
      result["sources"].push_back("deadlines");
    if (asksCalendar(message) && offers("academic_calendar")) result["sources"].push_back("academic_calendar");
  }
  result["request_id"] = newServerRequestId().toStdString();
  result["usage"] = {{"input_tokens", 80}, {"output_tokens", 12}, {"total_tokens", 92}};
  result["quota"] = quota_;
  if (!scriptedPlans_.empty()) {
    for (const auto& [key, value] : scriptedPlans_.front().items()) result[key] = value;
    scriptedPlans_.pop_front();
  }
  return jsonAnswer(result);
}

FakeResponse FakeAssistantService::resume(const FakeHttpRequest& request) {
  const QString id = request.path.mid(agentResumePath.size());
  const auto found = ledger_.find(id);
  if (found == ledger_.end()) return jsonAnswer(detailBody("request_not_found", "lookup", "do_not_retry"), 404);
  std::optional<StreamFault> streamFault;
  if (!streamFaults_.empty()) {
    streamFault = streamFaults_.front();
    streamFaults_.pop_front();
  }
  return streamAnswer(id, found->second, streamFault);
}

FakeResponse FakeAssistantService::streamAnswer(const QString& clientRequestId, const Entry& entry,
                                                std::optional<StreamFault> fault) const {
  const bool crlf = fault == StreamFault::crlfAndComments;
  const char* end = crlf ? "\r\n" : "\n";
  AssistantJson ready = eventData("ready", entry.serverRequestId, clientRequestId);
  ready["heartbeat_interval_ms"] = 15000;
  ready["execution_budget_seconds"] = 480;
  AssistantJson heartbeat = eventData("heartbeat", entry.serverRequestId, clientRequestId);
  heartbeat["sequence"] = 1;
  AssistantJson result = eventData("result", entry.serverRequestId, clientRequestId);
  result["response"] = entry.result;

  QByteArray opening = eventText("ready", ready, end) + eventText("heartbeat", heartbeat, end);
  if (crlf) {
    AssistantJson extra = eventData("x-progress", entry.serverRequestId, clientRequestId);
    extra["optional"] = true;
    opening = QByteArray(": stream opened\r\nretry: 3000\r\n\r\n") + opening + "id: 7\r\n" + eventText("x-progress", extra, end) +
              ": keep-alive\r\n";
  }
  const QByteArray closing = eventText("result", result, end);
  if (!fault || crlf) return streamOf({opening, closing});
  switch (*fault) {
    case StreamFault::dropAfterReady: {
      FakeResponse response = streamOf({opening});
      response.abortAfterBodyBytes = opening.size();
      return response;
    }
    case StreamFault::dropMidEvent: {
      FakeResponse response = streamOf({opening, closing});
      response.abortAfterBodyBytes = opening.size() + closing.size() / 2;
      return response;
    }
    case StreamFault::stallAfterReady: {
      FakeResponse response = streamOf({opening, closing});
      response.pieces[1].delayBefore = 30s;
      return response;
    }
    case StreamFault::splitEveryByte: {
      const QByteArray all = opening + closing;
      QList<QByteArray> pieces;
      for (qsizetype at = 0; at < all.size(); ++at) pieces.append(all.mid(at, 1));
      return streamOf(std::move(pieces));
    }
    default:
      return streamOf({opening, closing});
  }
}

}  // namespace zota::testing::campus

#include "testing/campus/fake_assistant_service.h"

#include "testing/campus/route_set_helpers.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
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

// The school's zone (UTC+8): the times a reply names are campus times, as the app shows them.
QTimeZone kiwoCampusZone() { return QTimeZone(8 * 3600); }

// The demo replies a student can ask for in the sandbox: a study plan in a table with a formula and a link
// to an official page, mails drafted as one or two compose actions to the demo mailbox's teachers, and the
// campus-life hub.
struct DemoReply {
  QString answer;
  AssistantJson actions = AssistantJson::array();
};

// Teachers who write to the demo student (sandbox/data/mail), by the local part of their school address;
// the domain is the asking account's own.
struct DemoTeacher {
  const char* localPart;
  const char* name;
};
constexpr DemoTeacher kLabTeacher{"chenli", "陈老师"};
constexpr DemoTeacher kAlgebraTeacher{"e.carter", "Carter 老师"};

AssistantJson composeAction(const char* id, const DemoTeacher& teacher, const QString& mailDomain, const QString& subject,
                            const QString& body) {
  const QString recipient = QString::fromUtf8(teacher.localPart) + u'@' + mailDomain;
  return AssistantJson{{"type", "compose_email"},
                       {"title", (QStringLiteral("写给") + QString::fromUtf8(teacher.name)).toStdString()},
                       {"requires_confirmation", true},
                       {"action_id", id},
                       {"recipient", recipient.toStdString()},
                       {"subject", subject.toStdString()},
                       {"body", body.toStdString()}};
}

AssistantJson labLeaveMail(const QString& mailDomain) {
  return composeAction("mail-teacher", kLabTeacher, mailDomain, QStringLiteral("程序设计基础实验课请假"),
                       QStringLiteral("陈老师您好：\n\n我这周因病无法参加程序设计基础实验课，想申请补做，谢谢！"));
}

std::optional<DemoReply> demoReplyFor(const QString& message, const QString& mailDomain, const QString& officialPageTitle,
                                      const QString& officialPageUrl) {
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
        "考前记得看一眼[%1](assistant-action:exam-notice)。")
                       .arg(officialPageTitle);
    reply.actions.push_back(AssistantJson{{"type", "open_page"},
                                          {"title", officialPageTitle.toStdString()},
                                          {"requires_confirmation", false},
                                          {"action_id", "exam-notice"},
                                          {"url", officialPageUrl.toStdString()}});
    return reply;
  }
  if (message.contains(QStringLiteral("两封邮件"))) {
    DemoReply reply;
    reply.answer = QStringLiteral("我拟好了两封邮件，选一封打开修改后再发送。");
    reply.actions.push_back(labLeaveMail(mailDomain));
    reply.actions.push_back(composeAction("mail-algebra", kAlgebraTeacher, mailDomain, QStringLiteral("线性代数作业答疑时间"),
                                          QStringLiteral("Carter 老师您好：\n\n请问这周线性代数作业的答疑安排在什么时间？谢谢！")));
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
    reply.answer = QStringLiteral("给陈老师的请假邮件已经拟好，打开后可以修改再发送，也可以先存为草稿。");
    reply.actions.push_back(labLeaveMail(mailDomain));
    return reply;
  }
  return std::nullopt;
}

// The sandbox's action demos that read a course module first: the module a question names, and the action
// the second round proposes on it from what the read found.
const char kDemoManualPage[] = "m1:102:362:42:page";
const char kDemoChoice[] = "m1:102:361:41:choice";

bool asksCompletion(const QString& message) { return message.contains(QStringLiteral("标记完成")); }
bool asksChoice(const QString& message) {
  return message.contains(QStringLiteral("投票")) || message.contains(QStringLiteral("选择时间"));
}

std::optional<const char*> demoModuleFor(const QString& message) {
  if (asksCompletion(message)) return kDemoManualPage;
  if (asksChoice(message)) return kDemoChoice;
  return std::nullopt;
}

// The module results of a continuation's tool results.
std::vector<AssistantJson> moduleResultsOf(const AssistantJson& body) {
  std::vector<AssistantJson> found;
  for (const AssistantJson& result : body.value("tool_results", AssistantJson::array())) {
    const AssistantJson context = result.value("context", AssistantJson::object());
    for (const AssistantJson& module : context.value("lernio_tool_results", AssistantJson::array()))
      if (module.is_object()) found.push_back(module);
  }
  return found;
}

QString textOf(const AssistantJson& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// The completion or choice on the module the first round read, as what the read found allows.
std::optional<DemoReply> moduleActionReplyFor(const QString& question, const AssistantJson& body) {
  if (!demoModuleFor(question)) return std::nullopt;
  DemoReply reply;
  const std::string wanted = *demoModuleFor(question);
  for (const AssistantJson& module : moduleResultsOf(body)) {
    if (module.value("module_ref", std::string()) != wanted) continue;
    const QString name = textOf(module, "name");
    const QString course = textOf(module, "course_name");
    if (asksCompletion(question)) {
      if (module.value("completion_state", 0) != 0) {
        reply.answer = QStringLiteral("%1的“%2”已经是完成状态，不用再标记。").arg(course, name);
        return reply;
      }
      reply.answer = QStringLiteral("%1的“%2”需要手动标记完成，点下面的按钮即可。").arg(course, name);
      reply.actions.push_back(AssistantJson{{"type", "set_lernio_completion"},
                                            {"title", (QStringLiteral("把“") + name + QStringLiteral("”标记为完成")).toStdString()},
                                            {"requires_confirmation", true},
                                            {"action_id", "demo-completion"},
                                            {"target_id", wanted},
                                            {"lernio_completed", true}});
      return reply;
    }
    // The first option still open to the student.
    QStringList open;
    AssistantJson chosen;
    for (const AssistantJson& option : module.value("choice_options", AssistantJson::array())) {
      if (option.value("disabled", false) || option.value("selected", false)) continue;
      open.push_back(textOf(option, "label").trimmed());
      if (chosen.is_null()) chosen = option;
    }
    if (chosen.is_null()) {
      reply.answer = QStringLiteral("%1的“%2”现在没有可选的时段。").arg(course, name);
      return reply;
    }
    const QString label = textOf(chosen, "label").trimmed();
    reply.answer = QStringLiteral("%1的“%2”还开着，可选：%3。先帮你选%4，确认后提交。")
                       .arg(course, name, open.join(QStringLiteral("、")), label);
    reply.actions.push_back(AssistantJson{{"type", "submit_lernio_choice"},
                                          {"title", (QStringLiteral("选择") + label).toStdString()},
                                          {"requires_confirmation", true},
                                          {"action_id", "demo-choice"},
                                          {"target_id", wanted},
                                          {"choice_option_ids", AssistantJson::array({textOf(chosen, "option_id").toStdString()})}});
    return reply;
  }
  reply.answer = QStringLiteral("没有读到这个课程模块，请稍后再试。");
  return reply;
}

std::optional<DemoReply> reminderReplyFor(const QString& message, std::chrono::seconds delay) {
  if (!message.contains(QStringLiteral("提醒我"))) return std::nullopt;
  DemoReply reply;
  const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(delay.count());
  reply.answer = QStringLiteral("好的，%1 提醒你去实验室，确认后登记到本机通知。")
                     .arg(at.toTimeZone(kiwoCampusZone()).toString(QStringLiteral("HH:mm")));
  reply.actions.push_back(AssistantJson{{"type", "schedule_notification"},
                                        {"title", "登记提醒"},
                                        {"requires_confirmation", true},
                                        {"action_id", "demo-reminder"},
                                        {"notification_title", "该出发去实验室了"},
                                        {"notification_body", "记得带上实验报告。"},
                                        {"notification_at", at.toString(Qt::ISODate).toStdString()}});
  return reply;
}

// The answer to a chat that carries files: what each file is and how its text begins, as read from the
// bytes sent; empty without files.
QString attachmentsAnswer(const AssistantJson& body) {
  QStringList lines;
  for (const AssistantJson& file : body.value("attachments", AssistantJson::array())) {
    if (!file.is_object()) continue;
    const QByteArray bytes = QByteArray::fromBase64(textOf(file, "data_base64").toLatin1());
    const QString type = textOf(file, "mime_type");
    QString line = QStringLiteral("- %1（%2，%3 字节）").arg(textOf(file, "name"), type).arg(bytes.size());
    if (type.startsWith(QStringLiteral("text/")))
      line += QStringLiteral("：“") + QString::fromUtf8(bytes).simplified().left(80) + QStringLiteral("”");
    lines.push_back(line);
  }
  if (lines.isEmpty()) return {};
  return QStringLiteral("收到 %1 个附件：\n").arg(lines.size()) + lines.join(u'\n');
}

// What the sandbox's Kiwo says to a question it has no demo for.
QString unknownQuestionAnswer(const QString& message) {
  return QStringLiteral(
             "沙盒里的Kiwo只认得几个演示问题，“%1”不在其中。可以问“今天有什么课？”“我这周有什么课？”"
             "“下周的截止日期有哪些？”“国庆假期是哪几天？”“最近有哪些来自教务的邮件？”，"
             "或者让我打开课表、打开校历、写邮件、标记完成、投票和设置提醒。")
      .arg(message.trimmed());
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

QString demoConversationTitle(const QString& prompt) {
  const qsizetype start = prompt.indexOf(u'\n');
  if (start < 0) return {};
  QString text;
  try {
    const std::string data = prompt.mid(start + 1).toStdString();
    const AssistantJson value = AssistantJson::parse(data);
    if (value.is_string()) text = QString::fromStdString(value.get<std::string>());
  } catch (const std::exception&) {
    return {};
  }
  for (const QChar c : QStringLiteral("。！？!?，,、\"“”「」")) text.remove(c);
  text = text.simplified();
  const bool chinese = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
  if (chinese) {
    text.remove(u' ');
    if (text.size() < 8) text += QStringLiteral("相关问题");
    while (text.size() < 8) text += QStringLiteral("咨询");
    return text.left(14);
  }
  QStringList words = text.split(u' ', Qt::SkipEmptyParts).mid(0, 7);
  if (words.isEmpty()) return {};
  while (words.size() < 3) words.append(QStringLiteral("question"));
  return words.join(u' ');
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
    if (const QString read = attachmentsAnswer(*body); !read.isEmpty()) entry.result["answer"] = read.toStdString();
    if (message.startsWith(QStringLiteral("请为下面的首条消息概括一个对话标题。"))) {
      const QString title = titleAnswer_ ? *titleAnswer_ : demoConversationTitle(message);
      entry.result["answer"] = (title.isEmpty() ? QStringLiteral("Kiwo 演示对话") : title).toStdString();
    }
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

QDateTime campusTimeOf(const QString& isoText) {
  QDateTime at = QDateTime::fromString(isoText, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(isoText, Qt::ISODate);
  return at.isValid() ? at.toTimeZone(kiwoCampusZone()) : QDateTime();
}

QString campusDayText(const QDate& day) {
  static const char16_t* const weekdays[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
  return QStringLiteral("%1月%2日 %3").arg(day.month()).arg(day.day()).arg(QString::fromUtf16(weekdays[day.dayOfWeek() - 1]));
}

// The classes of the schedule tool's results: today's when the question asks for today, else the week's.
QString scheduleText(const std::vector<AssistantJson>& items, const QString& question) {
  struct Class {
    QDateTime start;
    QDateTime end;
    QString name;
    QString room;
  };
  std::vector<Class> classes;
  for (const AssistantJson& item : items) {
    Class one{campusTimeOf(textOf(item, "starts_at")), campusTimeOf(textOf(item, "ends_at")), textOf(item, "course_name"),
              textOf(item, "room")};
    if (one.start.isValid() && !one.name.isEmpty()) classes.push_back(std::move(one));
  }
  std::sort(classes.begin(), classes.end(), [](const Class& a, const Class& b) { return a.start < b.start; });
  const auto line = [](const Class& one, bool withDay) {
    QString text = (withDay ? campusDayText(one.start.date()) + u' ' : QString()) + one.start.toString(QStringLiteral("HH:mm"));
    if (one.end.isValid()) text += QStringLiteral("–") + one.end.toString(QStringLiteral("HH:mm"));
    text += u' ' + one.name;
    if (!one.room.isEmpty()) text += QStringLiteral(" · ") + one.room;
    return text;
  };
  if (question.contains(QStringLiteral("今天"))) {
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(kiwoCampusZone()).date();
    QStringList lines;
    const Class* next = nullptr;
    for (const Class& one : classes) {
      if (one.start.date() == today) lines.push_back(QStringLiteral("- ") + line(one, false));
      else if (!next && one.start.date() > today) next = &one;
    }
    QString text = QStringLiteral("今天（%1）").arg(campusDayText(today));
    if (!lines.isEmpty()) return text + QStringLiteral("的课：\n") + lines.join(u'\n');
    text += QStringLiteral("接下来没有课。");
    if (next) text += QStringLiteral("下一节是") + line(*next, true) + QStringLiteral("。");
    return text;
  }
  if (classes.empty()) return QStringLiteral("接下来 7 天没有课。");
  QStringList lines;
  for (const Class& one : classes) lines.push_back(QStringLiteral("- ") + line(one, true));
  return QStringLiteral("本周课程：\n") + lines.join(u'\n');
}

// The deadlines of the deadline tool's results, the next one first, each with its campus date.
QString deadlinesText(const std::vector<AssistantJson>& items) {
  struct Deadline {
    QDateTime due;
    QString title;
    QString course;
  };
  std::vector<Deadline> deadlines;
  for (const AssistantJson& item : items) {
    Deadline one{campusTimeOf(textOf(item, "due_at")), textOf(item, "title"), textOf(item, "course_name")};
    if (!one.title.isEmpty()) deadlines.push_back(std::move(one));
  }
  if (deadlines.empty()) return QStringLiteral("截止：近期没有待交的作业。");
  std::stable_sort(deadlines.begin(), deadlines.end(), [](const Deadline& a, const Deadline& b) {
    return a.due.isValid() != b.due.isValid() ? a.due.isValid() : a.due < b.due;
  });
  const auto line = [](const Deadline& one) {
    QString text = one.title;
    if (!one.course.isEmpty()) text += QStringLiteral("（") + one.course + QStringLiteral("）");
    if (one.due.isValid()) text += QStringLiteral("，") + campusDayText(one.due.date()) + u' ' + one.due.toString(QStringLiteral("HH:mm"));
    return text;
  };
  QString text = QStringLiteral("截止：最近的是") + line(deadlines.front()) + QStringLiteral("。");
  if (deadlines.size() > 1) {
    QStringList later;
    for (std::size_t at = 1; at < deadlines.size(); ++at) later.push_back(QStringLiteral("- ") + line(deadlines[at]));
    text += QStringLiteral("\n之后还有：\n") + later.join(u'\n');
  }
  return text;
}

// The answer to a question from the tool results of its continuation: the classes, deadlines, calendar days
// and catalog courses found, in that order; empty when they hold none of these.
QString quotedContext(const AssistantJson& body, const QString& question) {
  QStringList days;
  QStringList named;
  std::vector<AssistantJson> schedule;
  std::vector<AssistantJson> deadlines;
  bool scheduleRead = false;
  bool deadlinesRead = false;
  QStringList catalog;
  const auto results = body.find("tool_results");
  if (results == body.end() || !results->is_array()) return {};
  for (const AssistantJson& result : *results) {
    const AssistantJson context = result.value("context", AssistantJson::object());
    const AssistantJson sources = context.value("sources", AssistantJson::array());
    scheduleRead = scheduleRead || std::find(sources.begin(), sources.end(), AssistantJson("schedule")) != sources.end();
    deadlinesRead = deadlinesRead || std::find(sources.begin(), sources.end(), AssistantJson("deadlines")) != sources.end();
    for (const AssistantJson& item : context.value("schedule", AssistantJson::array())) schedule.push_back(item);
    for (const AssistantJson& item : context.value("deadlines", AssistantJson::array())) deadlines.push_back(item);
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
      if (label.size() >= 2 && question.contains(label.left(2))) named.push_back(line);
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
  if (!schedule.empty() || scheduleRead) parts.push_back(scheduleText(schedule, question));
  if (!deadlines.empty() || deadlinesRead) parts.push_back(deadlinesText(deadlines));
  if (!days.isEmpty()) parts.push_back(QStringLiteral("校历：") + days.join(QStringLiteral("、")));
  if (!catalog.isEmpty()) parts.push_back(QStringLiteral("Lernio 课程：") + catalog.join(QStringLiteral("、")));
  return parts.join(QStringLiteral("\n\n"));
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
                                                    std::optional<AssistantJson> scripted, const QString& mailDomain) {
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
    const auto found = continuationQuestions_.find(continuation);
    const QString question = continuation.isEmpty() || found == continuationQuestions_.end() ? message : found->second;
    // The action demos answer once their module was read (a reminder needs no read).
    std::optional<DemoReply> demo;
    if (!scripted && continuation.isEmpty() && !demoModuleFor(question)) {
      demo = demoReplyFor(question, mailDomain, officialPageTitle_, officialPageUrl_);
      if (!demo) demo = reminderReplyFor(question, reminderDelay_);
    } else if (!scripted && !continuation.isEmpty()) {
      demo = moduleActionReplyFor(question, body);
    }
    QString text;
    if (demo) {
      text = demo->answer;
    } else if (scripted) {
      // Scripted rounds answer in the echo form of the chat, so a test sees which round answered.
      text = textOf(replyFor(textOf(*scripted, "answer").isEmpty() ? message : textOf(*scripted, "answer"),
                             serverRequestId, quota_),
                    "answer");
    } else if (!mailReply.isEmpty()) {
      text = mailReply;
    } else if (!continuation.isEmpty()) {
      text = quotedContext(body, question);
      if (text.isEmpty()) text = QStringLiteral("读到的结果里没有能回答这个问题的内容。");
    } else {
      text = unknownQuestionAnswer(question);
    }
    result["answer"] = text.toStdString();
    result["actions"] = demo                                        ? demo->actions
                        : scripted && scripted->contains("actions") ? (*scripted)["actions"]
                                                                    : AssistantJson::array();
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
    // The demo's mails go to teachers of the asking account's own school.
    const QString mailDomain = emailOf(request).value_or(QString()).section(u'@', 1);
    entry.result = agentTurnResult(*body, entry.serverRequestId, std::move(scripted), mailDomain);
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

// FakeAssistantService: the assistant calls of the app's back end as a stateful route set for a
// FakeHttpsServer, mounted on the back-end host beside FakeBackEnd's documents and FakeQxService (whose
// device tokens are the bearers it accepts). Shared by the tests and the sandbox; no test framework.
//
// State:
//   - the chat ledger, per client_request_id: the body it was first applied with, one charge, the stored
//     result (replayed for the same body, 409 "client_request_id_conflict" for another one) and its status
//     for GET "/v1/assistant/requests/<id>" (404 for an id never applied; "provider_pending" a set number
//     of polls before the result when asked to);
//   - agent turns over POST ("/v1/assistant/agent/turn") and over the event stream (".../turn/stream"),
//     in the same ledger: a first turn about classes ("课表", "什么课") requires the tool "get_schedule",
//     one about deadlines ("截止", "DDL") "get_deadlines" (both when it names both), one about the calendar
//     ("校历", "假期", "放假", "补课", "阅读周", "Reading Week") "get_academic_calendar"; a continuation must
//     carry a token this service gave and completes with a reply from its tool results: the classes in
//     campus time (today's when the question says "今天", else the coming 7 days'), the deadlines with the
//     next one first and their dates, the calendar days (those the question names, else every holiday and
//     make-up day) and the catalog's courses; a question
//     about the mails from a sender ("来自教务的邮件", with the mail tools offered) searches them
//     ("find_mail_messages" by sender over 30 days), reads the newest one found ("read_mail_messages") and
//     replies with the subjects found and the start of that mail; "标记完成" and "投票" read the demo course's
//     manual-completion page or choice ("get_lernio_module") and propose the completion, or the first open
//     option, on what the read found; scripted rounds (queueAgentRound) answer the next agent requests instead, for tool
//     calls, replies (in the chat's echo form) or error codes; GET ".../turn/stream/<id>" replays the applied turn from "ready";
//   - demo replies for a first round that needs no tools: "复习计划" a table, a formula and an action link
//     (open_page, setOfficialPage), "写邮件" one compose_email action, "两封邮件" two, to teachers of the
//     demo mailbox at the asking account's mail domain; "提醒我" a reminder in ten minutes; "QX生活" the
//     campus-life hub; any other question an answer saying which questions the demo knows; "模拟出错" over
//     the stream answers the provider's error event (the client shows the error reply with its retry);
//   - the plan ("/v1/assistant/plan"): the offered sources a question names (classes "课表", "什么课" the
//     schedule, "截止" or "DDL" the deadlines, the calendar words the academic calendar) and the schedule tab for "打开课表", or a scripted plan
//     (queuePlan);
//   - quota and capabilities documents (demo data "quota.json", "capabilities.json");
//   - per account, the history and memory documents with their versions (demo data "history.json",
//     "memories.json", when the folder has them, for an account seen the first time): GET answers the document, PUT with the
//     current "expected_version" replaces it and raises the version, any other version answers 409. The
//     history answer carries "deleted_ids" (the union of every upload's) unless the account's document
//     says the back end lacks deletion sync; with setRejectsNewMessageFields an upload that uses the
//     newer message fields is refused with a 422 naming the field.
// Any answer can be held: holdNext(path) keeps the next answer to the path (its state change made when
// the request arrives) until release(path) sends its body, so a test can act while a request waits.
// Scripted faults answer the next requests to a route, one each, before the state answers again (see
// Fault). Events go out in the real text/event-stream form. UI thread only; it must outlive its routes.
#pragma once

#include "testing/campus/fake_qx_service.h"
#include "testing/fake_event_stream.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace zota::testing::campus {

using AssistantJson = nlohmann::ordered_json;

// What a summarising model makes of the app's title prompt: the first message in its own words, cut or
// filled to the length the app takes (8 to 14 characters in Chinese, 3 to 7 words otherwise); empty when
// the prompt carries no message.
QString demoConversationTitle(const QString& prompt);

class FakeAssistantService {
 public:
  static inline const QString chatPath = QStringLiteral("/v1/assistant/chat");
  static inline const QString requestsPath = QStringLiteral("/v1/assistant/requests/");  // + id
  static inline const QString agentTurnPath = QStringLiteral("/v1/assistant/agent/turn");
  static inline const QString agentStreamPath = QStringLiteral("/v1/assistant/agent/turn/stream");
  static inline const QString agentResumePath = QStringLiteral("/v1/assistant/agent/turn/stream/");  // + id
  static inline const QString quotaPath = QStringLiteral("/v1/assistant/quota");
  static inline const QString capabilitiesPath = QStringLiteral("/v1/assistant/capabilities");
  static inline const QString historyPath = QStringLiteral("/v1/assistant/history");
  static inline const QString memoriesPath = QStringLiteral("/v1/assistant/memories");
  static inline const QString planPath = QStringLiteral("/v1/assistant/plan");

  struct HistoryDocument {
    qint64 version = 0;
    AssistantJson conversations = AssistantJson::array();
    std::set<std::string> deletedIds;
    bool supportsDeletionSync = true;  // false: answers carry no "deleted_ids"
  };
  struct MemoryDocument {
    qint64 version = 0;
    AssistantJson entries = AssistantJson::array();
  };

  enum class Fault {
    dropBeforeApply,   // not applied; the answer breaks off after its head
    dropAfterApply,    // applied (charged, result stored); the answer breaks off after its head
    closeAfterApply,   // applied; the connection closes before any byte of an answer (Qt then sends the
                       // request again by itself, and the ledger replays the result)
    hang,              // never answered (and not applied)
    gatewayHtml,       // 502 with an HTML body, not applied
    providerRetry,     // 502 with a detail "provider_timeout" / "new_request"; the id's status failed_transient
    unauthorized,      // 401, not applied
    oversizedBody,     // applied; a body of 2 MiB + 1
    exactLimitBody,    // applied; the reply padded to exactly 2 MiB
    invalidUtf8,       // applied; a 200 body of a few bytes that are not UTF-8
    slowBody,          // applied; the reply in pieces 400 ms apart
    bracketBomb,       // applied; 2 MiB of "["
  };
  enum class StreamFault {
    dropAfterReady,    // applied; "ready" and a heartbeat, then the connection breaks
    dropMidEvent,      // applied; the connection breaks inside the result event
    stallAfterReady,   // applied; "ready", then nothing for 30 s
    splitEveryByte,    // applied; every byte in a chunk of its own
    crlfAndComments,   // applied; CRLF line ends, comments, "id" and "retry" fields, an optional "x-" event
    errorEvent,        // an "error" event (status and detail from setErrorEvent)
  };

  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when a data file does not read.
  explicit FakeAssistantService(FakeQxService& qx, QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);

  // Faults for the chat (chatPath), the status (requestsPath), agentTurnPath and agentStreamPath.
  void queueFault(const QString& path, Fault fault);
  void queueStreamFault(StreamFault fault);
  // Raw answers, for a route (exact path, or requestsPath / agentResumePath for their prefixes).
  void queueAnswer(const QString& path, FakeResponse answer);
  int requestCount(const QString& path) const;
  // The status and detail of the next StreamFault::errorEvent.
  void setErrorEvent(int statusCode, QString code, QString retryPolicy);
  // The next applied chat answers "provider_pending" this many status polls before its result.
  void setPendingPolls(int count) { pendingPolls_ = count; }

  // How often the request with this id was applied (charged), and all charges together.
  int chargesOf(const QString& clientRequestId) const;
  int totalCharges() const { return totalCharges_; }
  // The JSON bodies the chat received, in order (all attempts).
  const std::vector<AssistantJson>& chatBodies() const { return chatBodies_; }

  // The account's documents (by school mail address), created from the demo data on first use.
  HistoryDocument& history(const QString& email);
  MemoryDocument& memories(const QString& email);
  void setRejectsNewMessageFields(bool rejects) { rejectsNewMessageFields_ = rejects; }
  // The JSON bodies of the uploads received, in order (also the refused ones).
  const std::vector<AssistantJson>& historyUploads() const { return historyUploads_; }
  const std::vector<AssistantJson>& memoryUploads() const { return memoryUploads_; }
  // The quota and capabilities answers (replace them to script a reply).
  AssistantJson& quotaDocument() { return quota_; }
  AssistantJson& capabilitiesDocument() { return capabilities_; }

  // Holds the next answer to the exact path (every request path of this route set).
  void holdNext(const QString& path);
  // Whether a held answer waits for its release.
  bool isHolding(const QString& path) const;
  void release(const QString& path);

  // Called with the body of every chat request when it arrives, before it is answered.
  void setOnChat(std::function<void(const AssistantJson& body)> onChat) { onChat_ = std::move(onChat); }
  // The answer to a title request (a chat whose message is the title prompt); unset, a title made of the
  // first message's words.
  void setTitleAnswer(QString title) { titleAnswer_ = std::move(title); }
  // The next agent request (POST or stream) is answered by this round instead of the demo rules: an object
  // with "tool_calls" (a list; a continuation token is added), "answer" (a completed reply, with the
  // proposed "actions" as given when the round has them), or "error" {"status", "code"} (an HTTP error with
  // that detail code, retry policy "do_not_retry"); "public_tool_receipts" go out with the reply as given,
  // and a "status" replaces the round's own (a malformed round).
  void queueAgentRound(AssistantJson round) { scriptedRounds_.push_back(std::move(round)); }
  // The next plan request is answered with these fields over the default plan (request_id, usage and
  // quota are filled in unless given).
  void queuePlan(AssistantJson fields) { scriptedPlans_.push_back(std::move(fields)); }
  const std::vector<AssistantJson>& planBodies() const { return planBodies_; }
  // The JSON bodies of the agent requests received, in order (all attempts).
  const std::vector<AssistantJson>& agentBodies() const { return agentBodies_; }
  // The official page the study-plan demo links to (the sandbox names its MIS's exam timetable).
  void setOfficialPage(QString title, QString url) {
    officialPageTitle_ = std::move(title);
    officialPageUrl_ = std::move(url);
  }
  // How far ahead the reminder demo ("提醒我") sets its reminder; ten minutes unless a test shortens it.
  void setReminderDelay(std::chrono::seconds delay) { reminderDelay_ = delay; }
  // The reply object the chat gives for a message (and a scripted agent round for its answer).
  static AssistantJson replyFor(const QString& message, const QString& requestId, const AssistantJson& quota);

 private:
  struct Entry {
    std::string body;  // the body the id was first applied with
    AssistantJson result;
    QString serverRequestId;
    int charges = 0;
    int pendingPolls = 0;
    bool failed = false;
  };

  struct HeldAnswer {
    std::shared_ptr<FakeEventStream> stream;
    QByteArray body;
  };

  FakeResponse answer(const QString& route, const FakeHttpRequest& request);
  FakeResponse answerNow(const QString& route, const FakeHttpRequest& request);
  FakeResponse historyAnswer(const FakeHttpRequest& request, const QString& email);
  FakeResponse memoriesAnswer(const FakeHttpRequest& request, const QString& email);
  FakeResponse chat(const FakeHttpRequest& request, const QString& email);
  FakeResponse status(const FakeHttpRequest& request);
  FakeResponse agentTurn(const FakeHttpRequest& request, bool stream);
  FakeResponse resume(const FakeHttpRequest& request);
  FakeResponse plan(const FakeHttpRequest& request);
  AssistantJson agentTurnResult(const AssistantJson& body, const QString& serverRequestId,
                                std::optional<AssistantJson> scripted, const QString& mailDomain);
  FakeResponse streamAnswer(const QString& clientRequestId, const Entry& entry, std::optional<StreamFault> fault) const;
  std::optional<Fault> nextFault(const QString& path);
  std::optional<QString> emailOf(const FakeHttpRequest& request) const;

  FakeQxService& qx_;
  AssistantJson quota_;
  AssistantJson capabilities_;
  std::map<QString, std::deque<FakeResponse>> queued_;
  std::map<QString, std::deque<Fault>> faults_;
  std::deque<StreamFault> streamFaults_;
  std::map<QString, int> requestCounts_;
  std::map<QString, Entry> ledger_;
  std::vector<AssistantJson> chatBodies_;
  std::vector<AssistantJson> agentBodies_;
  std::deque<AssistantJson> scriptedRounds_;
  std::deque<AssistantJson> scriptedPlans_;
  std::vector<AssistantJson> planBodies_;
  std::set<QString> continuationTokens_;
  // The question of the round that handed out each continuation token (later rounds may leave it out).
  std::map<QString, QString> continuationQuestions_;
  // What a mail search found, by the token of the round that reads its newest mail.
  std::map<QString, QString> mailSubjects_;
  int totalCharges_ = 0;
  int pendingPolls_ = 0;
  int errorStatus_ = 503;
  QString errorCode_ = QStringLiteral("provider_unavailable");
  QString errorPolicy_ = QStringLiteral("new_request");
  AssistantJson demoHistory_;
  AssistantJson demoMemories_;
  std::map<QString, HistoryDocument> histories_;
  std::map<QString, MemoryDocument> memoryDocuments_;
  bool rejectsNewMessageFields_ = false;
  std::function<void(const AssistantJson&)> onChat_;
  std::optional<QString> titleAnswer_;
  std::chrono::seconds reminderDelay_{600};
  QString officialPageTitle_ = QStringLiteral("教务处考试安排");
  QString officialPageUrl_ = QStringLiteral("https://jwc.zota.edu.cn/");
  std::vector<AssistantJson> historyUploads_;
  std::vector<AssistantJson> memoryUploads_;
  std::map<QString, int> holds_;
  std::map<QString, std::deque<HeldAnswer>> held_;
};

}  // namespace zota::testing::campus

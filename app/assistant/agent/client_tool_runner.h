// The client tool runner: answers one tool call of the assistant back end (or of the agent loop's own
// prefetch and fallback) from data on this device. It checks the call's name and arguments, reports the
// tool's progress label, makes sure the timetable and the fixed schedule are loaded where the tool reads
// them, and wraps what it read as a context snapshot of the tool's one source.
//
// Only the tools whose readers exist run; the others are refused like a tool this device cannot offer. The
// mail tools run only with the assistant's mail tools at hand, under context protocol 5, and only for mails
// the turn has already seen; "get_mail_radar" only with a radar reader, which takes the arguments as given. Every refusal raises AssistantServiceException with its text and ends the turn.
// UI thread only.
#pragma once

#include "app/assistant/agent/context/assistant_local_tools.h"
#include "app/assistant/agent/context/current_position.h"
#include "app/assistant/agent/mail/assistant_mail_tools.h"
#include "app/assistant/service/agent_turn.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

struct AssistantToolCallInput {
  AgentToolCall call;
  bool locationAllowed = false;
  QString contextProtocol;
  std::function<void(const QString&)> progress;
  QString question;
  QSet<QString> loadedMailKeys;
  // The turn's catalog statistics, told once per successful catalog search.
  std::function<void(const AssistantCatalogStats&)> catalogStats;
};

// The source of a tool of the table; none for a name the table lacks.
std::optional<AssistantContextSource> clientToolSource(const QString& name);
// The mail radar's page for the assistant, read from the tool call's arguments as they came. The root state
// binds it to its radar host; this library cannot see the radar.
using MailRadarReader = std::function<QCoro::Task<AssistantToolResult>(Json arguments)>;

// Whether the runner can read the source on this device: the snapshot builder's own parts, the location, the
// course-platform tools, the academic calendar and, with the mail tools or the radar, the mail tool results.
bool hasLocalReader(AssistantContextSource source, bool withMailTools = false);
// The progress text of a tool of the source: "Kiwo正在调用「<label>」技能".
QString clientToolProgressText(AssistantContextSource source);

class AssistantToolRunner {
 public:
  // mail null: no mail tools on this device (the mail tool results are not offered); radar empty: no radar.
  AssistantToolRunner(AssistantLocalTools& tools, PositionSourceFactory positions, const Clock& clock = systemClock(),
                      AssistantMailTools* mail = nullptr, MailRadarReader radar = {});

  QCoro::Task<AssistantClientToolOutcome> runClientToolCall(AssistantToolCallInput input);
  // The four refusals of the location tool, or the fix.
  QCoro::Task<AssistantLocationFix> readCurrentLocation();
  bool canRead(AssistantContextSource source) const { return hasLocalReader(source, mail_ != nullptr || bool(radar_)); }

 private:
  QCoro::Task<AssistantToolResult> runMailTool(const AssistantToolCallInput& input);

  AssistantLocalTools& tools_;
  PositionSourceFactory positions_;
  const Clock& clock_;
  AssistantMailTools* mail_;
  MailRadarReader radar_;
};

}  // namespace zota

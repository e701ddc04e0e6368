// AgentStreamReader: the server-sent-event body of one agent-turn stream connection, as a state machine
// fed the body's bytes in whatever pieces the network delivers. It checks strict UTF-8 line by line (a
// character split between pieces waits in the line buffer for its last bytes), splits lines on LF (one CR before it dropped), gathers the
// fields of each event and checks every event: one "ready" first, then heartbeats with rising sequence
// numbers and optional "x-" events, then one "result" or "error", which ends the stream with an outcome.
//
// feed() gives the outcome once an event ends the stream (nothing after it is read); finish() is the end
// of the body without one and always raises: AssistantTransportException ("意外结束" with text or an event
// pending, else "未返回结果"), which the turn resumes. Limits: 2 MiB of body, 2 MiB of data per event, 128
// events. Format violations raise AssistantServiceException; a piece that is not UTF-8 raises
// AssistantBodyDecodingError. Knows nothing of the network or of the validity check.
#pragma once

#include "app/assistant/service/agent_turn_response.h"
#include "app/base/utf8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zota {

class AgentStreamReader {
 public:
  AgentStreamReader(QString clientRequestId, QString conversationId);

  std::optional<AgentStreamOutcome> feed(QByteArrayView piece);
  [[noreturn]] void finish();

  int eventCount() const { return events_; }
  bool readySeen() const { return readySeen_; }

 private:
  std::optional<AgentStreamOutcome> handleLine(QByteArrayView line);
  std::optional<AgentStreamOutcome> handleAgentStreamEvent();

  QString clientRequestId_;
  QString conversationId_;
  qint64 totalBytes_ = 0;
  QByteArray buffer_;
  qsizetype scanned_ = 0;  // no line break before this offset of the buffer
  int events_ = 0;
  bool readySeen_ = false;
  QString readyRequestId_;
  qint64 lastHeartbeat_ = 0;
  std::optional<QByteArray> pendingName_;
  QByteArray pendingData_;  // data lines joined with LF
  int pendingDataLines_ = 0;
  qint64 pendingDataBytes_ = 0;
};

}  // namespace zota

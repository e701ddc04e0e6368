// A server-sent-event body that the test pushes over time (answer a route with FakeResponse::events(stream)).
// What is sent while no client is attached waits and goes to the next connection that attaches; what is sent
// while clients are attached goes to all of them. finish() ends the body cleanly (the connection may be
// reused), drop() aborts the connections. Lives on the test's thread; keep it in a shared_ptr.
#pragma once

#include <QByteArray>
#include <QObject>

namespace zota::testing {

class FakeEventStream : public QObject {
  Q_OBJECT

 public:
  explicit FakeEventStream(QObject* parent = nullptr);

  // One event: "event:" and "id:" lines when given, one "data:" line per line of `data`, a blank line.
  void send(const QByteArray& data, const QByteArray& event = {}, const QByteArray& id = {});
  void sendRaw(const QByteArray& bytes);  // exactly these bytes (comments, malformed fields, split events)
  void finish();
  void drop();

  int attachedCount() const { return m_attached; }
  int totalAttachments() const { return m_totalAttachments; }
  bool isFinished() const { return m_finished; }

  // Used by the server's connections: the waiting bytes, and whether a drop() came before anyone attached.
  struct Attachment {
    QByteArray backlog;
    bool dropNow = false;
  };
  Attachment attach();
  void detach();

 Q_SIGNALS:
  void attached();
  void bytesSent(const QByteArray& bytes);
  void finished();
  void dropped();

 private:
  QByteArray m_backlog;
  int m_attached = 0;
  int m_totalAttachments = 0;
  bool m_finished = false;
  bool m_dropPending = false;
};

}  // namespace zota::testing

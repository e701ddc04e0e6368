/*
 * Turns events into wire text and emits them while a connection is attached, or keeps them in a
 * backlog that attach() hands to the next connection.
 */
#include "testing/fake_event_stream.h"

#include <utility>

namespace zota::testing {

FakeEventStream::FakeEventStream(QObject* parent) : QObject(parent) {}

void FakeEventStream::send(const QByteArray& data, const QByteArray& event, const QByteArray& id) {
  QByteArray bytes;
  if (!event.isEmpty()) bytes += "event: " + event + '\n';
  if (!id.isEmpty()) bytes += "id: " + id + '\n';
  // Text with a line break becomes several data lines; empty data still gives one, since split()
  // returns one empty part.
  for (const QByteArray& line : data.split('\n')) bytes += "data: " + line + '\n';
  bytes += '\n';
  sendRaw(bytes);
}

void FakeEventStream::sendRaw(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  if (m_attached == 0)
    m_backlog += bytes;
  else
    Q_EMIT bytesSent(bytes);
}

void FakeEventStream::finish() {
  m_finished = true;
  if (m_attached > 0) Q_EMIT finished();
}

void FakeEventStream::drop() {
  if (m_attached > 0)
    Q_EMIT dropped();
  else
    m_dropPending = true;
}

FakeEventStream::Attachment FakeEventStream::attach() {
  ++m_attached;
  ++m_totalAttachments;
  // Taking both by exchange clears them, so a second connection gets neither.
  Attachment attachment{std::exchange(m_backlog, {}), std::exchange(m_dropPending, false)};
  Q_EMIT attached();
  return attachment;
}

void FakeEventStream::detach() {
  if (m_attached > 0) --m_attached;
}

}  // namespace zota::testing

#include "moc_fake_event_stream.cpp"

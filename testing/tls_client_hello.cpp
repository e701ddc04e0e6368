/*
 * Extracts the SNI host name from the start of a TLS stream. scanClientHello waits for one whole
 * record, steps over the fields before the extensions and passes those to
 * serverNameFromExtensions. Nested parts get their own Reader, so an inner length cannot reach
 * past the part around it. No state is kept between calls: after NeedMore, the caller passes a
 * longer run from the first byte again.
 */
#include "testing/tls_client_hello.h"

namespace zota::testing {
namespace {

// Bounds-checked reader over the handshake message; any overrun makes the whole scan give up.
class Reader {
 public:
  explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
  bool skip(qsizetype count) {
    if (count < 0 || m_bytes.size() - m_at < count) return m_ok = false;
    m_at += count;
    return true;
  }
  // Big-endian: the bytes 0x01 0x02 read with width 2 give 258.
  quint32 number(int width) {
    if (m_bytes.size() - m_at < width) {
      m_ok = false;
      return 0;
    }
    quint32 value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | quint8(m_bytes[m_at++]);
    return value;
  }
  QByteArrayView take(qsizetype count) {
    if (count < 0 || m_bytes.size() - m_at < count) {
      m_ok = false;
      return {};
    }
    QByteArrayView part = m_bytes.sliced(m_at, count);
    m_at += count;
    return part;
  }
  bool ok() const { return m_ok; }
  bool atEnd() const { return m_at >= m_bytes.size(); }

 private:
  QByteArrayView m_bytes;
  qsizetype m_at = 0;
  // Once false it stays false, so callers can chain reads and test ok() once afterwards.
  bool m_ok = true;
};

QString serverNameFromExtensions(Reader extensions) {
  while (extensions.ok() && !extensions.atEnd()) {
    const quint32 type = extensions.number(2);
    const QByteArrayView data = extensions.take(extensions.number(2));
    // After a failed read, continue leads to the loop condition, which ends the scan.
    if (!extensions.ok() || type != 0) continue;
    Reader list(data);
    Reader entries(list.take(list.number(2)));
    while (entries.ok() && !entries.atEnd()) {
      const quint32 nameType = entries.number(1);
      const QByteArrayView name = entries.take(entries.number(2));
      if (entries.ok() && nameType == 0) return QString::fromLatin1(name);
    }
    return {};
  }
  return {};
}

}  // namespace

ClientHelloScan scanClientHello(QByteArrayView bytes) {
  using Status = ClientHelloScan::Status;
  if (bytes.isEmpty()) return {Status::NeedMore, {}};
  // The default result is Done with no name, which tells the caller to stop waiting.
  if (quint8(bytes[0]) != 0x16) return {};
  if (bytes.size() < 5) return {Status::NeedMore, {}};
  const qsizetype recordLength = (qsizetype(quint8(bytes[3])) << 8) | quint8(bytes[4]);
  // Length bytes 0x02 0x00 mean 512, so 517 bytes must be present, header included.
  if (bytes.size() < 5 + recordLength) return {Status::NeedMore, {}};

  Reader record(bytes.sliced(5, recordLength));
  if (record.number(1) != 1) return {};  // not a ClientHello
  Reader hello(record.take(record.number(3)));
  if (!record.ok()) return {};  // spans several records: rare, and only the name is lost
  hello.skip(2 + 32);             // legacy version, random
  hello.skip(hello.number(1));    // session id
  hello.skip(hello.number(2));    // cipher suites
  hello.skip(hello.number(1));    // compression methods
  if (!hello.ok() || hello.atEnd()) return {};
  const QByteArrayView extensions = hello.take(hello.number(2));
  if (!hello.ok()) return {};
  return {Status::Done, serverNameFromExtensions(Reader(extensions))};
}

}  // namespace zota::testing

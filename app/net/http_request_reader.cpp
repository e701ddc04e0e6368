#include "app/net/http_request_reader.h"

namespace zota {
namespace {

constexpr qsizetype kMaxLineSize = 8 * 1024;

bool isToken(QByteArrayView text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    if (!ok) return false;
  }
  return true;
}

// Takes one line ending in LF (CR before it dropped) off the front of `input`.
bool takeLine(QByteArray& input, QByteArray& line) {
  const qsizetype end = input.indexOf('\n');
  if (end < 0) return false;
  line = input.left(end);
  if (line.endsWith('\r')) line.chop(1);
  input.remove(0, end + 1);
  return true;
}

}  // namespace

HttpRequestReader::Status HttpRequestReader::failWith(int status) {
  m_errorStatus = status;
  return Status::Failed;
}

bool HttpRequestReader::parseHead(const QByteArray& head) {
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  const QList<QByteArray> parts = lines.value(0).split(' ');
  if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
    return false;
  m_request.method = parts[0];
  m_request.target = parts[1];
  m_request.version = parts[2];
  const qsizetype question = m_request.target.indexOf('?');
  m_request.path = QString::fromUtf8(question < 0 ? m_request.target : m_request.target.left(question));
  m_request.rawQuery = question < 0 ? QByteArray() : m_request.target.mid(question + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(':');
    // Folded continuation lines and names with spaces are refused, as RFC 9112 asks of servers.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) return false;
    m_request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
  }
  return true;
}

bool HttpRequestReader::hasBodyToCome() const { return m_state != State::Head && m_state != State::Done; }

bool HttpRequestReader::wantsContinue() const {
  return !m_continueSent && hasBodyToCome() &&
         m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
}

HttpRequestReader::Status HttpRequestReader::parse(QByteArray& input) {
  for (;;) {
    switch (m_state) {
      case State::Head: {
        // Tolerate blank lines before a request line, as RFC 9112 allows.
        while (input.startsWith("\r\n") || input.startsWith('\n')) input.remove(0, input.startsWith('\n') ? 1 : 2);
        qsizetype end = input.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        const qsizetype bareEnd = input.indexOf("\n\n");
        if (bareEnd >= 0 && (end < 0 || bareEnd < end)) {
          end = bareEnd;
          skip = 2;
        }
        if (end < 0) {
          if (input.size() > m_options.maxHeadSize) return failWith(431);
          return Status::NeedMore;
        }
        if (end > m_options.maxHeadSize) return failWith(431);
        const QByteArray head = input.left(end);
        input.remove(0, end + skip);
        if (!parseHead(head)) return failWith(400);

        const QList<QByteArray> codings = m_request.headerValues("Transfer-Encoding");
        const QList<QByteArray> lengths = m_request.headerValues("Content-Length");
        if (!codings.isEmpty()) {
          const QByteArray last = codings.last().split(',').last().trimmed().toLower();
          if (last != "chunked") return failWith(codings.size() == 1 && last == "identity" ? 400 : 501);
          if (!lengths.isEmpty()) return failWith(400);  // both framings: a smuggling shape, refuse it
          m_request.chunkedBody = true;
          m_state = State::BodyStart;
        } else if (!lengths.isEmpty()) {
          bool ok = false;
          const qint64 length = lengths.first().toLongLong(&ok);
          for (const QByteArray& other : lengths)
            if (other != lengths.first()) return failWith(400);
          if (!ok || length < 0 || lengths.first().startsWith('+')) return failWith(400);
          m_declaredLength = length;
          m_remaining = length;
          m_state = length > 0 ? State::BodyStart : State::Done;
        } else {
          m_state = State::Done;
        }
        if (m_options.headFirst) return Status::HeadComplete;
        break;
      }
      case State::BodyStart: {
        // A declared length over the limit is refused before a byte of the body is read.
        if (m_request.chunkedBody) {
          m_state = State::ChunkSize;
        } else {
          if (m_remaining > m_options.maxBodySize) return failWith(413);
          m_state = State::LengthBody;
        }
        break;
      }
      case State::LengthBody: {
        const qsizetype take = qsizetype(qMin<qint64>(m_remaining, input.size()));
        m_request.body.append(input.left(take));
        input.remove(0, take);
        m_remaining -= take;
        if (m_remaining > 0) return Status::NeedMore;
        m_state = State::Done;
        break;
      }
      case State::ChunkSize: {
        QByteArray line;
        if (!takeLine(input, line)) return input.size() > kMaxLineSize ? failWith(400) : Status::NeedMore;
        const qsizetype semicolon = line.indexOf(';');  // chunk extensions are ignored
        const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
        bool ok = false;
        const qint64 size = digits.toLongLong(&ok, 16);
        if (!ok || size < 0 || digits.size() > 15) return failWith(400);
        if (m_request.body.size() + size > m_options.maxBodySize) return failWith(413);
        m_remaining = size;
        m_state = size == 0 ? State::Trailers : State::ChunkData;
        break;
      }
      case State::ChunkData: {
        const qsizetype take = qsizetype(qMin<qint64>(m_remaining, input.size()));
        m_request.body.append(input.left(take));
        input.remove(0, take);
        m_remaining -= take;
        if (m_remaining > 0) return Status::NeedMore;
        m_state = State::ChunkDataEnd;
        break;
      }
      case State::ChunkDataEnd: {
        QByteArray line;
        if (!takeLine(input, line)) return input.size() > 2 ? failWith(400) : Status::NeedMore;
        if (!line.isEmpty()) return failWith(400);
        m_state = State::ChunkSize;
        break;
      }
      case State::Trailers: {
        QByteArray line;
        if (!takeLine(input, line)) return input.size() > kMaxLineSize ? failWith(400) : Status::NeedMore;
        if (line.isEmpty()) m_state = State::Done;  // trailer fields themselves are dropped
        break;
      }
      case State::Done:
        return Status::Complete;
    }
  }
}

HttpServerRequest HttpRequestReader::takeRequest() {
  HttpServerRequest request = std::move(m_request);
  m_request = {};
  m_declaredLength.reset();
  m_state = State::Head;
  m_remaining = 0;
  m_continueSent = false;
  return request;
}

}  // namespace zota

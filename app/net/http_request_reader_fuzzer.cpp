// libFuzzer harness for the HTTP/1.1 request reader. The first byte chooses a piece size and the mode; the
// rest is fed once in those pieces and once whole: the reader must never crash, stay within its bounds, and
// both runs must end the same way, since a request's meaning cannot depend on where the network cut it.
#include "app/net/http_request_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr qint64 kBodyLimit = 512;
constexpr qsizetype kHeadLimit = 1024;

std::string outcomeOf(QByteArrayView bytes, qsizetype piece, bool headFirst) {
  zota::HttpRequestReader reader({.maxBodySize = kBodyLimit, .maxHeadSize = kHeadLimit, .headFirst = headFirst});
  QByteArray input;
  std::string outcome;
  for (qsizetype at = 0; at < bytes.size(); at += piece) {
    input.append(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    for (;;) {
      const zota::HttpRequestReader::Status status = reader.parse(input);
      if (status == zota::HttpRequestReader::Status::NeedMore) break;
      if (status == zota::HttpRequestReader::Status::HeadComplete) continue;
      if (status == zota::HttpRequestReader::Status::Failed) return outcome + "failed " + std::to_string(reader.errorStatus());
      const zota::HttpServerRequest request = reader.takeRequest();
      if (request.body.size() > kBodyLimit) __builtin_trap();
      outcome += request.method.toStdString() + ' ' + std::to_string(request.body.size()) + ';';
    }
    // Bytes held back never exceed what a head or a chunk line may take.
    if (input.size() > kHeadLimit + 8 * 1024 + 4) __builtin_trap();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = 1 + data[0] % 31;
  const bool headFirst = data[0] & 0x80;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  if (outcomeOf(bytes, piece, headFirst) != outcomeOf(bytes, bytes.size() + 1, headFirst)) __builtin_trap();
  return 0;
}

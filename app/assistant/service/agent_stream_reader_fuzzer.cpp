// libFuzzer harness for the agent-turn stream reader. The first byte chooses a piece size, and the rest
// is fed once in those pieces and once whole: the reader must never crash, and both runs must end the
// same way, since a stream's meaning cannot depend on where the network cut it.
#include "app/assistant/service/agent_stream_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string outcomeOf(QByteArrayView bytes, qsizetype piece) {
  zota::AgentStreamReader reader(QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100"),
                                 QStringLiteral("aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee"));
  try {
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
      const std::optional<zota::AgentStreamOutcome> outcome = reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
      if (outcome) return "outcome " + std::to_string(outcome->response.status) + (outcome->result ? " result" : "");
    }
    reader.finish();
  } catch (const zota::AssistantBodyDecodingError&) {
    return "decoding";
  } catch (const zota::Error& error) {
    return error.text().toStdString();
  }
  return "no end";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = 1 + data[0] % 61;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  if (outcomeOf(bytes, piece) != outcomeOf(bytes, bytes.size() + 1)) __builtin_trap();
  return 0;
}

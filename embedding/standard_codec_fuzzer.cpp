// libFuzzer entry: decoding arbitrary bytes either yields a value or raises CodecError.
#include "embedding/standard_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zota::embedding;
  const ByteBuffer bytes(data, data + size);
  try {
    auto value = StandardMessageCodec::decode(bytes);
    // What decodes must encode again to the same value.
    if (!(StandardMessageCodec::decode(StandardMessageCodec::encode(value)) == value) &&
        value == value) {
      __builtin_trap();
    }
  } catch (const CodecError&) {
  }
  try {
    StandardMethodCodec::decodeCall(bytes);
  } catch (const CodecError&) {
  }
  try {
    StandardMethodCodec::decodeReply(bytes);
  } catch (const CodecError&) {
  }
  return 0;
}

// The standard message codec and method codec shared by the runner, the plug-ins and the app image.
//
// Byte format (all multi-byte numbers little-endian). A value is a type byte followed by its payload:
//   0 null | 1 true | 2 false
//   3 int32: 4 bytes | 4 int64: 8 bytes
//   6 float64: padding to a multiple of 8 from the start of the message, then 8 bytes
//   7 string: size, then that many UTF-8 bytes
//   8 uint8 list: size, bytes
//   9 int32 list: size, padding to a multiple of 4, size * 4 bytes
//   10 int64 list: size, padding to a multiple of 8, size * 8 bytes
//   11 float64 list: size, padding to a multiple of 8, size * 8 bytes
//   12 list: size, then size values
//   13 map: size, then size pairs of key value, value
// A size is one byte when below 254; 254 is followed by a uint16, 255 by a uint32.
// Padding bytes are zero when written and ignored when read.
//
// Method codec:
//   call:           string method name, then the arguments value
//   success reply:  byte 0, then the result value
//   error reply:    byte 1, then string code, message (string or null), details value
// An empty reply means the other side has no handler ("not implemented").
//
// Decoding never trusts its input: truncated, oversized or unknown data raises CodecError.
#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zota::embedding {

using ByteBuffer = std::vector<std::uint8_t>;

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StandardMessageCodec {
 public:
  static ByteBuffer encode(const EncodableValue& value);
  // The whole buffer must hold exactly one value.
  static EncodableValue decode(const ByteBuffer& message);
  // Nesting of lists and maps deeper than this is refused, so hostile input cannot exhaust the stack.
  static constexpr int maxDepth = 256;
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct MethodError {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

// A decoded reply envelope: exactly one of the three is set.
struct MethodReply {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue result;
  MethodError error;
};

class StandardMethodCodec {
 public:
  static ByteBuffer encodeCall(const MethodCall& call);
  static MethodCall decodeCall(const ByteBuffer& message);
  static ByteBuffer encodeSuccess(const EncodableValue& result);
  static ByteBuffer encodeError(const MethodError& error);
  // An empty buffer decodes as notImplemented.
  static MethodReply decodeReply(const ByteBuffer& reply);
};

}  // namespace zota::embedding

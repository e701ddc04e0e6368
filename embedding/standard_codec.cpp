/*
 * Turns EncodableValue trees into bytes and back. Writer appends to a buffer and Reader moves a
 * position through one; both handle nested lists and maps by calling value() again with a larger
 * depth. The message codec wraps a single value, while the method codec writes several values, and
 * for replies an envelope byte, through one Writer into the same buffer. Padding is counted from
 * the start of that buffer, so the parts of a call or reply cannot be encoded separately and
 * joined. Input that does not fit the format ends in a CodecError.
 */
#include "embedding/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zota::embedding {
namespace {

// These numbers go over the wire, so both sides must agree on them. There is no 5, and
// Reader::value refuses it like any other unknown type.
enum TypeByte : std::uint8_t {
  typeNull = 0,
  typeTrue = 1,
  typeFalse = 2,
  typeInt32 = 3,
  typeInt64 = 4,
  typeFloat64 = 6,
  typeString = 7,
  typeUint8List = 8,
  typeInt32List = 9,
  typeInt64List = 10,
  typeFloat64List = 11,
  typeList = 12,
  typeMap = 13,
};

// Only appends, and uses out_.size() as the current position. After an exception the buffer holds
// a partial message; the encode functions below drop theirs because it is a local.
class Writer {
 public:
  explicit Writer(ByteBuffer& out) : out_(out) {}

  void byte(std::uint8_t value) { out_.push_back(value); }

  // Copies the value's bytes without padding, so a caller that needs alignment calls align()
  // first. An int32 of -2 becomes fe ff ff ff.
  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T>);
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The format is little-endian; so is every machine we build for.
    static_assert(std::endian::native == std::endian::little);
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }

  // Picks the shortest form that fits. 253 is written as one byte, 254 as 254 254 0, and 65536 as
  // 255 0 0 1 0. The values 254 and 255 cannot be one-byte sizes because they announce the longer
  // forms.
  void size(std::size_t size) {
    if (size < 254) {
      byte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
      byte(254);
      number(static_cast<std::uint16_t>(size));
    } else if (size <= 0xffffffffu) {
      byte(255);
      number(static_cast<std::uint32_t>(size));
    } else {
      throw CodecError("value too large to encode");
    }
  }

  // Assumes that the message starts at index 0 of out_. For a lone float64 the type byte makes the
  // size 1, so seven zeros follow and the number starts at index 8.
  void align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }

  template <typename T>
  void typedList(std::uint8_t type, const std::vector<T>& list) {
    byte(type);
    size(list.size());
    // Runs for an empty list too: an empty int64 list is 10, 0 and six zeros. Reader::typedList
    // expects that padding, so the two must stay in step.
    align(sizeof(T) > 1 ? sizeof(T) : 1);
    for (T element : list) number(element);
  }

  // depth counts the lists and maps around this value. Only lists and maps check it, so a plain
  // value may sit inside the deepest allowed list.
  void value(const EncodableValue& input, int depth) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            byte(typeNull);
          } else if constexpr (std::is_same_v<V, bool>) {
            byte(v ? typeTrue : typeFalse);
          } else if constexpr (std::is_same_v<V, std::int32_t>) {
            byte(typeInt32);
            number(v);
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            byte(typeInt64);
            number(v);
          } else if constexpr (std::is_same_v<V, double>) {
            // The type byte goes before the padding, because the reader learns from it that
            // padding follows.
            byte(typeFloat64);
            align(8);
            number(v);
          } else if constexpr (std::is_same_v<V, std::string>) {
            byte(typeString);
            size(v.size());
            out_.insert(out_.end(), v.begin(), v.end());
          } else if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
            byte(typeUint8List);
            size(v.size());
            out_.insert(out_.end(), v.begin(), v.end());
          } else if constexpr (std::is_same_v<V, std::vector<std::int32_t>>) {
            typedList(typeInt32List, v);
          } else if constexpr (std::is_same_v<V, std::vector<std::int64_t>>) {
            typedList(typeInt64List, v);
          } else if constexpr (std::is_same_v<V, std::vector<double>>) {
            typedList(typeFloat64List, v);
          } else if constexpr (std::is_same_v<V, EncodableList>) {
            enter(depth);
            byte(typeList);
            size(v.size());
            for (const auto& element : v) value(element, depth + 1);
          } else if constexpr (std::is_same_v<V, EncodableMap>) {
            enter(depth);
            byte(typeMap);
            size(v.size());
            // Pairs go out in stored order, without sorting or checking for repeated keys.
            for (const auto& [key, entry] : v) {
              value(key, depth + 1);
              value(entry, depth + 1);
            }
          }
        },
        static_cast<const EncodableVariant&>(input));
  }

 private:
  // A value this side could write but the other side would refuse is refused here already.
  static void enter(int depth) {
    // Outermost containers have depth 0, so 256 nested ones use depths 0 to 255 and the next one
    // is refused.
    if (depth >= StandardMessageCodec::maxDepth) throw CodecError("value nested too deeply");
  }

  // Refers to the caller's buffer, which must outlive the Writer.
  ByteBuffer& out_;
};

// Keeps pos_ at or below in_.size(): each advance follows a check against the bytes left.
// remaining() relies on this, since its unsigned subtraction would otherwise wrap around.
class Reader {
 public:
  explicit Reader(const ByteBuffer& in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }
  std::size_t remaining() const { return in_.size() - pos_; }

  std::uint8_t byte() {
    need(1);
    return in_[pos_++];
  }

  template <typename T>
  T number() {
    // The check comes first so that the copy never reads past the buffer. memcpy is used because
    // pos_ need not be aligned for T; an int32 right after its type byte starts at an odd index.
    need(sizeof(T));
    T value;
    std::memcpy(&value, in_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }

  // Accepts longer forms than needed: 254 5 0 reads as 5. Encoding a decoded value again can
  // therefore give fewer bytes than came in.
  std::size_t size() {
    std::uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return number<std::uint16_t>();
    return number<std::uint32_t>();
  }

  void align(std::size_t alignment) {
    // The outer modulo turns a full step into none. With alignment 8, position 3 gives 5 and
    // position 8 gives 0 rather than 8.
    std::size_t padding = (alignment - pos_ % alignment) % alignment;
    need(padding);
    pos_ += padding;
  }

  // Checks a claimed element count against the bytes actually left before anything is allocated.
  void needElements(std::size_t count, std::size_t elementSize) {
    // Dividing the bytes left avoids the overflow that count * elementSize could have. With 20
    // bytes left and 8-byte elements, a count of 2 passes and 3 throws.
    if (count > remaining() / elementSize) throw CodecError("size exceeds the message");
  }

  template <typename T>
  std::vector<T> typedList() {
    std::size_t count = size();
    // Padding is skipped before the count is checked, so padding bytes are not taken for elements.
    align(sizeof(T));
    needElements(count, sizeof(T));
    std::vector<T> list(count);
    // An empty vector may return a null data(), which must not be passed to memcpy even for zero
    // bytes.
    if (count) std::memcpy(list.data(), in_.data() + pos_, count * sizeof(T));
    pos_ += count * sizeof(T);
    return list;
  }

  EncodableValue value(int depth) {
    std::uint8_t type = byte();
    switch (type) {
      case typeNull:
        return EncodableValue();
      case typeTrue:
        return EncodableValue(true);
      case typeFalse:
        return EncodableValue(false);
      case typeInt32:
        return EncodableValue(number<std::int32_t>());
      case typeInt64:
        return EncodableValue(number<std::int64_t>());
      case typeFloat64:
        align(8);
        return EncodableValue(number<double>());
      case typeString: {
        std::size_t count = size();
        // The size counts bytes, not characters.
        needElements(count, 1);
        std::string text(reinterpret_cast<const char*>(in_.data() + pos_), count);
        pos_ += count;
        return EncodableValue(std::move(text));
      }
      case typeUint8List: {
        std::size_t count = size();
        needElements(count, 1);
        std::vector<std::uint8_t> bytes(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                        in_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
        pos_ += count;
        return EncodableValue(std::move(bytes));
      }
      case typeInt32List:
        return EncodableValue(typedList<std::int32_t>());
      case typeInt64List:
        return EncodableValue(typedList<std::int64_t>());
      case typeFloat64List:
        return EncodableValue(typedList<double>());
      case typeList: {
        enter(depth);
        std::size_t count = size();
        needElements(count, 1);  // every value takes at least its type byte
        EncodableList list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case typeMap: {
        enter(depth);
        std::size_t count = size();
        // A pair needs at least two type bytes. A claim of 65535 pairs with two bytes left fails
        // here, before reserve() asks for memory.
        needElements(count, 2);
        EncodableMap map;
        map.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          // Key and entry are read in separate statements because the evaluation order of function
          // arguments is unspecified; reading both inside emplace_back could swap them.
          EncodableValue key = value(depth + 1);
          EncodableValue entry = value(depth + 1);
          map.emplace_back(std::move(key), std::move(entry));
        }
        return EncodableValue(std::move(map));
      }
      default:
        // The length of an unknown payload cannot be known, so the value cannot be skipped.
        throw CodecError("unknown type byte " + std::to_string(type));
    }
  }

 private:
  // Called before the size and elements are read, which bounds the recursion of value() whatever
  // the message holds.
  static void enter(int depth) {
    if (depth >= StandardMessageCodec::maxDepth) throw CodecError("message nested too deeply");
  }

  void need(std::size_t count) const {
    // Comparing with the bytes left, not with pos_ + count, keeps a huge count from wrapping
    // around.
    if (count > remaining()) throw CodecError("message truncated");
  }

  const ByteBuffer& in_;
  std::size_t pos_ = 0;
};

// Must run after the last expected value; it is what makes leftover bytes an error.
void expectEnd(const Reader& reader) {
  if (!reader.atEnd()) throw CodecError("trailing bytes after the message");
}

}  // namespace

ByteBuffer StandardMessageCodec::encode(const EncodableValue& value) {
  ByteBuffer out;
  Writer(out).value(value, 0);
  return out;
}

EncodableValue StandardMessageCodec::decode(const ByteBuffer& message) {
  Reader reader(message);
  EncodableValue value = reader.value(0);
  expectEnd(reader);
  return value;
}

ByteBuffer StandardMethodCodec::encodeCall(const MethodCall& call) {
  ByteBuffer out;
  Writer writer(out);
  // Name and arguments are two values side by side, not a list, so each starts again at depth 0.
  writer.value(EncodableValue(call.method), 0);
  writer.value(call.arguments, 0);
  return out;
}

MethodCall StandardMethodCodec::decodeCall(const ByteBuffer& message) {
  Reader reader(message);
  EncodableValue method = reader.value(0);
  if (!method.is<std::string>()) throw CodecError("method name is not a string");
  // If the message ends after the name, this read throws; a call without arguments has to carry an
  // explicit null.
  MethodCall call{method.as<std::string>(), reader.value(0)};
  expectEnd(reader);
  return call;
}

ByteBuffer StandardMethodCodec::encodeSuccess(const EncodableValue& result) {
  ByteBuffer out;
  Writer writer(out);
  // The envelope byte takes index 0 and counts for padding. A result of 1.0 becomes 0, 6, six
  // zeros, then eight bytes starting at index 8.
  writer.byte(0);
  writer.value(result, 0);
  return out;
}

ByteBuffer StandardMethodCodec::encodeError(const MethodError& error) {
  ByteBuffer out;
  Writer writer(out);
  writer.byte(1);
  writer.value(EncodableValue(error.code), 0);
  // A missing message is written as null, not left out, so the details stay the third value.
  writer.value(error.message ? EncodableValue(*error.message) : EncodableValue(), 0);
  writer.value(error.details, 0);
  return out;
}

MethodReply StandardMethodCodec::decodeReply(const ByteBuffer& reply) {
  MethodReply decoded;
  // The default kind is already notImplemented. A reply of one or more bytes must carry a known
  // envelope.
  if (reply.empty()) return decoded;
  Reader reader(reply);
  std::uint8_t envelope = reader.byte();
  if (envelope == 0) {
    decoded.kind = MethodReply::Kind::success;
    decoded.result = reader.value(0);
  } else if (envelope == 1) {
    decoded.kind = MethodReply::Kind::error;
    EncodableValue code = reader.value(0);
    // Types are checked before as<>() is used, so a wrong type is reported as a CodecError.
    if (!code.is<std::string>()) throw CodecError("error code is not a string");
    EncodableValue message = reader.value(0);
    if (!message.isNull() && !message.is<std::string>()) throw CodecError("error message is not a string");
    decoded.error.code = code.as<std::string>();
    if (!message.isNull()) decoded.error.message = message.as<std::string>();
    decoded.error.details = reader.value(0);
  } else {
    throw CodecError("unknown reply envelope " + std::to_string(envelope));
  }
  expectEnd(reader);
  return decoded;
}

}  // namespace zota::embedding

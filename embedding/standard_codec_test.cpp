/*
 * Pins down the byte format from both directions. Values are encoded and decoded again, encoder
 * output is compared with literal bytes, and broken messages must raise CodecError. The literal
 * comparisons matter because a round trip alone would still pass if writer and reader changed the
 * format in the same way. Many tests loop over a table and stream the case name or size, so a
 * failure shows which row broke. The last test covers key lookup in EncodableValue.
 */
#include "embedding/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zota::embedding {
namespace {

// Takes ints so that character literals and values such as 0xff can be mixed without narrowing
// errors; the cast keeps the low eight bits.
ByteBuffer bytes(std::initializer_list<int> values) {
  ByteBuffer out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// a is taken by value, so appending to it leaves the caller's buffer unchanged.
ByteBuffer concat(ByteBuffer a, const ByteBuffer& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Wraps an int32 in depth lists: nested(0) is the bare 7 and nested(2) is [[7]].
EncodableValue nested(int depth) {
  EncodableValue value = std::int32_t{7};
  for (int i = 0; i < depth; ++i) value = EncodableList{value};
  return value;
}

TEST(StandardMessageCodec, RoundTripsEveryType) {
  // String lengths 253, 254, 65535 and 65536 lie on both sides of each change in the size form.
  // The 300 int32 values take a 16-bit count in a typed list, whose four header bytes then need no
  // padding.
  const std::vector<EncodableValue> values = {
      EncodableValue(),
      true,
      false,
      std::int32_t{0},
      std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      std::int64_t{1} << 40,
      0.0,
      -2.5,
      std::numeric_limits<double>::infinity(),
      "",
      "校园 ZOTA ✓",
      std::vector<std::uint8_t>{},
      std::vector<std::uint8_t>{0, 1, 255},
      std::vector<std::int32_t>{-1, 0, 1 << 30},
      std::vector<std::int64_t>{std::int64_t{-1} << 50, 3},
      std::vector<double>{1.5, -0.25},
      EncodableList{},
      EncodableList{EncodableValue(), true, "x", 1.0, EncodableList{std::int32_t{2}}},
      EncodableMap{{"a", std::int32_t{1}}, {std::int32_t{2}, "b"}, {EncodableValue(), EncodableMap{}}},
      std::string(253, 'a'),
      std::string(254, 'b'),
      std::string(65535, 'c'),
      std::string(65536, 'd'),
      std::vector<std::int32_t>(300, 9),
  };
  // value has to stay a reference, because the failure message works out the index from its
  // address inside the vector.
  for (const auto& value : values) {
    EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(value)), value)
        << "index " << (&value - values.data());
  }
}

TEST(StandardMessageCodec, RoundTripsTypedListsAfterUnalignedPrefixes) {
  // Padding depends on the position in the message, so shift typed values by 0..8 bytes.
  for (int prefix = 0; prefix <= 8; ++prefix) {
    // With prefix 0 the float64 type byte is at index 4, so three padding bytes follow and the
    // number starts at 8. With prefix 3 the type byte is at 7 and no padding is needed. Nine
    // lengths cover every remainder modulo 8.
    EncodableValue value = EncodableList{std::string(prefix, 'p'), 2.0, std::vector<double>{3.0},
                                         std::vector<std::int32_t>{4}, std::vector<std::int64_t>{5}};
    EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(value)), value) << prefix;
  }
}

// NaN is not equal to itself, so it cannot go in the round-trip table, which compares with ==.
TEST(StandardMessageCodec, NaNSurvives) {
  auto decoded = StandardMessageCodec::decode(
      StandardMessageCodec::encode(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(decoded.as<double>()));
}

TEST(StandardMessageCodec, WritesTheDocumentedBytes) {
  struct Case {
    const char* name;
    EncodableValue value;
    ByteBuffer expected;
  };
  // The bits of 1.0 are 0x3ff0000000000000, stored lowest byte first.
  const ByteBuffer one = bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f});  // 1.0
  // The int64 has eight different bytes, so any mistake in byte order shows. In the aligned
  // float64 case, the list header, the int32 and the type byte fill exactly eight bytes, so the
  // number follows at once. The empty int64 list still carries six bytes of padding after its
  // size.
  const Case cases[] = {
      {"null", EncodableValue(), bytes({0})},
      {"true", true, bytes({1})},
      {"false", false, bytes({2})},
      {"int32", std::int32_t{-2}, bytes({3, 0xfe, 0xff, 0xff, 0xff})},
      {"int64", std::int64_t{0x0102030405060708}, bytes({4, 8, 7, 6, 5, 4, 3, 2, 1})},
      {"float64 padded to 8", 1.0, concat(bytes({6, 0, 0, 0, 0, 0, 0, 0}), one)},
      {"float64 already aligned", EncodableList{std::int32_t{1}, 1.0},
       concat(bytes({12, 2, 3, 1, 0, 0, 0, 6}), one)},
      {"string", "ab", bytes({7, 2, 'a', 'b'})},
      {"utf-8 string", "é", bytes({7, 2, 0xc3, 0xa9})},
      {"uint8 list", std::vector<std::uint8_t>{1, 2}, bytes({8, 2, 1, 2})},
      {"int32 list", std::vector<std::int32_t>{1, 2}, bytes({9, 2, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})},
      {"empty int64 list", std::vector<std::int64_t>{}, bytes({10, 0, 0, 0, 0, 0, 0, 0})},
      {"int64 list", std::vector<std::int64_t>{-1},
       bytes({10, 1, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"float64 list", std::vector<double>{1.0}, concat(bytes({11, 1, 0, 0, 0, 0, 0, 0}), one)},
      {"list", EncodableList{EncodableValue(), true}, bytes({12, 2, 0, 1})},
      {"map", EncodableMap{{"a", EncodableValue()}}, bytes({13, 1, 7, 1, 'a', 0})},
  };
  // Compares whole buffers, so the padding bytes must be zero as well.
  for (const auto& c : cases) EXPECT_EQ(StandardMessageCodec::encode(c.value), c.expected) << c.name;
}

TEST(StandardMessageCodec, SizeEncodingsAtTheirEdges) {
  struct Case {
    std::size_t size;
    ByteBuffer header;
  };
  // For length 254 the first 254 is the marker and the next two bytes are the uint16 value 254.
  // Length 65536 is 0x10000, which gives 0 0 1 0 after the marker 255.
  const Case cases[] = {
      {0, bytes({7, 0})},
      {253, bytes({7, 253})},
      {254, bytes({7, 254, 254, 0})},
      {65535, bytes({7, 254, 0xff, 0xff})},
      {65536, bytes({7, 255, 0, 0, 1, 0})},
  };
  for (const auto& c : cases) {
    ByteBuffer encoded = StandardMessageCodec::encode(std::string(c.size, 'x'));
    // Has to be an ASSERT: with a shorter buffer, the slice below could run past its end.
    ASSERT_EQ(encoded.size(), c.header.size() + c.size) << c.size;
    EXPECT_EQ(ByteBuffer(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(c.header.size())),
              c.header)
        << c.size;
  }
}

TEST(StandardMessageCodec, IgnoresPaddingContentWhenReading) {
  // The seven bytes after the type byte are padding up to index 8. The encoder would write zeros
  // there, so only a handmade message can hold other values.
  ByteBuffer message = concat(bytes({6, 1, 2, 3, 4, 5, 6, 7}), bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
  EXPECT_EQ(StandardMessageCodec::decode(message), EncodableValue(1.0));
}

TEST(StandardMessageCodec, RefusesMalformedMessages) {
  struct Case {
    const char* name;
    ByteBuffer message;
  };
  // Rows with huge counts must fail on the comparison with the bytes left, not by trying to
  // allocate. In the int32 row, two padding bytes bring the position to 8 and four bytes remain,
  // room for one element against a claim of 4294967295.
  const Case cases[] = {
      {"empty", {}},
      {"truncated int32", bytes({3, 1, 0, 0})},
      {"truncated int64", bytes({4, 1, 2, 3, 4, 5, 6, 7})},
      {"truncated float64 padding", bytes({6, 0, 0})},
      {"truncated float64", bytes({6, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"type 5", bytes({5, 0})},
      {"type 14", bytes({14, 0})},
      {"type 255", bytes({255})},
      {"truncated string", bytes({7, 5, 'a'})},
      {"missing size", bytes({7})},
      {"truncated 16-bit size", bytes({7, 254, 1})},
      {"truncated 32-bit size", bytes({7, 255, 1, 0, 0})},
      {"string claims 4 GiB", bytes({7, 255, 0xff, 0xff, 0xff, 0xff, 'a'})},
      {"uint8 list claims more", bytes({8, 3, 1, 2})},
      {"int32 list claims 4 GiB", bytes({9, 255, 0xff, 0xff, 0xff, 0xff, 0, 0, 1, 0, 0, 0})},
      {"int64 list truncated", bytes({10, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3})},
      {"float64 list truncated padding", bytes({11, 1, 0, 0})},
      {"list claims 2^31 items", bytes({12, 255, 0xff, 0xff, 0xff, 0x7f, 0})},
      {"list shorter than claimed", bytes({12, 3, 0, 0})},
      {"map claims 65535 pairs", bytes({13, 254, 0xff, 0xff, 0, 0})},
      {"map missing a value", bytes({13, 1, 0})},
      {"unknown type inside a list", bytes({12, 1, 99})},
      {"trailing bytes", bytes({0, 0})},
  };
  for (const auto& c : cases) {
    // Checks only the exception type, not which check raised it. The map row with a missing value,
    // for example, is already stopped by the count check, as one remaining byte cannot hold a
    // pair.
    EXPECT_THROW(StandardMessageCodec::decode(c.message), CodecError) << c.name;
  }
}

TEST(StandardMessageCodec, LimitsNesting) {
  const int limit = StandardMessageCodec::maxDepth;
  // Exactly 256 lists pass in both directions, with the innermost int32 at depth 256.
  EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(nested(limit))), nested(limit));
  EXPECT_THROW(StandardMessageCodec::encode(nested(limit + 1)), CodecError);

  // The encoder refuses such a value, so the bytes are built by hand. Each 12, 1 opens a list of
  // one element, 257 in all, and the final 0 is a null inside the innermost. The message is
  // complete, which leaves the depth as the only reason to refuse it.
  ByteBuffer tooDeep;
  for (int i = 0; i <= limit; ++i) tooDeep.insert(tooDeep.end(), {12, 1});
  tooDeep.push_back(0);
  EXPECT_THROW(StandardMessageCodec::decode(tooDeep), CodecError);

  // A hostile message much deeper than any stack could take is refused, not crashed on.
  ByteBuffer hostile;
  // Each 13, 1 opens a map with one pair, so the nesting runs through the keys. Decoding stops at
  // the 257th map and leaves most of the 400000 bytes unread.
  for (int i = 0; i < 200000; ++i) hostile.insert(hostile.end(), {13, 1});
  EXPECT_THROW(StandardMessageCodec::decode(hostile), CodecError);
}

TEST(StandardMethodCodec, EncodesCallsAndReplies) {
  // Calls have no envelope byte. In the float64 call below, the name fills indexes 0 to 2 and the
  // type byte is at 3, so four zeros lead up to index 8.
  EXPECT_EQ(StandardMethodCodec::encodeCall({"m", EncodableValue()}), bytes({7, 1, 'm', 0}));
  // Alignment counts from the start of the envelope.
  EXPECT_EQ(StandardMethodCodec::encodeCall({"m", 1.0}),
            concat(bytes({7, 1, 'm', 6, 0, 0, 0, 0}), bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f})));
  EXPECT_EQ(StandardMethodCodec::encodeSuccess("ok"), bytes({0, 7, 2, 'o', 'k'}));
  // The two closing zeros are the absent message and the null details, each written as a null
  // value.
  EXPECT_EQ(StandardMethodCodec::encodeError({"c", std::nullopt, EncodableValue()}), bytes({1, 7, 1, 'c', 0, 0}));
  EXPECT_EQ(StandardMethodCodec::encodeError({"c", "m", true}), bytes({1, 7, 1, 'c', 7, 1, 'm', 1}));
}

TEST(StandardMethodCodec, DecodesWhatItEncodes) {
  // The float64 list comes after the method name, so this passes only if both sides count padding
  // from the start of the whole call.
  MethodCall call = StandardMethodCodec::decodeCall(
      StandardMethodCodec::encodeCall({"systemVersion", EncodableMap{{"k", std::vector<double>{1.0}}}}));
  EXPECT_EQ(call.method, "systemVersion");
  EXPECT_EQ(call.arguments, (EncodableMap{{"k", std::vector<double>{1.0}}}));

  MethodReply success = StandardMethodCodec::decodeReply(StandardMethodCodec::encodeSuccess("10.0.22631"));
  EXPECT_EQ(success.kind, MethodReply::Kind::success);
  EXPECT_EQ(success.result, EncodableValue("10.0.22631"));

  MethodReply error = StandardMethodCodec::decodeReply(
      StandardMethodCodec::encodeError({"system_version_unavailable", "unavailable", std::int32_t{3}}));
  EXPECT_EQ(error.kind, MethodReply::Kind::error);
  EXPECT_EQ(error.error.code, "system_version_unavailable");
  EXPECT_EQ(error.error.message, "unavailable");
  EXPECT_EQ(error.error.details, EncodableValue(std::int32_t{3}));

  MethodReply noMessage =
      StandardMethodCodec::decodeReply(StandardMethodCodec::encodeError({"c", std::nullopt, {}}));
  // An absent message comes back as absent, not as an empty string.
  EXPECT_FALSE(noMessage.error.message.has_value());

  // An empty reply is valid, whereas the table in the next test shows an empty call being refused.
  EXPECT_EQ(StandardMethodCodec::decodeReply({}).kind, MethodReply::Kind::notImplemented);
}

TEST(StandardMethodCodec, RefusesMalformedEnvelopes) {
  struct Case {
    const char* name;
    ByteBuffer message;
  };
  // The row with a wrong name type is otherwise complete: an int32 followed by a null argument.
  // Only the type check on the name can reject it.
  const Case calls[] = {
      {"empty call", {}},
      {"method name not a string", bytes({3, 1, 0, 0, 0, 0})},
      {"no arguments", bytes({7, 1, 'm'})},
      {"trailing bytes", bytes({7, 1, 'm', 0, 0})},
  };
  for (const auto& c : calls) EXPECT_THROW(StandardMethodCodec::decodeCall(c.message), CodecError) << c.name;
  // The two type rows hold all three error values, so it is the wrong type that fails and not a
  // missing value. A lone 0 is refused too: success without a result must carry a null.
  const Case replies[] = {
      {"unknown envelope", bytes({2, 0})},
      {"success without value", bytes({0})},
      {"error code not a string", bytes({1, 3, 1, 0, 0, 0, 0, 0})},
      {"error message not a string", bytes({1, 7, 1, 'c', 1, 0})},
      {"error without details", bytes({1, 7, 1, 'c', 0})},
      {"trailing bytes", bytes({0, 0, 0})},
  };
  for (const auto& c : replies) EXPECT_THROW(StandardMethodCodec::decodeReply(c.message), CodecError) << c.name;
}

TEST(EncodableValue, FindsMapEntries) {
  // Keys of different types share one map, and lookup compares whole values, so an int32 key is
  // found with an int32.
  EncodableValue map = EncodableMap{{"a", std::int32_t{1}}, {std::int32_t{2}, "b"}};
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(map.find("a"), nullptr);
  EXPECT_EQ(*map.find("a"), EncodableValue(std::int32_t{1}));
  EXPECT_EQ(*map.find(std::int32_t{2}), EncodableValue("b"));
  EXPECT_EQ(map.find("missing"), nullptr);
  // find() on something that is not a map gives null instead of throwing.
  EXPECT_EQ(EncodableValue("a").find("a"), nullptr);
}

}  // namespace
}  // namespace zota::embedding

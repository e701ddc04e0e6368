#include "install_helper/json/json_value.h"

#include "install_helper/json/strict_json_reader.h"

#include <gtest/gtest.h>

namespace palisor::runtime::internal {
namespace {

template <typename Call>
std::string errorOf(Call call)
{
    try {
        call();
    } catch (const JsonError& error) {
        return error.what();
    }
    return "no error";
}

TEST(JsonValueTest, AccessorsRefuseOtherKinds)
{
    const JsonValue document = ParseStrictJson(R"({"s":"x","i":1,"b":true,"a":[],"o":{},"n":null})");
    EXPECT_EQ(document.At("s").AsString(), "x");
    EXPECT_EQ(document.At("i").AsInteger(), 1);
    EXPECT_TRUE(document.At("b").AsBoolean());
    EXPECT_TRUE(document.At("a").AsArray().empty());
    EXPECT_TRUE(document.At("o").AsObject().empty());
    EXPECT_EQ(document.Find("missing"), nullptr);
    EXPECT_EQ(document.Find("n")->kind, JsonKind::Null);

    EXPECT_EQ(errorOf([&] { document.At("missing"); }), "Missing JSON key: missing");
    EXPECT_EQ(errorOf([&] { document.At("s").At("x"); }), "Expected JSON object.");
    EXPECT_EQ(errorOf([&] { document.At("a").Find("x"); }), "Expected JSON object.");
    EXPECT_EQ(errorOf([&] { document.At("i").AsString(); }), "Expected JSON string.");
    EXPECT_EQ(errorOf([&] { document.At("s").AsInteger(); }), "Expected JSON integer.");
    EXPECT_EQ(errorOf([&] { document.At("i").AsBoolean(); }), "Expected JSON boolean.");
    EXPECT_EQ(errorOf([&] { document.At("n").AsBoolean(); }), "Expected JSON boolean.");
    EXPECT_EQ(errorOf([&] { document.At("o").AsArray(); }), "Expected JSON array.");
    EXPECT_EQ(errorOf([&] { document.At("a").AsObject(); }), "Expected JSON object.");
}

TEST(JsonValueTest, MoveLeavesKindFlagAndIntegerButNoContent)
{
    JsonValue value = ParseStrictJson(R"({"k":[1,2]})");
    value.integer = 7;  // not meaningful for an object, but the move must keep it
    const JsonValue copy = value;
    JsonValue moved = std::move(value);
    EXPECT_EQ(moved, copy);
    EXPECT_EQ(value.kind, JsonKind::Object);
    EXPECT_EQ(value.integer, 7);
    EXPECT_TRUE(value.members.empty());

    JsonValue text = JsonValue::MakeString("abc");
    JsonValue target;
    target = std::move(text);
    EXPECT_EQ(target.text, "abc");
    EXPECT_EQ(text.kind, JsonKind::String);
    EXPECT_TRUE(text.text.empty());
}

TEST(JsonValueTest, CopyIsDeep)
{
    JsonValue original = ParseStrictJson(R"([{"a":"b"}])");
    JsonValue copy = original;
    copy.items[0].members.at("a").text = "changed";
    EXPECT_EQ(original.items[0].At("a").AsString(), "b");
}

}  // namespace
}  // namespace palisor::runtime::internal

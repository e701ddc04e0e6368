/*
 * Checks the value functions directly, with no page, controller or event loop. Most tests run a
 * table of inputs beside the expected results and print the row's note or input on failure. They
 * hold down the edges the callers lean on: what counts as a set flag, which bad field refuses a
 * whole state, the exact size limits, and how many text layers a reply may have.
 */
#include "app/mail/screens/compose/mail_editor_values.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Nothing here throws: a flag or alignment of the wrong type falls back to its default, unlike the
// font and colour keys tested below.
TEST(MailEditorValuesTest, FormatStateFlagsCountOnlyWhenExactlyTrue) {
  const struct {
    const char* note;
    Json state;
    bool bold;
    QString alignment;
  } cases[] = {
      {"true", Json{{"bold", true}}, true, QStringLiteral("left")},
      {"text true", Json{{"bold", "true"}}, false, QStringLiteral("left")},
      {"one", Json{{"bold", 1}}, false, QStringLiteral("left")},
      {"null", Json{{"bold", nullptr}}, false, QStringLiteral("left")},
      {"numeric alignment", Json{{"alignment", 2}}, false, QStringLiteral("left")},
      {"text alignment", Json{{"alignment", "center"}}, false, QStringLiteral("center")},
      {"empty", Json::object(), false, QStringLiteral("left")},
  };
  for (const auto& row : cases) {
    const EditorFormatState state = parseEditorFormatState(row.state);
    EXPECT_EQ(state.bold, row.bold) << row.note;
    EXPECT_EQ(state.alignment, row.alignment) << row.note;
    // No row sets this key, so it shows that an absent flag stays false whatever bold is.
    EXPECT_FALSE(state.table) << row.note;
  }
}

TEST(MailEditorValuesTest, FormatStateReadsEveryKey) {
  // Each value differs from its default, "right" rather than "left" for one, so a key that was not
  // read would show up.
  const Json all{{"bold", true},        {"italic", true},      {"underline", true},         {"strike", true},
                 {"table", true},       {"bulletList", true},  {"orderedList", true},       {"blockquote", true},
                 {"alignment", "right"}, {"fontFamily", "Arial"}, {"fontSize", "16px"},     {"color", "#3187F4"},
                 {"lineHeight", "2"}};
  const EditorFormatState state = parseEditorFormatState(all);
  EXPECT_TRUE(state.bold && state.italic && state.underline && state.strike && state.table && state.bulletList &&
              state.orderedList && state.blockquote);
  EXPECT_EQ(state.alignment, u"right");
  EXPECT_EQ(state.fontFamily, QStringLiteral("Arial"));
  EXPECT_EQ(state.fontSize, QStringLiteral("16px"));
  EXPECT_EQ(state.color, QStringLiteral("#3187F4"));
  EXPECT_EQ(state.lineHeight, QStringLiteral("2"));
  // An empty object is a valid state and equals the default one, field by field.
  EXPECT_EQ(parseEditorFormatState(Json::object()), EditorFormatState{});
}

TEST(MailEditorValuesTest, BadlyTypedTextKeyRefusesTheState) {
  for (const char* key : {"fontFamily", "fontSize", "color", "lineHeight"}) {
    // Null is in the list because it counts as present: only leaving the key out means "not set".
    for (const Json& value : {Json(12), Json(true), Json::object(), Json(nullptr)}) {
      // The valid bold does not rescue the state; the bad key refuses it as a whole.
      EXPECT_THROW(parseEditorFormatState(Json{{"bold", true}, {key, value}}), FormatError) << key << value.dump();
    }
  }
  EXPECT_THROW(parseEditorFormatState(Json("bold")), FormatError);
}

// The html is escaped and split into paragraphs, while the plain text keeps its characters and
// inner line breaks and loses only the space at its end.
TEST(MailEditorValuesTest, PlainTextSnapshots) {
  const struct {
    const char* note;
    QString text;
    // In the "escapes in order" row a typed "&lt;" must become "&amp;lt;", so that the page shows
    // the four characters typed and not a "<".
    QString html;
    QString plain;
  } cases[] = {
      {"three lines", QStringLiteral("a<b\n\nc  "), QStringLiteral("<p>a&lt;b</p><p></p><p>c</p>"),
       QStringLiteral("a<b\n\nc")},
      {"crlf", QStringLiteral("x\r\ny"), QStringLiteral("<p>x</p><p>y</p>"), QStringLiteral("x\r\ny")},
      {"escapes in order", QStringLiteral("&lt; \"q\" >"), QStringLiteral("<p>&amp;lt; &quot;q&quot; &gt;</p>"),
       QStringLiteral("&lt; \"q\" >")},
      {"apostrophe kept", QStringLiteral("it's"), QStringLiteral("<p>it's</p>"), QStringLiteral("it's")},
      {"leading space kept", QStringLiteral("  x\n"), QStringLiteral("<p>  x</p>"), QStringLiteral("  x")},
  };
  for (const auto& row : cases) {
    const MailEditorSnapshot snapshot = plainTextEditorSnapshot(row.text);
    EXPECT_EQ(snapshot.html, row.html) << row.note;
    EXPECT_EQ(snapshot.text, row.plain) << row.note;
    // The json of a body with text names only the document type; the words are in the html and the
    // plain text.
    EXPECT_EQ(snapshot.json, Json({{"type", "doc"}})) << row.note;
  }
  // A null string and one of only white space take the early return, so they give the default
  // snapshot, with its empty content list and no paragraph.
  for (const QString& blank : {QString(), QStringLiteral(" \n\t\r\n")}) {
    const MailEditorSnapshot snapshot = plainTextEditorSnapshot(blank);
    EXPECT_TRUE(snapshot.html.isEmpty());
    EXPECT_TRUE(snapshot.text.isEmpty());
    EXPECT_EQ(snapshot.json, Json({{"type", "doc"}, {"content", Json::array()}}));
  }
}

// Most formats appear at their shortest accepted length and one byte below it, since a matching
// start alone is not enough.
TEST(MailEditorValuesTest, SniffsImageTypesByLength) {
  const QByteArray png("\x89PNG\r\n\x1a\n", 8);
  const struct {
    const char* note;
    // The RIFF rows pass their length: without it the array would end at the first zero byte,
    // after four bytes, and the rows would fail for the wrong reason.
    QByteArray bytes;
    QString type;
  } cases[] = {
      {"png 8", png, QStringLiteral("image/png")},
      {"png 7", png.left(7), QString()},
      {"jpeg 3", QByteArray("\xFF\xD8\xFF", 3), QStringLiteral("image/jpeg")},
      {"jpeg 2", QByteArray("\xFF\xD8", 2), QString()},
      {"gif 6", QByteArray("GIF89a"), QStringLiteral("image/gif")},
      {"gif 5", QByteArray("GIF89"), QString()},
      {"webp 12", QByteArray("RIFF\0\0\0\0WEBP", 12), QStringLiteral("image/webp")},
      {"riff without webp", QByteArray("RIFF\0\0\0\0WAVE", 12), QString()},
      {"webp 11", QByteArray("RIFF\0\0\0\0WEB", 11), QString()},
      {"text", QByteArray("hello world!"), QString()},
      {"empty", QByteArray(), QString()},
  };
  for (const auto& row : cases) EXPECT_EQ(sniffInlineImageType(row.bytes), row.type) << row.note;
}

TEST(MailEditorValuesTest, InlineImageLimitAndTypes) {
  QByteArray largest(kInlineImageByteLimit, 'x');
  // Exactly at the limit passes. The bytes are no PNG: the function takes the type from its
  // argument and does not look at the content. "eHh4" is "xxx" in base64.
  EXPECT_TRUE(inlineImageDataUrl(largest, QStringLiteral("image/png")).startsWith(u"data:image/png;base64,eHh4"));
  largest.append('x');
  try {
    inlineImageDataUrl(largest, QStringLiteral("image/png"));
    // Reached only when nothing was thrown.
    ADD_FAILURE() << "one byte over the limit passed";
  } catch (const ArgumentError& error) {
    // Size and type refusals are both ArgumentError, so the text is what tells them apart.
    EXPECT_EQ(error.text(), u"内嵌图片不能超过 2 MB");
  }
  const struct {
    QString given;
    QString type;
  } types[] = {{QStringLiteral("IMAGE/JPG"), QStringLiteral("image/jpeg")},
               {QStringLiteral("image/jpeg"), QStringLiteral("image/jpeg")},
               {QStringLiteral("image/GIF"), QStringLiteral("image/gif")},
               {QStringLiteral("image/webp"), QStringLiteral("image/webp")}};
  for (const auto& row : types) {
    // The two bytes "ab" give "YWI=", with one padding sign.
    EXPECT_EQ(inlineImageDataUrl(QByteArray("ab"), row.given), QStringLiteral("data:") + row.type + QStringLiteral(";base64,YWI="));
  }
  // SVG is an image type but not one of the four accepted, and an empty type is refused rather
  // than guessed from the bytes.
  for (const QString& refused : {QStringLiteral("image/svg+xml"), QStringLiteral("text/html"), QString()}) {
    try {
      inlineImageDataUrl(QByteArray("ab"), refused);
      ADD_FAILURE() << refused.toStdString();
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.text(), u"不支持的内嵌图片格式");
    }
  }
}

TEST(MailEditorValuesTest, SnapshotRepliesDecodeAtMostTwice) {
  const Json shot{{"html", "<p>x</p>"}, {"text", "x"}, {"json", {{"type", "doc"}}}};
  // Each step wraps the one before in another JSON string, so the names count the decodings needed
  // to get back to the object.
  const Json once(shot.dump());
  const Json twice(once.dump());
  const Json thrice(twice.dump());
  EXPECT_TRUE(parseEditorSnapshotReply(shot));
  EXPECT_TRUE(parseEditorSnapshotReply(once));
  EXPECT_TRUE(parseEditorSnapshotReply(twice));
  EXPECT_FALSE(parseEditorSnapshotReply(thrice));
  // Text that does not parse ends the decoding without an error and is then refused as not being
  // an object.
  EXPECT_FALSE(parseEditorSnapshotReply(Json("not json")));
  EXPECT_FALSE(parseEditorSnapshotReply(Json(nullptr)));
  // Only the reply as a whole is decoded from text; a "json" field that is itself text is refused.
  EXPECT_FALSE(parseEditorSnapshotReply(Json{{"html", "a"}, {"text", "a"}, {"json", "{}"}}));
  EXPECT_FALSE(parseEditorSnapshotReply(Json{{"html", 1}, {"text", "a"}, {"json", Json::object()}}));
  EXPECT_FALSE(parseEditorSnapshotReply(Json{{"html", "a"}, {"json", Json::object()}}));

  Json withState = shot;
  withState["state"] = {{"italic", true}};
  const auto reply = parseEditorSnapshotReply(Json(withState.dump()));
  // Stops the test here, because reading through an empty optional below would be undefined.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->snapshot.html, u"<p>x</p>");
  ASSERT_TRUE(reply->state);
  EXPECT_TRUE(reply->state->italic);
  // A number for the font size makes the state invalid: the reply is still accepted, but comes
  // without a state.
  withState["state"] = {{"fontSize", 12}};
  const auto badState = parseEditorSnapshotReply(withState);
  ASSERT_TRUE(badState);
  EXPECT_FALSE(badState->state);
}

TEST(MailEditorValuesTest, Scripts) {
  EXPECT_EQ(editorCommandScript(QStringLiteral("bold"), std::nullopt),
            QStringLiteral("window.zotaMailEditorCommand({\"name\":\"bold\"});"));
  // The quote in the value is escaped and so does not end the string in the script; the angle
  // brackets and the slash pass unchanged.
  EXPECT_EQ(editorCommandScript(QStringLiteral("setContent"), Json("</script>\"")),
            QStringLiteral("window.zotaMailEditorCommand({\"name\":\"setContent\",\"value\":\"</script>\\\"\"});"));
  // The key has no quotes here, as the fixed script is plain JavaScript and not serialized JSON.
  EXPECT_EQ(editorSnapshotScript(), QStringLiteral("window.zotaMailEditorCommand({name:\"snapshot\"});"));
  EXPECT_EQ(editorThemeScript(true),
            QStringLiteral("window.zotaMailEditorTheme = \"dark\";if (document.documentElement) "
                           "{document.documentElement.dataset.theme = window.zotaMailEditorTheme;}"));
  // Only the start is compared, since the rest is the same text for both themes.
  EXPECT_TRUE(editorThemeScript(false).startsWith(u"window.zotaMailEditorTheme = \"light\";"));
}

}  // namespace
}  // namespace zota

/*
 * Pins down the JSON exchange with the page's bridge script without a web engine. One direction is
 * covered by building an envelope and comparing the finished script call as text. The other feeds
 * replies to readLeaveBridgeResult, which turns faulty input into a status instead of throwing.
 * Which failure status comes out can depend on the operation kind, so the cases pass reading or
 * writing explicitly. Most replies start from one good "ready" reply that a test then alters, so a
 * failing case points at the altered member.
 */
#include "app/schoolweb/leave/leave_bridge_protocol.h"
#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Parsed anew on every call, so a test may change its copy freely. The values are picked for later
// checks: maxBytes 1024.9 must come out as 1024, and a null attachmentSummary must be accepted
// where a list is not.
Json readyReply() {
  return Json::parse(R"({"status":"ready","fields":{"mobile":{"value":"138","display":"138","editable":true,
    "required":true,"maxLength":20}},"reasons":[{"value":"1","label":"事假"}],
    "courses":[{"index":"0","code":"CS2301"}],"attachmentSummary":null,
    "completion":{"token":"t1","notices":["a"],"canSubmit":true,"maxBytes":1024.9,
    "files":[{"key":"f1","name":"x.pdf"}]}})");
}

// The same reply as JSON text, so that the broken replies also go through the path that has to
// decode a string first.
QString text(const Json& value) { return QString::fromStdString(value.dump()); }

TEST(LeaveBridgeProtocolTest, TheInvocationIsTheScriptAppliedToTheCompactEnvelopeInOrder) {
  // The payload's members are merged into the envelope between "operation" and "expiresAt".
  const Json envelope = leaveBridgeEnvelope(QStringLiteral("https://portal.campus.test"), QString(48, u'a'),
                                            QStringLiteral("write"),
                                            Json::parse(R"({"changes":{"mobile":{"before":"1","value":"2"}}})"),
                                            1790000015000);
  // Compared as text, so member order and the lack of blanks count too. A Json type that sorted
  // its keys would put "changes" first and fail here. The closing ");" also matters to the web
  // test, which cuts exactly those two characters off to get the envelope back.
  EXPECT_EQ(leaveBridgeInvocation(QStringLiteral("(function(r){})"), envelope),
            QStringLiteral("(function(r){})({\"origin\":\"https://portal.campus.test\",\"nonce\":\"") + QString(48, u'a') +
                QStringLiteral("\",\"operation\":\"write\",\"changes\":{\"mobile\":{\"before\":\"1\",\"value\":\"2\"}},"
                               "\"expiresAt\":1790000015000});"));
  // The host is lowercased, 443 is dropped as the default port of https, and path, query and
  // fragment do not belong to an origin. The next case keeps its port because 8443 is not the
  // default.
  EXPECT_EQ(leaveBridgeOrigin(QUrl(QStringLiteral("https://Portal.Campus.test:443/spa/x?y#z"))),
            QStringLiteral("https://portal.campus.test"));
  EXPECT_EQ(leaveBridgeOrigin(QUrl(QStringLiteral("https://127.0.0.2:8443/spa"))), QStringLiteral("https://127.0.0.2:8443"));
}

TEST(LeaveBridgeProtocolTest, ResultsAreUnwrappedAtMostTwiceWithinTheTextLimit) {
  const auto reading = LeaveOperationKind::reading;
  const auto writing = LeaveOperationKind::writing;
  // A JSON text of exactly the limit: the status and padding filling it.
  const QString prefix = QStringLiteral("{\"status\":\"written\",\"pad\":\"");
  const QString suffix = QStringLiteral("\"}");
  // The frame takes 29 characters, 27 before the padding and 2 after it, so the padding is the
  // limit less 29. The text is plain ASCII, so its length is the same in characters and in UTF-8
  // bytes.
  const QString exact = prefix + QString(kLeaveReplyTextLimit - prefix.size() - suffix.size(), u'x') + suffix;
  ASSERT_EQ(exact.size(), kLeaveReplyTextLimit);
  const QString over = prefix + QString(kLeaveReplyTextLimit + 1 - prefix.size() - suffix.size(), u'x') + suffix;
  const Json object = Json::parse(R"({"status":"written"})");
  // A numeric status and undecodable text are listed for both kinds: a write answers
  // "write_failed", a read "unsupported". The double-encoded text becomes an object after two
  // decodings. The triple-encoded one is still a string by then, so it counts as no object yet and
  // gives "loading", like a list or null.
  struct Case {
    const char* name;
    Json result;
    LeaveOperationKind kind;
    const char* status;
  } cases[] = {
      {"object", object, writing, "written"},
      {"text of exactly the limit", Json(exact.toStdString()), writing, "written"},
      {"one character over", Json(over.toStdString()), writing, "unsupported"},
      {"double-encoded", Json(Json(object.dump()).dump()), writing, "written"},
      {"triple-encoded", Json(Json(Json(object.dump()).dump()).dump()), writing, "loading"},
      {"not an object", Json::parse("[1]"), writing, "loading"},
      {"none", Json(), reading, "loading"},
      {"no status", Json::parse(R"({"form":1})"), writing, "unsupported"},
      {"null status", Json::parse(R"({"status":null})"), reading, "unsupported"},
      {"numeric status of a write", Json::parse(R"({"status":1})"), writing, "write_failed"},
      {"numeric status of a read", Json::parse(R"({"status":1})"), reading, "unsupported"},
      {"bad JSON text of a write", Json("{status"), writing, "write_failed"},
      {"bad JSON text of a read", Json("{status"), reading, "unsupported"},
      {"unknown status passes", Json::parse(R"({"status":"frobbed"})"), reading, "frobbed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readLeaveBridgeResult(c.result, c.kind).status, QString::fromLatin1(c.status)) << c.name;
  }
  // The kind cannot be told from the start of the name: "submit_status" and "course_page" are
  // reads, while "course_open" is a write.
  EXPECT_EQ(leaveOperationKind(QStringLiteral("submit_status")), reading);
  EXPECT_EQ(leaveOperationKind(QStringLiteral("upload_dispatch")), writing);
  EXPECT_EQ(leaveOperationKind(QStringLiteral("course_page")), reading);
  EXPECT_EQ(leaveOperationKind(QStringLiteral("course_open")), writing);
}

TEST(LeaveBridgeProtocolTest, AReadyReplyCarriesTheFormAndItsDefaults) {
  const LeaveBridgeReply reply = readLeaveBridgeResult(readyReply(), LeaveOperationKind::reading);
  ASSERT_EQ(reply.status, "ready");
  ASSERT_TRUE(reply.form);
  const LeaveFormField mobile = reply.form->field(QStringLiteral("mobile"));
  EXPECT_EQ(mobile.value, "138");
  EXPECT_TRUE(mobile.editable);
  EXPECT_TRUE(mobile.required);
  EXPECT_EQ(mobile.maxLength, 20);
  // "details" is not in the reply. The lookup still returns a field, empty and not editable, with
  // the largest length, so callers need no presence check.
  const LeaveFormField missing = reply.form->field(QStringLiteral("details"));
  EXPECT_EQ(missing.value, "");
  EXPECT_FALSE(missing.editable);
  EXPECT_FALSE(missing.required);
  EXPECT_EQ(missing.maxLength, 4000);
  EXPECT_EQ(reply.form->reasons.size(), 1);
  EXPECT_EQ(leaveCourseValue(reply.form->courses.at(0), QStringLiteral("code")), "CS2301");
  EXPECT_EQ(reply.form->completion.token, "t1");
  EXPECT_EQ(reply.form->completion.maxBytes, 1024);
  EXPECT_TRUE(reply.form->completion.canSubmit);
  EXPECT_EQ(reply.form->completion.files.at(0).name, "x.pdf");

  // A reply without "completion" is still a form: the token is empty, maxBytes is 0 and the file
  // list is empty. Compare the missing "courses" and "fields" below, which reject the reply.
  Json withoutCompletion = readyReply();
  withoutCompletion.erase("completion");
  const LeaveBridgeReply plain = readLeaveBridgeResult(withoutCompletion, LeaveOperationKind::reading);
  ASSERT_TRUE(plain.form);
  EXPECT_EQ(plain.form->completion.token, "");
  EXPECT_EQ(plain.form->completion.maxBytes, 0);
  EXPECT_TRUE(plain.form->completion.files.isEmpty());

  // Each change damages one member of an otherwise good reply.
  struct Broken {
    const char* name;
    std::function<void(Json&)> change;
  } broken[] = {
      {"missing courses", [](Json& r) { r.erase("courses"); }},
      {"missing fields", [](Json& r) { r.erase("fields"); }},
      {"a course value that is a number", [](Json& r) { r["courses"][0]["code"] = 1; }},
      {"a reason without label", [](Json& r) { r["reasons"][0].erase("label"); }},
      {"a notice that is a number", [](Json& r) { r["completion"]["notices"][0] = 3; }},
      {"an attachment summary that is a list", [](Json& r) { r["attachmentSummary"] = Json::array(); }},
      {"a file without key", [](Json& r) { r["completion"]["files"][0].erase("key"); }},
  };
  // One bad member rejects the whole reply, even deep inside a list; no partial form is returned.
  // The second expectation sends the same damage as text and as a write, so the status must switch
  // to "write_failed".
  for (const Broken& b : broken) {
    Json value = readyReply();
    b.change(value);
    EXPECT_EQ(readLeaveBridgeResult(value, LeaveOperationKind::reading).status, "unsupported") << b.name;
    EXPECT_EQ(readLeaveBridgeResult(text(value).toStdString(), LeaveOperationKind::writing).status, "write_failed")
        << b.name;
  }
}

TEST(LeaveBridgeProtocolTest, MaxLengthIsTruncatedAndHeldWithinOneTo4000) {
  // The fraction is cut off and the result held in range: 12.9 gives 12, 0 and -3 give 1, 9999
  // gives 4000. 1e300 does not fit an int, so the range has to be applied before the conversion,
  // which would otherwise be undefined behaviour. Null means no stated limit and gives 4000.
  const std::pair<Json, int> cases[] = {{Json(0), 1}, {Json(12.9), 12}, {Json(9999), 4000}, {Json(), 4000},
                                        {Json(-3), 1},  {Json(1e300), 4000}, {Json(4000), 4000}};
  for (const auto& [length, expected] : cases) {
    Json value = readyReply();
    value["fields"]["mobile"]["maxLength"] = length;
    const LeaveBridgeReply reply = readLeaveBridgeResult(value, LeaveOperationKind::reading);
    ASSERT_TRUE(reply.form) << length.dump();
    EXPECT_EQ(reply.form->field(QStringLiteral("mobile")).maxLength, expected) << length.dump();
  }
  // An absent maxLength acts like null.
  Json value = readyReply();
  value["fields"]["mobile"].erase("maxLength");
  EXPECT_EQ(readLeaveBridgeResult(value, LeaveOperationKind::reading).form->field(QStringLiteral("mobile")).maxLength, 4000);
}

TEST(LeaveBridgeProtocolTest, ConfirmationsAndSchoolMessagesKeepTheirLimits) {
  // Builds a confirmation in which message and cancel label vary and the other members stay valid.
  const auto confirmation = [](QString message, QString cancel) {
    Json reply = Json::parse(R"({"status":"submission_confirmation"})");
    reply["confirmation"] = {{"token", "c1"}, {"title", "确认"}, {"message", message.toStdString()},
                             {"cancel", cancel.toStdString()}, {"confirm", "确定"}};
    return reply;
  };
  // 8,000 characters is the longest accepted message; one more rejects the reply below.
  const LeaveBridgeReply accepted =
      readLeaveBridgeResult(confirmation(QString(8000, u'm'), QStringLiteral("取消")), LeaveOperationKind::writing);
  ASSERT_TRUE(accepted.confirmation);
  EXPECT_EQ(accepted.confirmation->message.size(), 8000);
  EXPECT_EQ(readLeaveBridgeResult(confirmation(QString(8001, u'm'), QStringLiteral("取消")), LeaveOperationKind::writing)
                .status,
            "write_failed");
  // The cancel label must not be empty, and 501 characters is too long for it. Both replies are
  // read as reads here, hence "unsupported" instead of "write_failed".
  EXPECT_EQ(readLeaveBridgeResult(confirmation(QStringLiteral("m"), QString()), LeaveOperationKind::reading).status,
            "unsupported");
  EXPECT_EQ(readLeaveBridgeResult(confirmation(QStringLiteral("m"), QString(501, u'c')), LeaveOperationKind::reading)
                .status,
            "unsupported");
  // Called directly, the confirmation reader throws on the empty token. ADD_FAILURE catches the
  // case where it returns normally.
  try {
    readLeaveSubmissionConfirmation(Json::parse(R"({"token":"","title":"t","message":"m","cancel":"c","confirm":"o"})"));
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(error.text(), "Unsupported school confirmation");
  }

  // An unusable school message is dropped without touching the status, unlike a faulty
  // confirmation. The outcome of a submission must not be lost because its text is 1,201
  // characters long or a number.
  Json succeeded = Json::parse(R"({"status":"submission_succeeded"})");
  succeeded["schoolMessage"] = QString(1200, u's').toStdString();
  EXPECT_EQ(readLeaveBridgeResult(succeeded, LeaveOperationKind::writing).schoolMessage->size(), 1200);
  succeeded["schoolMessage"] = QString(1201, u's').toStdString();
  const LeaveBridgeReply long_ = readLeaveBridgeResult(succeeded, LeaveOperationKind::writing);
  EXPECT_EQ(long_.status, "submission_succeeded");
  EXPECT_FALSE(long_.schoolMessage);
  succeeded["schoolMessage"] = 5;
  EXPECT_FALSE(readLeaveBridgeResult(succeeded, LeaveOperationKind::writing).schoolMessage);
  // With status "ready" the message is left out even though it is a valid text.
  Json ready = readyReply();
  ready["schoolMessage"] = "ignored";
  EXPECT_FALSE(readLeaveBridgeResult(ready, LeaveOperationKind::reading).schoolMessage);

  // "course_ready" promises a picker, so without one the reply is rejected.
  EXPECT_EQ(readLeaveBridgeResult(Json::parse(R"({"status":"course_ready"})"), LeaveOperationKind::reading).status,
            "unsupported");
  // The flags need a real JSON true: hasPrevious is the number 1 and reads as false. An empty
  // rowIndex is accepted, and so is a candidate that has just a key and a code.
  const LeaveBridgeReply picker = readLeaveBridgeResult(
      Json::parse(R"({"status":"course_ready","picker":{"token":"p","rowIndex":"","page":"1 / 2","hasNext":true,
        "hasPrevious":1,"candidates":[{"key":"k","code":"CS"}]}})"),
      LeaveOperationKind::reading);
  ASSERT_TRUE(picker.picker);
  EXPECT_TRUE(picker.picker->hasNext);
  EXPECT_FALSE(picker.picker->hasPrevious);
  EXPECT_EQ(picker.picker->candidates.size(), 1);
}

}  // namespace
}  // namespace zota

#include "app/net/http_request_reader.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using Status = HttpRequestReader::Status;

struct ReadOutcome {
  Status status = Status::NeedMore;
  int error = 0;
  QByteArray body;
};

// Feeds the bytes in pieces of `step` (0: all at once) until the reader completes or fails.
ReadOutcome readAll(HttpRequestReader::Options options, const QByteArray& bytes, qsizetype step = 0) {
  HttpRequestReader reader(options);
  QByteArray input;
  qsizetype fed = 0;
  for (;;) {
    const qsizetype take = step == 0 ? bytes.size() - fed : qMin(step, bytes.size() - fed);
    input += bytes.mid(fed, take);
    fed += take;
    Status status = reader.parse(input);
    while (status == Status::HeadComplete) status = reader.parse(input);
    if (status == Status::Complete) return {status, 0, reader.takeRequest().body};
    if (status == Status::Failed) return {status, reader.errorStatus(), {}};
    if (fed == bytes.size()) return {status, 0, {}};
  }
}

QByteArray post(const QByteArray& framing, const QByteArray& body) {
  return "POST /v1/turns HTTP/1.1\r\nHost: x\r\n" + framing + "\r\n" + body;
}

QByteArray chunked(const QByteArray& body, qsizetype piece) {
  QByteArray out;
  for (qsizetype at = 0; at < body.size(); at += piece) {
    const QByteArray part = body.mid(at, piece);
    out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(HttpRequestReaderTest, BodyLimitsDeclaredAndCounted) {
  const QByteArray atLimit(16, 'a');
  const QByteArray overLimit(17, 'a');
  struct Case {
    const char* name;
    QByteArray request;
    Status status;
    int error;
  };
  const Case cases[] = {
      {"declared at the limit", post("Content-Length: 16\r\n", atLimit), Status::Complete, 0},
      {"declared over the limit", post("Content-Length: 17\r\n", overLimit), Status::Failed, 413},
      {"declared over, no body sent", post("Content-Length: 99999\r\n", ""), Status::Failed, 413},
      {"chunked at the limit", post("Transfer-Encoding: chunked\r\n", chunked(atLimit, 5)), Status::Complete, 0},
      {"chunked over the limit", post("Transfer-Encoding: chunked\r\n", chunked(overLimit, 5)), Status::Failed, 413},
      {"one big chunk over", post("Transfer-Encoding: chunked\r\n", "ffff\r\n"), Status::Failed, 413},
  };
  for (const Case& c : cases) {
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
      const ReadOutcome outcome = readAll({.maxBodySize = 16}, c.request, step);
      EXPECT_EQ(outcome.status, c.status) << c.name << " step " << step;
      EXPECT_EQ(outcome.error, c.error) << c.name << " step " << step;
      if (c.status == Status::Complete) EXPECT_EQ(outcome.body, atLimit) << c.name;
    }
  }
}

TEST(HttpRequestReaderTest, HeadBoundAnswers431WithOrWithoutItsEnd) {
  const QByteArray longField = "X-Fill: " + QByteArray(200, 'f') + "\r\n";
  EXPECT_EQ(readAll({.maxHeadSize = 128}, post(longField, "")).error, 431);
  // Without a blank line yet: refused once the buffered head is over the bound.
  EXPECT_EQ(readAll({.maxHeadSize = 128}, "GET / HTTP/1.1\r\n" + longField, 16).error, 431);
  EXPECT_EQ(readAll({.maxHeadSize = 4096}, post(longField, "")).status, Status::Complete);
}

TEST(HttpRequestReaderTest, HeadFirstStopsBeforeTheBodyAndChecksTheDeclaredLengthOnlyThen) {
  HttpRequestReader reader({.maxBodySize = 4, .headFirst = true});
  QByteArray input = post("Content-Length: 10\r\nExpect: 100-continue\r\nAuthorization: Bearer t\r\n", "");
  ASSERT_EQ(reader.parse(input), Status::HeadComplete);
  EXPECT_EQ(reader.request().header("authorization"), "Bearer t");
  EXPECT_EQ(reader.declaredLength(), 10);
  EXPECT_TRUE(reader.wantsContinue());
  // The caller refuses before asking for the body: nothing of it was read.
  EXPECT_TRUE(input.isEmpty());
  EXPECT_EQ(reader.parse(input), Status::Failed);
  EXPECT_EQ(reader.errorStatus(), 413);

  HttpRequestReader small({.maxBodySize = 4, .headFirst = true});
  QByteArray get = "GET /v1/status HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n";
  ASSERT_EQ(small.parse(get), Status::HeadComplete);
  EXPECT_FALSE(small.wantsContinue());  // no body to come
  ASSERT_EQ(small.parse(get), Status::Complete);
  EXPECT_EQ(small.takeRequest().path, QStringLiteral("/v1/status"));
  ASSERT_EQ(small.parse(get), Status::HeadComplete);  // the pipelined request stays queued
  EXPECT_EQ(small.request().path, QStringLiteral("/next"));
}

}  // namespace
}  // namespace zota

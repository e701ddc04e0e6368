#include "app/mail/screens/compose/compose_action_request.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

MailMessageDetail sourceMessage() {
  MailMessageDetail message;
  message.uid = 4;
  message.subject = QStringLiteral("周会");
  message.sender = QStringLiteral("Wang <wang@zota.edu.cn>");
  message.recipients = QStringLiteral("me@zota.edu.cn");
  message.body = QStringLiteral("周三下午开会");
  return message;
}

TEST(ComposeActionRequest, EachMailModeFillsTheRequest) {
  struct Row {
    const char* mode;
    bool replyTo;
    bool draft;
    bool replyAll;
    bool forwardBodies;
  } rows[] = {{"compose", true, false, false, false},
              {"reply", true, false, false, false},
              {"reply_all", true, false, true, false},
              {"forward", false, false, false, true},
              {"draft", false, true, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    ComposeActionInputs inputs;
    inputs.mailMode = QString::fromLatin1(row.mode);
    inputs.to = QStringLiteral("wang@zota.edu.cn");
    inputs.subject = QStringLiteral("回复：周会");
    inputs.body = QStringLiteral("好的，我会参加。");
    inputs.source = sourceMessage();
    inputs.senderName = QStringLiteral("李同学");
    const ComposeRequest request = composeRequestForAction(inputs);
    EXPECT_EQ(request.replyTo.has_value(), row.replyTo);
    EXPECT_EQ(request.draft.has_value(), row.draft);
    EXPECT_EQ(request.replyAll, row.replyAll);
    EXPECT_EQ(request.initialTo, inputs.to);
    EXPECT_EQ(request.initialSubject, inputs.subject);
    EXPECT_EQ(request.initialHtml.has_value(), row.forwardBodies);
    if (row.forwardBodies) {
      EXPECT_TRUE(request.initialText.startsWith(u"好的，我会参加。\n\n")) << request.initialText.toStdString();
      EXPECT_TRUE(request.initialText.contains(u"周三下午开会"));
    } else {
      EXPECT_EQ(request.initialText, inputs.body);
    }
    EXPECT_TRUE(request.ownsMailService);
    EXPECT_TRUE(request.assistantReview);
    EXPECT_FALSE(request.autosaveDrafts);
    EXPECT_FALSE(request.wideWindowHint);
    EXPECT_EQ(request.senderName, u"李同学");
  }
}

TEST(ComposeActionRequest, OutcomesOnlyWhileTheCapturedSessionIsCurrent) {
  bool current = true;
  QStringList reported;
  ComposeActionInputs inputs;
  inputs.mailMode = QStringLiteral("compose");
  inputs.isSessionCurrent = [&] { return current; };
  inputs.report = [&](const QString& outcome) { reported << outcome; };
  const ComposeRequest request = composeRequestForAction(inputs);
  request.onOutcome(QStringLiteral("draft_saved"));
  request.onSent();
  current = false;
  request.onOutcome(QStringLiteral("failed"));
  request.onSent();
  EXPECT_EQ(reported, (QStringList{QStringLiteral("draft_saved"), QStringLiteral("sent")}));
}

}  // namespace
}  // namespace zota

// readChallengeCodeFromMailbox: the six-digit QX verification code, read from the school inbox through
// the page's own mail service. Only the last ten messages are looked at; a candidate needs the challenge
// header with this id, at most 16384 bytes and a plain-text body naming the id beside "ZOTA.QX 验证码：".
// Bodies are fetched with BODY.PEEK, so no message is marked as read. The challenge id is the server's
// lower-case UUID; a forged mail can at most make the verification fail, so the sender is not checked.
#pragma once

#include "app/mail/access/mail_credentials.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

class ImapMailService;

QCoro::Task<std::optional<QString>> readChallengeCodeFromMailbox(ImapMailService& service, QString challengeId,
                                                                 MailCredentials account);

}  // namespace zota

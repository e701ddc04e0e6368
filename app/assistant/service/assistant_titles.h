// Conversation titles: the prompt of a title request, the check of the answer and the request itself.
#pragma once

#include "app/assistant/service/assistant_chat.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zota {

// The fixed prompt followed by the JSON string of the first 2800 code points of the text.
QString titlePrompt(const QString& firstText);
// The answer without its surrounding quotes, when it is one line of at most 48 code points without
// 。！？!? and, when it holds a CJK ideograph, of 8 to 14 code points; else none.
std::optional<QString> acceptedTitle(const QString& answer);
// None when the answer is not accepted; refusals and failures of the chat pass on.
QCoro::Task<std::optional<QString>> requestConversationTitle(AssistantServiceClient& client, QString text,
                                                             AssistantValidityCheck isCurrent, QString requestId,
                                                             QString account);

}  // namespace zota

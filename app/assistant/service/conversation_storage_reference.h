// The trimming loop written the plain way, serialising the whole list after every dropped message. Tests
// prove trimConversationsToBudget gives the same lists; the benchmark shows what the plain way costs.
// Header only: not part of the library.
#pragma once

#include "app/assistant/service/conversation_storage.h"

namespace zota::assistant_test {

inline QList<AssistantConversation> trimConversationsToBudgetNaively(QList<AssistantConversation> conversations,
                                                                     qsizetype budget = kConversationListJsonBudget) {
  while (!conversations.isEmpty() && conversationListJsonSize(conversations) > budget) {
    qsizetype index = conversations.size() - 1;
    while (index >= 0 && conversations[index].messages.isEmpty()) --index;
    if (index >= 0) {
      conversations[index].messages.removeFirst();
    } else {
      conversations.removeLast();
    }
  }
  return conversations;
}

}  // namespace zota::assistant_test

// The account's assistant documents on the back end: the history ("/v1/assistant/history") and the
// memories ("/v1/assistant/memories") with optimistic versions, the quota and the capabilities; and the
// record of deleted conversations kept per account on this device ("history-deletions").
//
// History and memory requests need the account's cross-device sync (QX-bound and its sync switch on),
// else they fail with DeviceEnrollmentRequired before anything is sent. A 409 is a conflict exception the
// sync runs merge on. Every request runs the caller's validity check before and after each network step.
#pragma once

#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_sync_forms.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace zota {

class AccountRecordStore;

class HistoryConflictException : public AssistantServiceException {
 public:
  HistoryConflictException()
      : AssistantServiceException(QStringLiteral("Kiwo对话已在另一台设备更新，正在合并最新内容。")) {}
  [[noreturn]] void raise() const override { throw *this; }
  AssistantFailure clone() const override { return std::make_shared<HistoryConflictException>(*this); }
};

class MemoryConflictException : public AssistantServiceException {
 public:
  MemoryConflictException()
      : AssistantServiceException(QStringLiteral("Kiwo记忆已在另一台设备更新，正在合并最新内容。")) {}
  [[noreturn]] void raise() const override { throw *this; }
  AssistantFailure clone() const override { return std::make_shared<MemoryConflictException>(*this); }
};

using HistorySnapshot = AssistantHistoryAnswer;
using MemorySnapshot = AssistantMemoriesAnswer;

// The deleted-conversation record. Loading makes the stored set the client's set for the account (errors
// of the record store pass through). Saving, on the client's deletion chain, writes the union of the
// client's set and `ids` and makes it the client's set; more than 4096 ids fail with
// "历史删除记录已达上限，请联系维护者。" and leave the record as it was.
QCoro::Task<QSet<QString>> loadHistoryDeletions(AssistantServiceClient& client, AccountRecordStore& records,
                                                QString account);
QCoro::Task<void> saveHistoryDeletions(AssistantServiceClient& client, AccountRecordStore& records, QString account,
                                       QSet<QString> ids);

// A history answer that names deleted ids has them added to the record before it is returned.
QCoro::Task<HistorySnapshot> fetchHistory(AssistantServiceClient& client, AccountRecordStore& records,
                                          QString account, AssistantValidityCheck isCurrent = {});
// The conversations not deleted on the account, prepared for storage. A 422 that rejects only the newer
// message fields is answered by the same upload in the legacy form, which every later upload of the
// process then uses.
QCoro::Task<HistorySnapshot> putHistory(AssistantServiceClient& client, AccountRecordStore& records, QString account,
                                        QList<AssistantConversation> conversations, qint64 expectedVersion,
                                        AssistantValidityCheck isCurrent = {});

QCoro::Task<MemorySnapshot> fetchMemories(AssistantServiceClient& client, QString account,
                                          AssistantValidityCheck isCurrent = {});
QCoro::Task<MemorySnapshot> putMemories(AssistantServiceClient& client, QString account,
                                        QList<AssistantMemory> entries, qint64 expectedVersion,
                                        AssistantValidityCheck isCurrent = {});

QCoro::Task<AssistantQuota> fetchQuota(AssistantServiceClient& client, QString account,
                                       AssistantValidityCheck isCurrent = {});
// Kept as the client's capabilities of the account. An answer that is no JSON object, or not readable as
// capabilities, fails with a FormatError.
QCoro::Task<AssistantCapabilities> fetchCapabilities(AssistantServiceClient& client, QString account,
                                                     AssistantValidityCheck isCurrent = {});

}  // namespace zota

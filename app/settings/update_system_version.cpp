#include "app/settings/update_system_version.h"

#include "app/base/async_latch.h"
#include "embedding/method_channel.h"

#include <memory>

namespace zota {
namespace {

struct PendingVersion {
  detail::AsyncLatch latch;
  std::optional<QString> version;
};

// Outside the coroutine on purpose: the reply callback captures, and g++ 12 mishandles capturing lambdas
// made inside coroutine frames.
std::shared_ptr<PendingVersion> askSystemVersion(embedding::BinaryMessenger* messenger) {
  auto pending = std::make_shared<PendingVersion>();
  try {
    embedding::MethodChannel channel(messenger, "zota/update_environment");
    channel.invokeMethod("systemVersion", embedding::EncodableValue(), [pending](const embedding::MethodReply& reply) {
      if (reply.kind == embedding::MethodReply::Kind::success && reply.result.is<std::string>())
        pending->version = QString::fromStdString(reply.result.as<std::string>());
      pending->latch.open();
    });
  } catch (const std::exception&) {
    pending->latch.open();
  }
  return pending;
}

}  // namespace

QCoro::Task<std::optional<QString>> readSystemVersion(embedding::BinaryMessenger* messenger) {
  if (!messenger) co_return std::nullopt;
  const std::shared_ptr<PendingVersion> pending = askSystemVersion(messenger);
  co_await pending->latch.wait();
  const std::optional<QString> version = pending->version;
  co_return version;
}

SystemVersionReader systemVersionReaderOver(embedding::BinaryMessenger* messenger) {
  return [messenger]() { return readSystemVersion(messenger); };
}

}  // namespace zota

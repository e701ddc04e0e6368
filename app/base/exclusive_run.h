// runExclusive: process-wide mutual exclusion of asynchronous work by key. An operation starts when the
// previous operation of the same key has finished, whatever its outcome, completes with its own result or
// error, and the key is forgotten once its last operation has finished. UI thread only.
#pragma once

#include "app/base/serial_chain.h"

namespace zota {

KeyedSerialChain& exclusiveRunChain();

template <typename Job>
QCoro::Task<detail::ChainJobValue<Job>> runExclusive(const QString& key, Job job) {
  return exclusiveRunChain().run(key, std::move(job));
}

}  // namespace zota

#pragma once
// Runs a check-in client task to its end in a test and gives the failure it threw, if any.
#include "app/services/checkin/client/qvs_checkin_exception.h"
#include "testing/coroutine_runner.h"

#include <QCoroTask>

#include <optional>

namespace zota::testing {

template <typename T>
std::optional<QvsCheckinFailure> failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const QvsCheckinException& error) {
    return error.failure();
  }
  return std::nullopt;
}

}  // namespace zota::testing

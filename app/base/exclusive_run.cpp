#include "app/base/exclusive_run.h"

namespace zota {

KeyedSerialChain& exclusiveRunChain() {
  static KeyedSerialChain chain;
  return chain;
}

}  // namespace zota

#include "app/net/session_access.h"

namespace zota {

SessionAccess::~SessionAccess() = default;

}  // namespace zota

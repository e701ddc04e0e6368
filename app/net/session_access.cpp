#include "app/net/session_access.h"

namespace zota {

SessionAccess::~SessionAccess() = default;

}  // namespace zota

#include "moc_session_access.cpp"

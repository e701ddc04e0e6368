#include "install_helper/files/owned_handle.h"

#include "install_helper/platform/helper_platform.h"

namespace palisor::helper {

PlatformHandle OwnedHandle::TakeOwnedHandle()
{
    const PlatformHandle value = m_value;
    m_value = platform::kInvalidHandleValue;
    return value;
}

void OwnedHandle::CloseOwnedHandle()
{
    if (IsValidHandle())
        platform::CurrentPlatform().closeHandle(m_value);
    m_value = platform::kInvalidHandleValue;
}

void OwnedHandle::ResetOwnedHandle(PlatformHandle value)
{
    if (value == m_value)
        return;
    CloseOwnedHandle();
    m_value = value;
}

void OwnedHandle::MoveOwnedHandle(OwnedHandle& other)
{
    if (&other == this)
        return;
    ResetOwnedHandle(other.TakeOwnedHandle());
}

}  // namespace palisor::helper

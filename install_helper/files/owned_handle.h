#pragma once

// OwnedHandle: the one slot that owns a platform handle and closes it through the platform seam.
// Empty slots hold INVALID_HANDLE_VALUE; a null value is never valid either. Move-only.

#include "install_helper/platform/platform_types.h"

namespace palisor::helper {

using platform::PlatformHandle;

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(PlatformHandle value) : m_value(value) {}
    ~OwnedHandle() { CloseOwnedHandle(); }
    OwnedHandle(OwnedHandle&& other) noexcept : m_value(other.TakeOwnedHandle()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        MoveOwnedHandle(other);
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool IsValidHandle() const { return IsValidHandleValue(m_value); }
    PlatformHandle PeekOwnedHandle() const { return m_value; }
    PlatformHandle TakeOwnedHandle();
    void CloseOwnedHandle();
    void ResetOwnedHandle(PlatformHandle value);
    void MoveOwnedHandle(OwnedHandle& other);

    static bool IsValidHandleValue(PlatformHandle value)
    {
        return value != platform::kNullHandle && value != platform::kInvalidHandleValue;
    }

private:
    PlatformHandle m_value = platform::kInvalidHandleValue;
};

}  // namespace palisor::helper

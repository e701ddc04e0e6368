#pragma once

// Deleting a whole folder tree by handle: every object is reached by enumerating its folder's
// handle and opening the entry relative to it, proved to be neither a reparse point nor a
// hard-linked file, and deleted by its own handle, children before their folder. Nothing is
// resolved by path, so a link met anywhere aborts the deletion instead of leading out of the tree.
// A deletion that fails part-way leaves the entries it has not reached yet in place.

#include "install_helper/files/file_identity.h"
#include "install_helper/files/owned_handle.h"

#include <string_view>

namespace palisor::helper {

// Deletes the object behind `handle` (opened with DELETE, and FILE_LIST_DIRECTORY for a folder)
// and, for a folder, everything below it. "relative directory enumeration failed" (Io) when a
// listing fails other than by running out of entries; the identity, open and delete errors pass.
void DeleteTreeByHandle(PlatformHandle handle);

// Opens `name` below `directory`, proves it is `expected` ("backupIdentityMismatch", Invalid,
// otherwise), deletes its tree and flushes `directory`.
void DeleteIdentifiedTree(PlatformHandle directory, std::u16string_view name, const FileIdentity& expected);

}  // namespace palisor::helper

/*
 * Supplies the directory that holds nothing: loads end at once with empty results, and a teacher
 * search raises an error.
 */
#include "app/campus/directory/public_directory.h"

namespace zota {

QCoro::Task<void> EmptyPublicDirectory::loadContactsDirectoryOnce() { co_return; }

QCoro::Task<void> EmptyPublicDirectory::loadPublicContacts(bool) { co_return; }

QCoro::Task<QList<DirectoryOrganization>> EmptyPublicDirectory::loadOrganizations() { co_return {}; }

QCoro::Task<QList<DirectoryOrganization>> EmptyPublicDirectory::loadPublicOrganizations() { co_return {}; }

QCoro::Task<QList<DirectoryPerson>> EmptyPublicDirectory::searchTeachers(QString, int) {
  throw PublicDirectoryException(QStringLiteral("教师目录暂不可用。"));
  // Not reached, but it makes the function a coroutine: the error is raised when the task is
  // awaited, not at the call.
  co_return {};
}

EmptyPublicDirectory& EmptyPublicDirectory::instance() {
  static EmptyPublicDirectory directory;
  return directory;
}

PublicDirectoryClientFactory EmptyPublicDirectory::clientFactory() {
  return [] { return std::make_unique<EmptyPublicDirectory>(); };
}

}  // namespace zota

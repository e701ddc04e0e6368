/*
 * Finds a teacher's directory entry from the page of an earlier search if there is one, else from
 * a fresh search, and lets the name matching choose among its items.
 */
#include "app/campus/directory/official_teacher_lookup.h"

#include "app/campus/directory/name_matching.h"

namespace zota {

namespace {
constexpr int kTeacherSearchLimit = 20;
}

// The client and the name are taken by value, so they live in the coroutine across its waits.
QCoro::Task<std::optional<DirectoryPerson>> resolveOfficialTeacher(std::shared_ptr<BackEndDirectoryClient> client,
                                                                   QString teacherName,
                                                                   PrefetchedTeacherPage prefetched) {
  std::optional<DirectoryTeacherPage> page;
  if (prefetched) {
    QCoro::Task<std::optional<DirectoryTeacherPage>> reading = prefetched();
    std::optional<DirectoryTeacherPage> answer = co_await std::move(reading);
    page = std::move(answer);
  }
  // A page without people is still an answer and is not searched again.
  if (!page) {
    QCoro::Task<DirectoryTeacherPage> searching = client->searchTeacherPage(kTeacherSearchLimit, teacherName);
    DirectoryTeacherPage fresh = co_await std::move(searching);
    page = std::move(fresh);
  }
  // This is the plain function from name_matching.h, chosen by its page argument, not a recursive
  // call.
  std::optional<DirectoryPerson> person = resolveOfficialTeacher(*page, teacherName);
  co_return person;
}

}  // namespace zota

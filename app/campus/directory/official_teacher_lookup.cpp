#include "app/campus/directory/official_teacher_lookup.h"

#include "app/campus/directory/name_matching.h"

namespace zota {

namespace {
constexpr int kTeacherSearchLimit = 20;
}

QCoro::Task<std::optional<DirectoryPerson>> resolveOfficialTeacher(std::shared_ptr<BackEndDirectoryClient> client,
                                                                   QString teacherName,
                                                                   PrefetchedTeacherPage prefetched) {
  std::optional<DirectoryTeacherPage> page;
  if (prefetched) {
    std::optional<DirectoryTeacherPage> answer = co_await prefetched();
    page = std::move(answer);
  }
  if (!page) {
    DirectoryTeacherPage fresh = co_await client->searchTeacherPage(kTeacherSearchLimit, teacherName);
    page = std::move(fresh);
  }
  std::optional<DirectoryPerson> person = resolveOfficialTeacher(*page, teacherName);
  co_return person;
}

}  // namespace zota

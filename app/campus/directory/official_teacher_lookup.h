// The directory entry of a teacher the timetable names: the page of a search started earlier for the same
// name when that search brought one, else a fresh search for 20, resolved to the one entry that fits.
// UI thread only.
#pragma once

#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/public_directory.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

// A teacher search started earlier: its page, or none when that search failed (the lookup then searches
// again). It is read at most once per lookup.
using PrefetchedTeacherPage = std::function<QCoro::Task<std::optional<DirectoryTeacherPage>>()>;

// Raises what the fresh search or the prefetched read raises; the result is that of the page's
// resolveOfficialTeacher.
QCoro::Task<std::optional<DirectoryPerson>> resolveOfficialTeacher(std::shared_ptr<BackEndDirectoryClient> client,
                                                                   QString teacherName,
                                                                   PrefetchedTeacherPage prefetched);

}  // namespace zota

// Where opened mail attachments are kept: the private attachment folder that the course pack shares
// (archiveWorkFolder: mode 0700, owner checked, links refused), one file per attachment under
// attachmentFileName. A file at its final name is a finished download, since only the atomic rename
// below puts one there; a download in flight is a hidden ".partial" sibling, created exclusively and
// never through a link. Leftovers of a crash older than a day go the first time the folder is asked for
// in a run. Blocking file-system calls, cheap apart from the write. UI thread (the folder mend runs once
// a process).
#pragma once

#include "app/base/clock.h"

#include <QByteArray>
#include <QString>

namespace zota {

class MailAttachmentFiles {
 public:
  virtual ~MailAttachmentFiles() = default;

  // The attachment folder, made when missing. Raises StateError when no private folder can be had.
  virtual QString attachmentFolder();
  virtual bool fileExists(const QString& path);
  // The bytes, flushed, to ".<µs since the epoch>.<random below 2^32>.partial" beside the path, then
  // renamed over it. A failed rename is accepted when a file now stands at the path (another download
  // finished first). The partial file never outlives the call. Raises FileError.
  virtual void writeFileAtomically(const QByteArray& bytes, const QString& path);
};

// The device's file system.
MailAttachmentFiles& deviceAttachmentFiles();

// Removes ".partial" files older than a day from the folder (links and other names untouched).
void removeStalePartialFiles(const QString& folder, Instant now);

}  // namespace zota

// E-mail suggestions from the directory: the entries the recipient fields offer, and their ranking for a
// typed query. Pure functions, shared by the compose page and the contacts search.
#pragma once

#include "app/campus/directory/public_directory.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zota {

enum class PublicDirectoryEntryKind { organization, person };

// One suggestion: an address with what is shown for it and what a query is matched against.
struct PublicDirectoryEntry {
  QString email;
  QString name;
  QString detail;
  PublicDirectoryEntryKind kind = PublicDirectoryEntryKind::person;
  QStringList searchTerms;
  QStringList personNames;  // empty for an organisation's own address
  friend bool operator==(const PublicDirectoryEntry&, const PublicDirectoryEntry&) = default;
};

inline constexpr qsizetype kMaxRecipientCandidates = 18;

// Lower is better; 100 and above never shows.
int recipientMatchRank(const QString& loweredQuery, const PublicDirectoryEntry& entry);
// The entries that match the query, best first, one per valid address (a person's entry replacing a
// unit's), persons before units at equal rank, at most 18. Empty for a blank query.
QList<PublicDirectoryEntry> parseRecipientCandidates(const QString& query, const QList<PublicDirectoryEntry>& entries);

// A list of entries with what the ranking reads of each worked out once (the address and its local part,
// the normalised name, the name keys), for a list searched at every keystroke: search() gives what
// parseRecipientCandidates gives for the same list. Build it once per list; cheap to copy.
class RecipientCandidateIndex {
 public:
  RecipientCandidateIndex() = default;
  explicit RecipientCandidateIndex(QList<PublicDirectoryEntry> entries);

  const QList<PublicDirectoryEntry>& entries() const;
  QList<PublicDirectoryEntry> search(const QString& query) const;

  struct Prepared;

 private:
  std::shared_ptr<const Prepared> prepared_;
};
// A person entry for the given address, or for the person's main address.
PublicDirectoryEntry directoryPersonToEntry(const DirectoryPerson& person, const QString& fallbackDetail,
                                            const std::optional<QString>& address = std::nullopt,
                                            const QStringList& extraSearchTerms = {});

}  // namespace zota

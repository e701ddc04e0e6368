// FETCH without BODYSTRUCTURE, read by the connection's worker without libetpan's parser: the page rows and
// the header fetch of a listing are mostly parsing time there (about 0.6 ms for 25 header answers), and what
// they hold is small. The command text is the one libetpan would send, so recorded command sequences stay
// the same; a BODYSTRUCTURE request keeps libetpan's reader.
#pragma once

#include "app/mail/engine/imap_fetch.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zota::imapwire {

// One response line with its literals apart: every text but the last ends in "{n}" (or "{n+}"), and
// literals[i] is what followed texts[i].
struct ImapResponseLine {
  QList<QByteArray> texts;
  QList<QByteArray> literals;

  // The line with each literal in place of its "{n}", as one text.
  QByteArray inlined() const;
};

// "UID FETCH 3,1:2 (UID FLAGS RFC822.SIZE ENVELOPE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM)]<0.100>)"
QByteArray fetchCommandText(const ImapSet& set, const ImapFetchItems& items, bool byUid);

// True when fetchCommandText and parseFetchResponse serve these items.
bool fetchReadableWithoutLibrary(const ImapFetchItems& items);

class ImapFetchParseError : public std::exception {
 public:
  const char* what() const noexcept override { return "unreadable FETCH response"; }
};

// The message of an untagged "* 12 FETCH (...)" line (without the "* "); none for any other response.
// ImapFetchParseError when the FETCH data cannot be read. Items that were not asked for are skipped.
std::optional<ImapFetchedMessage> parseFetchResponse(const ImapResponseLine& line);

}  // namespace zota::imapwire

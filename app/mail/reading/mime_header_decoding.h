// Reading MIME header values as real mail writes them.
//
// Everything here is forgiving: header values come from any sender, and a value that breaks a rule is still
// shown as well as it can be. Nothing throws on outside input.
#pragma once

#include "app/base/instant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zota {

// Unfolds a header value (line breaks followed by blanks) and decodes RFC 2047 encoded words in B or Q of
// either case. Adjacent encoded words (only blanks between) are joined before their charset is applied, so
// a character split across two words comes out whole; words inside quotes and words not set off by blanks
// are decoded too. Bytes outside encoded words are UTF-8 when valid, else GB18030.
QString decodeHeaderText(QByteArrayView raw);

using MimeParameter = std::pair<QString, QString>;  // lower-cased name, decoded value

// Parameters given as name and raw value pairs (as an IMAP body structure lists them, or as a header's
// parameter list yields them), with RFC 2231 merged: "name*" with charset'language'percent-encoding,
// continuations "name*0", "name*1*" in any mix and order. Quoted values lose their quotes and backslash
// escapes; encoded words inside are decoded. The first occurrence of a name wins.
QList<MimeParameter> mergeMimeParameters(const QList<std::pair<QByteArray, QByteArray>>& raw);

// A structured header value such as a Content-Type or Content-Disposition: its leading value lower-cased
// and trimmed ("text/plain", "attachment") and its merged parameters.
struct MimeHeaderValue {
  QString value;
  QList<MimeParameter> parameters;
  std::optional<QString> parameter(QStringView name) const;
};
MimeHeaderValue parseMimeHeaderValue(QByteArrayView raw);

struct MailAddress {
  QString name;  // may be empty
  QString address;
  friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

// An address list header (From, To, Cc): display names decoded, comments and group labels dropped; entries
// without an "@" are kept as they stand (a bare "undisclosed-recipients" is not an address and is dropped).
QList<MailAddress> parseAddressList(QByteArrayView raw);

// An RFC 5322 date with the obsolete forms: two- and three-digit years, missing seconds, named zones (UT,
// GMT, EST/EDT, CST/CDT, MST/MDT, PST/PDT; military letters and unknown names read as +0000), a missing
// weekday, comments and extra blanks. None when no date can be read.
std::optional<Instant> parseMailDate(QByteArrayView raw);

}  // namespace zota

/*
 * Turns raw header bytes into display text, MIME parameters, addresses and points in time. Each
 * public parser unfolds its input first, so the scanners behind it work on one line without CR or
 * LF. Structure is then split off while quotes and backslash escapes are still in place, and these
 * are removed just before the text is decoded, because an early removal would turn quoted
 * separators into real ones. The functions keep no state between calls, and input that cannot be
 * read is kept as literal text, skipped or returned as an empty result.
 */
#include "app/mail/reading/mime_header_decoding.h"

#include "app/base/hex_escapes.h"
#include "app/base/text_encoding.h"
#include "app/mail/reading/quoted_printable.h"

#include <QMap>

#include <chrono>

namespace zota {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Drops CR and LF wherever they stand, not just at proper folds, so a word broken by a bare line
// break is joined again: "ab\r\ncd" becomes "abcd" and "ab\r\n cd" becomes "ab cd".
QByteArray unfold(QByteArrayView raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r' || c == '\n') continue;  // a fold keeps the blank that follows it
    out += c;
  }
  return out;
}

// The bytes have their B or Q coding removed but are not yet text, so that the caller can join the
// bytes of neighbouring words before it applies the charset.
struct EncodedWord {
  qsizetype end = 0;  // index after "?="
  QByteArray charset;
  QByteArray bytes;
};

// An encoded word starting at "=?" at index at; none when the text there is not one.
std::optional<EncodedWord> readEncodedWord(QByteArrayView text, qsizetype at) {
  // Words are short (75 bytes by the rule, a few hundred in the wild); a bounded look keeps a hostile header
  // full of "=?" linear.
  text = text.first(std::min(text.size(), at + 4096));
  const qsizetype charsetEnd = text.indexOf('?', at + 2);
  // A charset name longer than 78 bytes is refused. This comes before the copy below, so a "?" far
  // away costs no allocation.
  if (charsetEnd > at + 80) return std::nullopt;
  if (charsetEnd < 0 || charsetEnd == at + 2 || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') {
    return std::nullopt;
  }
  QByteArray charset = text.sliced(at + 2, charsetEnd - at - 2).toByteArray();
  for (char c : charset) {
    // These characters do not occur in a charset name; meeting one means that the "=?" was
    // ordinary text and the "?" belongs to something later.
    if (isBlank(c) || c == '=' || c == '"') return std::nullopt;
  }
  const char encoding = text[charsetEnd + 1];
  // The search for "?=" starts behind the third "?". In "=?utf-8?q?=E4?=" that "?" is followed by
  // the "=" of the first escape, and a search from there would end the word with an empty payload.
  const qsizetype textStart = charsetEnd + 3;
  // The payload holds no blanks, so the search for its end stops at the first one.
  qsizetype textEnd = textStart;
  while (textEnd + 1 < text.size() && !(text[textEnd] == '?' && text[textEnd + 1] == '=')) {
    if (text[textEnd] == ' ' || text[textEnd] == '\t') return std::nullopt;
    ++textEnd;
  }
  if (textEnd + 1 >= text.size()) return std::nullopt;
  const QByteArrayView payload = text.sliced(textStart, textEnd - textStart);
  EncodedWord word;
  word.end = textEnd + 2;
  // RFC 2231 lets a language follow the charset: "utf-8*zh".
  if (const qsizetype star = charset.indexOf('*'); star >= 0) charset.truncate(star);
  word.charset = charset;
  if (encoding == 'b' || encoding == 'B') {
    word.bytes = QByteArray::fromBase64(payload.toByteArray());
  } else if (encoding == 'q' || encoding == 'Q') {
    word.bytes = decodeQuotedPrintable(payload, QuotedPrintableForm::encodedWord);
  } else {
    return std::nullopt;
  }
  return word;
}

// Cuts the text into literal and encoded segments first and converts them afterwards. In
// "=?utf-8?q?=E4=B8?= =?utf-8?q?=AD?=" neither word is valid UTF-8 alone; joined, the bytes E4 B8
// AD give one character.
QString decodeUnfolded(QByteArrayView text) {
  struct Segment {
    bool encoded;
    QByteArray charset;
    QByteArray bytes;
  };
  QList<Segment> segments;
  qsizetype literalStart = 0;
  qsizetype at = 0;
  while ((at = text.indexOf("=?", at)) >= 0) {
    std::optional<EncodedWord> word = readEncodedWord(text, at);
    if (!word) {
      // Steps over the "=?" but leaves literalStart alone, so the rejected marker stays part of
      // the literal text around it.
      at += 2;
      continue;
    }
    const QByteArrayView literal = text.sliced(literalStart, at - literalStart);
    // Also true for an empty literal, so words that touch each other are treated like words with
    // blanks between them.
    const bool blankOnly = std::all_of(literal.begin(), literal.end(), isBlank);
    // Has to be read before the literal is appended, since that changes segments.back().
    const bool followsWord = !segments.isEmpty() && segments.back().encoded;
    // Blanks between two encoded words are dropped, even when their charsets differ; other literal
    // text is kept with its blanks.
    if (!(followsWord && blankOnly) && !literal.isEmpty()) segments.append({false, {}, literal.toByteArray()});
    if (followsWord && blankOnly && segments.back().charset.compare(word->charset, Qt::CaseInsensitive) == 0) {
      segments.back().bytes += word->bytes;
    } else {
      segments.append({true, word->charset, word->bytes});
    }
    at = literalStart = word->end;
  }
  if (literalStart < text.size()) segments.append({false, {}, text.sliced(literalStart).toByteArray()});
  QString out;
  for (const Segment& segment : segments) {
    out += segment.encoded ? decodeMailText(segment.bytes, QString::fromLatin1(segment.charset))
                           : decodeRawHeaderBytes(segment.bytes);
  }
  return out;
}

// Splits on the separator outside double quotes (backslash escapes respected).
QList<QByteArray> splitOutsideQuotes(QByteArrayView text, char separator) {
  QList<QByteArray> parts;
  QByteArray current;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      // Both characters are copied together so that an escaped quote does not switch the quoted
      // state.
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      parts.append(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.append(current);
  return parts;
}

// Removes the quotes of a quoted string and its backslash escapes; other text stays as it is.
QByteArray unquote(QByteArrayView value) {
  const QByteArrayView trimmed = value.trimmed();
  if (!trimmed.startsWith('"')) return trimmed.toByteArray();
  QByteArray out;
  for (qsizetype i = 1; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c == '\\' && i + 1 < trimmed.size()) {
      out += trimmed[++i];
    } else if (c == '"') {
      break;
    } else {
      out += c;
    }
  }
  return out;
}


}  // namespace

QString decodeHeaderText(QByteArrayView raw) { return decodeUnfolded(unfold(raw)); }

// Works in two passes: the first sorts each raw pair into the plain, extended or numbered form of
// its base name, the second builds one value per name. If a name comes in several forms, the
// extended one wins over the numbered pieces and those win over the plain one, wherever they stand
// in the header.
QList<MimeParameter> mergeMimeParameters(const QList<std::pair<QByteArray, QByteArray>>& raw) {
  struct Pieces {
    std::optional<QByteArray> plain;          // name=value
    std::optional<QByteArray> extended;       // name*=charset'lang'value
    // Keyed by piece number, so iteration runs in numeric order however the header lists the
    // pieces. The bool tells whether that piece is percent-encoded.
    QMap<int, std::pair<bool, QByteArray>> continued;  // name*N / name*N*
  };
  // Keeps the order in which names first appear, because the map iterates alphabetically.
  QList<QByteArray> order;
  QMap<QByteArray, Pieces> byName;
  for (const auto& [rawName, value] : raw) {
    QByteArray name = rawName.trimmed().toLower();
    if (name.isEmpty()) continue;
    bool extended = false;
    std::optional<int> index;
    // The trailing star has to go before the number is looked for: "filename*1*" becomes extended,
    // then index 1, then the name "filename".
    if (name.endsWith('*')) {
      extended = true;
      name.chop(1);
    }
    if (const qsizetype star = name.lastIndexOf('*'); star > 0) {
      bool numeric = false;
      const int number = name.mid(star + 1).toInt(&numeric);
      // A suffix that is not a number from 0 to 999 stays in the name, which then counts as a
      // parameter of its own.
      if (numeric && number >= 0 && number < 1000) {
        index = number;
        name.truncate(star);
      }
    }
    if (!byName.contains(name)) order.append(name);
    Pieces& pieces = byName[name];
    if (index) {
      if (!pieces.continued.contains(*index)) pieces.continued.insert(*index, {extended, value});
    } else if (extended) {
      if (!pieces.extended) pieces.extended = value;
    } else if (!pieces.plain) {
      pieces.plain = value;
    }
  }
  // Splits "utf-8'en'%E4%B8%AD" into the charset "utf-8" and the value "%E4%B8%AD" and drops the
  // language. With fewer than two apostrophes the value comes back whole and charset is left
  // untouched.
  auto splitCharset = [](const QByteArray& value, QByteArray& charset) {
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0) return value;
    charset = value.left(first);
    return value.mid(second + 1);
  };
  QList<MimeParameter> merged;
  for (const QByteArray& name : order) {
    const Pieces& pieces = byName[name];
    QByteArray charset;
    QByteArray bytes;
    bool haveCharsetForm = false;
    if (pieces.extended) {
      bytes = percentDecodeBytes(splitCharset(*pieces.extended, charset));
      haveCharsetForm = true;
    } else if (!pieces.continued.isEmpty()) {
      bool first = true;
      // The pieces are joined as bytes and decoded later, because a character may be split between
      // them: "utf-8''%E4" and "%B8%AD" make one character. Gaps in the numbering are passed over.
      for (auto it = pieces.continued.cbegin(); it != pieces.continued.cend(); ++it) {
        const auto& [isExtended, value] = it.value();
        if (isExtended) {
          // The charset prefix is looked for in the lowest-numbered piece alone; apostrophes in
          // later pieces are part of the value.
          bytes += percentDecodeBytes(first ? splitCharset(value, charset) : value);
          haveCharsetForm = true;
        } else {
          bytes += value;
        }
        first = false;
      }
    } else if (pieces.plain) {
      bytes = *pieces.plain;
    }
    // With a declared charset the bytes are converted directly, so a literal "=?" in them is not
    // taken for an encoded word. Without one, the value is read like ordinary header text.
    const QString text = haveCharsetForm && !charset.isEmpty() ? decodeMailText(bytes, QString::fromLatin1(charset))
                                                                : decodeHeaderText(bytes);
    merged.append({QString::fromLatin1(name), text});
  }
  return merged;
}

// Returns nullopt for a parameter that is absent, which a caller can tell from one that is present
// but empty.
std::optional<QString> MimeHeaderValue::parameter(QStringView name) const {
  for (const auto& [key, value] : parameters) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

// For attachment; filename="a;b.txt" the quoted semicolon does not split, so the result is the
// value "attachment" and one parameter, "a;b.txt".
MimeHeaderValue parseMimeHeaderValue(QByteArrayView raw) {
  const QList<QByteArray> parts = splitOutsideQuotes(unfold(raw), ';');
  MimeHeaderValue result;
  result.value = QString::fromLatin1(parts.value(0).trimmed()).toLower();
  QList<std::pair<QByteArray, QByteArray>> pairs;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const qsizetype equals = parts[i].indexOf('=');
    // Skips parts without an equals sign or without a name, such as the empty part after a
    // trailing semicolon. The first equals sign splits, so a value may contain more of them.
    if (equals <= 0) continue;
    pairs.append({parts[i].left(equals).trimmed(), unquote(QByteArrayView(parts[i]).sliced(equals + 1))});
  }
  result.parameters = mergeMimeParameters(pairs);
  return result;
}

namespace {

// Removes comments (nested parentheses) outside quotes.
QByteArray withoutComments(QByteArrayView text) {
  QByteArray out;
  int depth = 0;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (depth == 0) {
        out += c;
        out += text[i + 1];
      }
      ++i;
      continue;
    }
    // Quotes count outside comments only; a lone quote inside a comment would otherwise hide its
    // closing parenthesis.
    if (depth == 0 && c == '"') quoted = !quoted;
    if (!quoted && c == '(') {
      ++depth;
      continue;
    }
    // A closing parenthesis with no open comment is ordinary text and is kept.
    if (!quoted && c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if (depth == 0) out += c;
  }
  return out;
}

// Runs from the first "(" to the last ")", so nested parentheses survive: "(Sales (north))" gives
// "Sales (north)".
QByteArray commentText(QByteArrayView text) {
  const qsizetype open = text.indexOf('(');
  const qsizetype close = text.lastIndexOf(')');
  if (open < 0 || close <= open) return {};
  return text.sliced(open + 1, close - open - 1).trimmed().toByteArray();
}

// Comments go first, while quotes still protect parentheses in the name. Encoded words are decoded
// last, so quotes and backslashes that come out of them are kept as text.
QString displayName(QByteArrayView raw) {
  QByteArray bytes;
  const QByteArray text = withoutComments(raw).trimmed();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      bytes += text[++i];
    } else if (text[i] != '"') {
      bytes += text[i];
    }
  }
  return decodeUnfolded(bytes).trimmed();
}

}  // namespace

// One scan cuts the list into raw entries, then each entry is split into name and address. "Team:
// a, b;" loses its label at the colon and gives the entries "a", "b" and an empty one, which is
// dropped at the end.
QList<MailAddress> parseAddressList(QByteArrayView raw) {
  const QByteArray text = unfold(raw);
  // Split on commas outside quotes, comments and angle brackets; a group label ends at a colon and the
  // group at a semicolon, both outside those too.
  QList<QByteArray> entries;
  QByteArray current;
  bool quoted = false;
  int comment = 0;
  bool angle = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      current += c;
      current += text[++i];
      continue;
    }
    if (!comment && c == '"') quoted = !quoted;
    if (!quoted) {
      if (c == '(') ++comment;
      if (c == ')' && comment > 0) --comment;
      if (!comment) {
        if (c == '<') angle = true;
        if (c == '>') angle = false;
        if (!angle && (c == ',' || c == ';')) {
          entries.append(current);
          current.clear();
          continue;
        }
        // A colon ends a label only if no address has begun in this entry, so a colon after an "@"
        // or a "<" is kept.
        if (!angle && c == ':' && !current.contains('@') && !current.contains('<')) {
          current.clear();  // a group's label
          continue;
        }
      }
    }
    current += c;
  }
  entries.append(current);
  QList<MailAddress> addresses;
  for (const QByteArray& entry : entries) {
    const QByteArray bare = withoutComments(entry);
    MailAddress address;
    // The last "<" is used, so one that occurs earlier, in a quoted name, stays in the name. If
    // the ">" is missing, the rest of the entry is the address.
    const qsizetype open = bare.lastIndexOf('<');
    if (open >= 0) {
      const qsizetype close = bare.indexOf('>', open);
      address.address = QString::fromUtf8(bare.mid(open + 1, close < 0 ? -1 : close - open - 1)).trimmed();
      address.name = displayName(QByteArrayView(bare).first(open));
    } else {
      address.address = QString::fromUtf8(bare).trimmed();
      // Reads the name from entry, since bare has already lost its comments. This covers the old
      // form with the name in parentheses after the address.
      address.name = decodeUnfolded(commentText(entry)).trimmed();
    }
    address.address.remove(u' ');
    address.address.remove(u'\t');
    // Drops what repeated or trailing separators and empty groups leave behind.
    if (address.address.isEmpty()) continue;
    addresses.append(address);
  }
  return addresses;
}

// Tokens are recognised by their shape and not by their position, which is why a missing weekday
// or an unusual order does no harm. The date must have a day, month, year and time; an absent
// offset counts as UTC.
std::optional<Instant> parseMailDate(QByteArrayView raw) {
  QByteArray text = withoutComments(unfold(raw));
  text.replace(',', ' ');
  const QList<QByteArray> tokens = text.simplified().split(' ');
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> day, month, year, offsetMinutes;
  // An hour of -1 means that no time has been seen, while seconds may be absent and then stay 0.
  int hour = -1, minute = -1, second = 0;
  for (const QByteArray& token : tokens) {
    if (token.isEmpty()) continue;
    const QByteArray lower = token.toLower();
    if (token.contains(':')) {
      const QList<QByteArray> parts = token.split(':');
      bool okHour = false, okMinute = false, okSecond = true;
      hour = parts.value(0).toInt(&okHour);
      minute = parts.value(1).toInt(&okMinute);
      if (parts.size() > 2) second = parts[2].toInt(&okSecond);
      if (!okHour || !okMinute || !okSecond || parts.size() > 3) return std::nullopt;
      continue;
    }
    if ((token[0] == '+' || token[0] == '-') && token.size() == 5) {
      bool ok = false;
      const int value = token.mid(1).toInt(&ok);
      if (!ok) return std::nullopt;
      // The four digits are hours and minutes, not a plain number: "+0530" gives 530, so 5 * 60 +
      // 30 = 330 minutes.
      const int minutes = (value / 100) * 60 + value % 100;
      // Assigned without a check, while a zone name below is used just when no offset is set, so a
      // numeric offset wins on either side of the name.
      offsetMinutes = token[0] == '-' ? -minutes : minutes;
      continue;
    }
    if (QChar::fromLatin1(token[0]).isLetter()) {
      bool isMonth = false;
      for (int i = 0; i < 12; ++i) {
        // Comparing prefixes accepts full month names as well, such as "September".
        if (lower.startsWith(months[i])) {
          if (!month) month = i + 1;
          isMonth = true;
        }
      }
      if (isMonth) continue;
      static const QMap<QByteArray, int> zones = {{"ut", 0},      {"utc", 0},     {"gmt", 0},     {"z", 0},
                                                  {"edt", -4 * 60}, {"est", -5 * 60}, {"cdt", -5 * 60},
                                                  {"cst", -6 * 60}, {"mdt", -6 * 60}, {"mst", -7 * 60},
                                                  {"pdt", -7 * 60}, {"pst", -8 * 60}};
      if (zones.contains(lower) && !offsetMinutes) {
        offsetMinutes = zones.value(lower);
      }
      // Weekdays, military zone letters and unknown zone names carry nothing we use.
      continue;
    }
    bool ok = false;
    const int number = token.toInt(&ok);
    if (!ok) continue;
    // The first number from 1 to 31 with at most two digits is the day and the next number is the
    // year. In "3 Jan 05" the year is 2005; "99" gives 1999 and "105" gives 1900 + 105 = 2005.
    if (!day && token.size() <= 2 && number >= 1 && number <= 31) {
      day = number;
    } else if (!year) {
      year = token.size() == 2 ? (number < 50 ? 2000 + number : 1900 + number)
                               : token.size() == 3 ? 1900 + number : number;
    }
  }
  if (!day || !month || !year || hour < 0) return std::nullopt;
  // Second 60 is let through for leap seconds and lowered to 59 when the time is put together.
  if (hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                          std::chrono::day(unsigned(*day))};
  // Rejects days the month does not have, such as 31 February, which the range check on the day
  // lets pass.
  if (!date.ok()) return std::nullopt;
  // The offset is subtracted to reach UTC: 10:00 at +0800 becomes 02:00.
  const auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                     std::chrono::seconds(std::min(second, 59));
  return std::chrono::time_point_cast<std::chrono::microseconds>(local -
                                                                 std::chrono::minutes(offsetMinutes.value_or(0)));
}

}  // namespace zota

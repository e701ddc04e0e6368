/*
 * Writes the text of a FETCH command and reads the untagged answer to it. fetchCommandText turns a
 * set and the wanted items into one line. parseFetchResponse first recognises a FETCH line by its
 * opening, then moves a Cursor through the line's texts and literals while the read functions
 * consume one value each. They share the cursor's position, so the order of the calls has to
 * follow the wire format. Data that does not fit ends in ImapFetchParseError, thrown from
 * Cursor::fail.
 */
#include "app/mail/engine/imap_fetch_reader.h"

#include <QByteArrayList>

#include <limits>

namespace zota::imapwire {

QByteArray ImapResponseLine::inlined() const {
  QByteArray whole;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QByteArray& text = texts[i];
    if (i < literals.size()) {
      // Cuts at the last brace because the length marker ends the text, while an earlier '{' may
      // be part of the data. With the text ` x {2+}` and the literal `cd` this gives ` x cd`.
      whole += text.left(text.lastIndexOf('{'));
      whole += literals[i];
    } else {
      whole += text;
    }
  }
  return whole;
}

namespace {

// Part numbers and name are joined by a dot only if both exist: part {2} with MIME gives "2.MIME",
// no part with HEADER gives "HEADER", and the whole message gives an empty text, hence
// "BODY.PEEK[]". Field names keep the case they were given in.
QByteArray sectionText(const ImapSection& section) {
  QByteArrayList numbers;
  for (quint32 number : section.part) numbers << QByteArray::number(number);
  QByteArray text = numbers.join('.');
  QByteArray name;
  switch (section.text) {
    case ImapSection::Text::whole: break;
    case ImapSection::Text::header: name = "HEADER"; break;
    case ImapSection::Text::headerFields: name = "HEADER.FIELDS"; break;
    case ImapSection::Text::headerFieldsNot: name = "HEADER.FIELDS.NOT"; break;
    case ImapSection::Text::text: name = "TEXT"; break;
    case ImapSection::Text::mime: name = "MIME"; break;
  }
  if (!name.isEmpty()) text += (text.isEmpty() ? QByteArray() : QByteArray(".")) + name;
  if (!section.fields.isEmpty()) text += " (" + QByteArrayList(section.fields).join(' ') + ')';
  return text;
}

// A read position over the texts and literals of one response line.
class Cursor {
 public:
  // Keeps a reference, so the line has to outlive the cursor. The values read are returned as byte
  // arrays of their own.
  explicit Cursor(const ImapResponseLine& line) : line_(line) {}

  [[noreturn]] static void fail() { throw ImapFetchParseError(); }

  // Gives '\0' at the end of the current text, so callers can compare without checking the bounds
  // first.
  char peek() const { return pos_ < text().size() ? text()[pos_] : '\0'; }
  bool atLineEnd() const { return piece_ + 1 >= line_.texts.size() && pos_ >= text().size(); }
  // Moves on only when the character matches. A failed take leaves the position as it was, which
  // lets callers try one form and then another.
  bool take(char c) {
    if (pos_ >= text().size() || text()[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail();
  }
  void skipSpaces() {
    while (take(' ')) {
    }
  }

  // Up to a space, a bracket, a parenthesis, a brace, a quote or the end.
  QByteArray atom() {
    const qsizetype from = pos_;
    while (pos_ < text().size()) {
      const char c = text()[pos_];
      // '<' ends an atom as well, and so do control characters. An atom of no characters is an
      // error, which also stops the list loops at the end of a truncated line instead of letting
      // them run on.
      if (c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '"' || c == '<' ||
          static_cast<unsigned char>(c) < 0x20)
        break;
      ++pos_;
    }
    if (pos_ == from) fail();
    return text().mid(from, pos_ - from);
  }

  quint32 number() {
    const qsizetype from = pos_;
    quint64 value = 0;
    while (pos_ < text().size() && text()[pos_] >= '0' && text()[pos_] <= '9') {
      value = value * 10 + quint64(text()[pos_] - '0');
      // Checked after each digit, so the 64-bit value is at most 2^32 - 1 before the next
      // multiplication and cannot wrap. 99999999999 fails here.
      if (value > std::numeric_limits<quint32>::max()) fail();
      ++pos_;
    }
    if (pos_ == from) fail();
    return quint32(value);
  }

  // NIL (as empty), a quoted string or a literal.
  QByteArray nstring() {
    if (peek() == '"') return quoted();
    if (peek() == '{') return literal();
    const QByteArray word = atom();
    if (word.compare("NIL", Qt::CaseInsensitive) != 0) fail();
    return {};
  }

  QByteArray astring() {
    if (peek() == '"') return quoted();
    if (peek() == '{') return literal();
    return atom();
  }

  // Any value: a list, a string, a literal or an atom with its brackets ("BODY[1]<0>").
  void skipValue() {
    // Calls itself for the elements of a list, so nested parentheses are matched in pairs. Strings
    // go through nstring, so a ')' inside quotes does not close the list and a literal moves the
    // cursor to the next text.
    if (take('(')) {
      skipSpaces();
      while (!take(')')) {
        skipValue();
        skipSpaces();
      }
      return;
    }
    if (peek() == '"' || peek() == '{') {
      nstring();
      return;
    }
    atom();
  }

 private:
  const QByteArray& text() const { return line_.texts[piece_]; }

  QByteArray quoted() {
    expect('"');
    QByteArray value;
    for (;;) {
      if (pos_ >= text().size()) fail();
      const char c = text()[pos_++];
      if (c == '"') return value;
      if (c == '\\') {
        // A backslash makes the next character plain data, so `\"` does not end the string. The
        // closing quote has to be in the same text, as only a literal leads on to the next one.
        if (pos_ >= text().size()) fail();
        value += text()[pos_++];
      } else {
        value += c;
      }
    }
  }

  QByteArray literal() {
    expect('{');
    number();
    take('+');
    expect('}');
    // The marker has to be the last thing in its text and needs a matching entry in literals. A
    // line that announces a literal without carrying one fails here.
    if (pos_ != text().size() || piece_ >= line_.literals.size()) fail();
    const QByteArray& value = line_.literals[piece_];
    // Reading continues at the start of the text after the literal. This relies on the line having
    // one more text than literals.
    ++piece_;
    pos_ = 0;
    return value;
  }

  const ImapResponseLine& line_;
  qsizetype piece_ = 0;
  qsizetype pos_ = 0;
};

// Flag names are case-insensitive, so system flags get one spelling, \SEEN becoming \Seen, and
// callers can compare them directly. Other flags keep the server's spelling.
QString flagName(const QByteArray& flag) {
  static const char* const kSystem[] = {"\\Seen", "\\Answered", "\\Flagged", "\\Deleted", "\\Draft", "\\Recent"};
  for (const char* name : kSystem)
    if (flag.compare(name, Qt::CaseInsensitive) == 0) return QString::fromLatin1(name);
  return QString::fromUtf8(flag);
}

QStringList readFlags(Cursor& cursor) {
  QStringList flags;
  cursor.expect('(');
  cursor.skipSpaces();
  while (!cursor.take(')')) {
    const QByteArray flag = cursor.atom();
    if (flag != "\\") flags << flagName(flag);
    cursor.skipSpaces();
  }
  return flags;
}

QList<ImapAddress> readAddresses(Cursor& cursor) {
  QList<ImapAddress> addresses;
  if (!cursor.take('(')) {
    cursor.nstring();  // NIL
    return addresses;
  }
  cursor.skipSpaces();
  // Addresses may follow one another without a space, as in "(...)(...)"; skipSpaces accepts none.
  // Inside an address the single spaces are required. Group markers are kept as entries with an
  // empty host.
  while (!cursor.take(')')) {
    cursor.expect('(');
    ImapAddress address;
    address.name = cursor.nstring();
    cursor.expect(' ');
    address.route = cursor.nstring();
    cursor.expect(' ');
    address.mailbox = cursor.nstring();
    cursor.expect(' ');
    address.host = cursor.nstring();
    cursor.expect(')');
    addresses << address;
    cursor.skipSpaces();
  }
  return addresses;
}

ImapEnvelope readEnvelope(Cursor& cursor) {
  ImapEnvelope envelope;
  cursor.expect('(');
  envelope.date = cursor.nstring();
  cursor.expect(' ');
  envelope.subject = cursor.nstring();
  // The order of the lists is their order on the wire, since envelope fields are told apart by
  // position alone. Changing it would put addresses into the wrong field without an error.
  for (QList<ImapAddress>* list : {&envelope.from, &envelope.sender, &envelope.replyTo, &envelope.to, &envelope.cc,
                                   &envelope.bcc}) {
    cursor.expect(' ');
    *list = readAddresses(cursor);
  }
  cursor.expect(' ');
  envelope.inReplyTo = cursor.nstring();
  cursor.expect(' ');
  envelope.messageId = cursor.nstring();
  cursor.expect(')');
  return envelope;
}

// The inside of "BODY[...]" up to and with the closing bracket, in the request's terms.
ImapSection readSection(Cursor& cursor) {
  ImapSection section;
  // For "3.HEADER]" the loop reads 3 and the dot, then stops at the letter and leaves the name to
  // atom. For "1.2]" it stops after 2 for want of a dot, and the bracket then ends a section
  // without a name.
  while (cursor.peek() >= '0' && cursor.peek() <= '9') {
    section.part << cursor.number();
    if (!cursor.take('.')) break;
  }
  if (cursor.take(']')) return section;
  const QByteArray name = cursor.atom().toUpper();
  using Text = ImapSection::Text;
  if (name == "HEADER") section.text = Text::header;
  else if (name == "HEADER.FIELDS") section.text = Text::headerFields;
  else if (name == "HEADER.FIELDS.NOT") section.text = Text::headerFieldsNot;
  else if (name == "TEXT") section.text = Text::text;
  else if (name == "MIME") section.text = Text::mime;
  else Cursor::fail();
  if (section.text == Text::headerFields || section.text == Text::headerFieldsNot) {
    cursor.expect(' ');
    cursor.expect('(');
    cursor.skipSpaces();
    while (!cursor.take(')')) {
      section.fields << cursor.astring();
      cursor.skipSpaces();
    }
  }
  cursor.expect(']');
  return section;
}

}  // namespace

QByteArray fetchCommandText(const ImapSet& set, const ImapFetchItems& items, bool byUid) {
  QByteArray text = byUid ? "UID FETCH " : "FETCH ";
  text += set.text();
  // The UID is requested even with FETCH by sequence number, so the answers can be matched to
  // messages.
  text += " (UID";
  if (items.flags) text += " FLAGS";
  if (items.size) text += " RFC822.SIZE";
  if (items.envelope) text += " ENVELOPE";
  if (items.bodyStructure) text += " BODYSTRUCTURE";
  for (const ImapBodyRequest& request : items.bodies) {
    // PEEK keeps the server from setting \Seen when a body is read.
    text += " BODY.PEEK[" + sectionText(request.section) + ']';
    if (request.partial)
      text += '<' + QByteArray::number(request.partial->origin) + '.' + QByteArray::number(request.partial->length) + '>';
  }
  text += ')';
  return text;
}

// parseFetchResponse would pass over a BODYSTRUCTURE answer as an unknown item and leave the field
// unset.
bool fetchReadableWithoutLibrary(const ImapFetchItems& items) { return !items.bodyStructure; }

std::optional<ImapFetchedMessage> parseFetchResponse(const ImapResponseLine& line) {
  if (line.texts.isEmpty()) return std::nullopt;
  const QByteArray& first = line.texts.first();
  // "* 12 FETCH (": anything else is another response.
  qsizetype at = 2;
  if (!first.startsWith("* ")) return std::nullopt;
  while (at < first.size() && first[at] >= '0' && first[at] <= '9') ++at;
  // With no digits, `at` is still 2, as in "* FLAGS (...)". For "* 3 EXISTS" the seven characters
  // after the number differ from " FETCH ". Both are other responses, not errors; past this line a
  // mismatch throws.
  if (at == 2 || first.mid(at, 7).compare(" FETCH ", Qt::CaseInsensitive) != 0) return std::nullopt;
  Cursor cursor(line);
  cursor.expect('*');
  cursor.expect(' ');
  ImapFetchedMessage message;
  message.sequence = cursor.number();
  cursor.expect(' ');
  cursor.atom();  // FETCH
  cursor.expect(' ');
  cursor.expect('(');
  cursor.skipSpaces();
  while (!cursor.take(')')) {
    const QByteArray name = cursor.atom().toUpper();
    // The atom stops at '[', so the bracket tells body content from a BODY without one, which is
    // the structure and gets skipped in the other branch.
    if (name == "BODY" && cursor.take('[')) {
      const ImapSection section = readSection(cursor);
      // The answer to a partial request repeats its origin, as in "<0>". It is read and dropped,
      // so the body is stored under the section alone.
      if (cursor.take('<')) {
        cursor.number();
        cursor.expect('>');
      }
      cursor.expect(' ');
      message.bodies.insert(section.key(), cursor.nstring());
    } else {
      cursor.expect(' ');
      if (name == "UID") message.uid = cursor.number();
      else if (name == "FLAGS") message.flags = readFlags(cursor);
      else if (name == "RFC822.SIZE") message.size = cursor.number();
      else if (name == "ENVELOPE") message.envelope = readEnvelope(cursor);
      else cursor.skipValue();
    }
    cursor.skipSpaces();
  }
  cursor.skipSpaces();
  // Spaces after the closing parenthesis are accepted, but other text, or a literal left over,
  // makes the line unreadable.
  if (!cursor.atLineEnd()) Cursor::fail();
  return message;
}

}  // namespace zota::imapwire

/*
 * Finds the declarations of a style sheet in two passes: the tokenizer turns the whole text into
 * tokens, then the walker moves one cursor over them and reports each declaration it recognises.
 * Tokens carry offsets into the sheet, so a declaration can be traced back to its exact source
 * range. Broken input raises no error: bad parts become tokens of their own or are skipped, and
 * the end of the text closes whatever is still open.
 */
#include "app/mail/screens/reader/css_syntax.h"

#include <vector>

namespace zota {
namespace {

enum class CssTokenType {
  whitespace, ident, function, atKeyword, hash, string, badString, url, badUrl, delim, number, percentage,
  dimension, cdo, cdc, colon, semicolon, comma, openSquare, closeSquare, openParen, closeParen, openCurly,
  closeCurly
};

// start is inclusive and end exclusive, counted in UTF-16 units. Comments produce no token, so one
// token's end can lie before the next one's start.
struct CssToken {
  CssTokenType type;
  int start;
  int end;
  QStringView text;  // ident, function and at-keyword names
};

// Both halves of a surrogate pair are above 0x80, so characters outside the basic plane stay
// inside a name without being paired up.
bool isNameStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool isNameChar(QChar c) { return isNameStart(c) || c.isDigit() || c == u'-'; }
bool isHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}
bool isCssSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

class CssTokenizer {
 public:
  explicit CssTokenizer(QStringView text) : s_(text) {}

  std::vector<CssToken> run() {
    std::vector<CssToken> tokens;
    while (true) {
      skipComments();
      if (i_ >= s_.size()) break;
      tokens.push_back(next());
    }
    return tokens;
  }

 private:
  // Past the end this gives a null character, which matches none of the character tests, so
  // look-ahead needs no bounds checks. Loops that run until a character appears must still test
  // the size themselves.
  QChar at(qsizetype k) const { return k < s_.size() ? s_[k] : QChar(); }

  void skipComments() {
    // A loop, since comments can follow each other directly; an unclosed one runs to the end of
    // the text.
    while (at(i_) == u'/' && at(i_ + 1) == u'*') {
      const qsizetype close = s_.indexOf(u"*/", i_ + 2);
      i_ = close < 0 ? s_.size() : close + 2;
    }
  }

  bool validEscape(qsizetype k) const { return at(k) == u'\\' && k + 1 < s_.size() && at(k + 1) != u'\n'; }
  // A hyphen starts a name only before a name start, a second hyphen or an escape: "-a" and "--x"
  // qualify, "-5" does not.
  bool startsIdent(qsizetype k) const {
    if (at(k) == u'-') return isNameStart(at(k + 1)) || at(k + 1) == u'-' || validEscape(k + 1);
    if (isNameStart(at(k))) return true;
    return validEscape(k);
  }
  bool startsNumber(qsizetype k) const {
    if (at(k) == u'+' || at(k) == u'-') {
      if (at(k + 1).isDigit()) return true;
      return at(k + 1) == u'.' && at(k + 2).isDigit();
    }
    if (at(k) == u'.') return at(k + 1).isDigit();
    return at(k).isDigit();
  }

  // Expects i_ on the backslash. A hex escape takes up to six digits and one space that ends it,
  // so "\26 B" moves i_ by 4 and stops at the B. Other escapes take a single character.
  void consumeEscape() {
    ++i_;  // the backslash
    if (i_ >= s_.size()) return;
    if (isHexDigit(at(i_))) {
      for (int n = 0; n < 6 && isHexDigit(at(i_)); ++n) ++i_;
      if (isCssSpace(at(i_))) ++i_;
    } else {
      ++i_;
    }
  }
  // Gives the name as written in the source, with its escapes unresolved.
  QStringView consumeName() {
    const qsizetype begin = i_;
    while (i_ < s_.size()) {
      if (isNameChar(at(i_))) ++i_;
      else if (validEscape(i_)) consumeEscape();
      else break;
    }
    return s_.mid(begin, i_ - begin);
  }
  void consumeDigits() {
    while (at(i_).isDigit()) ++i_;
  }
  void consumeNumber() {
    if (at(i_) == u'+' || at(i_) == u'-') ++i_;
    consumeDigits();
    if (at(i_) == u'.' && at(i_ + 1).isDigit()) {
      ++i_;
      consumeDigits();
    }
    // The exponent needs a digit, directly or after a sign: "1e3" is a number throughout, while in
    // "1em" the number ends after the 1 and "em" is left as its unit. Skipping two characters
    // passes the "e" with the sign or first digit.
    if ((at(i_) == u'e' || at(i_) == u'E') &&
        (at(i_ + 1).isDigit() || ((at(i_ + 1) == u'+' || at(i_ + 1) == u'-') && at(i_ + 2).isDigit()))) {
      i_ += 2;
      consumeDigits();
    }
  }
  // A bare newline breaks the string and is left for the next whitespace token; a newline after a
  // backslash continues it. A string cut off by the end of the text still counts as a string.
  CssTokenType consumeString(QChar quote) {
    ++i_;
    while (i_ < s_.size()) {
      const QChar c = at(i_);
      if (c == quote) {
        ++i_;
        return CssTokenType::string;
      }
      if (c == u'\n') return CssTokenType::badString;  // the newline is not part of it
      if (c == u'\\') {
        if (i_ + 1 >= s_.size()) ++i_;
        else if (at(i_ + 1) == u'\n') i_ += 2;
        else consumeEscape();
        continue;
      }
      ++i_;
    }
    return CssTokenType::string;
  }
  // Starts behind the opening parenthesis. Space is accepted only at the edges: "url( a )" is a
  // url, "url(a b)" a bad one.
  CssTokenType consumeUrl() {
    while (isCssSpace(at(i_))) ++i_;
    while (i_ < s_.size()) {
      const QChar c = at(i_);
      if (c == u')') {
        ++i_;
        return CssTokenType::url;
      }
      if (isCssSpace(c)) {
        while (isCssSpace(at(i_))) ++i_;
        // Back to the loop head, which handles the closing parenthesis or the end of the text.
        if (at(i_) == u')' || i_ >= s_.size()) continue;
        return consumeBadUrl();
      }
      if (c == u'"' || c == u'\'' || c == u'(') return consumeBadUrl();
      if (c == u'\\') {
        if (validEscape(i_)) consumeEscape();
        else return consumeBadUrl();
        continue;
      }
      ++i_;
    }
    return CssTokenType::url;
  }
  // Swallows everything through the next unescaped ")", so a ";" or "}" in the broken url is not
  // mistaken for the end of a declaration or block.
  CssTokenType consumeBadUrl() {
    while (i_ < s_.size() && at(i_) != u')') {
      if (validEscape(i_)) consumeEscape();
      else ++i_;
    }
    if (i_ < s_.size()) ++i_;
    return CssTokenType::badUrl;
  }
  CssToken identLike(qsizetype begin) {
    const QStringView name = consumeName();
    if (at(i_) == u'(') {
      ++i_;
      // An unquoted url becomes one token, so the semicolon in "url(data:a;b)" ends no
      // declaration. With a quote ahead it stays a function, and the string follows as its own
      // token; k only looks ahead, so the space before it is still to be read.
      if (name.compare(u"url", Qt::CaseInsensitive) == 0) {
        qsizetype k = i_;
        while (isCssSpace(at(k))) ++k;
        if (at(k) != u'"' && at(k) != u'\'') {
          const CssTokenType type = consumeUrl();
          return {type, int(begin), int(i_), {}};
        }
      }
      return {CssTokenType::function, int(begin), int(i_), name};
    }
    return {CssTokenType::ident, int(begin), int(i_), name};
  }

  // The order of the tests matters. Numbers come before names, so that "+.5" is taken whole, and
  // "-->" must be tested before names because "--" alone would already start one.
  CssToken next() {
    const qsizetype begin = i_;
    const QChar c = at(i_);
    auto single = [&](CssTokenType type) {
      ++i_;
      return CssToken{type, int(begin), int(i_), {}};
    };
    if (isCssSpace(c)) {
      while (isCssSpace(at(i_))) ++i_;
      return {CssTokenType::whitespace, int(begin), int(i_), {}};
    }
    if (c == u'"' || c == u'\'') {
      const CssTokenType type = consumeString(c);
      return {type, int(begin), int(i_), {}};
    }
    if (c == u'#') {
      if (isNameChar(at(i_ + 1)) || validEscape(i_ + 1)) {
        ++i_;
        consumeName();
        return {CssTokenType::hash, int(begin), int(i_), {}};
      }
      return single(CssTokenType::delim);
    }
    if (startsNumber(i_)) {
      consumeNumber();
      CssTokenType type = CssTokenType::number;
      // What touches the number decides its type: "10px" is a dimension, "50%" a percentage, "10
      // px" a number followed by whitespace and a name.
      if (startsIdent(i_)) {
        consumeName();
        type = CssTokenType::dimension;
      } else if (at(i_) == u'%') {
        ++i_;
        type = CssTokenType::percentage;
      }
      return {type, int(begin), int(i_), {}};
    }
    if (c == u'-' && at(i_ + 1) == u'-' && at(i_ + 2) == u'>') {
      i_ += 3;
      return {CssTokenType::cdc, int(begin), int(i_), {}};
    }
    if (c == u'<' && s_.mid(i_, 4) == u"<!--") {
      i_ += 4;
      return {CssTokenType::cdo, int(begin), int(i_), {}};
    }
    if (startsIdent(i_)) return identLike(begin);
    if (c == u'@' && startsIdent(i_ + 1)) {
      ++i_;
      const QStringView name = consumeName();
      return {CssTokenType::atKeyword, int(begin), int(i_), name};
    }
    switch (c.unicode()) {
      case u'(': return single(CssTokenType::openParen);
      case u')': return single(CssTokenType::closeParen);
      case u'[': return single(CssTokenType::openSquare);
      case u']': return single(CssTokenType::closeSquare);
      case u'{': return single(CssTokenType::openCurly);
      case u'}': return single(CssTokenType::closeCurly);
      case u':': return single(CssTokenType::colon);
      case u';': return single(CssTokenType::semicolon);
      case u',': return single(CssTokenType::comma);
      default: return single(CssTokenType::delim);
    }
  }

  QStringView s_;
  qsizetype i_ = 0;
};

// At-rules whose block holds declarations rather than rules.
bool holdsDeclarations(QStringView atName) {
  // The block of an at-rule not listed here, such as "@media", is read as a list of rules.
  for (QStringView name : {u"font-face", u"page", u"viewport", u"counter-style", u"font-palette-values",
                           u"property", u"-ms-viewport"}) {
    if (atName.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// k_ only moves forward, and each method leaves it behind what it has consumed. type() may be
// called only while done() is false. The visitor is held by reference and must outlive the walk.
class CssDeclarationWalker {
 public:
  CssDeclarationWalker(std::vector<CssToken> tokens, const std::function<void(const CssDeclaration&)>& visit,
                       QStringView sheet)
      : t_(std::move(tokens)), visit_(visit), sheet_(sheet) {}

  void run() { rules(false); }

 private:
  bool done() const { return k_ >= t_.size(); }
  CssTokenType type() const { return t_[k_].type; }

  static CssTokenType closerOf(CssTokenType open) {
    switch (open) {
      case CssTokenType::openCurly: return CssTokenType::closeCurly;
      case CssTokenType::openSquare: return CssTokenType::closeSquare;
      default: return CssTokenType::closeParen;
    }
  }
  static bool opensBlock(CssTokenType type) {
    return type == CssTokenType::openCurly || type == CssTokenType::openSquare ||
           type == CssTokenType::openParen || type == CssTokenType::function;
  }
  // One component value; a block or function is skipped through its closing token (iteratively, so no
  // nesting depth can exhaust the stack).
  void skipComponent() {
    if (!opensBlock(type())) {
      ++k_;
      return;
    }
    // The expected closers form a stack, and only the innermost one can match. In "(a[b)c])" the
    // first ")" is passed over because "]" is due; then "]" and the last ")" empty the stack.
    std::vector<CssTokenType> closers{closerOf(type())};
    ++k_;
    while (!done() && !closers.empty()) {
      const CssTokenType current = type();
      if (current == closers.back()) closers.pop_back();
      else if (opensBlock(current)) closers.push_back(closerOf(current));
      ++k_;
    }
  }

  // A list of rules, at the top (CDO and CDC ignored) or inside a block (up to its "}").
  void rules(bool nested) {
    while (!done()) {
      const CssTokenType current = type();
      if (current == CssTokenType::whitespace) {
        ++k_;
      } else if (current == CssTokenType::closeCurly && nested) {
        ++k_;
        return;
      } else if (!nested && (current == CssTokenType::cdo || current == CssTokenType::cdc)) {
        ++k_;
      } else if (current == CssTokenType::atKeyword) {
        atRule();
      } else {
        // A stray "}" at the top level also lands here and is skipped as part of the next rule's
        // prelude.
        qualifiedRule();
      }
    }
  }

  // Ends at a semicolon, as in "@import", or after the block, whose content is read according to
  // the rule's name.
  void atRule() {
    const QStringView name = t_[k_].text;
    ++k_;
    while (!done()) {
      if (type() == CssTokenType::semicolon) {
        ++k_;
        return;
      }
      if (type() == CssTokenType::openCurly) {
        ++k_;
        if (holdsDeclarations(name)) declarations();
        else rules(true);
        return;
      }
      skipComponent();
    }
  }

  // The selector is skipped by components, so a "{" inside brackets or parentheses does not open
  // the block.
  void qualifiedRule() {
    while (!done()) {
      if (type() == CssTokenType::openCurly) {
        ++k_;
        declarations();
        return;
      }
      skipComponent();
    }
  }

  // The contents of a declaration block, through its "}".
  void declarations() {
    // In "*zoom:1;color:red" the "*" is not a name, so all up to the semicolon is dropped, and the
    // walk resumes with "color".
    while (!done()) {
      const CssTokenType current = type();
      if (current == CssTokenType::whitespace || current == CssTokenType::semicolon) {
        ++k_;
      } else if (current == CssTokenType::closeCurly) {
        ++k_;
        return;
      } else if (current == CssTokenType::atKeyword) {
        atRule();
      } else if (current == CssTokenType::ident) {
        declaration();
      } else {
        // Not a declaration: dropped up to the next ";" of this block.
        while (!done() && type() != CssTokenType::semicolon && type() != CssTokenType::closeCurly) skipComponent();
      }
    }
  }

  // Reports the range from the name to the last token that is not whitespace. For "a{color: red
  // ;}" the name starts at 2 and "red" ends at 12, so the range is 2 to 12 without the space
  // before the semicolon.
  void declaration() {
    const CssToken& nameToken = t_[k_];
    ++k_;
    while (!done() && type() == CssTokenType::whitespace) ++k_;
    const bool hasColon = !done() && type() == CssTokenType::colon;
    int end = nameToken.end;
    // The colon is still the current token, so the loop counts it in: for "color:;" the range ends
    // right after the colon.
    while (!done() && type() != CssTokenType::semicolon && type() != CssTokenType::closeCurly) {
      const bool space = type() == CssTokenType::whitespace;
      skipComponent();
      // After a function or block the last skipped token is its closer, so "rgb(1,2,3)" is covered
      // through the parenthesis.
      if (!space) end = t_[k_ - 1].end;
    }
    // Checked only after the loop, so that a name without a colon is still consumed up to its
    // semicolon.
    if (!hasColon) return;
    visit_(CssDeclaration{sheet_.mid(nameToken.start, nameToken.end - nameToken.start), nameToken.start, end});
  }

  std::vector<CssToken> t_;
  const std::function<void(const CssDeclaration&)>& visit_;
  QStringView sheet_;
  size_t k_ = 0;
};

}  // namespace

// Calls visit in source order before returning. The name it receives is a view into the sheet, so
// it is valid only as long as the sheet's text. visit must hold a function, as it is called
// without a check.
void walkCssDeclarations(QStringView sheet, const std::function<void(const CssDeclaration&)>& visit) {
  CssDeclarationWalker(CssTokenizer(sheet).run(), visit, sheet).run();
}

}  // namespace zota

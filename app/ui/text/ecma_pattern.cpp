#include "app/ui/text/ecma_pattern.h"

namespace zota {
namespace {

// ECMAScript's WhiteSpace and LineTerminator code points, as the inside of a character class.
constexpr QStringView kEcmaSpaceSet =
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// ECMAScript's "." (without the u flag) matches one UTF-16 code unit other than a line terminator. Under
// an unbounded repeat that is the same set of texts as PCRE2's code-point-wise form; a single or optional
// "." must not match a character outside the Basic Multilingual Plane (two code units).
constexpr QStringView kEcmaDotRepeated = u"[^\\n\\r\\x{2028}\\x{2029}]";
constexpr QStringView kEcmaDotSingle = u"[^\\n\\r\\x{2028}\\x{2029}\\x{10000}-\\x{10FFFF}]";

bool isUnboundedRepeatAt(QStringView pattern, qsizetype i) {
  if (i >= pattern.size()) return false;
  if (pattern[i] == u'+' || pattern[i] == u'*') return true;
  if (pattern[i] != u'{') return false;
  const qsizetype close = pattern.indexOf(u'}', i);
  return close > i && pattern[close - 1] == u',';
}

}  // namespace

QString pcrePatternForEcmaScript(QStringView pattern) {
  if (pattern.startsWith(u'^')) pattern = pattern.mid(1);
  if (pattern.endsWith(u'$') && !pattern.endsWith(u"\\$")) pattern.chop(1);
  return QStringLiteral("\\A(?:") + pcreSearchPatternForEcmaScript(pattern) + QStringLiteral(")\\z");
}

QString pcreSearchPatternForEcmaScript(QStringView pattern) {
  QString body;
  body.reserve(pattern.size() * 2);
  bool inClass = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == u'\\' && i + 1 < pattern.size()) {
      const QChar next = pattern[++i];
      if (next == u'd') {
        body += inClass ? u"0-9" : u"[0-9]";
      } else if (next == u's') {
        if (inClass) {
          body += kEcmaSpaceSet;
        } else {
          body += u'[';
          body += kEcmaSpaceSet;
          body += u']';
        }
      } else {
        body += c;
        body += next;
      }
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
      body += c;
      continue;
    }
    if (c == u'[') {
      inClass = true;
      body += c;
      continue;
    }
    if (c == u'.') {
      body += isUnboundedRepeatAt(pattern, i + 1) ? kEcmaDotRepeated : kEcmaDotSingle;
      continue;
    }
    body += c;
  }
  return body;
}

}  // namespace zota

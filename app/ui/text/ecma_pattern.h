// The pattern rules of the English fallback are written in ECMAScript syntax. QRegularExpression (PCRE2)
// reads the same text differently in three places that matter for them, so each pattern is rewritten once
// before it is compiled:
// - "\s": ECMAScript also matches U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
//   and U+FEFF; PCRE2 matches ASCII blanks only (and with Unicode properties it would add U+0085 but
//   still miss U+FEFF). It becomes the explicit ECMAScript set.
// - ".": ECMAScript excludes \n, \r, U+2028 and U+2029; PCRE2 only the newline. It becomes a negated set.
//   ECMAScript also counts UTF-16 code units where PCRE2 counts code points, so a "." that is not under
//   an unbounded repeat excludes characters beyond U+FFFF as well (bounded repeats of "." other than "?"
//   do not occur in the rules and are not handled).
// - "^...$": PCRE2's "$" also matches before a final "\n". The pattern is anchored as \A(?:...)\z.
// "\d" stays ASCII in both as long as Unicode properties are off; it is written as 0-9 to make that
// independent of the options. Everything else (groups, classes, quantifiers, backtracking order and thus
// capture contents) means the same in both. One difference is left: a text with a lone surrogate is not
// valid UTF-16, and QRegularExpression matches nothing in it.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

// The PCRE2 pattern matching exactly the whole-text matches of an ECMAScript pattern of the rule form
// (starts with "^", ends with "$", no flags). Compile it without QRegularExpression options.
QString pcrePatternForEcmaScript(QStringView ecmaPattern);
// The same rewriting of "\s", "." and "\d" for a pattern that is searched for inside a text: not anchored,
// "^" and "$" left as they are.
QString pcreSearchPatternForEcmaScript(QStringView ecmaPattern);

}  // namespace zota

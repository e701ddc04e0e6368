// A small CSS Syntax Level 3 reader: the tokenizer and the parts of the parser that find declarations,
// with the source range of each, in style sheets and in nested rule blocks (@media, @supports and the
// like). Nothing packaged on the system gives declaration offsets, which the colour rewrite edits by.
//
// Offsets are UTF-16 indices into the text given. Parsing never fails: what the grammar drops (a stray
// "}", a rule without a block, a declaration without a colon) is skipped, as a browser would.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace zota {

struct CssDeclaration {
  QStringView name;  // as written
  int start = 0;     // the name's first character
  int end = 0;       // just after the value's last non-white-space token
};

// Calls `visit` for each declaration of the sheet in source order.
void walkCssDeclarations(QStringView sheet, const std::function<void(const CssDeclaration&)>& visit);

}  // namespace zota

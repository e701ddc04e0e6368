// repairEscapedNewlines: models sometimes write line breaks as the two characters backslash and n. Outside
// code spans and math, "\r\n\r\n" and "\n\n" become a blank line and an escaped break before a list or
// heading marker becomes a line break; code spans (any number of backticks), "$$…$$", "$…$" on one line,
// "\[…\]" and "\(…\)" are copied unchanged. The assistant's replies and its Markdown view both use this.
//
// The spans are found by hand, left to right, as the first alternative of
// (`+)[\s\S]*?\1|\$\$[\s\S]*?\$\$|\$[^\n$]*\$|\\\[[\s\S]*?\\\]|\\\([\s\S]*?\\\)
// that matches at each position would find them, but in linear time: a closer that is missing after one
// opener is missing after every later opener of the same kind, so each kind is searched for at most once
// past any point.
#pragma once

#include <QString>

namespace zota {

QString repairEscapedNewlines(const QString& text);

}  // namespace zota

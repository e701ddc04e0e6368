#include "app/assistant/service/escaped_newline_repair.h"

#include <QStringView>

#include <vector>

namespace zota {

namespace {

// The first occurrence of a two-character closer at or after a position. Searches start at positions that
// only grow, so a cached answer that is still ahead of the start is the answer, and a failed search stays
// failed: every character is looked at once per closer.
class CloserSearch {
 public:
  CloserSearch(QStringView text, char16_t first, char16_t second) : text_(text), first_(first), second_(second) {}

  qsizetype from(qsizetype start) {
    if (found_ >= start) return found_;
    if (exhausted_) return -1;
    for (qsizetype at = std::max(start, scanned_); at + 1 < text_.size(); ++at) {
      if (text_[at] == first_ && text_[at + 1] == second_) {
        found_ = at;
        scanned_ = at;
        return at;
      }
    }
    exhausted_ = true;
    return -1;
  }

 private:
  QStringView text_;
  char16_t first_;
  char16_t second_;
  qsizetype found_ = -1;
  qsizetype scanned_ = 0;
  bool exhausted_ = false;
};

// Backtick runs: for every position, the length of the run starting there, and the longest run that starts
// at or after it.
struct BacktickRuns {
  explicit BacktickRuns(QStringView text) : runAt(size_t(text.size()) + 1, 0), longestFrom(size_t(text.size()) + 1, 0) {
    for (qsizetype at = text.size() - 1; at >= 0; --at) {
      runAt[size_t(at)] = text[at] == u'`' ? runAt[size_t(at) + 1] + 1 : 0;
      longestFrom[size_t(at)] = std::max(longestFrom[size_t(at) + 1], runAt[size_t(at)]);
    }
  }
  std::vector<qsizetype> runAt;
  std::vector<qsizetype> longestFrom;
};

// The end of the code span opening at `at` (a backtick), or -1. As the pattern's (`+)[\s\S]*?\1 does: the
// widest opener first; an opener of k backticks closes at the first later run of at least k; an opener
// of at most half its own run closes inside that run.
qsizetype codeSpanEnd(QStringView text, const BacktickRuns& runs, qsizetype at) {
  const qsizetype run = runs.runAt[size_t(at)];
  const qsizetype after = at + run;
  const qsizetype longestLater = runs.longestFrom[size_t(after)];
  const qsizetype width = std::min(run, longestLater);
  if (width * 2 > run) {
    for (qsizetype q = after; q < text.size(); ++q) {
      if (runs.runAt[size_t(q)] >= width) return q + width;
      q += runs.runAt[size_t(q)];
    }
  }
  if (run >= 2) return at + (run / 2) * 2;
  return -1;
}

bool isListOrHeadingAhead(QStringView text, qsizetype at) {
  const qsizetype size = text.size();
  while (at < size && (text[at] == u' ' || text[at] == u'\t')) ++at;
  if (at >= size) return false;
  const QChar c = text[at];
  if (c == u'-' || c == u'*' || c == u'+') return at + 1 < size && text[at + 1] == u' ';
  if (c >= u'0' && c <= u'9') {
    while (at < size && text[at] >= u'0' && text[at] <= u'9') ++at;
    return at + 1 < size && (text[at] == u'.' || text[at] == u')') && text[at + 1] == u' ';
  }
  if (c == u'#') {
    qsizetype hashes = 0;
    while (at < size && text[at] == u'#') {
      ++at;
      ++hashes;
    }
    return hashes <= 6 && at < size && text[at] == u' ';
  }
  return false;
}

void repairStretch(QStringView stretch, QString& out) {
  if (stretch.isEmpty()) return;
  QString text = stretch.toString();
  text.replace(QStringLiteral("\\r\\n\\r\\n"), QStringLiteral("\n\n"));
  text.replace(QStringLiteral("\\n\\n"), QStringLiteral("\n\n"));
  const qsizetype size = text.size();
  qsizetype at = 0;
  while (at < size) {
    if (text[at] == u'\\') {
      qsizetype end = -1;
      if (at + 1 < size && text[at + 1] == u'n') {
        end = at + 2;
      } else if (at + 3 < size && text[at + 1] == u'r' && text[at + 2] == u'\\' && text[at + 3] == u'n') {
        end = at + 4;
      }
      if (end > 0 && isListOrHeadingAhead(text, end)) {
        out.append(u'\n');
        at = end;
        continue;
      }
    }
    out.append(text[at]);
    ++at;
  }
}

}  // namespace

QString repairEscapedNewlines(const QString& text) {
  const QStringView view(text);
  const qsizetype size = view.size();
  BacktickRuns runs(view);
  CloserSearch displayMath(view, u'$', u'$');
  CloserSearch bracketMath(view, u'\\', u']');
  CloserSearch parenMath(view, u'\\', u')');
  qsizetype nextInlineStop = -1;  // the first '$' or '\n' at or after the last inline-math search start

  QString out;
  out.reserve(size);
  qsizetype stretchStart = 0;
  qsizetype at = 0;
  while (at < size) {
    const QChar c = view[at];
    qsizetype end = -1;
    if (c == u'`') {
      end = codeSpanEnd(view, runs, at);
    } else if (c == u'$') {
      if (at + 1 < size && view[at + 1] == u'$') {
        const qsizetype closer = displayMath.from(at + 2);
        if (closer >= 0) end = closer + 2;
      }
      if (end < 0) {
        if (nextInlineStop <= at) {
          nextInlineStop = at + 1;
          while (nextInlineStop < size && view[nextInlineStop] != u'$' && view[nextInlineStop] != u'\n') ++nextInlineStop;
        }
        if (nextInlineStop < size && view[nextInlineStop] == u'$') end = nextInlineStop + 1;
      }
    } else if (c == u'\\' && at + 1 < size && (view[at + 1] == u'[' || view[at + 1] == u'(')) {
      const qsizetype closer = (view[at + 1] == u'[' ? bracketMath : parenMath).from(at + 2);
      if (closer >= 0) end = closer + 2;
    }
    if (end < 0) {
      ++at;
      continue;
    }
    repairStretch(view.sliced(stretchStart, at - stretchStart), out);
    out.append(view.sliced(at, end - at));
    at = end;
    stretchStart = end;
  }
  repairStretch(view.sliced(stretchStart), out);
  return out;
}

}  // namespace zota

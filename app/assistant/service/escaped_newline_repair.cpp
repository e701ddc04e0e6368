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

// The maximal runs of backticks, and for each run the longest run from it to the end. Positions handed to
// spanEnd only grow, so a cursor finds the run holding one.
class BacktickRuns {
 public:
  explicit BacktickRuns(QStringView text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
      if (text[at] != u'`') continue;
      const qsizetype start = at;
      while (at < text.size() && text[at] == u'`') ++at;
      runs_.push_back({start, at - start});
    }
    longestFrom_.assign(runs_.size() + 1, 0);
    for (size_t i = runs_.size(); i-- > 0;) longestFrom_[i] = std::max(longestFrom_[i + 1], runs_[i].length);
  }

  // The end of the code span opening at `at` (a backtick), or -1. As the pattern's (`+)[\s\S]*?\1 does: the
  // widest opener first; an opener of k backticks closes at the first later run of at least k; an opener
  // of at most half its own run closes inside that run.
  qsizetype spanEnd(qsizetype at) {
    while (runs_[cursor_].start + runs_[cursor_].length <= at) ++cursor_;
    const qsizetype run = runs_[cursor_].start + runs_[cursor_].length - at;
    const qsizetype width = std::min(run, longestFrom_[cursor_ + 1]);
    if (width * 2 > run) {
      for (size_t later = cursor_ + 1;; ++later)
        if (runs_[later].length >= width) return runs_[later].start + width;
    }
    if (run >= 2) return at + (run / 2) * 2;
    return -1;
  }

 private:
  struct Run {
    qsizetype start;
    qsizetype length;
  };
  std::vector<Run> runs_;
  std::vector<qsizetype> longestFrom_;
  size_t cursor_ = 0;
};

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

// The three replacements of a stretch in one pass: at each backslash, "\r\n\r\n", then "\n\n", then an
// escaped break before a marker. A match of one never overlaps a later match of an earlier step, and the
// marker test reads only characters no replacement changes, so this equals running them one after another.
void repairStretch(QStringView stretch, QString& out) {
  const qsizetype size = stretch.size();
  qsizetype copied = 0;
  qsizetype at = stretch.indexOf(u'\\');
  while (at >= 0) {
    qsizetype end = -1;
    QStringView replacement;
    if (stretch.sliced(at).startsWith(u"\\r\\n\\r\\n")) {
      end = at + 8;
      replacement = u"\n\n";
    } else if (stretch.sliced(at).startsWith(u"\\n\\n")) {
      end = at + 4;
      replacement = u"\n\n";
    } else {
      qsizetype escape = -1;
      if (at + 1 < size && stretch[at + 1] == u'n') {
        escape = at + 2;
      } else if (at + 3 < size && stretch[at + 1] == u'r' && stretch[at + 2] == u'\\' && stretch[at + 3] == u'n') {
        escape = at + 4;
      }
      if (escape > 0 && isListOrHeadingAhead(stretch, escape)) {
        end = escape;
        replacement = u"\n";
      }
    }
    if (end < 0) {
      at = stretch.indexOf(u'\\', at + 1);
      continue;
    }
    out.append(stretch.sliced(copied, at - copied));
    out.append(replacement);
    copied = end;
    at = stretch.indexOf(u'\\', end);
  }
  out.append(stretch.sliced(copied));
}

}  // namespace

QString repairEscapedNewlines(const QString& text) {
  const QStringView view(text);
  const qsizetype size = view.size();
  BacktickRuns backticks(view);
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
      end = backticks.spanEnd(at);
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

// The pieces of translateAppText, exposed for its tests and benchmark only.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace zota::app_text_internal {

// Complete simplified-Chinese source text -> complete English text, from translations/en.json.
const QHash<QString, QString>& englishMessageTable();

// What the table file holds and what was wrong with it (empty when well-formed): duplicate keys, values
// that are not texts, an unreadable file.
struct EnglishTableReport {
  qsizetype rowCount = 0;
  QStringList problems;
};
EnglishTableReport checkEnglishMessageTable();

// The English fallback for texts the table does not hold: the first applying rule gives the result.
// depth counts nested translations of capture groups.
QString translateByPatternRules(const QString& text, int depth = 0);
// Number of pattern rules, in order (the line-break rule included).
int patternRuleCount();
// Compiles every rule now (they are otherwise compiled on the first English miss).
void compilePatternRules();

// English translation by table, then rules (what translateAppText does for an English AppText).
QString translateToEnglish(const QString& text, int depth = 0);

QString toTraditionalChinese(const QString& text);

}  // namespace zota::app_text_internal

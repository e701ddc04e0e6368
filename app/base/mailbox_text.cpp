#include "app/base/mailbox_text.h"

#include <QRegularExpression>

namespace zota {

namespace {

QString withoutEnclosingQuotes(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
  return trimmed;
}

}  // namespace

MailboxText parseMailbox(const QString& text) {
  static const QRegularExpression angled(QStringLiteral("^([^<]*)<\\s*([^<>\\s]+)\\s*>"));
  static const QRegularExpression bare(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+"));
  if (const QRegularExpressionMatch match = angled.match(text); match.hasMatch())
    return {withoutEnclosingQuotes(match.captured(1)), match.captured(2).toLower()};
  if (const QRegularExpressionMatch match = bare.match(text); match.hasMatch()) {
    QString rest = text;
    rest.remove(match.capturedStart(), match.capturedLength());
    return {withoutEnclosingQuotes(rest), match.captured().toLower()};
  }
  return {text.trimmed(), QString()};
}

MailboxText splitMailSender(const QString& text) {
  static const QRegularExpression whole(QStringLiteral("^(.*?)\\s*<([^<>]+)>$"));
  const QString trimmed = text.trimmed();
  if (const QRegularExpressionMatch match = whole.match(trimmed); match.hasMatch()) {
    QString name = match.captured(1).trimmed();
    if (name.startsWith(u'"')) name.remove(0, 1);
    if (name.endsWith(u'"')) name.chop(1);
    return {name, match.captured(2).trimmed().toLower()};
  }
  if (trimmed.contains(u'@') && !trimmed.contains(u' ')) return {QString(), trimmed.toLower()};
  return {trimmed, QString()};
}

}  // namespace zota

#include "app/mail/screens/reader/mail_reader_values.h"

#include "app/base/enum_text.h"
#include "app/base/iso_time.h"
#include "app/base/json_helpers.h"
#include "app/base/sanitize_file_name.h"
#include "app/base/sha256.h"
#include "app/ui/text/calendar_labels.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

int utf8Length(const QString& text) { return int(text.toUtf8().size()); }

bool sameIdentity(const MailMessageSummary& a, const MailMessageSummary& b) {
  return a.uid == b.uid && a.folder == b.folder && a.uidValidity == b.uidValidity;
}

}  // namespace

QString formatMailSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) {
    const int decimals = bytes < 10240 ? 1 : 0;
    return QString::number(double(bytes) / 1024.0, 'f', decimals) + QStringLiteral(" KB");
  }
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString truncateToUtf8Bytes(const QString& text, int limit) {
  if (limit < 1) return {};
  QString kept;
  int used = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    const QString point = text.mid(i, width);
    const int bytes = utf8Length(point);
    if (used + bytes > limit) break;
    kept += point;
    used += bytes;
    i += width;
  }
  return kept;
}

QString fitFileNameToBytes(const QString& name, int limit) {
  if (utf8Length(name) <= limit) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return truncateToUtf8Bytes(name, limit);
  const QString extension = name.mid(dot);
  const int extensionBytes = utf8Length(extension);
  if (extensionBytes >= limit) return truncateToUtf8Bytes(name, limit);
  return truncateToUtf8Bytes(name.left(dot), limit - extensionBytes) + extension;
}

QString attachmentFileName(const QString& accountAddress, MailFolder folder, std::optional<qint64> uidValidity,
                           const std::optional<QString>& messageId, qint64 uid, const QString& attachmentName,
                           const QString& partId) {
  Json parts = Json::array();
  parts.push_back(accountAddress.trimmed().toLower().toStdString());
  parts.push_back(enumValueName(folder).trimmed().toLower().toStdString());
  parts.push_back(uidValidity ? QString::number(*uidValidity).toStdString() : std::string());
  parts.push_back(messageId ? messageId->trimmed().toStdString() : std::string());
  parts.push_back(QString::number(uid).toStdString());
  parts.push_back(partId.toStdString());
  const std::string text = parts.dump();
  const QString key = sha256Hex(QByteArrayView(text.data(), qsizetype(text.size()))).toLower().left(24);
  const int nameLimit = kAttachmentFileNameLimit - int(key.size()) - 1;
  return key + u'_' + fitFileNameToBytes(sanitizeFileName(attachmentName), nameLimit);
}

MailAttachmentIcon attachmentIconFor(const QString& fileName) {
  const QString lower = fileName.toLower();
  if (lower.endsWith(QStringLiteral(".pdf"))) return MailAttachmentIcon::document;
  for (const char* ending : {".jpg", ".jpeg", ".png", ".gif", ".webp"}) {
    if (lower.endsWith(QLatin1String(ending))) return MailAttachmentIcon::image;
  }
  return MailAttachmentIcon::file;
}

char32_t attachmentGlyph(MailAttachmentIcon icon) {
  switch (icon) {
    case MailAttachmentIcon::document: return 0xE0CC;  // file-text
    case MailAttachmentIcon::image: return 0xE0F6;     // image
    case MailAttachmentIcon::file: break;
  }
  return 0xE0C0;  // file
}

QString previewMimeType(const QString& mimeType) {
  const QString type = mimeType.section(u';', 0, 0).trimmed();
  return type.isEmpty() ? QStringLiteral("*/*") : type;
}

QString compactMailDateText(Instant date, const AppText& appText) {
  const QDate day = campusDateOf(date);
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(campusTimeOfDayOf(date)).count();
  const QString weekday = weekdayShortLabel(day.dayOfWeek(), appText);
  return monthDaySlash(day) + u' ' + weekday + u' ' + formatPaddedMinutes(int(minutes));
}

QString mailDetailDateText(const std::optional<Instant>& date, const AppDateFormat& format) {
  if (!date) return QStringLiteral("未知时间");
  return format.format(toCampusTime(*date));
}

QString forwardSubject(const QString& subject) {
  if (subject.startsWith(QStringLiteral("Fwd:"))) return subject;
  return QStringLiteral("Fwd: ") + subject;
}

RequestedAttachment findRequestedAttachment(const QList<MailAttachmentInfo>& attachments, const QString& partId,
                                            const QString& name) {
  const QString part = partId.trimmed();
  const QString wanted = name.trimmed();
  RequestedAttachment found;
  if (part.isEmpty()) return found;
  found.asked = true;
  int matches = 0;
  for (const MailAttachmentInfo& attachment : attachments) {
    if (attachment.partId.value_or(QString()).trimmed() != part) continue;
    if (!wanted.isEmpty() && attachment.name.trimmed() != wanted) continue;
    ++matches;
    found.attachment = attachment;
  }
  if (matches != 1) found.attachment.reset();
  return found;
}

MailNeighbours mailNeighboursIn(const QList<MailMessageSummary>& list, const MailMessageSummary& message) {
  MailNeighbours neighbours;
  const auto at = std::find_if(list.begin(), list.end(),
                               [&](const MailMessageSummary& entry) { return sameIdentity(entry, message); });
  if (at == list.end()) return neighbours;
  const qsizetype index = at - list.begin();
  if (index >= 1) neighbours.previous = list.at(index - 1);
  if (index + 1 < list.size()) neighbours.next = list.at(index + 1);
  return neighbours;
}

int mailDetailActionBarHeight(qreal textScale) {
  const qreal growth = std::clamp(11.0 * textScale - 11.0, 0.0, 40.0);
  return int(std::lround(56.0 + 1.4 * growth));
}

MailComposeOpening mailComposeOpening(const std::optional<MailMessageDetail>& replyTo, bool replyAll,
                                      const std::optional<MailMessageDetail>& forwardSource,
                                      const AppDateFormat& dateFormat) {
  MailComposeOpening opening;
  opening.replyTo = replyTo;
  opening.replyAll = replyAll;
  opening.forwardSource = forwardSource;
  opening.forwardDateText = mailDetailDateText(forwardSource ? forwardSource->date : std::nullopt, dateFormat);
  if (forwardSource) opening.initialSubject = forwardSubject(forwardSource->subject);
  return opening;
}

}  // namespace zota

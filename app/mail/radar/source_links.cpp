#include "app/mail/radar/source_links.h"

#include "app/base/html/html_node.h"

#include <QRegularExpression>
#include <QSet>

namespace zota {
namespace {

constexpr qsizetype kMiddleCutMinimum = 80;
constexpr qsizetype kMiddleMarkerAllowance = 18;
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogateAt(QStringView text, qsizetype index) {
  return index >= 0 && index < text.size() && QChar::isHighSurrogate(text[index].unicode());
}

bool isLowSurrogateAt(QStringView text, qsizetype index) {
  return index >= 0 && index < text.size() && QChar::isLowSurrogate(text[index].unicode());
}

const QRegularExpression& plainLinkPattern() {
  static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"']+"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& trailingPunctuation() {
  static const QRegularExpression pattern(QStringLiteral("[\\)\\]\\}\\.,;:!?]+$"));
  return pattern;
}

std::optional<QUrl> acceptedLink(const QString& candidate) {
  QString text = candidate.trimmed();
  text.remove(trailingPunctuation());
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme != u"https" && scheme != u"http") return std::nullopt;
  return url;
}

bool isContinuationByte(char byte) { return (quint8(byte) & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts; 1 for anything else.
int sequenceLength(char byte) {
  const quint8 value = quint8(byte);
  if (value >= 0xF0) return 4;
  if (value >= 0xE0) return 3;
  if (value >= 0xC0) return 2;
  return 1;
}

// The first bytes of valid UTF-8; a sequence cut at the end becomes U+FFFD.
QString decodeHead(QByteArrayView bytes) {
  qsizetype lead = bytes.size() - 1;
  while (lead >= 0 && bytes.size() - lead < 4 && isContinuationByte(bytes[lead])) --lead;
  if (lead >= 0 && lead + sequenceLength(bytes[lead]) > bytes.size()) {
    return QString::fromUtf8(bytes.first(lead)) + QChar(kReplacementCharacter);
  }
  return QString::fromUtf8(bytes);
}

// The last bytes of valid UTF-8; a sequence cut at the start becomes U+FFFD.
QString decodeTail(QByteArrayView bytes) {
  qsizetype start = 0;
  while (start < bytes.size() && start < 3 && isContinuationByte(bytes[start])) ++start;
  if (start > 0) return QChar(kReplacementCharacter) + QString::fromUtf8(bytes.sliced(start));
  return QString::fromUtf8(bytes);
}

}  // namespace

QList<QUrl> extractSourceLinks(const MailMessageDetail& detail) {
  QStringList candidates;
  auto matches = plainLinkPattern().globalMatch(detail.body);
  while (matches.hasNext()) candidates.append(matches.next().captured());
  if (detail.htmlBody && !detail.htmlBody->trimmed().isEmpty()) {
    const HtmlDocument document = HtmlDocument::parse(*detail.htmlBody);
    for (const HtmlNode* anchor : document.root().querySelectorAll(u"a[href]")) {
      candidates.append(anchor->attribute(u"href").value_or(QString()));
    }
  }
  QList<QUrl> links;
  QSet<QString> taken;
  for (const QString& candidate : candidates) {
    const std::optional<QUrl> link = acceptedLink(candidate);
    if (!link) continue;
    const QString form = link->toString(QUrl::FullyEncoded);
    if (taken.contains(form)) continue;
    taken.insert(form);
    links.append(*link);
    if (links.size() == kMaxSourceLinks) break;
  }
  return links;
}

QString replaceLoneSurrogates(QStringView text) {
  QString result = text.toString();
  for (qsizetype i = 0; i < result.size(); ++i) {
    const char16_t unit = result[i].unicode();
    if (QChar::isHighSurrogate(unit) && isLowSurrogateAt(result, i + 1)) {
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      result[i] = QChar(kReplacementCharacter);
    }
  }
  return result;
}

QString truncateClean(QStringView text, qsizetype limit) {
  const QString clean = replaceLoneSurrogates(text);
  if (limit >= clean.size()) return clean;
  if (limit <= 0) return {};
  if (isHighSurrogateAt(clean, limit - 1)) --limit;
  return clean.left(limit);
}

QString truncateMiddle(QStringView text, qsizetype limit) {
  const QString clean = replaceLoneSurrogates(text);
  const qsizetype length = clean.size();
  if (limit >= length) return clean;
  if (limit < kMiddleCutMinimum) return truncateClean(clean, limit);
  qsizetype head = qsizetype(double(limit) * 0.7);
  qsizetype tailStart = length - (limit - head - kMiddleMarkerAllowance);
  if (isHighSurrogateAt(clean, head - 1)) --head;
  if (isLowSurrogateAt(clean, tailStart)) ++tailStart;
  return clean.left(head) + QString::fromUtf16(kMiddleOmissionMarker) + clean.sliced(tailStart);
}

QString capUtf8Bytes(QStringView text, qsizetype limit) {
  const QByteArray bytes = replaceLoneSurrogates(text).toUtf8();
  if (bytes.size() <= limit) return QString::fromUtf8(bytes);
  const qsizetype half = (limit - 64) / 2;
  const QByteArrayView view(bytes);
  return decodeHead(view.first(half)) + QLatin1String(kByteCapOmissionMarker) + decodeTail(view.last(half));
}

}  // namespace zota

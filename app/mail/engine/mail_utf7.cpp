/*
 * Converts mailbox names between Qt strings and IMAP's modified UTF-7, with no state kept between
 * calls. Encoding collects runs of characters outside printable ASCII and writes each run as one
 * base64 section; decoding reverses this and gives up at the first byte or section that does not
 * fit.
 */
#include "app/mail/engine/mail_utf7.h"

#include <cctype>

namespace zota {

QByteArray encodeMailboxName(const QString& name) {
  QByteArray out;
  QByteArray pending;  // UTF-16BE of the current run of other characters
  // Called before each printable character and once at the end, so a run is closed exactly where
  // it stops: 台北 is the bytes 53 F0 53 17, in base64 U/BTFw, and is written &U,BTFw-.
  const auto flush = [&] {
    if (pending.isEmpty()) return;
    out += '&';
    out += pending.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',');
    out += '-';
    pending.clear();
  };
  for (const QChar c : name) {
    const ushort u = c.unicode();
    if (u >= 0x20 && u <= 0x7e) {
      flush();
      out += u == '&' ? QByteArray("&-") : QByteArray(1, static_cast<char>(u));
    } else {
      // A character beyond 16 bits arrives as two surrogates, and both go into the same run.
      pending += static_cast<char>(u >> 8);
      pending += static_cast<char>(u & 0xff);
    }
  }
  flush();
  return out;
}

QString decodeMailboxName(const QByteArray& encoded) {
  QString out;
  for (qsizetype i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (static_cast<unsigned char>(c) > 0x7e || static_cast<unsigned char>(c) < 0x20) return QString::fromUtf8(encoded);
    if (c != '&') {
      out += QLatin1Char(c);
      continue;
    }
    const qsizetype end = encoded.indexOf('-', i + 1);
    if (end < 0) return QString::fromUtf8(encoded);
    if (end == i + 1) {
      out += QLatin1Char('&');
      i = end;
      continue;
    }
    QByteArray base64 = encoded.mid(i + 1, end - i - 1);
    for (const char b : base64)
      if (!std::isalnum(static_cast<unsigned char>(b)) && b != '+' && b != ',') return QString::fromUtf8(encoded);
    const auto decoded = QByteArray::fromBase64Encoding(base64.replace(',', '/'), QByteArray::AbortOnBase64DecodingErrors);
    // UTF-16 takes two bytes per unit, so an odd or empty result cannot be part of a name.
    if (!decoded || decoded.decoded.size() % 2 != 0 || decoded.decoded.isEmpty()) return QString::fromUtf8(encoded);
    for (qsizetype k = 0; k < decoded.decoded.size(); k += 2)
      out += QChar(static_cast<ushort>((static_cast<uchar>(decoded.decoded[k]) << 8) | static_cast<uchar>(decoded.decoded[k + 1])));
    i = end;
  }
  return out;
}

}  // namespace zota

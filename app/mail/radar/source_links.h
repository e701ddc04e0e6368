// What the radar sends of a mail is bounded on the device: the links found in it, and texts cut to limits
// without ever splitting a surrogate pair or leaving an unpaired surrogate behind.
//
// Lengths count UTF-16 code units, except capUtf8Bytes, which counts the bytes of the UTF-8 form.
#pragma once

#include "app/mail/engine/mail_records.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace zota {

inline constexpr int kMaxSourceLinks = 16;
inline constexpr char16_t kMiddleOmissionMarker[] = u"\n...[中间省略]...\n";
inline constexpr char kByteCapOmissionMarker[] = "\n[content omitted]\n";

// The http and https links of the plain body, then the "href" values of the HTML body's links, trailing
// punctuation trimmed, each taken once (by its fully encoded form), in order of first appearance; at most
// 16. Links with user info, without a host and of other schemes are skipped.
QList<QUrl> extractSourceLinks(const MailMessageDetail& detail);

// Every unpaired surrogate replaced by U+FFFD; valid pairs kept. Same length.
QString replaceLoneSurrogates(QStringView text);
// The first limit code units, one fewer when the cut would split a pair.
QString truncateClean(QStringView text, qsizetype limit);
// Below 80: truncateClean. Otherwise the head (70 %), "\n...[中间省略]...\n" and the tail, limit - 4 code
// units in all (one or two fewer where a pair would be split).
QString truncateMiddle(QStringView text, qsizetype limit);
// The text when its UTF-8 form fits in limit bytes; else the first and last (limit - 64) / 2 bytes around
// "\n[content omitted]\n", a character cut at either edge becoming U+FFFD. limit is at least 64.
QString capUtf8Bytes(QStringView text, qsizetype limit);

}  // namespace zota

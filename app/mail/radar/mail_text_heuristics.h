// The radar's fixed text tests: recall notices, mass mail, the time-zone note of deadline texts, image
// attachments, secret-like text and the radar's language tag.
//
// Each test is a pure function of its texts; none calls a service or keeps state beyond its compiled
// patterns, which are built once and shared (QRegularExpression is safe to match from several threads).
#pragma once

#include "app/ui/text/app_locale.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace zota {

class AppLanguageSettings;

inline constexpr char16_t kRadarTimeZoneNote[] = u"（北京时间 UTC+8）";

// The subject, trimmed and lower-cased, holds one of the recall phrases.
bool isRecallNotice(QStringView subject);
// A trigger word in subject, sender or summary, confirmed by a mark in the subject ("【", "["), a career
// address or audience in the joined text, or "群发".
bool isMassMail(QStringView summary, QStringView sender, QStringView subject);
// The trimmed text, with "（北京时间 UTC+8）" appended when it is not empty and names no time zone.
QString withTimeZoneNote(QStringView deadlineText);
// An "image/" MIME type, or a name ending in .png, .jpg, .jpeg, .webp or .gif (both trimmed, any case).
bool isImageAttachment(QStringView fileName, QStringView mimeType);
// The part of the note before its first "：" names an image file.
bool isImageAttachmentNote(QStringView note);

enum class SecretScan { clean, matched, matchFailed };
// What the secret patterns say of the text. A match that stops with an error (match or stack limit on
// a hostile text) is matchFailed: the text could not be shown clean.
SecretScan scanSecretLikeText(QStringView text);
// Any secret pattern matches, or a match failed: such text never leaves the device.
bool containsSecretLikeText(QStringView text);
// The patterns' source texts (matched case-insensitively), for tools that must apply the same ones.
QStringList secretLikePatternSources();

// The tag trimmed when it is exactly "zh-Hans", "zh-Hant" or "en"; "zh-Hans" otherwise.
QString normalizeRadarLanguageTag(QStringView tag);
// The normalised tag of the app's current language, resolved against the device's locales.
QString radarTargetLanguage(const AppLanguageSettings& language, const std::vector<AppLocale>& deviceLocales);

}  // namespace zota

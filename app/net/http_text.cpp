#include "app/net/http_text.h"

#include "app/base/errors.h"
#include "app/base/utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <memory>

namespace zota {

namespace {

QByteArray trimmedLower(QByteArrayView text) { return text.trimmed().toByteArray().toLower(); }

bool isUtf8Name(const QByteArray& name) { return name == "utf-8" || name == "utf8"; }

}  // namespace

std::optional<QByteArray> contentTypeCharset(QByteArrayView contentType) {
  const QList<QByteArray> parts = contentType.toByteArray().split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray part = parts[i].trimmed();
    const qsizetype equals = part.indexOf('=');
    if (equals < 0 || trimmedLower(QByteArrayView(part).first(equals)) != "charset") continue;
    QByteArray value = part.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    value = value.trimmed().toLower();
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

QByteArray contentTypeMediaType(QByteArrayView contentType) {
  const qsizetype semicolon = contentType.indexOf(';');
  return trimmedLower(semicolon < 0 ? contentType : contentType.first(semicolon));
}

QString decodeCharset(QByteArrayView bytes, QByteArrayView charset) {
  const QByteArray name = trimmedLower(charset);
  if (isUtf8Name(name)) {
    if (auto text = tryDecodeUtf8(bytes)) return *text;
    throw FormatError(QStringLiteral("Invalid text in charset"));
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name.constData(), &status), ucnv_close);
  if (U_FAILURE(status) || !converter) throw FormatError(QStringLiteral("Unsupported charset"));
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw FormatError(QStringLiteral("Unsupported charset"));
  if (bytes.isEmpty()) return QString();
  if (bytes.size() > (INT32_MAX - 1) / 2) throw FormatError(QStringLiteral("Invalid text in charset"));
  auto convert = [&](QString& text) {
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    return ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  };
  QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
  int32_t length = convert(text);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    text = QString(length + 1, Qt::Uninitialized);
    length = convert(text);
  }
  if (U_FAILURE(status)) throw FormatError(QStringLiteral("Invalid text in charset"));
  text.truncate(length);
  return text;
}

}  // namespace zota

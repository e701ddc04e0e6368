#include "app/net/http_text.h"

#include "app/base/errors.h"
#include "app/base/text_encoding.h"
#include "app/base/utf8.h"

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
  return decodeWithIcu(bytes, name.constData(), InvalidBytes::refuse);
}

}  // namespace zota

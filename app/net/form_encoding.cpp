#include "app/net/form_encoding.h"

#include "app/base/utf8.h"

namespace zota {

namespace {

bool keptAsIs(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

QByteArray encodeFormComponent(QStringView text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = encodeUtf8(text);
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    if (keptAsIs(c)) {
      out.append(c);
    } else if (c == ' ') {
      out.append('+');
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.append('%');
      out.append(hex[byte >> 4]);
      out.append(hex[byte & 0x0f]);
    }
  }
  return out;
}

QByteArray encodeFormBody(const FormFields& fields) {
  QByteArray body;
  for (const auto& [name, value] : fields) {
    if (!body.isEmpty()) body.append('&');
    body.append(encodeFormComponent(name));
    body.append('=');
    body.append(encodeFormComponent(value));
  }
  return body;
}

}  // namespace zota

#include "app/community/avatar/avatar_random.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zota {

quint32 fnv1a32(QStringView text) {
  quint32 hash = 0x811C9DC5u;
  for (const QChar unit : text) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return hash;
}

quint32 SeededRandom::next() {
  state_ += 0x6D2B79F5u;
  quint32 t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
  t ^= t + ((t ^ (t >> 7)) * (t | 61u));
  return t ^ (t >> 14);
}

double avatarRandomUnit(const QString& seed, const QString& key) {
  SeededRandom random(fnv1a32(QString(seed + u':' + key)));
  return double(random.next()) / 4294967296.0;
}

QString numberKeyText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (value == 0) return QStringLiteral("0");
  // Shortest round-trip digits and the decimal exponent, as ECMAScript's k digits and n.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
  const std::string text(buffer, written.ptr);
  const size_t e = text.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = int(digits.size());
  const int n = std::stoi(text.substr(e + 1)) + 1;
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits + std::string(size_t(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(size_t(-n), '0') + digits;
  } else {
    const int exponent = n - 1;
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  }
  return QString::fromStdString(out);
}

}  // namespace zota

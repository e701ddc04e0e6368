// Hostile mail bodies for the secret-text tests and benchmark: 60,000 code units each.
#pragma once

#include <QString>

namespace zota::radar_test_texts {

inline constexpr qsizetype kHostileLength = 60000;

// Near misses of every secret pattern: long link runs with "reset" but no token, code phrases without a code.
inline QString secretNearMisses() {
  QString text;
  while (text.size() < kHostileLength) {
    text += QStringLiteral("https://a.example/") + QString(400, u'x') + QStringLiteral("reset") + QString(200, u'y') +
            QStringLiteral("?tok=1 验证码为 api_key: abc ");
  }
  text.truncate(kHostileLength);
  return text;
}

// One unbroken run of near-miss token links: the link pattern tries every "reset" with every "?" after it,
// more than the engine's match limit allows.
inline QString nestedTokenLinks() {
  QString text = QStringLiteral("https://");
  while (text.size() < kHostileLength) text += QStringLiteral("reset?token=1234567/");
  text.truncate(kHostileLength);
  return text;
}

}  // namespace zota::radar_test_texts

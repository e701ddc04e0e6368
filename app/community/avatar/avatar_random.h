// The keyed random source of avatar renders: every value is a pure function of the seed and a text key,
// so values never depend on the order in which they are asked for.
#pragma once

#include <QString>
#include <QtGlobal>

namespace zota {

// FNV-1a over the UTF-16 code units (a character outside the BMP counts as its two surrogates).
quint32 fnv1a32(QStringView text);

// Mulberry32.
class SeededRandom {
 public:
  explicit SeededRandom(quint32 state) : state_(state) {}
  quint32 next();

 private:
  quint32 state_;
};

// The first value of the generator seeded with fnv1a32(seed + ":" + key), divided by 2^32: in [0, 1).
double avatarRandomUnit(const QString& seed, const QString& key);

// ECMAScript's Number-to-String text (shortest round trip; exponent form below 1e-6 and from 1e21), with
// "0" for minus zero and integer digits for whole numbers below 1e21.
QString numberKeyText(double value);

}  // namespace zota

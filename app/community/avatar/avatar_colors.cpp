/*
 * Reads colours as hex text and compares them by luminance or by their normalised form. The list
 * functions return the caller's own strings, since normalised text serves only as a key or for
 * reading channels.
 */
#include "app/community/avatar/avatar_colors.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace zota {

namespace {

const std::array<double, 256>& linearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> values{};
    for (int c = 0; c < 256; ++c) {
      const double s = c / 255.0;
      // The sRGB curve is linear near black: 10/255 = 0.039 is divided, 11/255 = 0.043 takes the
      // power.
      values[size_t(c)] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    }
    return values;
  }();
  return table;
}

int channelAt(const QString& hex, qsizetype position) {
  if (position + 2 > hex.size()) return 0;
  bool ok = false;
  const int value = hex.mid(position, 2).toInt(&ok, 16);
  // The range check also drops signed text such as "-1", which toInt accepts.
  return ok && value >= 0 && value < 256 ? value : 0;
}

}  // namespace

QString normalizeHexColor(const QString& text) {
  QString digits = text.startsWith(u'#') ? text.mid(1) : text;
  digits = digits.toLower();
  // "#ABC" becomes "#aabbcc"; other lengths pass through unchecked.
  if (digits.size() == 3 || digits.size() == 4) {
    QString doubled;
    for (const QChar c : digits) doubled += QString(2, c);
    digits = doubled;
  }
  return u'#' + digits;
}

double relativeLuminance(const QString& color) {
  const QString hex = normalizeHexColor(color).mid(1);
  const auto& lin = linearTable();
  return 0.2126 * lin[size_t(channelAt(hex, 0))] + 0.7152 * lin[size_t(channelAt(hex, 2))] +
         0.0722 * lin[size_t(channelAt(hex, 4))];
}

QStringList sortByContrast(const QStringList& colors, const QString& reference) {
  const double lr = relativeLuminance(reference);
  std::vector<std::pair<double, qsizetype>> ratios;
  for (qsizetype i = 0; i < colors.size(); ++i) {
    const double li = relativeLuminance(colors.at(i));
    // White against black gives 1.05 / 0.05 = 21, equal colours give 1.
    ratios.push_back({(std::max(li, lr) + 0.05) / (std::min(li, lr) + 0.05), i});
  }
  std::stable_sort(ratios.begin(), ratios.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QStringList sorted;
  for (const auto& [ratio, index] : ratios) sorted.append(colors.at(index));
  return sorted;
}

QStringList excludeColors(const QStringList& colors, const QStringList& excluded) {
  QSet<QString> keys;
  // Seven characters leave out the alpha digits, so "#f00" also excludes "#FF000080".
  for (const QString& color : excluded) keys.insert(normalizeHexColor(color).left(7));
  QStringList kept;
  for (const QString& color : colors) {
    if (!keys.contains(normalizeHexColor(color).left(7))) kept.append(color);
  }
  return kept.isEmpty() ? colors : kept;
}

}  // namespace zota

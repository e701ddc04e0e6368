/*
 * Turns a text into a string of one-module marks and draws the bars from it. modules() does the
 * encoding, and both totalModules() and paint() build on its result, so the measured width and the
 * drawn one follow the same rules. A text that cannot be encoded travels through as an empty
 * optional, which becomes a count of 0 or no drawing.
 */
#include "app/ui/painters/code39_barcode_painter.h"

#include <QPainter>

#include <array>
#include <string_view>

namespace zota {
namespace {

struct Code39Character {
  char16_t character;
  // The nine elements, bar first: 'w' wide, 'n' narrow.
  std::string_view elements;
};

constexpr std::array<Code39Character, 44> kCharacters{{
    {u'0', "nnnwwnwnn"}, {u'1', "wnnwnnnnw"}, {u'2', "nnwwnnnnw"}, {u'3', "wnwwnnnnn"},
    {u'4', "nnnwwnnnw"}, {u'5', "wnnwwnnnn"}, {u'6', "nnwwwnnnn"}, {u'7', "nnnwnnwnw"},
    {u'8', "wnnwnnwnn"}, {u'9', "nnwwnnwnn"}, {u'A', "wnnnnwnnw"}, {u'B', "nnwnnwnnw"},
    {u'C', "wnwnnwnnn"}, {u'D', "nnnnwwnnw"}, {u'E', "wnnnwwnnn"}, {u'F', "nnwnwwnnn"},
    {u'G', "nnnnnwwnw"}, {u'H', "wnnnnwwnn"}, {u'I', "nnwnnwwnn"}, {u'J', "nnnnwwwnn"},
    {u'K', "wnnnnnnww"}, {u'L', "nnwnnnnww"}, {u'M', "wnwnnnnwn"}, {u'N', "nnnnwnnww"},
    {u'O', "wnnnwnnwn"}, {u'P', "nnwnwnnwn"}, {u'Q', "nnnnnnwww"}, {u'R', "wnnnnnwwn"},
    {u'S', "nnwnnnwwn"}, {u'T', "nnnnwnwwn"}, {u'U', "wwnnnnnnw"}, {u'V', "nwwnnnnnw"},
    {u'W', "wwwnnnnnn"}, {u'X', "nwnnwnnnw"}, {u'Y', "wwnnwnnnn"}, {u'Z', "nwwnwnnnn"},
    {u'-', "nwnnnnwnw"}, {u'.', "wwnnnnwnn"}, {u' ', "nwwnnnwnn"}, {u'*', "nwnnwnwnn"},
    {u'$', "nwnwnwnnn"}, {u'/', "nwnwnnnwn"}, {u'+', "nwnnnwnwn"}, {u'%', "nnnwnwnwn"},
}};

const Code39Character* find(QChar symbol) {
  for (const Code39Character& entry : kCharacters) {
    if (entry.character == symbol.unicode()) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<QString> Code39BarcodePainter::modules(const QString& text) {
  // The framing "*" is looked up like the other characters, so a "*" inside the text is encoded
  // too rather than refused.
  const QString symbols = u'*' + text + u'*';
  QString result;
  for (qsizetype index = 0; index < symbols.size(); ++index) {
    const Code39Character* entry = find(symbols[index]);
    if (!entry) return std::nullopt;
    // Symbols begin and end with a bar, so without this space two neighbours would merge into one
    // wider bar.
    if (index > 0) result += u'0';
    for (std::size_t element = 0; element < entry->elements.size(); ++element) {
      // Even elements are bars, odd ones spaces, and a wide one is written twice: "nwnnwnwnn"
      // becomes 100101101101.
      const QChar mark = element % 2 == 0 ? u'1' : u'0';
      result += mark;
      if (entry->elements[element] == 'w') result += mark;
    }
  }
  return result;
}

int Code39BarcodePainter::totalModules(const QString& text) {
  const std::optional<QString> bars = modules(text);
  return bars ? int(bars->size()) + 2 * quietZoneModules : 0;
}

void Code39BarcodePainter::paint(QPainter& painter, const QSizeF& size) const {
  if (size.width() <= 0 || size.height() <= 0) return;
  const std::optional<QString> bars = modules(text_);
  if (!bars) return;
  // For "U01" there are 64 marks plus 20 quiet ones, so a width of 252 gives 3 per module.
  const qreal module = size.width() / (bars->size() + 2 * quietZoneModules);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(0xFF000000));
  qsizetype index = 0;
  while (index < bars->size()) {
    // Equal neighbouring marks are drawn as one rectangle, so a wide bar has no seam when the
    // module width is fractional.
    qsizetype end = index;
    while (end < bars->size() && (*bars)[end] == (*bars)[index]) ++end;
    if ((*bars)[index] == u'1') {
      const qreal left = (quietZoneModules + index) * module;
      painter.drawRect(QRectF(left, 0, (end - index) * module, size.height()));
    }
    index = end;
  }
  painter.restore();
}

}  // namespace zota

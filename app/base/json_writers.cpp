#include "app/base/json_writers.h"

#include "app/base/iso_time.h"
#include "app/base/utf8.h"

namespace zota {

Json jsonOf(QStringView text) {
  bool paired = true;
  for (qsizetype i = 0; i < text.size() && paired; ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      paired = false;
    }
  }
  if (paired) return Json(utf8Of(text));
  QString repaired;
  repaired.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      repaired += c;
      repaired += text[++i];
    } else {
      repaired += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
    }
  }
  return Json(utf8Of(repaired));
}

Json jsonOf(Instant instant) { return jsonOf(formatIsoInstantMilliseconds(instant)); }

Json jsonOf(const QStringList& texts) {
  Json list = Json::array();
  for (const QString& text : texts) list.push_back(jsonOf(text));
  return list;
}

}  // namespace zota

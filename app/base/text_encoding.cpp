#include "app/base/text_encoding.h"

#include "app/base/errors.h"
#include "app/base/utf8.h"

#include <QHash>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <memory>

namespace zota {

namespace {

struct EncodingEntry {
  const char* name;       // canonical name
  const char* converter;  // ICU converter; null where the decoder is our own
  std::initializer_list<const char*> labels;
};

// The Encoding Standard's label table. Big5 uses the HKSCS converter because the standard's Big5 decoder
// is Big5-HKSCS; GBK labels use the GB18030 converter because real mail labelled gb2312 holds GBK
// characters and GB18030 reads all of them.
const std::initializer_list<EncodingEntry>& encodingTable() {
  static const std::initializer_list<EncodingEntry> table = {
      {"UTF-8", nullptr, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2", "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3", "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4", "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5", "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6", "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7", "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8", "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", "iso-8859_10-1998",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "iso-8859_14-1998", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", nullptr, {"iso-8859-16"}},  // not in the ICU data here: our own table
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252", "windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254", "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK", "GB18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk",
        "cp936"}},
      {"gb18030", "GB18030", {"gb18030"}},
      {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR", "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
        "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement", nullptr,
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", "UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", nullptr, {"x-user-defined"}},
  };
  return table;
}

const EncodingEntry* entryForLabel(QStringView label) {
  static const QHash<QString, const EncodingEntry*> byLabel = [] {
    QHash<QString, const EncodingEntry*> map;
    for (const EncodingEntry& entry : encodingTable()) {
      for (const char* name : entry.labels) map.insert(QString::fromLatin1(name), &entry);
    }
    return map;
  }();
  // The standard strips ASCII whitespace only.
  qsizetype start = 0;
  qsizetype end = label.size();
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; };
  while (start < end && isBlank(label[start])) ++start;
  while (end > start && isBlank(label[end - 1])) --end;
  QString key = label.mid(start, end - start).toString();
  for (QChar& c : key) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return byLabel.value(key, nullptr);
}

// GB18030 through ICU, but a lone 0x80 (the euro sign of Windows' GBK, which the web's decoder keeps and
// ICU refuses) reads as U+20AC.
QString decodeGb18030(QByteArrayView bytes) {
  QString text;
  qsizetype start = 0;
  qsizetype at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
    } else if (byte == 0x80) {
      text += decodeWithIcu(bytes.sliced(start, at - start), "GB18030", InvalidBytes::replace);
      text += QChar(0x20AC);
      start = ++at;
    } else {
      const bool fourBytes = at + 1 < bytes.size() && bytes[at + 1] >= '0' && bytes[at + 1] <= '9';
      at = std::min(bytes.size(), at + (fourBytes ? 4 : 2));
    }
  }
  text += decodeWithIcu(bytes.sliced(start), "GB18030", InvalidBytes::replace);
  return text;
}

QString decodeUtf8Lenient(QByteArrayView bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
  return QString::fromUtf8(bytes);
}

}  // namespace

std::optional<QString> encodingForLabel(QStringView label) {
  const EncodingEntry* entry = entryForLabel(label);
  if (!entry) return std::nullopt;
  return QString::fromLatin1(entry->name);
}

std::optional<QString> decodeByLabel(QByteArrayView bytes, QStringView label) {
  const EncodingEntry* entry = entryForLabel(label);
  if (!entry) return std::nullopt;
  const QByteArrayView name(entry->name);
  if (name == "UTF-8") return decodeUtf8Lenient(bytes);
  if (name == "replacement") return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
  if (name == "x-user-defined") {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text[i] = QChar(byte < 0x80 ? char16_t(byte) : char16_t(0xF780 + byte - 0x80));
    }
    return text;
  }
  if (name == "ISO-8859-16") {
    // Latin-1 but for these bytes.
    static const QHash<unsigned char, char16_t> changed = {
        {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160},
        {0xA8, 0x0161}, {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C},
        {0xB3, 0x0142}, {0xB4, 0x017D}, {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219},
        {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}, {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106},
        {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A}, {0xD8, 0x0170}, {0xDD, 0x0118},
        {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144}, {0xF5, 0x0151},
        {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B}};
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text[i] = QChar(changed.value(byte, char16_t(byte)));
    }
    return text;
  }
  if (name == "GBK" || name == "gb18030") {
    if (bytes.startsWith("\xEF\xBB\xBF")) return decodeUtf8Lenient(bytes);
    return decodeGb18030(bytes);
  }
  // A byte-order mark wins over the label for the UTF-16 pair, as the standard's decode does.
  if (name == "UTF-16LE" || name == "UTF-16BE") {
    if (bytes.startsWith("\xFF\xFE")) return decodeWithIcu(bytes.sliced(2), "UTF-16LE", InvalidBytes::replace);
    if (bytes.startsWith("\xFE\xFF")) return decodeWithIcu(bytes.sliced(2), "UTF-16BE", InvalidBytes::replace);
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    return decodeUtf8Lenient(bytes);
  }
  return decodeWithIcu(bytes, entry->converter, InvalidBytes::replace);
}

QString decodeMailText(QByteArrayView bytes, QStringView label) {
  if (std::optional<QString> text = decodeByLabel(bytes, label)) return *text;
  return decodeUtf8Lenient(bytes);
}

QString decodeRawHeaderBytes(QByteArrayView bytes) {
  if (std::optional<QString> text = tryDecodeUtf8(bytes)) return *text;
  return decodeGb18030(bytes);
}

QString decodeWithIcu(QByteArrayView bytes, const char* converterName, InvalidBytes invalid) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(converterName, &status), ucnv_close);
  if (U_FAILURE(status) || !converter) throw FormatError(QStringLiteral("Unsupported charset"));
  if (invalid == InvalidBytes::refuse) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  } else {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  }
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

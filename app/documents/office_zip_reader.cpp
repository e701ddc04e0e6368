/*
 * Turns an archive held in memory into a list of named, unpacked entries, taking sizes and
 * checksums from the central directory rather than from the local headers. The end record is
 * searched for from the back and gives the directory's range; a loop then walks the central
 * headers, and for each one fills in ZIP64 values, checks bounds, name and method, copies or
 * inflates the data and verifies it. The integer readers do no bounds checks, so a length check
 * has to come before each use of them. A refusal throws, which discards the entries gathered so
 * far.
 */
#include "app/documents/office_zip_reader.h"

#include "app/base/errors.h"
#include "app/base/utf8.h"

#include <QSet>

#include <zlib.h>

#include <algorithm>

namespace zota {

namespace {

constexpr qint64 kEndRecordSize = 22;
// The comment after the end record has a 16-bit length, so the record starts at most 22 + 65,535
// bytes before the end of the data.
constexpr qint64 kEndSearchWindow = 22 + 65'535;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kMaxEntries = 4096;
constexpr qint64 kXmlEntryCap = 16'777'216;
constexpr qint64 kOtherEntryCap = 67'108'864;
constexpr qint64 kInflatePiece = 1024;

[[noreturn]] void failArchive(const char* message) { throw FormatError(QString::fromUtf8(message)); }

const char* const kInvalidSize = "Office 文件大小或格式无效";
const char* const kNoDirectory = "Office ZIP 目录无效";
const char* const kDirectoryLimits = "Office ZIP 目录超出限制";
const char* const kInvalidEntry = "Office ZIP 条目无效";
const char* const kUnsupportedEntry = "Office ZIP 条目不受支持";
const char* const kOverBudget = "Office 文档解压超过内存预算";
const char* const kChecksum = "Office ZIP 内容校验失败";
const char* const kIncomplete = "Office ZIP 目录不完整";

// Callers have checked that [at, at + width) lies inside the data.
quint16 u16(const uchar* data, qint64 at) { return quint16(data[at] | (data[at + 1] << 8)); }
quint32 u32(const uchar* data, qint64 at) { return quint32(u16(data, at)) | (quint32(u16(data, at + 2)) << 16); }
quint64 u64(const uchar* data, qint64 at) { return quint64(u32(data, at)) | (quint64(u32(data, at + 4)) << 32); }

// Sizes and offset are 64 bits wide although the directory stores 32, so that ZIP64 values can
// replace them in place.
struct CentralHeader {
  quint16 flags = 0;
  quint16 method = 0;
  quint32 crc = 0;
  quint64 compressedSize = 0;
  quint64 uncompressedSize = 0;
  quint64 localOffset = 0;
  quint32 diskStart = 0;
  quint32 externalAttributes = 0;
  QString name;
};

// An entry's ZIP64 block replaces the 32-bit fields that hold their all-ones marker, in this order; a
// block too short for a value leaves the marker, which the later checks refuse.
void applyZip64Extra(const uchar* data, qint64 at, qint64 length, CentralHeader& header) {
  const qint64 end = at + length;
  while (at + 4 <= end) {
    const quint16 id = u16(data, at);
    const qint64 size = u16(data, at + 2);
    const qint64 blockStart = at + 4;
    // A block that claims to run past the extra field ends the scan and leaves the header
    // unchanged.
    if (blockStart + size > end) return;
    if (id == 0x0001) {
      qint64 cursor = blockStart;
      const qint64 blockEnd = blockStart + size;
      // The cursor moves only for a field that held its marker: if the local offset alone is
      // 0xFFFFFFFF, its value is read from the first 8 bytes of the block.
      auto take64 = [&](quint64& field) {
        if (field != 0xFFFFFFFFu) return;
        if (cursor + 8 > blockEnd) return;
        field = u64(data, cursor);
        cursor += 8;
      };
      take64(header.uncompressedSize);
      take64(header.compressedSize);
      take64(header.localOffset);
      if (header.diskStart == 0xFFFFu && cursor + 4 <= blockEnd) header.diskStart = u32(data, cursor);
      return;
    }
    at = blockStart + size;
  }
}

// The entry's flags are not consulted. Bytes that do not decode as UTF-8 are read as Latin-1,
// which maps each byte to one character and so cannot fail.
QString decodeEntryName(QByteArrayView raw) {
  if (std::optional<QString> text = tryDecodeUtf8(raw)) return *std::move(text);
  return QString::fromLatin1(raw.data(), raw.size());
}

bool isUnsafeName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\')) return true;
  for (const QChar c : name) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return true;
  }
  // Comparing whole segments refuses "a/../b" but accepts "a..b"; the empty segment after a
  // directory's trailing slash passes too.
  for (const QStringView segment : QStringView(name).split(u'/')) {
    if (segment == u"..") return true;
  }
  return false;
}

// Raw deflate into a buffer that never holds more than `cap` bytes.
QByteArray inflateBounded(QByteArrayView compressed, qint64 cap, qint64 expected) {
  z_stream stream{};
  // Negative window bits select raw deflate without the zlib header and trailer, which is the form
  // ZIP stores.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw FormatError(QStringLiteral("Deflate decoder unavailable"));
  // Frees the zlib state on every way out, including the throws below.
  struct End {
    z_stream* stream;
    ~End() { inflateEnd(stream); }
  } end{&stream};

  QByteArray output;
  // Limiting the reservation to the cap keeps a false declared size from claiming more memory than
  // the entry may use.
  output.reserve(qsizetype(std::min(cap, std::max<qint64>(expected, 0))));
  uchar chunk[16384];
  qint64 fed = 0;
  bool finished = false;
  while (!finished && fed < compressed.size()) {
    const qint64 piece = std::min(kInflatePiece, qint64(compressed.size()) - fed);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
    stream.avail_in = uInt(piece);
    fed += piece;
    // One small piece of input can expand into many chunks, so inflate runs again while the chunk
    // comes back full or input remains.
    do {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      const int status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible, for instance when the previous call
      // filled the chunk exactly and nothing was left over; the next piece of input then follows.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        throw FormatError(QStringLiteral("Invalid deflate data: %1")
                              .arg(QString::fromLatin1(stream.msg ? stream.msg : "inflate failed")));
      }
      const qint64 produced = qint64(sizeof chunk) - stream.avail_out;
      // Tested before the append, so the output stays within the cap however far the stream
      // expands.
      if (qint64(output.size()) + produced > cap) failArchive(kOverBudget);
      output.append(reinterpret_cast<const char*>(chunk), qsizetype(produced));
      if (status == Z_STREAM_END) {
        finished = true;
        break;
      }
      if (status == Z_BUF_ERROR) break;
    } while (stream.avail_out == 0 || stream.avail_in > 0);
  }
  // The input ran out before the end of the stream. Compressed data of zero bytes also ends here,
  // because the loop is not entered.
  if (!finished) throw FormatError(QStringLiteral("Invalid deflate data: stream cut short"));
  return output;
}

}  // namespace

QList<OfficeZipEntry> readOfficeXmlEntries(QByteArrayView bytes, qint64 budget) {
  const qint64 length = bytes.size();
  if (length < kEndRecordSize || length > kOfficeFileLimit) failArchive(kInvalidSize);
  const auto* data = reinterpret_cast<const uchar*>(bytes.data());

  qint64 endAt = -1;
  for (qint64 p = length - kEndRecordSize; p >= std::max<qint64>(0, length - kEndSearchWindow); --p) {
    // The comment length must reach exactly to the end of the data, so a stray signature inside a
    // comment is normally passed over. Without a comment the first position, length - 22, already
    // matches.
    if (u32(data, p) == kEndSignature && p + kEndRecordSize + u16(data, p + 20) == length) {
      endAt = p;
      break;
    }
  }
  if (endAt < 0) failArchive(kNoDirectory);

  const quint16 thisDisk = u16(data, endAt + 4);
  const quint16 directoryDisk = u16(data, endAt + 6);
  const quint16 entriesHere = u16(data, endAt + 8);
  const quint16 totalEntries = u16(data, endAt + 10);
  const quint32 directorySize = u32(data, endAt + 12);
  const quint32 directoryOffset = u32(data, endAt + 16);
  // Both values are widened to 64 bits before the addition, so the sum cannot wrap. An all-ones
  // size or offset is the ZIP64 marker and is refused, as no ZIP64 end record is read.
  if (totalEntries > kMaxEntries || thisDisk != 0 || directoryDisk != 0 || entriesHere != totalEntries ||
      directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu ||
      qint64(directoryOffset) + qint64(directorySize) > endAt) {
    failArchive(kDirectoryLimits);
  }

  QList<OfficeZipEntry> entries;
  QSet<QString> seen;
  qint64 count = 0;
  qint64 taken = 0;
  qint64 at = directoryOffset;
  const qint64 directoryEnd = qint64(directoryOffset) + directorySize;
  while (at < directoryEnd) {
    ++count;
    if (count > kMaxEntries) failArchive(kInvalidEntry);
    // The length test comes first, which keeps the signature and the fixed fields below inside the
    // data.
    if (length - at < kCentralHeaderSize || u32(data, at) != kCentralSignature) failArchive(kInvalidEntry);

    CentralHeader header;
    header.flags = u16(data, at + 8);
    header.method = u16(data, at + 10);
    header.crc = u32(data, at + 16);
    header.compressedSize = u32(data, at + 20);
    header.uncompressedSize = u32(data, at + 24);
    const qint64 nameLength = u16(data, at + 28);
    const qint64 extraLength = u16(data, at + 30);
    const qint64 commentLength = u16(data, at + 32);
    header.diskStart = u16(data, at + 34);
    header.externalAttributes = u32(data, at + 38);
    header.localOffset = u32(data, at + 42);
    const qint64 nameAt = at + kCentralHeaderSize;
    const qint64 next = nameAt + nameLength + extraLength + commentLength;
    if (next > length) failArchive(kInvalidEntry);
    header.name = decodeEntryName(QByteArrayView(bytes.data() + nameAt, nameLength));
    applyZip64Extra(data, nameAt + nameLength, extraLength, header);

    // The local header, its name and extra field and the data must all lie inside the file.
    quint16 localFlags = 0;
    QByteArrayView compressed;
    bool hasData = false;
    // At least 46 bytes were available at the central header, so length - 30 is positive and the
    // unsigned cast cannot wrap.
    if (header.localOffset > quint64(length - kLocalHeaderSize)) failArchive(kInvalidEntry);
    const qint64 localAt = qint64(header.localOffset);
    if (u32(data, localAt) == kLocalSignature) {
      localFlags = u16(data, localAt + 6);
      const qint64 dataAt = localAt + kLocalHeaderSize + u16(data, localAt + 26) + u16(data, localAt + 28);
      // dataAt is tested first so that the subtraction cannot go negative. Comparing with the
      // bytes that remain avoids adding a 64-bit size, which could overflow.
      if (dataAt > length || header.compressedSize > quint64(length - dataAt)) failArchive(kInvalidEntry);
      compressed = QByteArrayView(bytes.data() + dataAt, qsizetype(header.compressedSize));
      hasData = true;
    }

    const bool encrypted = (header.flags & 1) || (localFlags & 1);
    // The upper 16 bits hold the Unix mode: 0xA1FF masks to 0xA000, a symbolic link, while a
    // regular file's 0x81A4 masks to 0x8000.
    const bool link = ((header.externalAttributes >> 16) & 0xF000) == 0xA000;
    if (encrypted || (header.method != 0 && header.method != 8) || header.diskStart != 0 || link ||
        isUnsafeName(header.name) || seen.contains(header.name)) {
      failArchive(kUnsupportedEntry);
    }
    // Recorded before directories are skipped, so a repeated directory name is refused as well.
    seen.insert(header.name);
    at = next;
    if (header.name.endsWith(u'/')) continue;

    const qint64 entryCap = header.name.toLower().endsWith(QLatin1String(".xml")) ? kXmlEntryCap : kOtherEntryCap;
    // With a budget of 128 MiB and 120 MiB taken, an entry may hold 8 MiB whatever its type. As no
    // entry exceeds this cap, the total cannot pass the budget.
    const qint64 cap = std::min(entryCap, budget - taken);
    if (cap < 0 || header.uncompressedSize > quint64(cap)) failArchive(kOverBudget);

    QByteArray content;
    if (!hasData) {
      // Nothing to inflate: the size and CRC checks below refuse it unless the entry is empty.
    } else if (header.method == 0) {
      if (compressed.size() > cap) failArchive(kOverBudget);
      content = compressed.toByteArray();
    } else {
      content = inflateBounded(compressed, cap, qint64(header.uncompressedSize));
    }
    // Empty content has CRC 0, so it passes only if the directory states size 0 and CRC 0.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size()));
    if (quint64(content.size()) != header.uncompressedSize || crc != header.crc) failArchive(kChecksum);
    taken += content.size();
    entries.append(OfficeZipEntry{header.name, std::move(content)});
  }
  // The loop is driven by the directory's byte range, so its count, which includes directory
  // entries, must still agree with the end record.
  if (count != totalEntries) failArchive(kIncomplete);
  return entries;
}

}  // namespace zota

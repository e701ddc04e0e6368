// The strict ZIP reader behind the text of Word, PowerPoint and Excel files, which arrive by mail and from
// the course platform and are treated as hostile.
//
// It finds the central directory itself and refuses what an ordinary Office file does not need: several
// disks, ZIP64 end records, encryption, methods other than stored and deflate, links, absolute or
// escaping names, control characters, duplicate names. Every file entry is inflated (raw deflate over
// zlib, fed 1024 bytes at a time) into a buffer that refuses to grow past the entry's cap (16 MiB for
// ".xml", 64 MiB otherwise) or what is left of the budget, and its size and CRC-32 are checked. Nothing is
// read outside the given bytes. Directory entries are left out; the XML is not interpreted.
//
// Failures are FormatError with one of the messages "Office 文件大小或格式无效", "Office ZIP 目录无效",
// "Office ZIP 目录超出限制", "Office ZIP 条目无效", "Office ZIP 条目不受支持", "Office 文档解压超过内存预算",
// "Office ZIP 内容校验失败", "Office ZIP 目录不完整", or zlib's own complaint about a broken deflate stream.
// No partial result is returned. Pure; any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zota {

inline constexpr qint64 kOfficeDefaultBudget = 134'217'728;  // 128 MiB of entries in all
inline constexpr qint64 kOfficeFileLimit = 67'108'864;       // 64 MiB of archive

struct OfficeZipEntry {
  QString name;
  QByteArray bytes;
};

// The file entries in central-directory order (names are unique).
QList<OfficeZipEntry> readOfficeXmlEntries(QByteArrayView bytes, qint64 budget = kOfficeDefaultBudget);

}  // namespace zota

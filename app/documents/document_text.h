// The whole text of a document for the assistant: PDF, Word, PowerPoint, plain text and HTML, read on the
// device within fixed budgets.
//
// The format comes from the name's extension (after the last ".", lower-cased; a name without "." has
// none). Failures are FormatError: "文件超过本机解析内存预算" (above 64 MiB), "扫描PDF需要图像识别，当前未取得文字"
// (a PDF without text), "该文件格式尚不能提取正文" (any other format, xlsx included), the Office reader's
// messages, and the PDF engine's, UTF-8 decoder's or XML parser's own error. Runs on the calling thread;
// the PDF engine serialises itself, so any thread will do.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zota {

inline constexpr qint64 kDocumentTextFileLimit = 67'108'864;

// The part of the name after its last ".", lower-cased; empty when there is no ".".
QString documentExtension(const QString& fileName);

QString extractDocumentText(const QString& fileName, QByteArrayView bytes);

// Names compared after every run of decimal digits is padded on the left with "0" to six digits.
bool naturalNameLess(const QString& left, const QString& right);

// The text of every element whose local name is "t" or "v": the text and CDATA below it, in document order
// of the elements (an element inside another gives its own text after its parent's). The XML must be
// well-formed with one root; a DOCTYPE is refused (no entity expansion). `visit` answers whether to go on.
// FormatError "Invalid XML: ..." for bad XML met before the walk ends.
void forEachOfficeText(const QString& xml, const std::function<bool(const QString&)>& visit);

// Whether one text would be read by extractDocumentText from an Office archive entry of that name.
bool isOfficeTextPart(const QString& entryName);

}  // namespace zota

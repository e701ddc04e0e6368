#include "app/documents/document_text.h"

#include "app/base/errors.h"
#include "app/base/html/html_node.h"
#include "app/base/utf8.h"
#include "app/documents/office_zip_reader.h"
#include "app/documents/pdf_bytes_document.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <deque>

namespace zota {

namespace {

[[noreturn]] void fail(const char* message) { throw FormatError(QString::fromUtf8(message)); }

QString paddedDigits(const QString& name) {
  QString result;
  result.reserve(name.size() + 8);
  qsizetype i = 0;
  while (i < name.size()) {
    if (name[i] >= u'0' && name[i] <= u'9') {
      qsizetype j = i;
      while (j < name.size() && name[j] >= u'0' && name[j] <= u'9') ++j;
      const qsizetype run = j - i;
      if (run < 6) result.append(QString(6 - run, u'0'));
      result.append(QStringView(name).mid(i, run));
      i = j;
    } else {
      result.append(name[i]);
      ++i;
    }
  }
  return result;
}

QString pdfText(QByteArrayView bytes) {
  const PdfBytesDocument document(bytes.toByteArray());
  QString text;
  for (int page = 0; page < document.pageCount(); ++page) {
    text += document.pageText(page);
    text += u'\n';
  }
  text = text.trimmed();
  if (text.isEmpty()) fail("扫描PDF需要图像识别，当前未取得文字");
  return text;
}

QString officeText(QByteArrayView bytes) {
  QList<OfficeZipEntry> entries = readOfficeXmlEntries(bytes);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OfficeZipEntry& a, const OfficeZipEntry& b) { return naturalNameLess(a.name, b.name); });
  QString text;
  for (const OfficeZipEntry& entry : entries) {
    if (!isOfficeTextPart(entry.name)) continue;
    const QString xml = decodeUtf8(entry.bytes);
    forEachOfficeText(xml, [&](const QString& piece) {
      text += piece;
      text += u'\n';
      return true;
    });
  }
  return text;
}

QString htmlBodyText(QByteArrayView bytes) {
  const QString html = decodeUtf8(bytes);
  const HtmlDocument document = HtmlDocument::parse(html);
  const HtmlNode* body = document.body();
  return body ? body->textContent() : QString();
}

}  // namespace

QString documentExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool naturalNameLess(const QString& left, const QString& right) { return paddedDigits(left) < paddedDigits(right); }

bool isOfficeTextPart(const QString& entryName) {
  static const QRegularExpression pattern(QStringLiteral(
      "\\A(word/(document|footnotes|endnotes)|ppt/(slides/slide\\d+|notesSlides/notesSlide\\d+)|"
      "xl/(sharedStrings|worksheets/sheet\\d+))\\.xml\\z"));
  return pattern.match(entryName).hasMatch();
}

void forEachOfficeText(const QString& xml, const std::function<bool(const QString&)>& visit) {
  QXmlStreamReader reader(xml);
  reader.setNamespaceProcessing(true);
  // Texts of the t/v elements in the order their start tags came; an inner one is complete before its
  // outer one, so texts are handed over only once every earlier one is complete.
  struct Slot {
    QString text;
    bool complete = false;
  };
  std::deque<Slot> pending;
  std::vector<size_t> open;  // indexes into `pending` of the t/v elements still open, offset by `handed`
  size_t handed = 0;
  bool going = true;
  while (going && !reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    switch (token) {
      case QXmlStreamReader::DTD:
        throw FormatError(QStringLiteral("Invalid XML: document type declarations are not accepted"));
      case QXmlStreamReader::EntityReference:
        throw FormatError(QStringLiteral("Invalid XML: entity references are not accepted"));
      case QXmlStreamReader::StartElement:
        if (reader.name() == u"t" || reader.name() == u"v") {
          pending.push_back(Slot{});
          open.push_back(handed + pending.size() - 1);
        }
        break;
      case QXmlStreamReader::Characters:
        for (const size_t index : open) pending[index - handed].text += reader.text();
        break;
      case QXmlStreamReader::EndElement:
        if (!open.empty() && (reader.name() == u"t" || reader.name() == u"v")) {
          // Namespaced names are matched by local name, so the innermost open t/v is this one.
          pending[open.back() - handed].complete = true;
          open.pop_back();
          while (going && !pending.empty() && pending.front().complete) {
            going = visit(pending.front().text);
            pending.pop_front();
            ++handed;
          }
        }
        break;
      default:
        break;
    }
  }
  if (going && reader.hasError()) {
    throw FormatError(QStringLiteral("Invalid XML: %1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber()));
  }
}

QString extractDocumentText(const QString& fileName, QByteArrayView bytes) {
  if (bytes.size() > kDocumentTextFileLimit) fail("文件超过本机解析内存预算");
  const QString extension = documentExtension(fileName);
  if (extension == u"pdf") return pdfText(bytes);
  if (extension == u"docx" || extension == u"pptx") return officeText(bytes);
  if (extension == u"html" || extension == u"htm") return htmlBodyText(bytes);
  if (extension == u"txt" || extension == u"md" || extension == u"csv" || extension == u"json" || extension == u"xml") {
    return decodeUtf8(bytes);
  }
  fail("该文件格式尚不能提取正文");
}

}  // namespace zota

// libFuzzer harness for what the editor page sends: every input is decoded as JSON and read as a message's
// snapshot, a format state and a snapshot reply; a text input is also made into a plain body. Nothing may
// crash or throw anything but FormatError; what is accepted must hold what the readers promise.
#include "app/base/errors.h"
#include "app/mail/screens/compose/mail_editor_values.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace zota;

void requirePlainBody(const QString& text) {
  const MailEditorSnapshot snapshot = plainTextEditorSnapshot(text);
  QString markup = snapshot.html;
  markup.remove(QStringLiteral("<p>"));
  markup.remove(QStringLiteral("</p>"));
  if (markup.contains(u'<') || markup.contains(u'>') || markup.contains(u'"')) __builtin_trap();
  if (!snapshot.text.isEmpty() && snapshot.text.back().isSpace()) __builtin_trap();
  if (snapshot.json.value("type", "") != "doc") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString type = sniffInlineImageType(QByteArray(bytes.data(), bytes.size()));
  if (!type.isEmpty() && !inlineImageDataUrl(QByteArray(bytes.data(), bytes.size()), type).startsWith(u"data:image/")) {
    __builtin_trap();
  }
  Json value;
  try {
    value = parseJson(bytes);
  } catch (const FormatError&) {
    return 0;
  }
  if (value.is_string()) {
    try {
      requirePlainBody(qStringOf(value.get<std::string>()));
    } catch (const FormatError&) {
    }
  }
  if (const auto snapshot = editorSnapshotOf(value); snapshot && !snapshot->json.is_object()) __builtin_trap();
  if (const auto reply = parseEditorSnapshotReply(value); reply && !reply->snapshot.json.is_object()) __builtin_trap();
  try {
    const EditorFormatState state = parseEditorFormatState(value);
    if (state.alignment.isNull()) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}

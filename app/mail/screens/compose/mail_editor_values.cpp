/*
 * Turns what the editor page sends into typed values and builds the scripts and data URLs that go
 * the other way. A snapshot reply is unwrapped from its text layers, read by editorSnapshotOf and
 * then, if it has a state, by parseEditorFormatState. The two readers fail differently: a bad
 * snapshot gives an empty optional, a bad state throws FormatError, and the reply parser catches
 * the latter to keep the body. Nothing here is shared between calls but one constant regular
 * expression.
 */
#include "app/mail/screens/compose/mail_editor_values.h"

#include "app/base/errors.h"

#include <QRegularExpression>

namespace zota {
namespace {

// Only a missing key gives none; a null value is present but not text, so it throws like a number
// does.
std::optional<QString> stateText(const Json& state, const char* key) {
  const auto found = state.find(key);
  if (found == state.end()) return std::nullopt;
  if (!found->is_string()) throw FormatError(QStringLiteral("Invalid editor state: %1").arg(QLatin1StringView(key)));
  return qStringOf(found->get<std::string>());
}

// The type check must come before get, which throws on a value that is not a boolean. The text
// "true" and the number 1 count as false.
bool exactlyTrue(const Json& state, const char* key) {
  const auto found = state.find(key);
  return found != state.end() && found->is_boolean() && found->get<bool>();
}

QString escapedParagraphText(QString line) {
  // The ampersand goes first: done later, it would hit the entities just made and turn "<" into
  // "&amp;lt;".
  line.replace(u'&', QStringLiteral("&amp;"));
  line.replace(u'<', QStringLiteral("&lt;"));
  line.replace(u'>', QStringLiteral("&gt;"));
  line.replace(u'"', QStringLiteral("&quot;"));
  return line;
}

// Line breaks count as space, so blank lines at the end go too, and text of nothing but space
// becomes empty.
QString trimmedEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

}  // namespace

EditorFormatState parseEditorFormatState(const Json& state) {
  if (!state.is_object()) throw FormatError(QStringLiteral("Invalid editor state"));
  EditorFormatState parsed;
  parsed.bold = exactlyTrue(state, "bold");
  parsed.italic = exactlyTrue(state, "italic");
  parsed.underline = exactlyTrue(state, "underline");
  parsed.strike = exactlyTrue(state, "strike");
  parsed.table = exactlyTrue(state, "table");
  parsed.bulletList = exactlyTrue(state, "bulletList");
  parsed.orderedList = exactlyTrue(state, "orderedList");
  parsed.blockquote = exactlyTrue(state, "blockquote");
  // The text is not checked against a list of alignments; anything but text leaves the default.
  if (const auto alignment = state.find("alignment"); alignment != state.end() && alignment->is_string()) {
    parsed.alignment = qStringOf(alignment->get<std::string>());
  }
  parsed.fontFamily = stateText(state, "fontFamily");
  parsed.fontSize = stateText(state, "fontSize");
  parsed.color = stateText(state, "color");
  parsed.lineHeight = stateText(state, "lineHeight");
  return parsed;
}

MailEditorSnapshot plainTextEditorSnapshot(const QString& text) {
  const QString body = trimmedEnd(text);
  // Without this an empty body would split into one empty line and become "<p></p>".
  if (body.isEmpty()) return MailEditorSnapshot{};
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
  QString html;
  // Split keeps empty parts, so a blank line survives as an empty paragraph: "a\n\nc" gives three.
  for (const QString& line : body.split(lineBreak)) {
    html += QStringLiteral("<p>") + escapedParagraphText(line) + QStringLiteral("</p>");
  }
  return MailEditorSnapshot{html, Json{{"type", "doc"}}, body};
}

std::optional<MailEditorSnapshot> editorSnapshotOf(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto html = message.find("html");
  const auto text = message.find("text");
  const auto json = message.find("json");
  if (html == message.end() || !html->is_string() || text == message.end() || !text->is_string() ||
      json == message.end() || !json->is_object()) {
    return std::nullopt;
  }
  // Converting the text can raise FormatError; callers get the same empty result as for a missing
  // field.
  try {
    return MailEditorSnapshot{qStringOf(html->get<std::string>()), *json, qStringOf(text->get<std::string>())};
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::optional<EditorSnapshotReply> parseEditorSnapshotReply(const Json& reply) {
  Json value = reply;
  // One round undoes JSON text, the second JSON text inside JSON text. A third layer stays a
  // string and is refused below as not an object.
  for (int decoded = 0; decoded < 2 && value.is_string(); ++decoded) {
    try {
      value = parseJson(QByteArray::fromStdString(value.get<std::string>()));
    } catch (const FormatError&) {
      // The value is still the undecodable text, so the snapshot check refuses it.
      break;
    }
  }
  std::optional<MailEditorSnapshot> snapshot = editorSnapshotOf(value);
  if (!snapshot) return std::nullopt;
  EditorSnapshotReply parsed{std::move(*snapshot), std::nullopt};
  if (const auto state = value.find("state"); state != value.end() && state->is_object()) {
    try {
      parsed.state = parseEditorFormatState(*state);
    } catch (const FormatError&) {
      // A badly typed state does not cost the body: the snapshot still counts.
    }
  }
  return parsed;
}

QString editorCommandScript(const QString& name, const std::optional<Json>& value) {
  Json command{{"name", utf8Of(name)}};
  // Without a value the key is left out altogether; a JSON null given as the value is sent as
  // null.
  if (value) command["value"] = *value;
  return QStringLiteral("window.zotaMailEditorCommand(") + QString::fromUtf8(toJsonBytes(command)) +
         QStringLiteral(");");
}

QString editorSnapshotScript() { return QStringLiteral("window.zotaMailEditorCommand({name:\"snapshot\"});"); }

QString editorThemeScript(bool dark) {
  // The variable is set first and unconditionally, so it holds the theme even when there is no
  // root element yet to mark.
  return QStringLiteral("window.zotaMailEditorTheme = ") + (dark ? QStringLiteral("\"dark\"") : QStringLiteral("\"light\"")) +
         QStringLiteral(";if (document.documentElement) {document.documentElement.dataset.theme = "
                        "window.zotaMailEditorTheme;}");
}

QString sniffInlineImageType(const QByteArray& bytes) {
  if (bytes.size() >= 8 && bytes.startsWith("\x89PNG")) return QStringLiteral("image/png");
  if (bytes.size() >= 3 && bytes.startsWith("\xFF\xD8")) return QStringLiteral("image/jpeg");
  if (bytes.size() >= 6 && bytes.startsWith("GIF")) return QStringLiteral("image/gif");
  // RIFF is a container for other formats as well, so the name at offset 8, after the four size
  // bytes, decides.
  if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
  return {};
}

QString inlineImageDataUrl(const QByteArray& bytes, const QString& mimeType) {
  // The limit is for the raw bytes and is inclusive: 2097152 pass and become 2796204 base64
  // characters. It is checked before the type, so a large image of a refused type reports its
  // size.
  if (bytes.size() > kInlineImageByteLimit) {
    throw ArgumentError(QStringLiteral("bytes"), QStringLiteral("内嵌图片不能超过 2 MB"), QString::number(bytes.size()));
  }
  QString type = mimeType.trimmed().toLower();
  if (type == u"image/jpg") type = QStringLiteral("image/jpeg");
  if (type != u"image/jpeg" && type != u"image/png" && type != u"image/gif" && type != u"image/webp") {
    // Reports the type as the caller gave it, not the trimmed lower-case form.
    throw ArgumentError(QStringLiteral("mimeType"), QStringLiteral("不支持的内嵌图片格式"), mimeType);
  }
  return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

}  // namespace zota

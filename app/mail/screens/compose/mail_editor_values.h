// The values that travel between the mail body editor page and the app: the document snapshot, the
// formatting state of the selection, the scripts the app runs in the page, and the inline-image rules.
// Pure; any thread.
#pragma once

#include "app/base/json_helpers.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zota {

struct MailEditorSnapshot {
  QString html;
  Json json = Json{{"type", "doc"}, {"content", Json::array()}};
  QString text;
  friend bool operator==(const MailEditorSnapshot&, const MailEditorSnapshot&) = default;
};

struct EditorFormatState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool table = false;
  bool bulletList = false;
  bool orderedList = false;
  bool blockquote = false;
  QString alignment = QStringLiteral("left");
  std::optional<QString> fontFamily;
  std::optional<QString> fontSize;
  std::optional<QString> color;
  std::optional<QString> lineHeight;
  friend bool operator==(const EditorFormatState&, const EditorFormatState&) = default;
};

// Flags count only when exactly true; a non-text alignment is "left". A font family, size, colour or line
// height that is present but not text raises FormatError: the state as a whole is refused.
EditorFormatState parseEditorFormatState(const Json& state);

// The snapshot of a plain body: trailing white space dropped, each line one escaped paragraph.
MailEditorSnapshot plainTextEditorSnapshot(const QString& text);

// A documentChanged message's snapshot: "html" and "text" texts and "json" an object, else none.
std::optional<MailEditorSnapshot> editorSnapshotOf(const Json& message);

// The page's reply to the snapshot command: texts are decoded as JSON at most twice; the result must be
// a snapshot object. The state, when the reply has a valid one, comes with it.
struct EditorSnapshotReply {
  MailEditorSnapshot snapshot;
  std::optional<EditorFormatState> state;
};
std::optional<EditorSnapshotReply> parseEditorSnapshotReply(const Json& reply);

// The script that sends one command to the page, and the fixed one that asks for the snapshot.
QString editorCommandScript(const QString& name, const std::optional<Json>& value);
QString editorSnapshotScript();
// The document-creation script that tells the page its theme.
QString editorThemeScript(bool dark);

inline constexpr qsizetype kInlineImageByteLimit = 2 * 1024 * 1024;

// The image type of the first bytes (PNG, JPEG, GIF, WEBP); empty when none of them.
QString sniffInlineImageType(const QByteArray& bytes);
// The data URL the page inserts; ArgumentError for more than kInlineImageByteLimit bytes or a type that
// is not one of the four.
QString inlineImageDataUrl(const QByteArray& bytes, const QString& mimeType);

}  // namespace zota

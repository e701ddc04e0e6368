// EditMessageSheet: edits a sent message before it is sent again in a new branch. A title, a close
// button in the dialog form, the message field (4 to 10 lines, at most 4,000 characters) and
// "从这里发送", which closes the route with the trimmed text and refuses a blank one. The page's
// editText seam opens it in the adaptive modal (620 × 520). UI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

inline constexpr int kEditMessageLimit = 4000;

class EditMessageSheet : public QWidget {
  Q_OBJECT

 public:
  EditMessageSheet(const QString& initialText, bool dialog, QWidget* parent = nullptr);
  QPlainTextEdit* field() const { return field_; }
  // Closes with the trimmed text; nothing for a blank one.
  void submit();
  // Where the result goes (the route by default).
  std::function<void(std::optional<QString>)> onFinished;

 private:
  void finish(std::optional<QString> text);
  QPlainTextEdit* field_;
};

}  // namespace zota

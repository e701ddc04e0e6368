// The sheet in which the user names a place of their own: "地点名称" (at most 60 characters, required) and
// "备注" (3 to 5 lines, at most 160 characters), in the app's field look. The form is checked only when
// "保存" is pressed; then the sheet's route closes with the trimmed name and note. UI thread only.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace zota {

class EditorSheet;
class Route;
class ToneText;

struct CampusPlaceEditorResult {
  QString name;
  QString note;
};

class CampusPlaceEditorSheet : public QWidget {
  Q_OBJECT

 public:
  CampusPlaceEditorSheet(const QString& title, const QString& name, const QString& note, QWidget* parent = nullptr);

  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* noteField() const { return note_; }
  EditorSheet* sheet() const { return sheet_; }
  // The name field's error now, empty when none shows.
  QString nameError() const { return nameError_; }
  void submit();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void restyle();
  void refreshCaptions();

  QLineEdit* name_;
  QPlainTextEdit* note_;
  ToneText* nameCaption_;
  ToneText* noteCaption_;
  ToneText* nameErrorText_;
  EditorSheet* sheet_;
  QString nameError_;
  QString appliedStyle_;
};

// Opens the editor keyed "campus-user-place-editor" (at most 520 × 440), titled "标记地点" for a new place
// or "编辑地点" for an existing one; the result, or none when the sheet is dismissed.
QCoro::Task<std::optional<CampusPlaceEditorResult>> openCampusPlaceEditor(QPointer<QWidget> context, bool existing,
                                                                          QString name, QString note);

}  // namespace zota

// The preview of a local file (a mail attachment, a resource of the assistant's library, a course archive,
// a file fetched by the course web page): inline as PDF, picture or text, otherwise a panel that offers to
// save the file or open it with another application.
//
// The kind comes from the MIME type and the extension of a reference name: for a page opened with
// openFilePreview the title when it holds a ".", else the path; for the page embedded in the course web
// page always the path. Whether the file exists is looked at once, when the page is made; the text of a
// text file is read once, off the UI thread (over 2 MiB it is not shown; malformed UTF-8 is replaced).
// Every preview that fails (a PDF that does not open, a picture that does not decode, a text that cannot
// be read) ends in the same fallback panel.
//
// The save action ("保存或分享", in the bar's menu and in the panel) runs once at a time: the embedded page
// copies into the download folder (toast "文件已保存到下载位置"), the others ask where with saveBytesAs; a
// failure shows "文件操作未完成，请重试。". Toasts are shown only while the page exists. UI thread only.
#pragma once

#include "app/documents/download_services.h"

#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zota {

class PdfViewer;
class PrimaryActionButton;
class ZotaMorePageBar;

inline constexpr qint64 kTextPreviewLimit = 2'097'152;

enum class FilePreviewKind { pdf, picture, text, none };

struct FilePreviewOptions {
  QString path;
  QString title;
  QString mimeType = QStringLiteral("*/*");
  bool embedded = false;             // inside the course web page: its path names the type, saving goes to Downloads
  std::function<bool()> isActive;    // the embedding page's "still wanted"; empty for openFilePreview
};

// The name whose extension decides the kind.
QString filePreviewReferenceName(const FilePreviewOptions& options);
FilePreviewKind filePreviewKindFor(const QString& mimeType, const QString& referenceName);

// The file's text for the preview: FormatError "Text preview exceeds limit" above 2 MiB, FileError when it
// cannot be read. Blocking.
QString readPreviewText(const QString& path);

class FilePreviewPage : public QWidget {
  Q_OBJECT

 public:
  FilePreviewPage(FilePreviewOptions options, DownloadServices services, QWidget* parent = nullptr);
  ~FilePreviewPage() override;

  const FilePreviewOptions& options() const { return options_; }
  FilePreviewKind kind() const { return kind_; }
  bool fileExists() const { return fileExists_; }
  bool isBusy() const { return busy_; }
  // Whether the body is the fallback panel now.
  bool showsFallback() const;
  ZotaMorePageBar* pageBar() const { return bar_; }
  QWidget* body() const { return body_; }
  PdfViewer* pdfViewer() const { return pdf_; }

  // The save action; nothing while one runs.
  QCoro::Task<void> save();
  // "用其他应用打开"; the toast "无法打开这个文件。" when the system cannot.
  void openWithOtherApplication();

 signals:
  void busyChanged(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setBody(QWidget* body);
  void showFallback();
  void showText();
  QCoro::Task<void> loadText();
  void setBusy(bool busy);

  FilePreviewOptions options_;
  DownloadServices services_;
  FilePreviewKind kind_;
  bool fileExists_;
  bool busy_ = false;
  bool textStarted_ = false;
  ZotaMorePageBar* bar_;
  QWidget* body_ = nullptr;
  PdfViewer* pdf_ = nullptr;
  QPointer<PrimaryActionButton> fallbackSave_;
};

// Pushes the page (not embedded) on the context's navigator; completes when it is closed.
QCoro::Task<void> openFilePreview(QWidget* context, DownloadServices services, QString mimeType, QString path,
                                  QString title);

// The save dialog "保存文件" for an existing local file: the source's extension (\.[a-zA-Z0-9]{1,12} at the
// end) is the only filter and is added to a suggested name that has none. The MIME type is not used.
// Failures reach the caller.
QCoro::Task<void> saveBytesAs(QWidget* context, DownloadServices services, QString mimeType, QString sourcePath,
                              QString suggestedName);

// Shows the save dialog and copies the file there: through a hidden ".zota-courseware-XXXXXX" folder
// beside the chosen path (the copy named "archive.zip", flushed to disk), then moved over the chosen path
// (the dialog has asked before replacing). True when the file is there (choosing the source itself copies
// nothing); false when cancelled or the caller went away. The hidden folder goes in every case.
QCoro::Task<bool> saveFileToChosenPath(DownloadServices services, QString dialogTitle, QString fileName,
                                       std::function<bool()> isMounted, QString sourcePath,
                                       QStringList allowedExtensions);

}  // namespace zota

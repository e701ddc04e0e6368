// AssistantPageState: what the assistant page does when the user acts on it — the composer's pending
// attachments and their intake (files, photos, camera, saved resources), the saved-resources library,
// the memories, the edits of messages, copying, memory suggestions and the guard in front of a reply's
// actions. The page's widgets, dialogs, pickers, the file preview and the scrolling reach it through
// Seams that the page fills; tests hand in doubles.
//
// Every handler checks after each wait that the page is still shown and drops its result otherwise.
// Refusals and failures become the controller's status text. UI thread only.
#pragma once

#include "app/assistant/resources/assistant_resource.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AssistantResourceLibrary;

// Every file read or referenced by the composer: 50 MiB ("50 MB" in the texts).
inline constexpr qint64 kComposerFileLimit = 52'428'800;
// The file references of one message together: 150 MiB.
inline constexpr qint64 kComposerReferenceLimit = 157'286'400;
inline constexpr int kComposerAttachmentLimit = 3;

// The MIME type of the name's lower-cased text after its last "." (the whole name without one), for the
// 22 extensions the picker offers; else none.
std::optional<QString> mimeTypeForExtension(const QString& name);
// pdf, doc, docx, ppt, pptx, xls, xlsx, zip, 7z: referenced, never read.
bool isDocumentReferenceType(const QString& name);

// One file the file dialog gave: its name, path, reported size and, when the dialog gives one, its read
// stream (opened on a worker thread).
struct PickedFile {
  QString name;
  QString path;
  qint64 size = 0;
  std::function<std::unique_ptr<QIODevice>()> openStream;
};

// One image the image picker gave.
struct PickedImage {
  QString path;
  std::optional<QString> mimeType;
  qint64 length = 0;
  QByteArray bytes;
};

enum class AssistantAttachmentSource { resourceLibrary, camera, photos, files };

// A text form in an adaptive modal: one field, prefilled, at most maxLength characters; returns the
// trimmed text, or none when it was closed.
struct AssistantTextForm {
  QString modalKey;
  QString title;
  QString initialText;
  int maxLength = 1000;
  QString buttonLabel;
  QString fieldKey;
};

// The app's dialog with a cancelling and a confirming button; true only when confirmed.
struct AssistantConfirmDialog {
  QString title;
  QString text;
  QString cancelLabel;
  QString confirmLabel;
};

// The preview reports its own failures with a message, or none.
class FilePreviewFailure : public std::exception {
 public:
  explicit FilePreviewFailure(std::optional<QString> message = std::nullopt) : message_(std::move(message)) {}
  const char* what() const noexcept override { return "file preview failed"; }
  const std::optional<QString>& message() const { return message_; }

 private:
  std::optional<QString> message_;
};

// Reads the file in chunks on a worker thread; stops as soon as more than the limit arrived.
// AssistantServiceException with the intake texts.
QCoro::Task<QByteArray> readPickedFileBytes(PickedFile file);
// AssistantServiceException with the intake texts.
AssistantOutgoingAttachment imageAttachmentFrom(const PickedImage& image);
// The text attachment standing for a saved resource; the file itself is not uploaded.
AssistantOutgoingAttachment libraryReferenceAttachment(const AssistantResource& resource);

class AssistantPageState : public QObject {
  Q_OBJECT

 public:
  struct Seams {
    std::function<QCoro::Task<QList<PickedFile>>()> pickFiles;
    std::function<QCoro::Task<QList<PickedImage>>()> pickImages;
    std::function<QCoro::Task<std::optional<PickedImage>>()> takePhoto;  // none: no photo (the desktop)
    std::function<QCoro::Task<std::optional<AssistantAttachmentSource>>()> chooseAttachmentSource;
    // The library sheet; in pick mode the resource chosen.
    std::function<QCoro::Task<std::optional<AssistantResource>>(bool pick)> openResourceLibrary;
    std::function<QCoro::Task<bool>(AssistantConfirmDialog)> confirm;
    std::function<QCoro::Task<std::optional<QString>>(AssistantTextForm)> editText;
    // Raises FilePreviewFailure for its own failures.
    std::function<QCoro::Task<void>(QString mimeType, QString path, QString fileName)> openFilePreview;
    std::function<void(const QString& text)> setClipboardText;
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showToast;
    std::function<bool()> isDrawerOpen;
    std::function<void()> closeDrawer;
    std::function<void()> scheduleScrollToEnd;
    // Runs a pressed action once the guard let it through (the host's executeConfirmedAction); none: the
    // agent's.
    std::function<QCoro::Task<void>(AssistantAction action, bool confirmed)> runAction;
    // The texts the page shows itself (titles of modals); none: unchanged.
    std::function<QString(const QString&)> translate;
    Sleeper* sleeper = nullptr;  // none: systemSleeper()
  };

  AssistantPageState(AssistantController* controller, AssistantResourceLibrary* library, Seams seams,
                     QObject* parent = nullptr);

  bool isShown() const { return shown_; }
  void setShown(bool shown);
  const QList<AssistantOutgoingAttachment>& pendingAttachments() const { return pendingAttachments_; }
  void removePendingAttachment(qsizetype index);
  // Replaces the pending attachments with the first three of the list (initial attachments, a draft).
  void setComposerAttachments(const QList<AssistantOutgoingAttachment>& attachments);
  void clearPendingAttachments();

  // Intake.
  void addComposerAttachments(const QList<AssistantOutgoingAttachment>& attachments);
  QCoro::Task<void> chooseAttachmentSource();
  QCoro::Task<void> attachPickedFiles();
  QCoro::Task<void> attachPickedImages();
  QCoro::Task<void> attachCameraPhoto();
  void attachLibraryResource(const AssistantResource& resource);

  // The library.
  QCoro::Task<void> openLibraryResource(AssistantResource resource);
  QCoro::Task<void> confirmDeleteResource(AssistantResource resource);
  QCoro::Task<void> openLibraryBrowser();
  QCoro::Task<void> closeDrawerThen(std::function<QCoro::Task<void>()> action);

  // Memories.
  QCoro::Task<void> openMemoryEditor(std::optional<AssistantMemory> memory);
  QCoro::Task<void> confirmDeleteMemory(AssistantMemory memory);

  // Edits.
  QCoro::Task<void> startNewConversationFromPage();
  QCoro::Task<void> openEditMessageDialog(AssistantMessagePtr message);
  void copyMessageText(const AssistantMessage& message);
  QCoro::Task<void> reviewMemorySuggestion(AssistantMessagePtr message, AssistantMemorySuggestionPtr suggestion,
                                           bool edit);
  QCoro::Task<void> guardUndeclaredConfirmation(AssistantAction action);
  QCoro::Task<bool> confirmQuizAction(AssistantAction action);

 signals:
  void changed();

 private:
  QCoro::Task<void> browseLibrary();
  void showFailure(const std::exception& error);
  QString translated(const QString& text) const;

  QPointer<AssistantController> controller_;
  QPointer<AssistantResourceLibrary> library_;
  Seams seams_;
  Sleeper& sleeper_;
  bool shown_ = true;
  QList<AssistantOutgoingAttachment> pendingAttachments_;
};

}  // namespace zota

/*
 * Turns the user's actions on the assistant page into calls on the controller, the resource
 * library and the page's seams. Picked files, images, photos and saved resources are converted to
 * outgoing attachments and meet in addComposerAttachments, which applies the count and size limits
 * before the pending list changes and changed() is emitted. The dialog handlers share one shape:
 * ask through a seam, await the answer, check that the page object still exists, then call the
 * controller or library and turn a caught error into status text. A QPointer to the page is taken
 * before the first wait, because the page can be destroyed while a coroutine is suspended. Actions
 * from a reply go through guardUndeclaredConfirmation, which compares them with the agent's spec
 * before running them.
 */
#include "app/assistant/screens/assistant_page_state.h"

#include "app/assistant/resources/assistant_resource_library.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/escaped_newline_repair.h"
#include "app/base/worker.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zota {

namespace {

// 256 KiB per read, so a file of exactly the 50 MiB limit takes 200 full chunks. Because the limit
// is tested after each append, the buffer exceeds it by at most one chunk before the read is
// refused.
constexpr qint64 kReadChunk = 256 * 1024;

struct ExtensionType {
  const char16_t* extension;
  const char16_t* mimeType;
};

// Entries must be lower case and without the dot, since they are compared exactly with the result
// of extensionOf. The types listed in isDocumentReferenceType must appear here too:
// attachPickedFiles looks up the MIME type first and refuses a name that has none.
constexpr ExtensionType kExtensionTypes[] = {
    {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"},
    {u"png", u"image/png"},
    {u"webp", u"image/webp"},
    {u"gif", u"image/gif"},
    {u"txt", u"text/plain"},
    {u"log", u"text/plain"},
    {u"md", u"text/markdown"},
    {u"csv", u"text/csv"},
    {u"json", u"application/json"},
    {u"xml", u"application/xml"},
    {u"yaml", u"application/yaml"},
    {u"yml", u"application/yaml"},
    {u"pdf", u"application/pdf"},
    {u"doc", u"application/msword"},
    {u"docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"ppt", u"application/vnd.ms-powerpoint"},
    {u"pptx", u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"xls", u"application/vnd.ms-excel"},
    {u"xlsx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"zip", u"application/zip"},
    {u"7z", u"application/x-7z-compressed"},
};

// Examples: "Essay.PDF" gives "pdf", "notes.tar.7z" gives "7z", and a bare "pdf" also gives "pdf".
// A name ending in a dot gives an empty string, which matches no table entry.
QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// A task that completes without doing anything, for a plain function that must return a task even
// when there is no work.
QCoro::Task<void> nothingToRun() { co_return; }

// Being noreturn, it lets callers use the checked value right after the test. Thrown inside a
// coroutine, the exception surfaces where that task is awaited.
[[noreturn]] void refuse(const QString& text) { throw AssistantServiceException(text); }

// Blocking; runs on a worker.
QByteArray readStreamBounded(const PickedFile& file) {
  std::unique_ptr<QIODevice> stream;
  // The dialog's own stream has priority; the path is tried only when there is no opener or it
  // returned null. A stream that was returned but is not open does not fall back to the path and
  // is refused below.
  if (file.openStream) stream = file.openStream();
  if (!stream && !file.path.trimmed().isEmpty()) {
    auto opened = std::make_unique<QFile>(file.path.trimmed());
    // Ownership moves only after a successful open, so a failed open leaves the stream null and
    // the single check below covers both sources.
    if (opened->open(QIODevice::ReadOnly)) stream = std::move(opened);
  }
  if (!stream || !stream->isOpen()) refuse(QStringLiteral("无法读取所选附件，请重新选择。"));
  QByteArray bytes;
  for (;;) {
    // A read blocks until bytes arrive; nothing means the end.
    const QByteArray chunk = stream->read(kReadChunk);
    if (chunk.isEmpty()) break;
    bytes.append(chunk);
    // The size reported by the picker was checked before the read, but the stream may deliver more
    // than that, so the bytes that really arrive are counted again. Exactly 52,428,800 bytes pass;
    // one more is refused.
    if (bytes.size() > kComposerFileLimit) {
      stream->close();
      refuse(file.name + QStringLiteral(" 超过允许的大小。"));
    }
  }
  stream->close();
  return bytes;
}

}  // namespace

std::optional<QString> mimeTypeForExtension(const QString& name) {
  const QString extension = extensionOf(name);
  for (const ExtensionType& type : kExtensionTypes) {
    if (extension == QStringView(type.extension)) return QString::fromUtf16(type.mimeType);
  }
  return std::nullopt;
}

bool isDocumentReferenceType(const QString& name) {
  // Built once, on the first call. The comparison is case-sensitive, which works because
  // extensionOf has already lower-cased the name. Image and text extensions are not in the list,
  // so attachPickedFiles loads those into memory.
  static const QStringList documents{QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"),
                                     QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("xls"),
                                     QStringLiteral("xlsx"), QStringLiteral("zip"), QStringLiteral("7z")};
  return documents.contains(extensionOf(name));
}

// The file is taken by value so that the coroutine frame keeps its own copy across the wait.
QCoro::Task<QByteArray> readPickedFileBytes(PickedFile file) {
  // The reported size is tested first, so an empty or oversized file is refused without starting a
  // worker.
  if (file.size < 1) refuse(file.name + QStringLiteral(" 是空文件。"));
  if (file.size > kComposerFileLimit) refuse(file.name + QStringLiteral(" 超过 50 MB。"));
  // Captured by copy: the worker runs on another thread and must not depend on the coroutine's
  // frame still being there.
  auto read = [file] { return readStreamBounded(file); };
  QFuture<WorkerOutcome<QByteArray>> reading = startOnWorker(std::move(read));
  WorkerOutcome<QByteArray> outcome = co_await reading;
  QByteArray bytes = takeOutcome(std::move(outcome));
  // A file can report a positive size and still yield no bytes, so emptiness is tested again on
  // the real content.
  if (bytes.isEmpty()) refuse(file.name + QStringLiteral(" 是空文件。"));
  co_return bytes;
}

AssistantOutgoingAttachment imageAttachmentFrom(const PickedImage& image) {
  const QString name = QFileInfo(image.path).fileName();
  // The type given by the picker wins, and the extension is consulted only when there is none. For
  // example, "IMG.JPG" without a type becomes image/jpeg, while "scan.pdf" resolves to
  // application/pdf and is refused on the next line.
  const std::optional<QString> mimeType = image.mimeType ? image.mimeType : mimeTypeForExtension(name);
  if (!mimeType || !mimeType->startsWith(QStringLiteral("image/"))) refuse(name + QStringLiteral(" 的图片格式暂不支持。"));
  if (image.length < 1) refuse(name + QStringLiteral(" 是空文件。"));
  if (image.length > kComposerFileLimit) refuse(name + QStringLiteral(" 超过 50 MB。"));
  AssistantOutgoingAttachment attachment;
  attachment.name = name;
  attachment.mimeType = *mimeType;
  attachment.bytes = image.bytes;
  return attachment;
}

// Builds a short text that describes the resource in place of its content. The result has six
// lines, or seven when the trimmed summary is not empty. The last line tells the assistant that
// the file body was not uploaded and that it must not claim to have read the archive.
AssistantOutgoingAttachment libraryReferenceAttachment(const AssistantResource& resource) {
  QStringList lines{QStringLiteral("这是用户从本机Kiwo资源库主动添加的资源引用。"),
                    QStringLiteral("资源名称：") + resource.fileName, QStringLiteral("来源：") + resource.sourceTitle,
                    QStringLiteral("类型：courseArchive"),
                    QStringLiteral("大小：") + QString::number(resource.byteCount) + QStringLiteral(" 字节")};
  const QString summary = resource.summary.trimmed();
  if (!summary.isEmpty()) lines.append(QStringLiteral("说明：") + summary);
  lines.append(QStringLiteral("资源文件正文未上传；不要声称已经读取压缩包内部内容。"));
  AssistantOutgoingAttachment attachment;
  attachment.name = resource.fileName;
  attachment.mimeType = QStringLiteral("text/plain");
  attachment.resourceId = resource.id;
  // The size of the real resource is kept separately, because bytes holds only the description
  // text.
  attachment.resourceByteCount = resource.byteCount;
  attachment.bytes = lines.join(u'\n').toUtf8();
  return attachment;
}

// The sleeper is read from the member seams_, as the parameter has already been moved from. This
// relies on seams_ being declared before sleeper_ in the class. A sleeper passed in is held by
// reference and must outlive this object. The controller and library are not owned; their
// QPointers become null when those objects are destroyed.
AssistantPageState::AssistantPageState(AssistantController* controller, AssistantResourceLibrary* library, Seams seams,
                                       QObject* parent)
    : QObject(parent),
      controller_(controller),
      library_(library),
      seams_(std::move(seams)),
      sleeper_(seams_.sleeper ? *seams_.sleeper : systemSleeper()) {}

// Only flips the flag that handlers read after their waits. Pending attachments stay, and
// changed() is not emitted.
void AssistantPageState::setShown(bool shown) { shown_ = shown; }

void AssistantPageState::removePendingAttachment(qsizetype index) {
  // An index that no longer fits the list is ignored, and no signal is sent.
  if (index < 0 || index >= pendingAttachments_.size()) return;
  pendingAttachments_.removeAt(index);
  emit changed();
}

// A shorter list is taken whole and an empty one clears the composer. Only the count is limited
// here; the size limits belong to addComposerAttachments.
void AssistantPageState::setComposerAttachments(const QList<AssistantOutgoingAttachment>& attachments) {
  pendingAttachments_ = attachments.mid(0, kComposerAttachmentLimit);
  emit changed();
}

void AssistantPageState::clearPendingAttachments() {
  pendingAttachments_.clear();
  emit changed();
}

QString AssistantPageState::translated(const QString& text) const {
  return seams_.translate ? seams_.translate(text) : text;
}

// Does nothing once the controller is gone, so callers need not test it before reporting. It does
// read a member, so after a wait they must first check that the page itself still exists.
void AssistantPageState::showFailure(const std::exception& error) {
  if (controller_) controller_->setAssistantStatus(error);
}

// All or nothing: each check runs before the pending list is replaced, so a refused batch leaves
// the earlier attachments as they were. While the page is hidden the call returns without a
// message.
void AssistantPageState::addComposerAttachments(const QList<AssistantOutgoingAttachment>& attachments) {
  if (!shown_ || attachments.isEmpty() || !controller_) return;
  auto refuseWith = [this](const QString& text) { showFailure(AssistantServiceException(text)); };
  // With two attachments pending and two more offered, 2 + 2 = 4 exceeds 3 and neither new one is
  // added.
  if (pendingAttachments_.size() + attachments.size() > kComposerAttachmentLimit) {
    refuseWith(QStringLiteral("一次最多添加 3 个附件。"));
    return;
  }
  for (const AssistantOutgoingAttachment& attachment : attachments) {
    // Mail references are exempt from the limit per item, but their display size still counts
    // towards a total below.
    if (!attachment.mailReference && attachment.displaySize() > kComposerFileLimit) {
      refuseWith(attachment.name + QStringLiteral(" 超过 50 MB。"));
      return;
    }
  }
  QList<AssistantOutgoingAttachment> all = pendingAttachments_;
  all.append(attachments);
  // Two separate budgets over old and new attachments together. In-memory items of 30 MiB and 25
  // MiB make 55 and are refused, while three local file references of 50 MiB each make exactly 150
  // MiB and pass, since only a larger sum is refused.
  qint64 inMemory = 0;
  qint64 references = 0;
  for (const AssistantOutgoingAttachment& attachment : all) {
    (isLocalFileReference(attachment) ? references : inMemory) += attachment.displaySize();
  }
  if (inMemory > kComposerFileLimit) {
    refuseWith(QStringLiteral("附件总大小不能超过 50 MB。"));
    return;
  }
  if (references > kComposerReferenceLimit) {
    refuseWith(QStringLiteral("待提交作业文件总大小不能超过 150 MB。"));
    return;
  }
  pendingAttachments_ = std::move(all);
  emit changed();
}

QCoro::Task<void> AssistantPageState::chooseAttachmentSource() {
  if (!seams_.chooseAttachmentSource) co_return;
  const QPointer<AssistantPageState> self(this);
  QCoro::Task<std::optional<AssistantAttachmentSource>> choosing = seams_.chooseAttachmentSource();
  const std::optional<AssistantAttachmentSource> source = co_await std::move(choosing);
  // The self test has to come first: shown_ is a member, and reading it after the page was
  // destroyed would be undefined behaviour. The same order is needed after the other waits.
  if (!self || !shown_ || !source) co_return;
  switch (*source) {
    case AssistantAttachmentSource::resourceLibrary: {
      // A missing library is reported to the user, whereas a seam that was not filled in ends the
      // handler silently.
      if (!library_) {
        showFailure(AssistantServiceException(QStringLiteral("Kiwo资源库暂不可用。")));
        co_return;
      }
      if (!seams_.openResourceLibrary) co_return;
      QCoro::Task<std::optional<AssistantResource>> picking = seams_.openResourceLibrary(true);
      const std::optional<AssistantResource> resource = co_await std::move(picking);
      if (self && shown_ && resource) attachLibraryResource(*resource);
      co_return;
    }
    case AssistantAttachmentSource::camera: {
      QCoro::Task<void> taking = attachCameraPhoto();
      // Nothing of this object is used after the wait, so no further check is needed here; the
      // called handler makes its own checks.
      co_await std::move(taking);
      co_return;
    }
    case AssistantAttachmentSource::photos: {
      QCoro::Task<void> picking = attachPickedImages();
      co_await std::move(picking);
      co_return;
    }
    case AssistantAttachmentSource::files: {
      QCoro::Task<void> picking = attachPickedFiles();
      co_await std::move(picking);
      co_return;
    }
  }
}

// Converts the picked files in order, and the first failure drops the whole batch. Document types
// become references by path, and the others are read into memory one after another.
QCoro::Task<void> AssistantPageState::attachPickedFiles() {
  if (!seams_.pickFiles) co_return;
  const QPointer<AssistantPageState> self(this);
  QCoro::Task<QList<PickedFile>> picking = seams_.pickFiles();
  const QList<PickedFile> files = co_await std::move(picking);
  if (!self || !shown_ || files.isEmpty()) co_return;
  QList<AssistantOutgoingAttachment> attachments;
  std::optional<AssistantServiceException> failure;
  for (const PickedFile& file : files) {
    const std::optional<QString> mimeType = mimeTypeForExtension(file.name);
    if (!mimeType) {
      failure = AssistantServiceException(file.name + QStringLiteral(" 的格式暂不支持。"));
      break;
    }
    // Document types carry only path and size, with no bytes. A file that offers just a stream and
    // no path is therefore refused here, even though readPickedFileBytes could have read it.
    if (isDocumentReferenceType(file.name)) {
      const QString path = file.path.trimmed();
      if (path.isEmpty() || file.size < 1) {
        failure = AssistantServiceException(file.name + QStringLiteral(" 无法作为本机作业文件读取。"));
        break;
      }
      if (file.size > kComposerFileLimit) {
        failure = AssistantServiceException(file.name + QStringLiteral(" 超过 50 MB。"));
        break;
      }
      AssistantOutgoingAttachment reference;
      reference.name = file.name;
      reference.mimeType = *mimeType;
      reference.localFilePath = path;
      reference.localFileSize = file.size;
      attachments.append(reference);
      continue;
    }
    QByteArray bytes;
    try {
      QCoro::Task<QByteArray> reading = readPickedFileBytes(file);
      bytes = co_await std::move(reading);
    } catch (const AssistantServiceException& error) {
      // The error is only stored here. Showing it uses this object, which may have been destroyed
      // during the read, so the page is checked first and the message follows after the loop.
      // Exceptions of other types leave through the task to whoever awaits it.
      failure = error;
    }
    if (!self || !shown_) co_return;
    if (failure) break;
    AssistantOutgoingAttachment attachment;
    attachment.name = file.name;
    attachment.mimeType = *mimeType;
    attachment.bytes = bytes;
    attachments.append(attachment);
  }
  if (failure) {
    showFailure(*failure);
    co_return;
  }
  // The count limit and the totals are applied here to the batch as a whole.
  addComposerAttachments(attachments);
}

QCoro::Task<void> AssistantPageState::attachPickedImages() {
  if (!seams_.pickImages) co_return;
  const QPointer<AssistantPageState> self(this);
  QCoro::Task<QList<PickedImage>> picking = seams_.pickImages();
  const QList<PickedImage> images = co_await std::move(picking);
  if (!self || !shown_ || images.isEmpty()) co_return;
  QList<AssistantOutgoingAttachment> attachments;
  // Conversion involves no wait, so the page cannot change in between. One unusable image throws
  // out of the loop, and the images already converted are discarded with it.
  try {
    for (const PickedImage& image : images) attachments.append(imageAttachmentFrom(image));
  } catch (const AssistantServiceException& error) {
    showFailure(error);
    co_return;
  }
  addComposerAttachments(attachments);
}

QCoro::Task<void> AssistantPageState::attachCameraPhoto() {
  if (!seams_.takePhoto) co_return;
  const QPointer<AssistantPageState> self(this);
  QCoro::Task<std::optional<PickedImage>> taking = seams_.takePhoto();
  const std::optional<PickedImage> photo = co_await std::move(taking);
  if (!self || !shown_ || !photo) co_return;
  try {
    addComposerAttachments({imageAttachmentFrom(*photo)});
  } catch (const AssistantServiceException& error) {
    showFailure(error);
  }
}

// Looks the resource up again by id, because the library may have changed since the user picked
// it. Exactly one match is required: none means it was removed, and duplicates are refused with
// the same text. The attachment is built from the library's current entry, not from the object
// passed in.
void AssistantPageState::attachLibraryResource(const AssistantResource& resource) {
  if (!library_) {
    showFailure(AssistantServiceException(QStringLiteral("Kiwo资源库暂不可用。")));
    return;
  }
  const QList<AssistantResource>& loaded = library_->resources();
  const auto matches = std::count_if(loaded.cbegin(), loaded.cend(),
                                     [&](const AssistantResource& entry) { return entry.id == resource.id; });
  if (matches != 1) {
    showFailure(AssistantServiceException(QStringLiteral("这个资源已不存在。")));
    return;
  }
  const auto found = std::find_if(loaded.cbegin(), loaded.cend(),
                                  [&](const AssistantResource& entry) { return entry.id == resource.id; });
  addComposerAttachments({libraryReferenceAttachment(*found)});
}

// Only FilePreviewFailure becomes status text, with a general message when it carries none. Other
// exceptions pass on to the awaiter.
QCoro::Task<void> AssistantPageState::openLibraryResource(AssistantResource resource) {
  if (!seams_.openFilePreview) co_return;
  const QPointer<AssistantPageState> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> previewing = seams_.openFilePreview(resource.mimeType, resource.path, resource.fileName);
    co_await std::move(previewing);
  } catch (const FilePreviewFailure& error) {
    failure = error.message() ? *error.message() : QStringLiteral("无法打开这个资源。");
  }
  if (failure && self && shown_) showFailure(AssistantServiceException(*failure));
}

QCoro::Task<void> AssistantPageState::confirmDeleteResource(AssistantResource resource) {
  if (!library_ || !seams_.confirm) co_return;
  const QPointer<AssistantPageState> self(this);
  AssistantConfirmDialog dialog{QStringLiteral("删除资源？"),
                                QStringLiteral("“") + resource.fileName + QStringLiteral("”会从这台设备的Kiwo资源库中删除。"),
                                QStringLiteral("取消"), QStringLiteral("删除")};
  QCoro::Task<bool> asking = seams_.confirm(std::move(dialog));
  const bool confirmed = co_await std::move(asking);
  // Whether the page is shown is not asked here: a confirmed deletion goes ahead even if the page
  // was hidden meanwhile, and only the failure message depends on it. The library is tested again
  // because it can disappear while the dialog is open.
  if (!self || !confirmed || !library_) co_return;
  std::optional<QString> failure;
  try {
    QCoro::Task<void> deleting = library_->deleteResource(resource);
    co_await std::move(deleting);
  } catch (const std::exception& error) {
    failure = AssistantController::assistantErrorText(error);
  }
  if (failure && self && shown_) showFailure(AssistantServiceException(*failure));
}

QCoro::Task<void> AssistantPageState::browseLibrary() {
  if (!library_) {
    showFailure(AssistantServiceException(QStringLiteral("Kiwo资源库暂不可用。")));
    co_return;
  }
  if (!seams_.openResourceLibrary) co_return;
  // False opens the sheet for browsing rather than picking, so the returned resource is ignored.
  QCoro::Task<std::optional<AssistantResource>> browsing = seams_.openResourceLibrary(false);
  co_await std::move(browsing);
}

QCoro::Task<void> AssistantPageState::openLibraryBrowser() {
  const QPointer<AssistantPageState> self(this);
  // The lambda holds a QPointer because closeDrawerThen may call it after a wait, when the page
  // may be gone. It is not a coroutine itself and only passes on a task, hence nothingToRun for
  // the empty case.
  std::function<QCoro::Task<void>()> browse = [self]() -> QCoro::Task<void> {
    if (!self) return nothingToRun();
    return self->browseLibrary();
  };
  QCoro::Task<void> running = closeDrawerThen(std::move(browse));
  co_await std::move(running);
}

// Runs the action at once when the drawer is closed; otherwise it closes the drawer and waits 260
// ms first, dropping the action if the page went away or was hidden by then. The action is taken
// by value so that it survives that wait.
QCoro::Task<void> AssistantPageState::closeDrawerThen(std::function<QCoro::Task<void>()> action) {
  const QPointer<AssistantPageState> self(this);
  if (seams_.isDrawerOpen && seams_.isDrawerOpen()) {
    if (seams_.closeDrawer) seams_.closeDrawer();
    QCoro::Task<void> waiting = sleeper_.sleepFor(std::chrono::milliseconds(260));
    co_await std::move(waiting);
    if (!self || !shown_) co_return;
  }
  QCoro::Task<void> running = action();
  co_await std::move(running);
}

// One form serves both cases: with a memory its content is prefilled and the entry with that id is
// edited, without one a new memory is added. The parameter is a copy, so the id is still valid
// after the dialog.
QCoro::Task<void> AssistantPageState::openMemoryEditor(std::optional<AssistantMemory> memory) {
  if (!seams_.editText || !controller_) co_return;
  const QPointer<AssistantPageState> self(this);
  AssistantTextForm form;
  form.modalKey = QStringLiteral("assistant-memory-editor");
  form.title = translated(memory ? QStringLiteral("编辑记忆") : QStringLiteral("添加记忆"));
  form.initialText = memory ? memory->content : QString();
  form.maxLength = 1000;
  form.buttonLabel = QStringLiteral("保存");
  QCoro::Task<std::optional<QString>> editing = seams_.editText(std::move(form));
  const std::optional<QString> text = co_await std::move(editing);
  if (!self || !shown_ || !text || !controller_) co_return;
  std::optional<QString> failure;
  try {
    if (memory) {
      QCoro::Task<void> saving = controller_->editMemory(memory->id, *text);
      co_await std::move(saving);
    } else {
      QCoro::Task<void> saving = controller_->addMemory(*text);
      co_await std::move(saving);
    }
  } catch (const std::exception& error) {
    failure = AssistantController::assistantErrorText(error);
  }
  if (failure && self && shown_) showFailure(AssistantServiceException(*failure));
}

QCoro::Task<void> AssistantPageState::confirmDeleteMemory(AssistantMemory memory) {
  if (!seams_.confirm || !controller_) co_return;
  const QPointer<AssistantPageState> self(this);
  AssistantConfirmDialog dialog{QStringLiteral("删除记忆？"), QString(), QStringLiteral("取消"), QStringLiteral("删除")};
  QCoro::Task<bool> asking = seams_.confirm(std::move(dialog));
  const bool confirmed = co_await std::move(asking);
  // As with resources, a confirmed deletion proceeds even if the page is now hidden; the
  // controller is tested again because it can vanish during the dialog.
  if (!self || !confirmed || !controller_) co_return;
  std::optional<QString> failure;
  try {
    QCoro::Task<void> deleting = controller_->deleteMemory(memory.id);
    co_await std::move(deleting);
  } catch (const std::exception& error) {
    failure = AssistantController::assistantErrorText(error);
  }
  if (failure && self && shown_) showFailure(AssistantServiceException(*failure));
}

QCoro::Task<void> AssistantPageState::startNewConversationFromPage() {
  if (!controller_) co_return;
  const QPointer<AssistantPageState> self(this);
  QCoro::Task<void> starting = controller_->startNewConversation();
  co_await std::move(starting);
  if (!self || !shown_) co_return;
  // Each seam is tested before its call, since calling an empty std::function throws
  // std::bad_function_call.
  if (seams_.isDrawerOpen && seams_.isDrawerOpen() && seams_.closeDrawer) seams_.closeDrawer();
  if (seams_.scheduleScrollToEnd) seams_.scheduleScrollToEnd();
}

// Message edits allow 4000 characters, against 1000 for memories. A closed form gives no text and
// leaves the conversation untouched. Errors from editUserMessage are not caught here and reach the
// awaiter.
QCoro::Task<void> AssistantPageState::openEditMessageDialog(AssistantMessagePtr message) {
  if (!seams_.editText || !controller_ || !message) co_return;
  const QPointer<AssistantPageState> self(this);
  AssistantTextForm form;
  form.modalKey = QStringLiteral("assistant-edit-message-modal");
  form.title = translated(QStringLiteral("编辑消息"));
  form.initialText = message->content;
  form.maxLength = 4000;
  form.buttonLabel = QStringLiteral("从这里发送");
  form.fieldKey = QStringLiteral("assistant-edit-message-field");
  QCoro::Task<std::optional<QString>> editing = seams_.editText(std::move(form));
  const std::optional<QString> text = co_await std::move(editing);
  if (!self || !shown_ || !text || !controller_) co_return;
  QCoro::Task<void> sending = controller_->editUserMessage(message, *text);
  co_await std::move(sending);
  if (self && shown_ && seams_.scheduleScrollToEnd) seams_.scheduleScrollToEnd();
}

void AssistantPageState::copyMessageText(const AssistantMessage& message) {
  // Only assistant messages go through the newline repair; a user's own text is copied exactly as
  // typed, so a literal backslash-n in it stays.
  const QString text = message.isAssistant() ? repairEscapedNewlines(message.content) : message.content;
  if (seams_.setClipboardText) seams_.setClipboardText(text);
  if (shown_ && seams_.showToast) seams_.showToast(QStringLiteral("已复制"), std::chrono::seconds(4));
}

QCoro::Task<void> AssistantPageState::reviewMemorySuggestion(AssistantMessagePtr message,
                                                             AssistantMemorySuggestionPtr suggestion, bool edit) {
  if (!controller_ || !suggestion) co_return;
  const QPointer<AssistantPageState> self(this);
  // Without editing, the suggestion is saved as it stands and no wait precedes the save, so the
  // controller check above still holds. With editing, the form's text replaces this value, and the
  // page and controller are checked again after the wait.
  QString content = suggestion->content;
  if (edit) {
    if (!seams_.editText) co_return;
    AssistantTextForm form;
    form.modalKey = QStringLiteral("assistant-memory-suggestion-editor");
    form.title = translated(QStringLiteral("编辑记忆建议"));
    form.initialText = suggestion->content;
    form.maxLength = 1000;
    form.buttonLabel = QStringLiteral("保存");
    QCoro::Task<std::optional<QString>> editing = seams_.editText(std::move(form));
    const std::optional<QString> text = co_await std::move(editing);
    if (!self || !shown_ || !text || !controller_) co_return;
    content = *text;
  }
  std::optional<QString> failure;
  try {
    QCoro::Task<void> saving = controller_->saveMemorySuggestion(message, suggestion, content);
    co_await std::move(saving);
  } catch (const std::exception& error) {
    failure = AssistantController::assistantErrorText(error);
  }
  if (failure && self && shown_) showFailure(AssistantServiceException(*failure));
}

// Checks run from general to specific: an agent must exist, the type must have a spec, the
// declared confirmation must agree with that spec, and the type must be supported. Only then are
// quiz actions put to the user and the action run.
QCoro::Task<void> AssistantPageState::guardUndeclaredConfirmation(AssistantAction action) {
  if (!controller_) co_return;
  AssistantAgentServices* agent = controller_->agent();
  if (!agent) {
    showFailure(AssistantServiceException(QStringLiteral("Kiwo暂时不可用。")));
    co_return;
  }
  AssistantActionSpec spec;
  try {
    spec = agent->actionSpecFor(action.type);
  } catch (const std::exception& error) {
    showFailure(error);
    co_return;
  }
  // Refused in one direction only: the spec demands confirmation and the action says it needs
  // none. An action that asks for confirmation where the spec does not passes.
  if (spec.requiresConfirmation && !action.requiresConfirmation) {
    showFailure(AssistantServiceException(QStringLiteral("Kiwo返回了未声明确认要求的操作，已阻止执行。")));
    co_return;
  }
  if (spec.executionMode == AssistantToolExecutionMode::unsupported) {
    showFailure(AssistantServiceException(QStringLiteral("Kiwo暂时不可用。")));
    co_return;
  }
  const QPointer<AssistantPageState> self(this);
  if (action.type == AssistantActionType::startQuizAttempt || action.type == AssistantActionType::saveQuizAnswers ||
      action.type == AssistantActionType::submitQuizAttempt) {
    QCoro::Task<bool> asking = confirmQuizAction(action);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed || !controller_) co_return;
  }
  std::optional<QString> failure;
  try {
    // The second argument is the action's own flag. After the check above it is true whenever the
    // spec requires confirmation. The page's runner takes precedence over the agent's.
    QCoro::Task<void> running = seams_.runAction ? seams_.runAction(action, action.requiresConfirmation)
                                                 : agent->executeConfirmedAction(action, action.requiresConfirmation);
    co_await std::move(running);
  } catch (const std::exception& error) {
    failure = AssistantController::assistantErrorText(error);
  }
  // Unlike most handlers, this one reports a failure even when the page is hidden, as long as the
  // object exists.
  if (failure && self) showFailure(AssistantServiceException(*failure));
}

// Without a confirm seam the answer is false, so a quiz action cannot run unasked. Saving and
// submitting name the number of answer fields in the text: twelve responses show as 12.
QCoro::Task<bool> AssistantPageState::confirmQuizAction(AssistantAction action) {
  if (!seams_.confirm) co_return false;
  const QString n = QString::number(action.quizResponses.size());
  AssistantConfirmDialog dialog;
  dialog.cancelLabel = QStringLiteral("取消");
  switch (action.type) {
    case AssistantActionType::startQuizAttempt:
      dialog.title = QStringLiteral("确认开始 Quiz");
      dialog.text = QStringLiteral("将创建新的作答 attempt。开始后，Kiwo需要重新读取题目。");
      dialog.confirmLabel = QStringLiteral("开始");
      break;
    case AssistantActionType::saveQuizAnswers:
      dialog.title = QStringLiteral("确认保存答案");
      dialog.text = QStringLiteral("将保存 ") + n + QStringLiteral(" 个答案字段，保留本次 attempt，尚不会交卷。");
      dialog.confirmLabel = QStringLiteral("保存答案");
      break;
    case AssistantActionType::submitQuizAttempt:
      dialog.title = QStringLiteral("确认最终交卷");
      dialog.text = QStringLiteral("将提交 ") + n + QStringLiteral(" 个答案字段并结束本次 attempt。提交后不可撤回。");
      dialog.confirmLabel = QStringLiteral("最终交卷");
      break;
    // Other action types are never confirmed here; the guard calls this method only for the three
    // types above.
    default:
      co_return false;
  }
  QCoro::Task<bool> asking = seams_.confirm(std::move(dialog));
  const bool confirmed = co_await std::move(asking);
  // Only a local is used after the wait, so the answer can be returned even if the page is gone;
  // the guard then checks the page itself.
  co_return confirmed;
}

}  // namespace zota

#include "moc_assistant_page_state.cpp"

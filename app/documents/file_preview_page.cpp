/*
 * Shows a local file inside the app and lets the user save it or hand it to another program. The
 * constructor builds PDF and picture bodies at once, while text starts as a spinner and is read on
 * a worker after the first show event. Bodies are swapped through setBody, which keeps body_ and
 * pdf_ in step. Saving is a coroutine guarded by busy_ that ends in the download folder or in a
 * save dialog. The page can close during a wait, so the coroutines test a QPointer or a predicate
 * after resuming.
 */
#include "app/documents/file_preview_page.h"

#include "app/base/atomic_file.h"
#include "app/base/errors.h"
#include "app/base/private_work_folder.h"
#include "app/base/worker.h"
#include "app/documents/download_folder.h"
#include "app/documents/open_with_system.h"
#include "app/documents/pdf_viewer.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "plugins/file_selector/file_selector_service.h"

#include <QAbstractScrollArea>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

const QString kMissingText = QStringLiteral("本机文件不可用，请返回重新下载。");
const QString kFallbackText = QStringLiteral("此文件暂不支持内嵌预览");
const QString kSaveLabel = QStringLiteral("保存或分享");
const QString kOpenWithLabel = QStringLiteral("用其他应用打开");
const QString kOpenFailedToast = QStringLiteral("无法打开这个文件。");
const QString kSavedToast = QStringLiteral("文件已保存到下载位置");
const QString kSaveFailedToast = QStringLiteral("文件操作未完成，请重试。");
const QString kSaveDialogTitle = QStringLiteral("保存文件");
const QString kCoursewarePrefix = QStringLiteral(".zota-courseware-");

// Takes what follows the last dot, lower-cased: "scan.WEBP" gives "webp". A name without a dot, or
// one ending in a dot, gives an empty string, which matches none of the extension lists.
QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A picture fitted into the view without cropping, zoomed 1 to 8 times about the pointer and panned by
// dragging or scrolling while larger than the view.
class PicturePreview : public QAbstractScrollArea {
 public:
  PicturePreview(QImage image, QWidget* parent) : QAbstractScrollArea(parent), image_(std::move(image)) {
    setObjectName(QStringLiteral("file-preview-picture"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The viewport paints no background of its own, so the page's filled background shows around
    // the picture.
    viewport()->setAutoFillBackground(false);
  }

  qreal zoom() const { return zoom_; }

  // Keeps the picture point under the anchor in place. For a picture as wide as the view, going
  // from zoom 1 to 2 at x = 100 with no scroll gives content 100 and factor 2, so the bar moves to
  // 100 * 2 - 100 = 100 and the same point stays at x = 100.
  void setZoom(qreal zoom, QPointF anchor) {
    zoom = std::clamp<qreal>(zoom, 1, 8);
    // At a limit the clamped value equals the current zoom, so further wheel or pinch steps cause
    // no scrolling or repaint.
    if (qFuzzyCompare(zoom, zoom_)) return;
    const QPointF content(horizontalScrollBar()->value() + anchor.x(), verticalScrollBar()->value() + anchor.y());
    const qreal factor = zoom / zoom_;
    zoom_ = zoom;
    // The ranges must grow before the values are set, because a scroll bar clamps its value to its
    // current range.
    relayout();
    horizontalScrollBar()->setValue(int(std::lround(content.x() * factor - anchor.x())));
    verticalScrollBar()->setValue(int(std::lround(content.y() * factor - anchor.y())));
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF shown = shownSize();
    // A picture narrower than the view is centred: 600 in a view of 800 starts at 100. A wider one
    // starts at minus the scroll value, since the first term is then 0.
    const qreal x = std::max<qreal>(0, (viewport()->width() - shown.width()) / 2) - horizontalScrollBar()->value();
    const qreal y = std::max<qreal>(0, (viewport()->height() - shown.height()) / 2) - verticalScrollBar()->value();
    painter.drawImage(QRectF(QPointF(x, y), shown), image_);
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
  }
  void wheelEvent(QWheelEvent* event) override {
    // At zoom 1 there is nothing to scroll, so the plain wheel zooms; above that it scrolls unless
    // Ctrl is held. One notch of 120 units multiplies the zoom by 1.15, two notches by about 1.32,
    // and a notch back divides by 1.15.
    if (event->modifiers() & Qt::ControlModifier || zoom_ == 1) {
      setZoom(zoom_ * std::pow(1.15, event->angleDelta().y() / 120.0), event->position());
      event->accept();
      return;
    }
    QAbstractScrollArea::wheelEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override { dragFrom_ = event->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragFrom_) return;
    const QPoint delta = event->position().toPoint() - *dragFrom_;
    // The start point moves along with the pointer, so the next event applies just its own step
    // instead of the whole distance again.
    dragFrom_ = event->position().toPoint();
    // Subtracting makes the picture follow the pointer: dragging right lowers the scroll value.
    // The bars clamp the value at both ends.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragFrom_.reset(); }
  // Toggles between the fitted size and zoom 2. From a zoom such as 5 a double click goes back to
  // 1 first.
  void mouseDoubleClickEvent(QMouseEvent* event) override { setZoom(zoom_ > 1 ? 1 : 2, event->position()); }
  // Touchpad pinches arrive here as native gestures. The value is a relative step, so 0.1
  // multiplies the current zoom by 1.1.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        setZoom(zoom_ * (1 + gesture->value()), gesture->position());
        return true;
      }
    }
    return QAbstractScrollArea::viewportEvent(event);
  }
  // paintEvent works out the picture's position from the bars, so a scroll needs a repaint of the
  // viewport and no moving of child widgets.
  void scrollContentsBy(int, int) override { viewport()->update(); }

 private:
  // The size at zoom 1, which also enlarges small pictures: 400 by 300 in a view of 800 by 700
  // becomes 800 by 600. An empty view gives an invalid size, for which relayout sets both ranges
  // to 0.
  QSizeF fittedSize() const {
    const QSizeF view = viewport()->size();
    if (image_.isNull() || view.isEmpty()) return {};
    return QSizeF(image_.size()).scaled(view, Qt::KeepAspectRatio);
  }
  QSizeF shownSize() const { return fittedSize() * zoom_; }
  // Must run after a change of zoom or view size. With a view 800 wide and a picture shown 1600
  // wide the range is 0 to 800; rounding up keeps the last partial pixel reachable.
  void relayout() {
    const QSizeF shown = shownSize();
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(shown.width())) - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(shown.height())) - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
  }

  QImage image_;
  qreal zoom_ = 1;
  // The pointer position of the last press or move; empty while no drag is under way, which makes
  // mouseMoveEvent ignore plain movement.
  std::optional<QPoint> dragFrom_;
};

// The holder has no parent yet; setBody puts it into the page's layout, which makes the page its
// owner.
QWidget* centredText(const QString& source, const QString& objectName) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  auto* text = new TranslatedText(source);
  text->setObjectName(objectName);
  text->setTextStyle(AppTextStyle::bodyLarge);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addStretch(1);
  column->addWidget(text);
  column->addStretch(1);
  return holder;
}

// The lambda owns a copy of the path, so the read does not depend on the page staying alive. What
// readPreviewText throws comes back in the outcome's error.
QFuture<WorkerOutcome<QString>> startTextRead(QString path) {
  return startOnWorker([path] { return readPreviewText(path); });
}

// Made outside the coroutines: g++ 12 destroys the captures of a lambda created in a coroutine twice.
std::function<bool()> previewWanted(QPointer<QWidget> page, std::function<bool()> isActive) {
  // The page is tested first, so isActive is not called once the page is gone. An empty isActive
  // counts as still wanted.
  return [page, isActive] { return !page.isNull() && (!isActive || isActive()); };
}

// The auto transform applies the orientation stored in the picture, such as that of a photo taken
// upright. A failed read gives a null image, which the constructor turns into the fallback.
QImage decodePicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

QString filePreviewReferenceName(const FilePreviewOptions& options) {
  if (!options.embedded && options.title.contains(u'.')) return options.title;
  return options.path;
}

// The order decides when type and name disagree: "image/png" with the name "a.txt" is a picture. A
// text MIME type alone has no effect, so "text/markdown" with an unlisted extension gives none.
FilePreviewKind filePreviewKindFor(const QString& mimeType, const QString& referenceName) {
  const QString extension = extensionOf(referenceName);
  if (mimeType == u"application/pdf" || extension == u"pdf") return FilePreviewKind::pdf;
  static const QStringList pictures = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  if (mimeType.startsWith(QLatin1String("image/")) || pictures.contains(extension)) return FilePreviewKind::picture;
  static const QStringList texts = {"txt", "md", "csv", "json", "log", "xml", "yaml", "yml"};
  if (texts.contains(extension)) return FilePreviewKind::text;
  return FilePreviewKind::none;
}

QString readPreviewText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
  }
  // Tested before reading, so that a huge file is not loaded just to be refused. A file of exactly
  // 2,097,152 bytes passes.
  if (file.size() > kTextPreviewLimit) throw FormatError(QStringLiteral("Text preview exceeds limit"));
  // One byte past the limit tells a file that grew since it was measured.
  const QByteArray bytes = file.read(kTextPreviewLimit + 1);
  if (bytes.size() > kTextPreviewLimit) throw FormatError(QStringLiteral("Text preview exceeds limit"));
  // A failed read returns short or empty data instead of throwing, so without this test a read
  // error would look like a short text.
  if (file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  }
  return QString::fromUtf8(bytes);
}

// kind_ and fileExists_ are computed from options_, not from the parameter, which has been moved
// from by then. This relies on options_ being declared before them in the class.
FilePreviewPage::FilePreviewPage(FilePreviewOptions options, DownloadServices services, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      services_(std::move(services)),
      kind_(filePreviewKindFor(options_.mimeType, filePreviewReferenceName(options_))),
      fileExists_(QFileInfo(options_.path).isFile()) {
  setObjectName(QStringLiteral("file-preview-page"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ZotaMorePageBarOptions bar;
  bar.title = options_.title;
  // The coroutine starts at the call and goes on after its task object is dropped, so the result
  // need not be kept.
  bar.onSaveOrShare = [this] { auto saving = save(); };
  bar_ = new ZotaMorePageBar(std::move(bar), this);
  column->addWidget(bar_);

  if (!fileExists_) {
    setBody(centredText(kMissingText, QStringLiteral("file-preview-missing")));
    return;
  }
  switch (kind_) {
    case FilePreviewKind::pdf: {
      pdf_ = new PdfViewer(PdfViewerStyle::preview());
      // The viewer becomes the body before the file is opened; if opening fails, showFallback
      // replaces it through setBody, which also clears pdf_.
      setBody(pdf_);
      if (!pdf_->openFile(options_.path)) showFallback();
      break;
    }
    case FilePreviewKind::picture: {
      QImage image = decodePicture(options_.path);
      if (image.isNull()) {
        showFallback();
      } else {
        setBody(new PicturePreview(std::move(image), nullptr));
      }
      break;
    }
    case FilePreviewKind::text: {
      auto* spinner = new QWidget;
      auto* box = new QVBoxLayout(spinner);
      box->addStretch(1);
      box->addWidget(new ProgressSpinner(20), 0, Qt::AlignCenter);
      box->addStretch(1);
      spinner->setObjectName(QStringLiteral("file-preview-loading"));
      setBody(spinner);
      break;
    }
    case FilePreviewKind::none:
      showFallback();
      break;
  }
}

FilePreviewPage::~FilePreviewPage() = default;

void FilePreviewPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever the page reappears, so the flag keeps the read to a single
  // run.
  if (kind_ == FilePreviewKind::text && fileExists_ && !textStarted_) {
    textStarted_ = true;
    auto loading = loadText();
  }
}

QCoro::Task<void> FilePreviewPage::loadText() {
  QPointer<FilePreviewPage> self(this);
  QFuture<WorkerOutcome<QString>> reading = startTextRead(options_.path);
  WorkerOutcome<QString> read = co_await reading;
  // The page may have been destroyed during the read; from here on the code touches members, so
  // this test has to come first.
  if (!self) co_return;
  if (read.error) {
    showFallback();
    co_return;
  }
  auto* view = new QPlainTextEdit;
  view->setObjectName(QStringLiteral("file-preview-text"));
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setFrameShape(QFrame::NoFrame);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->document()->setDocumentMargin(12);
  const AppThemeTokens tokens = appThemeTokensOf(this);
  view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; }")
                          .arg(tokens.background.name(), tokens.textPrimary.name()));
  view->setFont(appTextStyleFont(AppTextStyle::bodyMedium, view->font()));
  // The value is dereferenced only here, after the error case has returned.
  view->setPlainText(*read.value);
  setBody(view);
}

bool FilePreviewPage::showsFallback() const {
  // The object name is the mark, so it must stay the same as the one given in showFallback.
  return body_ && body_->objectName() == QLatin1String("file-preview-fallback");
}

// Takes over a parentless widget and gives it the height left under the bar. The old body vanishes
// at once but is deleted later, from the event loop.
void FilePreviewPage::setBody(QWidget* body) {
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
    // Compared while body_ still holds the old widget, so pdfViewer() does not hand out a viewer
    // that is about to be deleted.
    if (body_ == pdf_) pdf_ = nullptr;
  }
  body_ = body;
  static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
  body_->show();
}

void FilePreviewPage::showFallback() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("file-preview-fallback"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  auto* text = new TranslatedText(kFallbackText);
  text->setObjectName(QStringLiteral("file-preview-fallback-text"));
  text->setTextStyle(AppTextStyle::bodyLarge);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* save = new PrimaryActionButton(kSaveLabel, [this] { auto saving = this->save(); });
  save->setObjectName(QStringLiteral("file-preview-save"));
  // A text read can fail while a save started from the bar is running, so the new button takes the
  // current state.
  save->setEnabled(!busy_);
  fallbackSave_ = save;
  auto* open = new PrimaryActionButton(kOpenWithLabel, [this] { openWithOtherApplication(); });
  open->setObjectName(QStringLiteral("file-preview-open-with"));
  column->addWidget(save, 0, Qt::AlignHCenter);
  column->addWidget(open, 0, Qt::AlignHCenter);
  column->addStretch(1);
  setBody(panel);
}

void FilePreviewPage::setBusy(bool busy) {
  // The signal marks real changes, not repeated calls with the same value.
  if (busy_ == busy) return;
  busy_ = busy;
  if (fallbackSave_) fallbackSave_->setEnabled(!busy);
  emit busyChanged(busy);
}

void FilePreviewPage::openWithOtherApplication() {
  try {
    openFileWithSystem(services_.launcher, options_.path);
  } catch (const Error&) {
    showToast(this, kOpenFailedToast, ZotaToastKind::danger);
  }
}

QCoro::Task<void> FilePreviewPage::save() {
  // Nothing suspends between this test and setBusy, so a second call on the UI thread finds the
  // flag set and ends.
  if (busy_) co_return;
  setBusy(true);
  QPointer<FilePreviewPage> self(this);
  // Copies live in the coroutine's frame and stay valid if the page is deleted during a wait.
  const FilePreviewOptions options = options_;
  const DownloadServices services = services_;
  bool failed = false;
  try {
    if (options.embedded) {
      const std::function<bool()> wanted = previewWanted(self.data(), options.isActive);
      auto saving = saveIntoDownloadFolder(services, QFileInfo(options.path).fileName(), wanted, options.path,
                                           DesktopDownloadPurpose::single);
      const std::optional<QString> saved = co_await std::move(saving);
      // An empty result, as when the embedding page no longer wants the file, shows no toast.
      if (saved && self) showToast(self, kSavedToast, ZotaToastKind::success);
    } else {
      auto saving = saveBytesAs(this, services, options.mimeType, options.path, options.title);
      co_await std::move(saving);
    }
  } catch (...) {
    // Only noted here, because the page must be known to exist before a toast is shown.
    failed = true;
  }
  if (!self) co_return;
  if (failed) showToast(self, kSaveFailedToast, ZotaToastKind::warning);
  setBusy(false);
}

QCoro::Task<void> openFilePreview(QWidget* context, DownloadServices services, QString mimeType, QString path,
                                  QString title) {
  Navigator* navigator = Navigator::of(context);
  // Checked before the page is made, so no page without an owner is left behind. The caller gets
  // the exception on awaiting the task.
  if (!navigator) throw StateError(QStringLiteral("No navigator"));
  FilePreviewOptions options;
  options.path = std::move(path);
  options.title = std::move(title);
  options.mimeType = std::move(mimeType);
  auto* page = new FilePreviewPage(std::move(options), std::move(services));
  Route* route = navigator->pushPage(page, QStringLiteral("FilePreviewPage"));
  auto closing = route->result();
  co_await std::move(closing);
}

QCoro::Task<void> saveBytesAs(QWidget* context, DownloadServices services, QString, QString sourcePath,
                              QString suggestedName) {
  static const QRegularExpression extensionPattern(QStringLiteral("\\.[a-zA-Z0-9]{1,12}\\z"));
  // Includes the dot, as in ".pdf"; without a match it is empty, and then neither name nor filter
  // is extended.
  const QString extension = extensionPattern.match(sourcePath).captured(0);
  QString name = suggestedName;
  if (!extensionPattern.match(suggestedName).hasMatch() && !extension.isEmpty()) name += extension;
  const QString title = translateAppText(appTextOf(context), kSaveDialogTitle);
  const QStringList allowed = extension.isEmpty() ? QStringList() : QStringList{extension.mid(1)};
  const std::function<bool()> isMounted = previewWanted(context, {});
  auto saving = saveFileToChosenPath(services, title, name, isMounted, sourcePath, allowed);
  co_await std::move(saving);
}

QCoro::Task<bool> saveFileToChosenPath(DownloadServices services, QString dialogTitle, QString fileName,
                                       std::function<bool()> isMounted, QString sourcePath,
                                       QStringList allowedExtensions) {
  if (!isMounted()) co_return false;
  if (!services.fileSelector) throw StateError(QStringLiteral("Save dialog unavailable"));
  plugins::SaveDialogRequest request;
  request.title = dialogTitle;
  request.proposedName = fileName;
  request.allowedExtensions = allowedExtensions;
  auto choosing = services.fileSelector->getSavePath(std::move(request));
  const std::optional<QString> chosen = co_await std::move(choosing);
  if (!chosen || !isMounted()) co_return false;
  const QString target = QFileInfo(*chosen).absoluteFilePath();
  // Copying a file over itself is pointless, so this counts as done. Cleaning both paths makes
  // "a/./b.pdf" equal to "a/b.pdf".
  if (QDir::cleanPath(target) == QDir::cleanPath(QFileInfo(sourcePath).absoluteFilePath())) co_return true;

  // Being beside the target keeps the final move within one folder's surroundings, and the target
  // stays untouched until the copy is complete. It stands before the try: if it throws, there is
  // no folder to remove.
  const QString hidden = createTemporaryFolder(QFileInfo(target).absolutePath(), kCoursewarePrefix);
  std::exception_ptr failure;
  bool saved = false;
  try {
    const QString copy = QDir(hidden).filePath(QStringLiteral("archive.zip"));
    QFuture<WorkerOutcome<void>> copying = startDurableCopy(sourcePath, copy);
    WorkerOutcome<void> copied = co_await copying;
    takeOutcome(std::move(copied));
    // Asked again after the copy; if the caller has gone, the chosen file is left as it was and
    // the result is false.
    if (isMounted()) {
      moveFileReplacing(copy, target);
      try {
        // The file is already in place, so a failed flush of the folder does not turn the save
        // into a failure.
        syncFolder(QFileInfo(target).absolutePath());
      } catch (const FileError&) {
      }
      saved = true;
    }
  } catch (...) {
    // Kept rather than thrown on, so that the hidden folder is removed first on success and
    // failure alike.
    failure = std::current_exception();
  }
  removeFolderTree(hidden);
  if (failure) std::rethrow_exception(failure);
  co_return saved;
}

}  // namespace zota

#include "moc_file_preview_page.cpp"

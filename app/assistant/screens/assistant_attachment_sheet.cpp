#include "app/assistant/screens/assistant_attachment_sheet.h"

#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace zota {
namespace {

char32_t sheetIcon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(U'?'); }

// The extensions the file dialog offers, as its filter.
QString pickerFilter() {
  static const char* const extensions[] = {"jpg", "jpeg", "png", "webp", "gif", "txt", "log", "md", "csv", "json", "yaml",
                                           "yml", "xml", "pdf", "doc", "docx", "ppt", "pptx", "xls", "xlsx", "zip", "7z"};
  QStringList patterns;
  for (const char* extension : extensions)
    if (mimeTypeForExtension(QStringLiteral("x.") + QString::fromLatin1(extension))) patterns.append(QStringLiteral("*.") + QString::fromLatin1(extension));
  return patterns.join(QLatin1Char(' '));
}

QCoro::Task<std::optional<AssistantAttachmentSource>> askAttachmentSource(QPointer<QWidget> page) {
  if (!page) co_return std::nullopt;
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 520;
  options.maxHeight = 360;
  options.frameKey = QStringLiteral("assistant-attachment-source-modal");
  options.semanticTitle = translateAppText(page, QStringLiteral("添加到对话"));
  Route* route = showZotaAdaptiveModal(
      [](QWidget* context, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        QPointer<QWidget> frame(context);
        return buildAttachmentSourceSheet(
            context, presentation == ZotaAdaptiveModalPresentation::dialog,
            [frame](AssistantAttachmentSource source) {
              if (Route* route = frame ? Route::of(frame) : nullptr) route->close(static_cast<int>(source));
            },
            [frame] {
              if (Route* route = frame ? Route::of(frame) : nullptr) route->close();
            });
      },
      page, options);
  QCoro::Task<QVariant> closing = route->result();
  const QVariant result = co_await std::move(closing);
  if (!result.isValid()) co_return std::nullopt;
  co_return static_cast<AssistantAttachmentSource>(result.toInt());
}

QCoro::Task<QList<PickedFile>> pickDesktopFiles(QPointer<QWidget> page) {
  QList<PickedFile> picked;
  if (!page) co_return picked;
  const QString filter = translateAppText(page, QStringLiteral("文件")) + QStringLiteral(" (") + pickerFilter() + QStringLiteral(")");
  const QStringList paths = QFileDialog::getOpenFileNames(page, translateAppText(page, QStringLiteral("添加到对话")), {}, filter);
  for (const QString& path : paths) {
    const QFileInfo info(path);
    picked.append(PickedFile{info.fileName(), path, info.size(), {}});
  }
  co_return picked;
}

QCoro::Task<QList<PickedImage>> pickDesktopImages(QPointer<QWidget> page) {
  QList<PickedImage> picked;
  if (!page) co_return picked;
  const QString filter = translateAppText(page, QStringLiteral("照片")) + QStringLiteral(" (*.jpg *.jpeg *.png *.webp *.gif)");
  const QStringList paths = QFileDialog::getOpenFileNames(page, translateAppText(page, QStringLiteral("照片")), {}, filter);
  for (const QString& path : paths) {
    if (std::optional<PickedImage> image = preparedAssistantImage(path)) picked.append(std::move(*image));
  }
  co_return picked;
}

QCoro::Task<std::optional<PickedImage>> noCamera() { co_return std::nullopt; }

}  // namespace

std::optional<PickedImage> preparedAssistantImage(const QString& path, const AssistantImageOptions& options) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid()) return std::nullopt;
  PickedImage image;
  image.path = path;
  if (size.width() <= options.maxWidth && size.height() <= options.maxHeight) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // More than the limit is never read: the intake refuses it by its length.
    image.length = file.size();
    if (image.length <= kComposerFileLimit) image.bytes = file.read(kComposerFileLimit);
    return image;
  }
  const QImage source = reader.read();
  if (source.isNull()) return std::nullopt;
  const QImage scaled = source.scaled(options.maxWidth, options.maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QBuffer buffer(&image.bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(options.quality);
  if (!writer.write(scaled.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  image.mimeType = QStringLiteral("image/jpeg");
  image.length = image.bytes.size();
  return image;
}

AttachmentSourceTile::AttachmentSourceTile(char32_t icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), label_(label) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(translateAppText(this, label));
  setMinimumHeight(96);
}

void AttachmentSourceTile::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal circle = 52;
  const QRectF disc((width() - circle) / 2, 8, circle, circle);
  painter.setPen(hasFocus() ? QPen(tokens.primary, 1.5) : Qt::NoPen);
  painter.setBrush(underMouse() ? tokens.border : tokens.surfaceMuted);
  painter.drawEllipse(disc);
  paintLucideIcon(painter, disc.adjusted(15, 15, -15, -15), icon_, tokens.textPrimary);
  QFont font = this->font();
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(tokens.textPrimary);
  const QRect text(0, static_cast<int>(disc.bottom()) + 6, width(), 22);
  painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(font).elidedText(translateAppText(this, label_), Qt::ElideRight, width()));
}

QWidget* buildAttachmentSourceSheet(QWidget* parent, bool dialogForm,
                                    std::function<void(AssistantAttachmentSource)> chosen,
                                    std::function<void()> close) {
  auto* sheet = new QWidget(parent);
  sheet->setObjectName(QStringLiteral("assistant-attachment-source-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 16, 16, 20);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* title = new TranslatedText(QStringLiteral("添加到对话"), sheet);
  QFont titleFont = title->font();
  titleFont.setPixelSize(17);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(appThemeTokensOf(parent).textPrimary.name()));
  header->addWidget(title, 1);
  if (dialogForm) {
    auto* closeButton = new KitIconButton(sheetIcon("x"), 18, QStringLiteral("关闭"), sheet);
    closeButton->setObjectName(QStringLiteral("assistant-attachment-source-close"));
    closeButton->setAction(close);
    header->addWidget(closeButton);
  }
  column->addLayout(header);
  struct Source {
    const char* icon;
    const char* label;
    const char* key;
    AssistantAttachmentSource source;
  };
  const Source sources[] = {
      {"library", "资源库", "assistant-attachment-source-resource", AssistantAttachmentSource::resourceLibrary},
      {"camera", "相机", "assistant-attachment-source-camera", AssistantAttachmentSource::camera},
      {"image", "照片", "assistant-attachment-source-photos", AssistantAttachmentSource::photos},
      {"file", "文件", "assistant-attachment-source-files", AssistantAttachmentSource::files},
  };
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(8);
  for (const Source& source : sources) {
    auto* tile = new AttachmentSourceTile(sheetIcon(source.icon), QString::fromUtf8(source.label), sheet);
    tile->setObjectName(QString::fromLatin1(source.key));
    const AssistantAttachmentSource value = source.source;
    QObject::connect(tile, &QAbstractButton::clicked, sheet, [chosen, value] { chosen(value); });
    tiles->addWidget(tile, 1);
  }
  column->addLayout(tiles);
  column->addStretch(1);
  return sheet;
}

void fillDesktopAttachmentSeams(AssistantPageState::Seams& seams, QWidget* page) {
  const QPointer<QWidget> context(page);
  if (!seams.chooseAttachmentSource) seams.chooseAttachmentSource = [context] { return askAttachmentSource(context); };
  if (!seams.pickFiles) seams.pickFiles = [context] { return pickDesktopFiles(context); };
  if (!seams.pickImages) seams.pickImages = [context] { return pickDesktopImages(context); };
  if (!seams.takePhoto) seams.takePhoto = [] { return noCamera(); };
}

}  // namespace zota

#include "moc_assistant_attachment_sheet.cpp"

// The composer's add-content sheet (library, camera, photos, files) and the desktop's pickers behind it:
// files through the file dialog, photos through the file dialog with the image options (at most
// 2048 x 2048, re-encoded as JPEG at quality 88 when scaled). The desktop has no camera. UI thread only.
#pragma once

#include "app/assistant/screens/assistant_page_state.h"

#include <QAbstractButton>

namespace zota {

struct AssistantImageOptions {
  int maxWidth = 2048;
  int maxHeight = 2048;
  int quality = 88;
};
inline constexpr AssistantImageOptions kAssistantImageOptions{};

// An image file as the composer takes it: larger ones scaled into the options' box and written as JPEG;
// others kept as they are. None when the file cannot be read as an image.
std::optional<PickedImage> preparedAssistantImage(const QString& path,
                                                  const AssistantImageOptions& options = kAssistantImageOptions);

class AttachmentSourceTile : public QAbstractButton {
  Q_OBJECT

 public:
  AttachmentSourceTile(char32_t icon, const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {96, 96}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char32_t icon_;
  QString label_;
};

// The sheet's content; a tile calls `chosen` with its source.
QWidget* buildAttachmentSourceSheet(QWidget* parent, bool dialogForm,
                                    std::function<void(AssistantAttachmentSource)> chosen,
                                    std::function<void()> close);

// Fills the seams the caller left empty with the desktop's sheet and pickers, shown over `page`.
void fillDesktopAttachmentSeams(AssistantPageState::Seams& seams, QWidget* page);

}  // namespace zota

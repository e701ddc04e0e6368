// ComposeMailPage: the page where the user writes a mail, over ComposeMailPageState. It chooses its form on
// every layout — the wide workspace (header, save/attach/preview row, editor column in a framed box) when
// its own width, or the window's with wideWindowHint, is at least 880 and the text scale at most 1.2; the
// narrow form otherwise — and builds that form again only when the choice changes: the editor's content
// lives in the state's controller, so nothing typed is lost. While the review flag is set an animated frame
// is painted over the whole page without taking input. UI thread only.
#pragma once

#include "app/mail/screens/compose/compose_mail_page_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace zota {

class ComposeCompactToolbar;
class ComposeToolbar;
class KitIconButton;
class LoadingBar;
class ProgressSpinner;
class RecipientField;
class RichMailEditor;
class ZotaButton;

// The surface colour of the theme in force at the context.
QColor surfaceColorOf(const QWidget* context);

// The frame over a page the assistant prepared: a border whose glow runs round in 2.4 s, over and over;
// it takes no input.
class AssistantReviewFrame : public QWidget {
  Q_OBJECT

 public:
  // Its loop runs from creation on while active and is at rest otherwise.
  AssistantReviewFrame(bool active, QWidget* parent);
  bool isActive() const { return active_; }
  bool isAnimating() const;
  void setActive(bool active);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVariantAnimation* animation_;
  bool active_ = false;
};

class ComposeMailPage : public QWidget, public ComposeMailPageHost {
  Q_OBJECT

 public:
  explicit ComposeMailPage(ComposeRequest request, QWidget* parent = nullptr);
  ~ComposeMailPage() override;

  ComposeMailPageState& state() const { return *state_; }
  bool isWide() const { return wide_; }
  // The scaled size of 16 px text divided by 16 (Qt 6.4 reads no text scale: 1 unless set).
  void setTextScale(qreal scale);
  // The host's close request and the periodic-save stop, for an embedding host.
  void requestExit();
  void stopPeriodicSave() { state_->stopPeriodicSave(); }
  RichMailEditor* editor() const { return editor_; }
  AssistantReviewFrame* reviewFrame() const { return frame_; }

  // ComposeMailPageHost
  void showToast(const QString& text, ZotaToastKind kind) override;
  void showMessengerText(const QString& text) override;
  QCoro::Task<std::optional<ComposeExitChoice>> askExit() override;
  QCoro::Task<std::optional<QString>> askLink() override;
  void showPreview(const QString& subject, const QString& to, const QString& html) override;
  void closeRoute() override;
  std::optional<AssistantAskAboutItem> assistantLauncher() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool chooseWide() const;
  void buildForm();
  QWidget* makeHeader(bool wide);
  QWidget* makeRecipientRows(bool wide);
  QWidget* makeSubjectRow(bool wide);
  QWidget* makeQuoteBlock();
  QWidget* makeSignaturePreview();
  void render();
  void renderAttachments();
  void renderSendButton();

  std::unique_ptr<ComposeMailPageState> state_;
  QVBoxLayout* layout_;
  QWidget* form_ = nullptr;
  AssistantReviewFrame* frame_;
  bool wide_ = false;
  bool built_ = false;
  QColor builtBackground_;  // the theme the form was built in
  qreal textScale_ = 1;
  // Parts of the current form.
  ZotaButton* send_ = nullptr;
  ProgressSpinner* sendSpinner_ = nullptr;
  KitIconButton* close_ = nullptr;
  LoadingBar* progress_ = nullptr;
  QWidget* ccRows_ = nullptr;
  ZotaButton* toggle_ = nullptr;
  ZotaButton* saveButton_ = nullptr;
  ZotaButton* attachButton_ = nullptr;
  ZotaButton* previewButton_ = nullptr;
  ComposeToolbar* toolbar_ = nullptr;
  ComposeCompactToolbar* compactToolbar_ = nullptr;
  RichMailEditor* editor_ = nullptr;
  QWidget* signaturePreview_ = nullptr;
  QScrollArea* attachmentRow_ = nullptr;
  QLineEdit* subjectInput_ = nullptr;
};

}  // namespace zota

// The small controls around an opened message: the reader page's top bar, its loading and failure view,
// its bottom action bar with the action cells and the assistant cell, the attachment chip, and the
// reading pane's own row of actions. They keep no mail state: every action is a handler of the page
// that owns the message, and a missing handler shows the control inactive. UI thread only.
#pragma once

#include "app/mail/engine/mail_records.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace zota {

class KitIconButton;
class LucideIconView;
class ProgressSpinner;
class TranslatedText;
class ZotaMenuButton;

// The assistant's logo mark in the reader's bars.
inline constexpr char32_t kMailAssistantGlyph = 0xE412;  // sparkles

// The assistant menu's entries: "ask" ("询问Kiwo") and "translate" ("智能翻译"), in this order.
ZotaMenuButton* makeMailAssistantMenu(QWidget* face, std::function<void()> onAsk, std::function<void()> onTranslate,
                                      QWidget* parent);

class MailDetailTopBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleFadeMs = 150;

  explicit MailDetailTopBar(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setCollapsed(bool collapsed);
  void setHandlers(std::function<void()> onBack, std::function<void()> onPrevious, std::function<void()> onNext);
  bool isCollapsed() const { return collapsed_; }
  // The title cross-fades in 150 ms; the hairline changes in 180 ms.
  bool isTitleFading() const;
  qreal titleOpacity() const;
  KitIconButton* previousButton() const { return previous_; }
  KitIconButton* nextButton() const { return next_; }
  QColor hairlineColor() const { return hairline_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  KitIconButton* back_;
  KitIconButton* previous_;
  KitIconButton* next_;
  TranslatedText* title_;
  QWidget* titleHidden_;
  QString titleText_;
  bool collapsed_ = false;
  QColor hairline_ = Qt::transparent;
  qreal hairlineOpacity_ = 0;
  QVariantAnimation* fade_;
  QGraphicsOpacityEffect* titleOpacity_;
  QVariantAnimation* titleFade_;
};

class MailDetailPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit MailDetailPlaceholder(QWidget* parent = nullptr);
  void show(const QString& title, const QString& senderText, const std::optional<QString>& error, bool loading,
            std::function<void()> onRetry);
  bool showsLoading() const;

 private:
  QWidget* loadingView_;
  QWidget* failureView_;
  QLabel* loadingTitle_;
  QLabel* loadingSender_;
  QLabel* errorText_;
  std::function<void()> onRetry_;
};

// One cell of the bottom bar: the icon (or `iconView`, or a spinner while busy) over an 11 px label.
class MailActionButton : public QWidget {
  Q_OBJECT

 public:
  MailActionButton(char32_t icon, const QString& label, QWidget* parent = nullptr, QWidget* iconView = nullptr);

  void setOnTap(std::function<void()> onTap);
  void setBusy(bool busy);
  void setActiveWithoutTap(bool active);
  void setIcon(char32_t icon, const QString& label);
  bool isActive() const { return bool(onTap_) || activeWithoutTap_; }
  bool isBusy() const { return busy_; }
  const QString& label() const { return label_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QString label_;
  LucideIconView* icon_ = nullptr;
  QWidget* iconView_ = nullptr;
  ProgressSpinner* spinner_;
  TranslatedText* text_;
  std::function<void()> onTap_;
  bool busy_ = false;
  bool activeWithoutTap_ = false;
};

class MailAssistantMenuButton : public QWidget {
  Q_OBJECT

 public:
  MailAssistantMenuButton(std::function<void()> onAsk, std::function<void()> onTranslate, QWidget* parent = nullptr);
  void setEnabledState(bool enabled);
  MailActionButton* cell() const { return cell_; }
  ZotaMenuButton* menu() const { return menu_; }

 private:
  MailActionButton* cell_;
  ZotaMenuButton* menu_;
};

struct MailDetailActions {
  std::function<void()> onDeleteOrRestore;
  std::function<void()> onForward;
  std::function<void()> onReply;
  std::function<void()> onAskAssistant;
  std::function<void()> onTranslate;
};

class MailDetailActionBar : public QWidget {
  Q_OBJECT

 public:
  explicit MailDetailActionBar(MailDetailActions actions, QWidget* parent = nullptr);

  void setState(bool inTrash, bool enabled, bool busy);
  void setBarColor(const QColor& color);
  // The user's text scale (1: none): the bar grows with its 11 px labels.
  void setTextScale(qreal scale);
  MailActionButton* deleteCell() const { return delete_; }
  MailActionButton* forwardCell() const { return forward_; }
  MailActionButton* replyCell() const { return reply_; }
  MailAssistantMenuButton* assistantCell() const { return assistant_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MailDetailActions actions_;
  MailActionButton* delete_;
  MailActionButton* forward_;
  MailActionButton* reply_;
  MailAssistantMenuButton* assistant_;
  QColor barColor_;
};

class MailAttachmentChip : public QWidget {
  Q_OBJECT

 public:
  MailAttachmentChip(MailAttachmentInfo attachment, QWidget* parent = nullptr);
  void setDownloading(bool downloading);
  // None: not a button (the reader gives none while the attachment downloads).
  void setOnTap(std::function<void()> onTap);
  bool isTappable() const { return bool(onTap_); }
  bool isDownloading() const { return downloading_; }
  const MailAttachmentInfo& attachment() const { return attachment_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MailAttachmentInfo attachment_;
  QLabel* name_;
  LucideIconView* download_;
  ProgressSpinner* spinner_;
  std::function<void()> onTap_;
  bool downloading_ = false;
};

// The attachment chips of a message in list order, in one row; a chip is no button while its part
// downloads. The reader page and the reading pane show the same strip.
class MailAttachmentStrip : public QWidget {
  Q_OBJECT

 public:
  explicit MailAttachmentStrip(QWidget* parent = nullptr);
  // Hidden without attachments; the chips are built again only when the list changed.
  void setAttachments(const QList<MailAttachmentInfo>& attachments, const QSet<QString>& downloadingPartIds,
                      std::function<void(MailAttachmentInfo)> onOpen);
  QList<MailAttachmentChip*> chips() const;

 private:
  QList<MailAttachmentInfo> shown_;
  QList<MailAttachmentChip*> chips_;  // the chips of shown_; older ones wait hidden for their deletion
  bool built_ = false;
};

struct MailReaderActions {
  std::function<void()> onReply;
  std::function<void()> onReplyAll;
  std::function<void()> onForward;
  std::function<void()> onAskAssistant;
  std::function<void()> onTranslate;
  // A web link clicked in the mail, for the system browser; none: links open nothing.
  std::function<bool(const QUrl&)> onOpenLink;
};

// The reading pane's row: reply, reply to all, forward and the assistant menu.
class MailReaderActionBar : public QWidget {
  Q_OBJECT

 public:
  explicit MailReaderActionBar(MailReaderActions actions, QWidget* parent = nullptr);

 private:
  MailReaderActions actions_;
};

}  // namespace zota

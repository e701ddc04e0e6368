// MailReadingPane: the opened message beside the mailbox list on wide windows (key
// "mail-desktop-reading-pane"): the subject bar, the sender with the raw recipients or the details block,
// the pane's actions, the compact date and the "详情"/"隐藏" toggle, the attachment chips, a divider and
// the body. Its only state
// is the two display flags; every action is a handler of the mailbox. UI thread only.
#pragma once

#include "app/mail/engine/mail_records.h"
#include "app/mail/screens/reader/mail_reader_bars.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTextBrowser;

namespace zota {

class MailContentView;

class MailReadingPane : public QWidget {
  Q_OBJECT

 public:
  // `makeSenderAvatar` draws the 28 px sender avatar (none: no avatar); `dateText` is the message's date
  // in mailDateFormat with full month names, empty without one.
  MailReadingPane(MailMessageDetail detail, QString dateText, MailReaderActions actions,
                  std::function<QWidget*(const QString& sender, int size, QWidget* parent)> makeSenderAvatar = {},
                  QWidget* parent = nullptr);

  const MailMessageDetail& detail() const { return detail_; }
  bool showOriginalStyle() const { return showOriginalStyle_; }
  bool showDetails() const { return showDetails_; }
  void setShowDetails(bool show);
  void setShowOriginalStyle(bool original);
  MailContentView* contentView() const { return content_; }
  // The message's attachment chips under the header, as the reader page shows them; `onOpen` none: the
  // chips are no buttons.
  void showAttachments(const QSet<QString>& downloadingPartIds, std::function<void(MailAttachmentInfo)> onOpen);
  MailAttachmentStrip* attachmentStrip() const { return attachments_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();
  void renderHeader();

  MailMessageDetail detail_;
  QString dateText_;
  MailReaderActions actions_;
  std::function<QWidget*(const QString&, int, QWidget*)> makeSenderAvatar_;
  bool showOriginalStyle_ = false;
  bool showDetails_ = false;
  QWidget* header_;
  MailAttachmentStrip* attachments_;
  QWidget* column_ = nullptr;
  MailContentView* content_ = nullptr;
  QTextBrowser* plain_ = nullptr;
  QLabel* emptyBody_ = nullptr;
};

}  // namespace zota

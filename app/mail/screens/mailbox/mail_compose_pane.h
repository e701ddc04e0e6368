// The compose page embedded in the mailbox on wide windows. The mailbox cannot build the page itself (the
// compose screens sit above it), so whoever builds the mailbox hands in a builder: given an opening and
// the embedding (the pane's key and close callback), it returns the page with its exit question. The
// mailbox places the page in its reading area (the whole page while the window is narrow), asks that
// question before another compose opens or on back, and deletes the page once it called its close
// callback. UI thread only.
#pragma once

#include "app/mail/screens/reader/mail_reader_values.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace zota {

struct MailComposeEmbedding {
  QString key;                    // the page's object name while it is the pane
  std::function<void()> onClose;  // the page calls it instead of closing a route
};

struct MailComposePane {
  QWidget* page = nullptr;  // without a parent; the mailbox takes it over
  // The page's own exit question (it closes through onClose, or stays when the user keeps editing).
  std::function<QCoro::Task<void>()> confirmExit;
};

using MailComposePaneBuilder = std::function<MailComposePane(MailComposeOpening, MailComposeEmbedding)>;

}  // namespace zota

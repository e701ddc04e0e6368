// What a recipient field shows and does, apart from its widgets: the chips and the typed text kept in step
// with the compose page's recipients text, and the directory suggestions for what is typed (local results
// at once, the refreshed directory's 230 ms after the last keystroke).
//
// The page's text is the model (RecipientsTextController): chips are rebuilt from it whenever the page
// writes it, and the field writes it back as bare addresses plus the trimmed typed rest, under a guard so
// the two listeners never feed each other. Every input change, focus loss and the field's end raise the
// query generation: a result of an older query, of a field gone or (when successful) of a field without
// focus is dropped, and a local result never replaces the remote one of the same query. While an input
// method composes, separators, extraction and the panel wait. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/campus/directory/process_contacts_directory.h"
#include "app/campus/directory/recipient_candidates.h"
#include "app/mail/screens/compose/recipient_text.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace zota {

// The compose page's recipients text of one field (To, Cc or Bcc): what it sends and saves.
class RecipientsTextController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
  }

 Q_SIGNALS:
  void textChanged();

 private:
  QString text_;
};

// The two searches every recipient field of a compose page shares, at most 18 entries each.
class RecipientSuggester {
 public:
  virtual ~RecipientSuggester() = default;
  // Over what the directory holds.
  virtual QCoro::Task<QList<PublicDirectoryEntry>> searchLocal(QString query) = 0;
  // Nothing for a blank query; else after the directory's contacts refresh.
  virtual QCoro::Task<QList<PublicDirectoryEntry>> searchRemote(QString query) = 0;
};

// The suggester over the process's contacts directory.
class DirectoryRecipientSuggester final : public RecipientSuggester {
 public:
  explicit DirectoryRecipientSuggester(ProcessContactsDirectory& directory = ProcessContactsDirectory::shared())
      : directory_(directory), search_(directory) {}
  QCoro::Task<QList<PublicDirectoryEntry>> searchLocal(QString query) override;
  QCoro::Task<QList<PublicDirectoryEntry>> searchRemote(QString query) override;

 private:
  ProcessContactsDirectory& directory_;
  PublicContactsSearch search_;
};

class RecipientFieldState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRemoteDelay{230};

  // The page text and the suggester outlive the state; the sleeper times the remote search.
  RecipientFieldState(RecipientsTextController& pageText, RecipientSuggester& suggester, Sleeper& sleeper,
                      QObject* parent = nullptr);
  ~RecipientFieldState() override;

  const QList<AddressNamePair>& chips() const { return edit_.chips; }
  const QString& input() const { return edit_.input; }
  qsizetype cursor() const { return edit_.cursor; }
  const QList<PublicDirectoryEntry>& suggestions() const { return suggestions_; }
  int highlightedIndex() const { return highlighted_; }
  bool isLoading() const { return loading_; }
  bool hasFailed() const { return failed_; }
  bool isPanelShown() const { return panelShown_; }
  bool hasFocus() const { return focused_; }
  int queryGeneration() const { return queryGeneration_; }

  // The input's text changed (typed, pasted, or an input method's commit), with the cursor after it.
  void setInput(const QString& text, qsizetype cursor);
  // An input method's preedit began (true) or ended (false).
  void setComposing(bool composing);
  void setFocused(bool focused);
  // Down and Up: true when consumed (only while there are suggestions).
  bool moveHighlight(int step);
  // Enter: chooses the highlighted suggestion, or commits the typed text.
  void submit();
  void selectSuggestion(int index);
  void removeChip(int index);
  // The chip goes and its address is put into the input for editing.
  void editChip(int index);
  // The panel's "重试", and the compact layout's search button: the input-change reaction again.
  void refresh();

 Q_SIGNALS:
  void changed();
  // The field writes the input (under its guard, so its listener ignores the echo).
  void inputReplaced(const QString& text, qsizetype cursor);

 private:
  void syncFromPage();
  void writePage();
  void replaceInput(RecipientEditState next);
  void refreshRecipientQuery();
  void hidePanel();
  QCoro::Task<void> searchRecipientSuggestions(QString query, int generation, bool local);
  QCoro::Task<void> startRemoteAfterPause(QString query, int generation);

  RecipientsTextController& pageText_;
  RecipientSuggester& suggester_;
  Sleeper& sleeper_;
  RecipientEditState edit_;
  QList<PublicDirectoryEntry> suggestions_;
  int highlighted_ = 0;
  int queryGeneration_ = 0;
  int remoteGeneration_ = -1;
  bool loading_ = false;
  bool failed_ = false;
  bool guard_ = false;
  bool focused_ = false;
  bool composing_ = false;
  bool panelShown_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota

#include "app/mail/screens/compose/recipient_field_state.h"

#include <algorithm>

namespace zota {

QCoro::Task<QList<PublicDirectoryEntry>> DirectoryRecipientSuggester::searchLocal(QString query) {
  QCoro::Task<QList<PublicDirectoryEntry>> searching = search_.searchLoadedContacts(std::move(query));
  QList<PublicDirectoryEntry> found = co_await std::move(searching);
  co_return found;
}

QCoro::Task<QList<PublicDirectoryEntry>> DirectoryRecipientSuggester::searchRemote(QString query) {
  QCoro::Task<QList<PublicDirectoryEntry>> searching = search_.searchPublicContacts(std::move(query));
  QList<PublicDirectoryEntry> found = co_await std::move(searching);
  co_return found;
}

RecipientFieldState::RecipientFieldState(RecipientsTextController& pageText, RecipientSuggester& suggester,
                                         Sleeper& sleeper, QObject* parent)
    : QObject(parent), pageText_(pageText), suggester_(suggester), sleeper_(sleeper) {
  syncFromPage();
  connect(&pageText_, &RecipientsTextController::textChanged, this, [this] {
    if (!guard_) syncFromPage();
  });
}

RecipientFieldState::~RecipientFieldState() {
  ++queryGeneration_;
  *alive_ = false;
}

void RecipientFieldState::syncFromPage() {
  edit_ = syncRecipientsFromText(pageText_.text());
  Q_EMIT inputReplaced(edit_.input, edit_.cursor);
  Q_EMIT changed();
}

void RecipientFieldState::writePage() {
  guard_ = true;
  pageText_.setText(writeRecipientsToField(edit_.chips, edit_.input));
  guard_ = false;
}

void RecipientFieldState::replaceInput(RecipientEditState next) {
  edit_ = std::move(next);
  Q_EMIT inputReplaced(edit_.input, edit_.cursor);
}

void RecipientFieldState::setInput(const QString& text, qsizetype cursor) {
  if (text == edit_.input && cursor == edit_.cursor) return;
  edit_.input = text;
  edit_.cursor = cursor;
  refreshRecipientQuery();
}

void RecipientFieldState::setComposing(bool composing) {
  if (composing == composing_) return;
  composing_ = composing;
  // The composed text arrives as an input change; a preedit that ends without one changes nothing.
  if (composing_) hidePanel();
  Q_EMIT changed();
}

void RecipientFieldState::hidePanel() { panelShown_ = false; }

void RecipientFieldState::refreshRecipientQuery() {
  if (std::optional<RecipientEditState> extracted = extractCompletedRecipients(edit_, composing_))
    replaceInput(std::move(*extracted));
  writePage();
  ++queryGeneration_;
  const QString query = edit_.input.trimmed();
  suggestions_.clear();
  highlighted_ = 0;
  loading_ = false;
  failed_ = false;
  if (focused_ && !query.isEmpty() && !composing_) {
    if (endsWithRecipientSeparator(query)) {
      if (std::optional<RecipientEditState> committed = commitTypedRecipients(edit_)) {
        replaceInput(std::move(*committed));
        writePage();
      }
      hidePanel();
      Q_EMIT changed();
      return;
    }
    loading_ = true;
    const int generation = queryGeneration_;
    QCoro::Task<void> local = searchRecipientSuggestions(query, generation, true);  // each runs on by itself
    QCoro::Task<void> remote = startRemoteAfterPause(query, generation);
    Q_UNUSED(local);
    Q_UNUSED(remote);
    Q_EMIT changed();
    return;
  }
  hidePanel();
  Q_EMIT changed();
}

QCoro::Task<void> RecipientFieldState::startRemoteAfterPause(QString query, int generation) {
  std::shared_ptr<bool> alive = alive_;
  QCoro::Task<void> pausing = sleeper_.sleepFor(kRemoteDelay);
  co_await std::move(pausing);
  // A later keystroke, a focus loss or the field's end cancelled it.
  if (!*alive || generation != queryGeneration_) co_return;
  QCoro::Task<void> searching = searchRecipientSuggestions(std::move(query), generation, false);
  co_await std::move(searching);
}

QCoro::Task<void> RecipientFieldState::searchRecipientSuggestions(QString query, int generation, bool local) {
  std::shared_ptr<bool> alive = alive_;
  QList<PublicDirectoryEntry> result;
  bool failed = false;
  try {
    QCoro::Task<QList<PublicDirectoryEntry>> searching =
        local ? suggester_.searchLocal(std::move(query)) : suggester_.searchRemote(std::move(query));
    result = co_await std::move(searching);
  } catch (...) {
    failed = true;
  }
  if (!*alive || generation != queryGeneration_) co_return;
  if (failed) {
    loading_ = false;
    failed_ = true;
    panelShown_ = true;
    Q_EMIT changed();
    co_return;
  }
  if (!focused_) co_return;
  if (local && remoteGeneration_ == generation) co_return;
  if (!local) remoteGeneration_ = generation;
  suggestions_.clear();
  for (const PublicDirectoryEntry& entry : result)
    if (!hasRecipientChip(edit_.chips, entry.email)) suggestions_.append(entry);
  highlighted_ = suggestions_.isEmpty() ? 0 : std::clamp(highlighted_, 0, int(suggestions_.size()) - 1);
  if (!local) loading_ = false;
  panelShown_ = true;
  Q_EMIT changed();
}

void RecipientFieldState::setFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (focused_) {
    refreshRecipientQuery();
    return;
  }
  ++queryGeneration_;
  hidePanel();
  suggestions_.clear();  // nothing hidden stays choosable
  highlighted_ = 0;
  loading_ = false;
  if (std::optional<RecipientEditState> committed = commitTypedRecipients(edit_)) {
    replaceInput(std::move(*committed));
    writePage();
  }
  Q_EMIT changed();
}

bool RecipientFieldState::moveHighlight(int step) {
  if (suggestions_.isEmpty()) return false;
  highlighted_ = std::clamp(highlighted_ + step, 0, int(suggestions_.size()) - 1);
  Q_EMIT changed();
  return true;
}

void RecipientFieldState::submit() {
  if (!suggestions_.isEmpty()) {
    selectSuggestion(highlighted_);
    return;
  }
  if (std::optional<RecipientEditState> committed = commitTypedRecipients(edit_)) {
    replaceInput(std::move(*committed));
    writePage();
    hidePanel();
    Q_EMIT changed();
  }
}

void RecipientFieldState::selectSuggestion(int index) {
  if (index < 0 || index >= suggestions_.size()) return;
  const PublicDirectoryEntry entry = suggestions_[index];
  RecipientEditState next = edit_;
  addRecipientChip(next.chips, AddressNamePair{entry.email, entry.name});
  next.input.clear();
  next.cursor = 0;
  replaceInput(std::move(next));
  ++queryGeneration_;
  suggestions_.clear();
  highlighted_ = 0;
  loading_ = false;
  writePage();
  hidePanel();
  Q_EMIT changed();
}

void RecipientFieldState::removeChip(int index) {
  if (index < 0 || index >= edit_.chips.size()) return;
  edit_.chips.removeAt(index);
  writePage();
  Q_EMIT changed();
}

void RecipientFieldState::editChip(int index) {
  if (index < 0 || index >= edit_.chips.size()) return;
  RecipientEditState next = edit_;
  const QString address = next.chips.takeAt(index).address;
  next.input = address;
  next.cursor = address.size();
  replaceInput(std::move(next));
  focused_ = true;
  refreshRecipientQuery();
}

void RecipientFieldState::refresh() { refreshRecipientQuery(); }

}  // namespace zota

#include "moc_recipient_field_state.cpp"

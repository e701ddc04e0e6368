#include "app/mail/screens/compose/recipient_text.h"

#include "app/base/errors.h"
#include "app/mail/sending/compose_draft.h"

namespace zota {
namespace {

bool isRecipientSeparator(QChar c) {
  return c == u',' || c == u';' || c == u'，' || c == u'；';
}

QString withoutLeadingBlanks(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  return text.mid(start);
}

}  // namespace

std::optional<QList<AddressNamePair>> parseTypedRecipients(const QString& text) {
  QList<RecipientAddress> parsed;
  try {
    parsed = parseAddressList(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  QList<AddressNamePair> pairs;
  for (const RecipientAddress& entry : parsed) {
    const QString name = entry.displayName.value_or(QString()).trimmed();
    pairs.append(AddressNamePair{entry.address, name.isEmpty() ? entry.address : name});
  }
  return pairs;
}

RecipientEditState syncRecipientsFromText(const QString& pageText) {
  RecipientEditState state;
  const std::optional<QList<AddressNamePair>> parsed = parseTypedRecipients(pageText);
  if (!parsed) {
    state.input = pageText;
    state.cursor = pageText.size();
    return state;
  }
  for (const AddressNamePair& pair : *parsed) addRecipientChip(state.chips, pair);
  return state;
}

QString writeRecipientsToField(const QList<AddressNamePair>& chips, const QString& input) {
  QStringList parts;
  for (const AddressNamePair& chip : chips) parts.append(chip.address);
  const QString typed = input.trimmed();
  if (!typed.isEmpty()) parts.append(typed);
  return parts.join(QStringLiteral(", "));
}

bool hasRecipientChip(const QList<AddressNamePair>& chips, const QString& address) {
  const QString wanted = address.trimmed();
  for (const AddressNamePair& chip : chips)
    if (chip.address.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool addRecipientChip(QList<AddressNamePair>& chips, const AddressNamePair& pair) {
  if (hasRecipientChip(chips, pair.address)) return false;
  chips.append(pair);
  return true;
}

std::optional<RecipientEditState> commitTypedRecipients(const RecipientEditState& state) {
  const std::optional<QList<AddressNamePair>> parsed = parseTypedRecipients(state.input);
  if (!parsed || parsed->isEmpty()) return std::nullopt;
  RecipientEditState next = state;
  for (const AddressNamePair& pair : *parsed) addRecipientChip(next.chips, pair);
  next.input.clear();
  next.cursor = 0;
  return next;
}

std::optional<RecipientEditState> extractCompletedRecipients(const RecipientEditState& state, bool composing) {
  if (composing) return std::nullopt;
  qsizetype separator = -1;
  for (qsizetype i = state.input.size() - 1; i >= 0; --i) {
    if (isRecipientSeparator(state.input[i])) {
      separator = i;
      break;
    }
  }
  if (separator < 0) return std::nullopt;
  if (state.cursor >= 0 && state.cursor < separator + 1) return std::nullopt;
  const std::optional<QList<AddressNamePair>> parsed = parseTypedRecipients(state.input.left(separator + 1));
  if (!parsed || parsed->isEmpty()) return std::nullopt;
  RecipientEditState next = state;
  for (const AddressNamePair& pair : *parsed) addRecipientChip(next.chips, pair);
  next.input = withoutLeadingBlanks(state.input.mid(separator + 1));
  next.cursor = next.input.size();
  return next;
}

bool endsWithRecipientSeparator(const QString& text) {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() && isRecipientSeparator(trimmed.back());
}

}  // namespace zota

// The two conversions of a recipient field between the compose page's recipients text and the field's
// chips plus what is still being typed. The page's text is the model: chips are a view of it, rebuilt from
// it, and written back as bare addresses followed by the trimmed typed rest. Pure; any thread.
//
// Nothing is lost: text the strict address parser refuses stays typed, and chips are unique by address
// compared in any letter case.
#pragma once

#include "app/mail/sending/recipient_names.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct RecipientEditState {
  QList<AddressNamePair> chips;
  QString input;
  qsizetype cursor = 0;  // in the input
  friend bool operator==(const RecipientEditState&, const RecipientEditState&) = default;
};

// The strictly parsed addresses of a text (each named by its display name, or by its address); none when
// the parser refuses the text.
std::optional<QList<AddressNamePair>> parseTypedRecipients(const QString& text);

// Chips from the page's text, the input cleared; a text that does not parse gives no chips and stands in
// the input unchanged.
RecipientEditState syncRecipientsFromText(const QString& pageText);

// The chips' addresses in order, then the trimmed typed text when not blank, joined with ", ".
QString writeRecipientsToField(const QList<AddressNamePair>& chips, const QString& input);

// Whether a chip has the address, compared in any letter case and without surrounding blanks.
bool hasRecipientChip(const QList<AddressNamePair>& chips, const QString& address);
// Adds the pair unless a chip has its address; whether it was added.
bool addRecipientChip(QList<AddressNamePair>& chips, const AddressNamePair& pair);

// What Enter, a trailing separator or focus loss does with the typed text: every parsed address becomes a
// chip and the input empties; none when the text does not parse or holds no address.
std::optional<RecipientEditState> commitTypedRecipients(const RecipientEditState& state);

// On every input change: the text up to the last separator ("," ";" "，" "；") turns into chips when it
// parses and the cursor is not before that separator's end; the rest stays typed without leading blanks,
// the cursor at its end. None while an input method composes, without a separator, or when nothing
// changes.
std::optional<RecipientEditState> extractCompletedRecipients(const RecipientEditState& state, bool composing);

// Whether the trimmed text ends with one of the four separators.
bool endsWithRecipientSeparator(const QString& text);

}  // namespace zota

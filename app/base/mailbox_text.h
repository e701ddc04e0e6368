// The lenient reading of one sender or recipient text ("Name <address>", a bare address somewhere in a
// text, or a name alone) into a display name and an address, for places that only show or match a party
// and must never fail. Pure; any thread.
#pragma once

#include <QString>

namespace zota {

struct MailboxText {
  QString displayName;  // trimmed; one pair of enclosing double quotes removed
  QString address;      // lower-cased; empty when the text holds none
  friend bool operator==(const MailboxText&, const MailboxText&) = default;
};

// "Name <address>" (the first such mailbox of the text) gives the name and the address; otherwise the first
// run matching [A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+ is the address and the rest of the text, trimmed, the name;
// a text without an address gives (the trimmed text, "").
MailboxText parseMailbox(const QString& text);

// The stricter split the assistant's mail tools use for a message's From text: the whole trimmed text must be
// "name <address>" (name trimmed, then one leading and one trailing double quote dropped); otherwise a text
// with "@" and no space is a bare address, and anything else is a name without address. The address is
// lower-cased.
MailboxText splitMailSender(const QString& text);

}  // namespace zota

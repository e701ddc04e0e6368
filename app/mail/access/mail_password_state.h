// MailPasswordState: how the school account reaches its mail box, stored with the school credentials.
//
// The mail box may have a password of its own (password), the user may have chosen to go on without mail
// (skipped), or the mail server may have refused the school password (needsPassword). The default state
// has none of these. passwordStateJson is the stored form, the "mail" member of the credentials record.
#pragma once

#include "app/base/json_helpers.h"

#include <QString>

#include <optional>

namespace zota {

struct MailPasswordState {
  std::optional<QString> password;  // a mail password that differs from the school password
  bool skipped = false;
  bool needsPassword = false;

  // No mail password and both flags false.
  bool isDefault() const { return !password && !skipped && !needsPassword; }
  // The state a refused or unreadable record stands for: no password, not skipped, a password needed.
  static MailPasswordState passwordNeeded() { return {std::nullopt, false, true}; }

  friend bool operator==(const MailPasswordState&, const MailPasswordState&) = default;
};

// {"password": …} only when a mail password is set, then "skipped" and "needs_password" as booleans.
Json passwordStateJson(const MailPasswordState& state);

}  // namespace zota

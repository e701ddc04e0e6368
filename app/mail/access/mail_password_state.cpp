#include "app/mail/access/mail_password_state.h"

namespace zota {

Json passwordStateJson(const MailPasswordState& state) {
  Json json = Json::object();
  if (state.password) json["password"] = utf8Of(*state.password);
  json["skipped"] = state.skipped;
  json["needs_password"] = state.needsPassword;
  return json;
}

}  // namespace zota

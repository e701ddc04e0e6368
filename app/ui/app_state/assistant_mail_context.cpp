#include "app/ui/app_state/assistant_mail_context.h"

namespace zota {
namespace {

void putPageFields(Json& json, const AssistantPageContext& page) {
  json["page_type"] = jsonOf(page.pageType);
  json["title"] = jsonOf(page.title);
  json["selected_item_id"] = jsonOf(page.selectedItemId);
  json["summary"] = jsonOf(page.summary);
}

// The fields a mail item and the open mail share, in their wire order.
template <typename Mail>
Json mailHeaderJson(const Mail& mail) {
  Json json = Json::object();
  json["uid"] = mail.uid;
  json["folder"] = jsonOf(mail.folder);
  if (mail.mailboxUidValidity) json["mailbox_uid_validity"] = *mail.mailboxUidValidity;
  json["sender_name"] = jsonOf(mail.senderName);
  json["sender_email"] = jsonOf(mail.senderEmail);
  json["subject"] = jsonOf(mail.subject);
  json["received_at"] = jsonOf(mail.receivedAt);
  return json;
}

}  // namespace

Json AssistantMailAttachmentContext::toJson() const {
  Json json = Json::object();
  json["part_id"] = jsonOf(partId);
  json["name"] = jsonOf(name);
  json["size"] = size;
  json["mime_type"] = jsonOf(mimeType);
  return json;
}

Json AssistantSnapshotMailSummary::toJson() const {
  Json json = mailHeaderJson(*this);
  json["preview"] = jsonOf(preview);
  return json;
}

Json AssistantSnapshotSelectedMail::toJson() const {
  Json json = mailHeaderJson(*this);
  json["body_excerpt"] = jsonOf(bodyExcerpt);
  Json list = Json::array();
  for (const AssistantMailAttachmentContext& attachment : attachments) list.push_back(attachment.toJson());
  json["attachments"] = std::move(list);
  return json;
}

Json AssistantPageContext::toJson() const {
  Json json = Json::object();
  putPageFields(json, *this);
  if (sourcePage) {
    Json source = Json::object();
    putPageFields(source, *sourcePage);
    json["source_page"] = std::move(source);
  }
  return json;
}

bool operator==(const AssistantPageContext& a, const AssistantPageContext& b) {
  if (a.pageType != b.pageType || a.title != b.title || a.selectedItemId != b.selectedItemId ||
      a.summary != b.summary || bool(a.sourcePage) != bool(b.sourcePage)) {
    return false;
  }
  return !a.sourcePage || a.sourcePage == b.sourcePage || *a.sourcePage == *b.sourcePage;
}

}  // namespace zota

// MailServiceFactory: makes a new mail service for each owner (the mail screens, the prefetcher, the radar,
// the assistant's tools and actions, the directory's compose action). Every service has its own connection,
// lanes, memos and change stream; all of them share the one server settings and the process-wide mail
// cache handed in here. The factory and the cache must outlive every service it made; each owner awaits
// its service's disconnect() before dropping it.
#pragma once

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_server_settings.h"

#include <memory>

namespace zota {

class MailCacheStore;

class MailServiceFactory {
 public:
  explicit MailServiceFactory(MailServerSettings settings = {}, MailCacheStore* cache = nullptr)
      : settings_(std::move(settings)), cache_(cache) {}

  std::unique_ptr<ImapMailService> create() const { return std::make_unique<ImapMailService>(settings_, cache_); }

  const MailServerSettings& settings() const { return settings_; }
  MailCacheStore* cache() const { return cache_; }

 private:
  MailServerSettings settings_;
  MailCacheStore* cache_;
};

}  // namespace zota

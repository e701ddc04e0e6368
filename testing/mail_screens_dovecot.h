// One account on a fresh Dovecot with the special-use folders, and the mail screens' own service over it
// with its cache: what the mailbox and the reader tests start from. Header only; the test links the mail
// engine. UI thread; skip the test first when MailServerFixture::isAvailable() is false.
#pragma once

#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/mail_server_fixture.h"

#include <memory>

namespace zota::testing {

struct MailScreensDovecot {
  std::unique_ptr<MailServerFixture> mail;
  std::unique_ptr<MailCacheStore> cache;
  MailServerSettings settings;
  std::unique_ptr<MailServiceFactory> factory;
  std::unique_ptr<ImapMailService> service;

  // inboxPrefixNamespace: plain folders below "INBOX." instead of the special-use ones.
  void start(const MailCredentials& account, const QString& cacheFolder, bool inboxPrefixNamespace = false) {
    MailServerFixture::Options options;
    options.specialUseMailboxes = !inboxPrefixNamespace;
    options.inboxPrefixNamespace = inboxPrefixNamespace;
    mail = std::make_unique<MailServerFixture>(options);
    mail->addUser(account.address, account.password);
    mail->start();
    cache = std::make_unique<MailCacheStore>(
        cacheFolder, []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    settings = loopbackMailSettings(mail->imapsPort());
    factory = std::make_unique<MailServiceFactory>(settings, cache.get());
    service = factory->create();
  }
};

}  // namespace zota::testing

// A scripted IMAP server over implicit TLS on 127.0.0.1, for what Dovecot cannot be made to answer: a
// certificate from another authority, for another name or expired, a greeting that never comes, a LOGIN
// refused with a chosen response, SORT or SEARCH refused, a SELECT without UIDVALIDITY or with few
// PERMANENTFLAGS, an APPEND without APPENDUID. Synchronizing literals are accepted. It runs on the test's
// event loop (the client under test must work on another thread or in a coroutine). Every command it
// receives is kept; a failed handshake receives none.
#pragma once

#include "testing/test_certificate_authority.h"

#include <QByteArray>
#include <QList>
#include <QSslServer>

#include <functional>

namespace zota::testing {

class ScriptedImapPeer : public QObject {
 public:
  // The reply to one command: the command without its tag (literals inlined); return the lines to send
  // (CRLF is added to each; "$TAG" is replaced by the tag).
  using Script = std::function<QList<QByteArray>(const QByteArray& command)>;

  ScriptedImapPeer(const TestCertificate& certificate, Script script,
                   QByteArray greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] scripted ready");
  ~ScriptedImapPeer() override;

  quint16 port() const;
  // Lines received, tags removed.
  const QList<QByteArray>& received() const { return received_; }
  int handshakes() const { return handshakes_; }

 private:
  QSslServer server_;
  Script script_;
  QByteArray greeting_;
  QList<QByteArray> received_;
  int handshakes_ = 0;
};

// Answers CAPABILITY, LOGOUT and NOOP like a server; LOGIN with `loginReply` (e.g. "$TAG OK done").
ScriptedImapPeer::Script plainImapScript(QByteArray loginReply);

}  // namespace zota::testing

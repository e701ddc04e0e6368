// CampusSandbox: a whole school on loopback for zota_qx, with a believable student's data. Every system
// of the address table gets its own address with HTTPS on port 443 and the route set the tests mount
// (testing/campus/), fed from the demo data files; Dovecot serves the student's mailbox on the mail
// address (IMAPS 993, submission 465), and its submissions relay to an SMTP receiver of our own on the
// same address, which delivers into the sandbox's mailboxes (the machine's one OpenSMTPD stays free).
//
// Everything that changes lives in the sandbox folder and survives a restart on it: the authority, the
// course platform's sessions, the mailbox (seeded once from the demo mbox files, the QX code mails
// delivered into it). Demo times are relative to this start. Ports below 1024 need root (or
// CAP_NET_BIND_SERVICE); Dovecot needs root. The constructor starts everything and throws
// std::runtime_error naming what failed; the destructor stops Dovecot. UI thread only.
#pragma once

#include "sandbox/address_table.h"
#include "sandbox/sandbox_authority.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace zota::sandbox {

// The demo student, the same at the SSO, the portal, the course platform and the mail (one password, as
// at school). Read from the data folder's "student.json".
struct DemoStudent {
  QString number;
  QString password;
  QString name;
};

class CampusSandbox {
 public:
  struct Options {
    QString folder;                                // the sandbox folder (made when missing)
    QString dataFolder;                            // empty: sandbox/data of the source tree
    QString addressTable;                          // empty: sandbox/addresses.txt
    // Tests: the table's systems move to a block of 127.0.0.0/8 that is free here, picked from this
    // process's id, so neither a running sandbox nor another test process is in the way.
    bool ownAddressBlock = false;
    std::chrono::milliseconds answerDelay{40};     // every HTTPS answer waits this long (a peer's latency)
    QString fault;                                 // empty, or one of faultNames()
    bool withMail = true;                          // false: no Dovecot (tests of the HTTPS peers alone)
    QString mailDomain;                            // empty: "mail." and the table's school domain
    QDateTime start = QDateTime::currentDateTimeUtc();
  };

  explicit CampusSandbox(const Options& options);
  ~CampusSandbox();
  CampusSandbox(const CampusSandbox&) = delete;
  CampusSandbox& operator=(const CampusSandbox&) = delete;

  // The failure modes --fault takes, each "name: what it does", as faults.txt lists them (throws
  // std::runtime_error when it does not read); faultNames() are those this code knows how to apply.
  static QString faultListPath();
  static QStringList faultDescriptions();
  static QStringList faultNames();
  static bool isFaultName(const QString& name);

  const AddressTable& addresses() const { return addresses_; }
  const DemoStudent& student() const { return student_; }
  QString mailAddress() const;
  // The mailbox's own password under the fault "mail-password-differs".
  static QString mailboxOnlyPassword(const QString& schoolPassword) { return schoolPassword + QStringLiteral("-mail"); }
  // The authority's certificate: what ZOTA_EXTRA_CA_FILE names.
  QString authorityCertificatePath() const { return authority_.certificatePath(); }
  // "system address:port" of every listening peer.
  QStringList listening() const;
  // "system base-url method path" of every listed route of every system ("*" for any method; a prefix
  // route's path ends in "*"), so a test can ask each route once.
  QStringList routes() const;

  // Switches one peer into a failure mode from now on (what --fault does at the start); throws
  // std::runtime_error for an unknown name. There is no way back but a restart, except for endFault.
  void applyFault(const QString& fault);
  // Ends a system's "-down" or "-drop" fault: its routes answer again as before (a peer back after an
  // outage). Throws std::runtime_error for any other fault.
  void endFault(const QString& fault);

  struct Peers;
  Peers& peers() { return *peers_; }

 private:
  void startMail(const Options& options, qint64 start);

  QString folder_;
  AddressTable addresses_;
  SandboxAuthority authority_;
  DemoStudent student_;
  QString mailDomain_;
  std::unique_ptr<Peers> peers_;
};

}  // namespace zota::sandbox

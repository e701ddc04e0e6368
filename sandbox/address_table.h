// The sandbox's address table (sandbox/addresses.txt): each system's loopback address, and the build
// settings that point at it. scripts/run.sh reads the same file for its zota_qx build.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <vector>

namespace zota::sandbox {

struct SandboxSystem {
  QString name;     // "sso", "lernio", ...
  QString address;  // an IPv4 loopback address, or for "domain" a host name
  QStringList settings;
};

class AddressTable {
 public:
  // The table of the source tree.
  static QString defaultPath();
  // Throws std::runtime_error naming the line when the file does not read or a row is malformed (an
  // address outside 127.0.0.0/8, a system named twice).
  static AddressTable read(const QString& path = defaultPath());

  const std::vector<SandboxSystem>& systems() const { return systems_; }
  // Throws std::runtime_error for a system the table lacks.
  QHostAddress address(const QString& system) const;
  QString schoolDomain() const;
  QString mailDomain() const { return QStringLiteral("mail.") + schoolDomain(); }
  // "https://127.0.42.4"
  QString baseUrl(const QString& system) const;
  // The same systems on 127.second.third.N, each keeping the last number of its address (the domain
  // stays): a block of its own for a test process, away from a running sandbox.
  AddressTable inBlock(quint8 second, quint8 third) const;

 private:
  const SandboxSystem& find(const QString& system) const;
  std::vector<SandboxSystem> systems_;
};

}  // namespace zota::sandbox

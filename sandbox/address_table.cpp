/*
 * Reads a whitespace-separated text table into rows of system, address and settings, then answers
 * lookups by name. The checks run once, while reading, and the first bad row ends the read with an
 * exception, so no partly filled table gets out. Every lookup goes through one linear search that
 * throws for an unknown name.
 */
#include "sandbox/address_table.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace zota::sandbox {

QString AddressTable::defaultPath() { return QStringLiteral(ZOTA_SANDBOX_SOURCE_DIR "/addresses.txt"); }

AddressTable AddressTable::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  AddressTable table;
  // Counts blank and comment lines too, so the number in an error matches the line in the file.
  int number = 0;
  static const QRegularExpression settingName(QStringLiteral("^[A-Z][A-Z0-9_]*(:/[A-Za-z0-9._/-]*)?$"));
  // At least one dot is required: "school.test" passes, "localhost" does not.
  static const QRegularExpression hostName(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)+$"));
  while (!file.atEnd()) {
    ++number;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
    // Throws, so the code after a failed check never runs; the field count must be checked before
    // fields[0] and fields[1] are read.
    const auto refuse = [&](const char* why) {
      throw std::runtime_error(path.toStdString() + ':' + std::to_string(number) + ": " + why);
    };
    if (fields.size() < 2) refuse("a system and its address");
    SandboxSystem system{fields[0], fields[1], fields.mid(2)};
    if (system.name == QLatin1String("domain")) {
      if (!hostName.match(system.address).hasMatch()) refuse("the domain must be a host name");
    } else {
      // Text that is no address parses to a null QHostAddress, whose protocol is not IPv4, so it
      // is refused here as well.
      const QHostAddress address(system.address);
      if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback())
        refuse("addresses must lie in 127.0.0.0/8");
    }
    for (const QString& setting : system.settings)
      if (!settingName.match(setting).hasMatch()) refuse("settings are upper-case names, each with an optional :/path");
    // Runs before the row is added, or it would match itself.
    for (const SandboxSystem& known : table.systems_)
      if (known.name == system.name || known.address == system.address) refuse("a system or address named twice");
    table.systems_.push_back(std::move(system));
  }
  return table;
}

const SandboxSystem& AddressTable::find(const QString& system) const {
  for (const SandboxSystem& entry : systems_)
    if (entry.name == system) return entry;
  throw std::runtime_error("the address table has no " + system.toStdString());
}

QHostAddress AddressTable::address(const QString& system) const { return QHostAddress(find(system).address); }

// A table without a "domain" row still reads; the exception comes here.
QString AddressTable::schoolDomain() const { return find(QStringLiteral("domain")).address; }

QString AddressTable::baseUrl(const QString& system) const {
  return QStringLiteral("https://") + find(system).address;
}

AddressTable AddressTable::inBlock(quint8 second, quint8 third) const {
  AddressTable moved = *this;
  for (SandboxSystem& system : moved.systems_) {
    if (system.name == QLatin1String("domain")) continue;
    const quint32 last = QHostAddress(system.address).toIPv4Address() & 0xffu;
    system.address = QHostAddress((127u << 24) | (quint32(second) << 16) | (quint32(third) << 8) | last).toString();
  }
  return moved;
}

}  // namespace zota::sandbox

// MailCredentials: what a mail connection logs in with, derived from the school account id and a password.
#pragma once

#include <QString>
#include <QStringView>

namespace zota {

struct MailCredentials {
  QString userName;  // the account id, trimmed, before its first "@"; letter case kept
  QString address;   // userName "@" the school mail domain: the login name
  QString password;  // as given

  // Two credentials name the same connection when address and password are equal.
  bool sameConnectionAs(const MailCredentials& other) const {
    return address == other.address && password == other.password;
  }
  friend bool operator==(const MailCredentials&, const MailCredentials&) = default;
};

MailCredentials mailCredentialsFor(QStringView accountId, const QString& password);

}  // namespace zota

#include "app/settings/school_domains.h"

#include "app/base/build_settings.h"

namespace zota {

QString schoolWebDomain() {
  static const QString domain = [] {
    QString text = buildSettingText(BuildSetting::schoolWebDomain).trimmed().toLower();
    if (text.endsWith('.')) text.chop(1);
    return text;
  }();
  return domain;
}

QString schoolMailDomain() {
  static const QString domain = QStringLiteral("mail.") + schoolWebDomain();
  return domain;
}

}  // namespace zota

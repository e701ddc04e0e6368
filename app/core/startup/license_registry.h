// The process's registry of open-source notice texts: sources that load their licence entries only when
// someone collects them. Nothing in the app shows a licence page yet; the notices are registered so a
// later about page (or a tool) finds them. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zota {

struct LicenseEntry {
  QStringList packages;
  QString text;

  friend bool operator==(const LicenseEntry&, const LicenseEntry&) = default;
};

class LicenseRegistry {
 public:
  // Called at every collect(); a source that throws contributes nothing.
  using Source = std::function<std::vector<LicenseEntry>()>;

  static LicenseRegistry& instance();

  void addLicense(Source source);
  int sourceCount() const { return static_cast<int>(sources_.size()); }
  std::vector<LicenseEntry> collect() const;

 private:
  std::vector<Source> sources_;
};

// A source of one entry: the UTF-8 text of the file at path, read when collected; a file that cannot be
// read yields no entry.
LicenseRegistry::Source fileLicenseSource(const QString& package, const QString& path);

// Registers the app's two notices ("assets/moodle/COPYING.txt", "assets/mail_editor/LICENSES.txt" below
// assetsPath) with the process's registry, each at most once per process.
void registerAppLicenseNotices(const QString& assetsPath);

}  // namespace zota

// One running zota_qx per user's data: the first start holds a lock file in the user's runtime folder, named
// after the data folder, and listens on a local socket beside it; a later start on the same data finds the
// lock held, hands its arguments to the first over that socket and ends, and the first raises its window.
// Two copies would each load the reminder schedule and show every reminder twice.
//
// Without a runtime folder (or when it cannot be written) there is no lock and every start runs. A lock
// left by a copy that died is taken over (QLockFile checks its process). UI thread only.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace zota::runner {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // folder: the user's runtime folder; empty: no lock. dataFolder: the user data the copy runs on.
  SingleInstance(QString folder, const QString& dataFolder);
  ~SingleInstance() override;

  // False when another start holds the lock; true when this one does, or when there can be no lock.
  // Needs no application object.
  bool tryLock();
  // Hands the arguments to the start that holds the lock; false when it did not take them within a few
  // seconds. Needs an application object.
  bool handOver(const QStringList& arguments);
  // Starts listening for later starts (needs the application object).
  void listen();

  static QString runtimeFolder();
  static QString dataFolder();

 signals:
  // A later start handed over its arguments.
  void activated(const QStringList& arguments);

 private:
  QString socketPath() const;

  QString folder_;
  QString name_;  // "zota_qx-" and a digest of the data folder
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace zota::runner

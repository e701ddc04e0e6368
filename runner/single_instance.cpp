#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace zota::runner {

namespace {

constexpr int kHandOverWaitMilliseconds = 10000;  // the first copy may still be starting up
constexpr qint64 kLargestMessage = 1 << 20;

QByteArray encodeArguments(const QStringList& arguments) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_4);
  stream << arguments;
  return bytes;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, const QString& dataFolder)
    : folder_(std::move(folder)),
      name_(QStringLiteral("zota_qx-") +
            QString::fromLatin1(
                QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16))) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

QString SingleInstance::runtimeFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

QString SingleInstance::dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(name_ + QStringLiteral(".socket")); }

bool SingleInstance::tryLock() {
  if (folder_.isEmpty() || !QDir().mkpath(folder_)) return true;
  lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(name_ + QStringLiteral(".lock")));
  // Only a lock whose process has gone counts as stale, however old.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  const bool held = lock_->error() == QLockFile::LockFailedError;
  // A folder that cannot hold a lock: run without one rather than not at all.
  lock_.reset();
  return !held;
}

bool SingleInstance::handOver(const QStringList& arguments) {
  const QByteArray message = encodeArguments(arguments);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kHandOverWaitMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(1000)) {
      QDataStream stream(&socket);
      stream << static_cast<qint64>(message.size());
      socket.write(message);
      // The first copy answers with one byte once it has the arguments.
      if (socket.waitForBytesWritten(2000) && socket.waitForReadyRead(5000)) return true;
    }
    QThread::msleep(100);
  }
  return false;
}

void SingleInstance::listen() {
  if (!lock_ || server_) return;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // What a copy that died left behind; the lock says no other copy listens here.
  QLocalServer::removeServer(socketPath());
  if (!server_->listen(socketPath())) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->bytesAvailable() < static_cast<qint64>(sizeof(qint64))) return;
        QByteArray head = socket->peek(sizeof(qint64));
        QDataStream headStream(head);
        qint64 size = 0;
        headStream >> size;
        if (size < 0 || size > kLargestMessage) {
          socket->abort();
          return;
        }
        if (socket->bytesAvailable() < static_cast<qint64>(sizeof(qint64)) + size) return;
        socket->read(sizeof(qint64));
        QDataStream stream(socket->read(size));
        stream.setVersion(QDataStream::Qt_6_4);
        QStringList arguments;
        stream >> arguments;
        socket->write("1", 1);
        socket->disconnectFromServer();
        emit activated(arguments);
      });
    }
  });
}

}  // namespace zota::runner

#include "moc_single_instance.cpp"

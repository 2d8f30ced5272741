#include "platform/SingleInstance.h"

#include "platform/Logger.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

// A message longer than this is not a deep link; the primary drops the connection.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

// A folder only this user can enter: made with mode 0700 when missing, and refused when it is
// a link, belongs to someone else or lets others in (anyone may create names in /tmp).
bool privateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// A private folder under the profile's cache folder: the same for every copy started on one
// profile, whatever runtime folder its session names; empty when none can be made.
QString profileFolder()
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                               .filePath(QStringLiteral("corvanel-run"));
    QDir().mkpath(QFileInfo(folder).path());
    return privateFolder(folder) ? folder : QString();
}

// Where the socket goes: the user's runtime folder when the session names one (socket paths
// must stay short); else a folder of this user's own in the temporary folder, never the
// temporary folder itself, where another user's socket would be taken for this user's copy.
QString defaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QFile::decodeName(runtime)).isDir()) {
        return QFile::decodeName(runtime);
    }
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("corvanel-%1").arg(::geteuid()));
    if (privateFolder(own)) {
        return own;
    }
    // Someone else holds that name: a folder under this user's home instead.
    const QString home = profileFolder();
    if (!home.isEmpty()) {
        return home;
    }
    logWarning(QStringLiteral("single instance: no private folder for the lock; using %1").arg(own));
    return own;
}

// Socket and lock names stay short (socket paths are limited to ~100 bytes) and free of
// whatever characters the key holds. The home folder is part of the name: two homes of one
// user (two people sharing an account, a test profile) are two programs.
QString baseName(const QString& key)
{
    const QByteArray digest
        = QCryptographicHash::hash((key + QLatin1Char('\n') + QDir::homePath()).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("corvanel-%1").arg(QString::fromLatin1(digest.toHex().left(16)));
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

struct LocalSingleInstance::Private {
    QString lockPath;
    QString socketPath;
    // Beside the lock: names the socket the primary listens on, for a later copy whose
    // session names another runtime folder. Empty when lock and socket share a folder.
    QString addressPath;
    std::unique_ptr<QLockFile> lock;
    QLocalServer* server = nullptr;
    bool primary = false;
    bool checked = false;
};

LocalSingleInstance::LocalSingleInstance(const QString& key, const QString& folder, QObject* parent)
    : SingleInstance(parent)
    , d(std::make_unique<Private>())
{
    const QString name = baseName(key);
    const QDir dir(folder.isEmpty() ? defaultFolder() : folder);
    d->socketPath = dir.filePath(name + QStringLiteral(".sock"));
    // The lock belongs to the profile: two copies on one profile, one started with a runtime
    // folder and one without, would otherwise each take a lock of their own.
    const QString profile = folder.isEmpty() ? profileFolder() : QString();
    const QDir lockDir(profile.isEmpty() ? dir : QDir(profile));
    d->lockPath = lockDir.filePath(name + QStringLiteral(".lock"));
    if (lockDir != dir) {
        d->addressPath = lockDir.filePath(name + QStringLiteral(".address"));
    }
}

// The socket the primary of this profile announced, or this copy's own guess without one.
// The announcement sits in a folder only this user can enter.
QString LocalSingleInstance::primarySocketPath() const
{
    if (!d->addressPath.isEmpty()) {
        QFile file(d->addressPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QString announced = QFile::decodeName(file.read(4096)).trimmed();
            if (!announced.isEmpty()) {
                return announced;
            }
        }
    }
    return d->socketPath;
}

LocalSingleInstance::~LocalSingleInstance()
{
    if (d->server) {
        d->server->close();
    }
    if (d->lock) {
        d->lock->unlock();
    }
}

QString LocalSingleInstance::lockFilePath() const { return d->lockPath; }
QString LocalSingleInstance::socketPath() const { return d->socketPath; }
bool LocalSingleInstance::isPrimary() const { return d->primary; }

bool LocalSingleInstance::tryBecomePrimary()
{
    if (d->checked) {
        return d->primary;
    }
    d->checked = true;
    d->lock = std::make_unique<QLockFile>(d->lockPath);
    // Only a dead owner makes a lock stale, never its age: a copy may run for weeks.
    d->lock->setStaleLockTime(0);
    if (!d->lock->tryLock(0)) {
        d->lock.reset();
        return false;
    }
    d->primary = true;
    // Holding the lock means any socket file left behind belongs to a dead copy.
    QLocalServer::removeServer(d->socketPath);
    d->server = new QLocalServer(this);
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server->listen(d->socketPath)) {
        logWarning(QStringLiteral("single instance: cannot listen on %1: %2")
                       .arg(d->socketPath, d->server->errorString()));
        return true;
    }
    if (!d->addressPath.isEmpty()) {
        QFile file(d->addressPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QFile::encodeName(d->socketPath)) < 0) {
            logWarning(QStringLiteral("single instance: cannot note the socket in %1").arg(d->addressPath));
        }
    }
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = d->server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() > kMaxMessageBytes) {
                    socket->abort();
                    return;
                }
                QDataStream in(socket);
                in.startTransaction();
                QString message;
                in >> message;
                if (!in.commitTransaction()) {
                    return; // wait for the rest
                }
                socket->write("ok");
                socket->flush();
                socket->disconnectFromServer();
                emit messageReceived(message);
            });
        }
    });
    return true;
}

bool LocalSingleInstance::sendToPrimary(const QString& message, int timeoutMs)
{
    // The primary may hold the lock a moment before it listens: keep trying until the deadline.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(primarySocketPath());
        if (socket.waitForConnected(qMax<qint64>(1, qMin<qint64>(500, deadline.remainingTime())))) {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out << message;
            socket.write(payload);
            socket.flush();
            while (socket.bytesAvailable() < 2 && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime()))) {
                    break;
                }
            }
            const bool acknowledged = socket.read(2) == "ok";
            socket.abort();
            return acknowledged;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
}

FakeSingleInstance::FakeSingleInstance(bool primary, QObject* parent)
    : SingleInstance(parent)
    , m_primary(primary)
{
}

bool FakeSingleInstance::tryBecomePrimary()
{
    ++checks;
    return m_primary;
}

bool FakeSingleInstance::isPrimary() const { return m_primary; }

bool FakeSingleInstance::sendToPrimary(const QString& message, int)
{
    sent.append(message);
    return true;
}

void FakeSingleInstance::deliver(const QString& message)
{
    emit messageReceived(message);
}

} // namespace corvanel

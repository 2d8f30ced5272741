#include "platform/SecretStore.h"

#include "platform/Logger.h"
#include "platform/StandardPaths.h"

#include <qt6keychain/keychain.h>

#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <mutex>

namespace corvanel {

namespace {

const QString kService = QStringLiteral("Corvanel");
// A service that is there answers in well under a second; a login does not wait longer.
constexpr int kKeychainTimeoutMs = 2000;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

enum class Outcome { Ok, NotFound, Unavailable };

struct JobResult {
    Outcome outcome = Outcome::Unavailable;
    QString text;
};

// Runs a keychain job to its end on a local event loop; a job that does not answer in
// time counts as no secret service. The job deletes itself whenever it does finish.
JobResult runJob(QKeychain::Job* job, bool isRead)
{
    struct State {
        QPointer<QEventLoop> loop;
        bool finished = false;
        JobResult result;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [state, isRead](QKeychain::Job* j) {
        state->finished = true;
        switch (j->error()) {
        case QKeychain::NoError:
            state->result.outcome = Outcome::Ok;
            if (isRead) {
                state->result.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
            }
            break;
        case QKeychain::EntryNotFound:
            state->result.outcome = Outcome::NotFound;
            break;
        default:
            state->result.outcome = Outcome::Unavailable;
            break;
        }
        if (state->loop) {
            state->loop->quit();
        }
    });
    QTimer::singleShot(kKeychainTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!state->finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    state->loop = nullptr;
    if (!state->finished) {
        return {Outcome::Unavailable, {}};
    }
    return state->result;
}

struct SecretStoreState {
    std::mutex mutex;
    bool fileOnly = false;
    bool memoryService = false;
    QHash<QString, QString> memorySecrets;
    bool keychainUnavailable = false; // learned once, so later calls do not wait again
    bool busProbed = false;
    bool lastUsedFile = false;
};

SecretStoreState& state()
{
    static SecretStoreState s;
    return s;
}

QString filePath()
{
    return QDir(StandardPaths::appData()).filePath(QStringLiteral("secrets.json"));
}

QJsonObject readFile()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeFile(const QJsonObject& secrets)
{
    const QString path = filePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Owner-only before a byte is written: the temporary file becomes the file.
    file.setPermissions(kOwnerOnly);
    file.write(QJsonDocument(secrets).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        return false;
    }
    return QFile::setPermissions(path, kOwnerOnly);
}

// Whether a secret service can answer at all: the session bus holds, or can start, one of the
// services the keychain library speaks to. Asking the bus takes milliseconds; a keychain job
// against a bus without them waits for its time-out, and the first login with it.
bool secretServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    static const QStringList kNames { QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
        QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd") };
    QDBusConnectionInterface* names = bus.interface();
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    for (const QString& name : kNames) {
        if (names->isServiceRegistered(name).value()
            || (activatable.isValid() && activatable.value().contains(name))) {
            return true;
        }
    }
    return false;
}

void markUnavailable(SecretStoreState& s);

bool keychainUsable(SecretStoreState& s)
{
    if (s.fileOnly || s.keychainUnavailable) {
        return false;
    }
    if (!s.busProbed) {
        s.busProbed = true;
        if (!secretServiceOnBus()) {
            markUnavailable(s);
            return false;
        }
    }
    return true;
}

void removeFromFile(const QString& key)
{
    QJsonObject secrets = readFile();
    if (secrets.contains(key)) {
        secrets.remove(key);
        writeFile(secrets);
    }
}

void markUnavailable(SecretStoreState& s)
{
    if (!s.keychainUnavailable) {
        s.keychainUnavailable = true;
        logWarning(QStringLiteral("No secret service answered; secrets go to an owner-only file"));
    }
}

} // namespace

SecretStore& SecretStore::instance()
{
    static SecretStore store;
    return store;
}

bool SecretStore::write(const QString& key, const QString& secret, Fallback fallback)
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.memoryService) {
        s.lastUsedFile = false;
        s.memorySecrets.insert(key, secret);
        removeFromFile(key);
        return true;
    }
    if (keychainUsable(s)) {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(secret);
        if (runJob(job, false).outcome == Outcome::Ok) {
            s.lastUsedFile = false;
            // Drop any copy the file kept while the service was away.
            QJsonObject secrets = readFile();
            if (secrets.contains(key)) {
                secrets.remove(key);
                writeFile(secrets);
            }
            return true;
        }
        markUnavailable(s);
    }
    if (fallback == Fallback::None) {
        s.lastUsedFile = false;
        removeFromFile(key);
        return false;
    }
    s.lastUsedFile = true;
    QJsonObject secrets = readFile();
    secrets.insert(key, secret);
    return writeFile(secrets);
}

std::optional<QString> SecretStore::read(const QString& key, Fallback fallback)
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.memoryService && s.memorySecrets.contains(key)) {
        s.lastUsedFile = false;
        return s.memorySecrets.value(key);
    }
    if (!s.memoryService && keychainUsable(s)) {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        const JobResult result = runJob(job, true);
        if (result.outcome == Outcome::Ok) {
            s.lastUsedFile = false;
            return result.text;
        }
        if (result.outcome == Outcome::Unavailable) {
            markUnavailable(s);
        }
        // Not found: it may have been written to the file while the service was away.
    }
    if (fallback == Fallback::None) {
        s.lastUsedFile = false;
        removeFromFile(key);
        return std::nullopt;
    }
    s.lastUsedFile = true;
    const QJsonObject secrets = readFile();
    const auto it = secrets.constFind(key);
    if (it == secrets.constEnd() || !it->isString()) {
        return std::nullopt;
    }
    return it->toString();
}

bool SecretStore::remove(const QString& key)
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    s.lastUsedFile = true;
    if (s.memoryService) {
        s.memorySecrets.remove(key);
        s.lastUsedFile = false;
    } else if (keychainUsable(s)) {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        if (runJob(job, false).outcome == Outcome::Unavailable) {
            markUnavailable(s);
        } else {
            s.lastUsedFile = false;
        }
    }
    // The file is cleaned either way: it may hold a copy from a time without the service.
    QJsonObject secrets = readFile();
    if (secrets.contains(key)) {
        secrets.remove(key);
        return writeFile(secrets);
    }
    return true;
}

bool SecretStore::usingFileFallback() const
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastUsedFile;
}

void SecretStore::setFileFallbackOnly(bool on)
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    s.fileOnly = on;
}

void SecretStore::setInMemoryServiceForTesting(bool on)
{
    SecretStoreState& s = state();
    std::lock_guard lock(s.mutex);
    s.memoryService = on;
    s.memorySecrets.clear();
}

QString SecretStore::fallbackFilePath() const
{
    return filePath();
}

} // namespace corvanel

#pragma once

#include "corvanel_platform_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvanel {

// One running copy of the application per user. The first copy becomes the primary and
// listens; a later copy hands its message (the deep link it was started with) to the primary
// and ends. Main thread only.
class CORVANEL_PLATFORM_EXPORT SingleInstance : public QObject {
    Q_OBJECT
public:
    ~SingleInstance() override;

    // True when this process is (now) the primary copy. Asking again answers the same.
    virtual bool tryBecomePrimary() = 0;
    virtual bool isPrimary() const = 0;
    // From a secondary copy: delivers the message to the primary; false when none answered
    // within the time-out.
    virtual bool sendToPrimary(const QString& message, int timeoutMs = 3000) = 0;

signals:
    // On the primary, for every message a later copy handed over (may be empty).
    void messageReceived(const QString& message);

protected:
    explicit SingleInstance(QObject* parent = nullptr);
};

// A lock file decides which copy is the primary (a lock left by a dead process is taken
// over); a local socket beside it carries the messages.
class CORVANEL_PLATFORM_EXPORT LocalSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    // `key` names the application (one primary per key, user and home folder); `folder` holds
    // the lock file and the socket. By default the lock is in a private folder of the profile's
    // cache folder, whatever runtime folder the session names, and the socket in the user's
    // runtime folder, or without one in a folder of the user's own (mode 0700) in the
    // temporary folder; the primary notes beside the lock where it listens.
    explicit LocalSingleInstance(const QString& key, const QString& folder = {}, QObject* parent = nullptr);
    ~LocalSingleInstance() override;

    bool tryBecomePrimary() override;
    bool isPrimary() const override;
    bool sendToPrimary(const QString& message, int timeoutMs = 3000) override;

    QString lockFilePath() const;
    QString socketPath() const;

private:
    QString primarySocketPath() const;

    struct Private;
    std::unique_ptr<Private> d;
};

// For tests: the answer is set by the test; sent messages are recorded.
class CORVANEL_PLATFORM_EXPORT FakeSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    explicit FakeSingleInstance(bool primary, QObject* parent = nullptr);

    bool tryBecomePrimary() override;
    bool isPrimary() const override;
    bool sendToPrimary(const QString& message, int timeoutMs = 3000) override;

    // Plays a message arriving from a later copy.
    void deliver(const QString& message);

    QStringList sent;
    int checks = 0;

private:
    bool m_primary;
};

} // namespace corvanel

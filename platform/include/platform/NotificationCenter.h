#pragma once

#include "corvanel_platform_export.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

namespace corvanel {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// The process-wide notification centre. Observers run synchronously on the posting thread.
// Thread-safe; an observer may remove itself or others while a post is under way, and a
// removed observer is not called again, even by a post already in progress.
class CORVANEL_PLATFORM_EXPORT NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // With a context, the observer is removed when the context is destroyed, and
    // removeObservers(context) removes every observer added with it.
    Token addObserver(const QString& name, Observer observer, QObject* context = nullptr);
    void removeObserver(Token token);
    void removeObservers(const QObject* context);
    void removeObservers(const QObject* context, const QString& name);

    void post(const QString& name, const QVariantMap& userInfo = {});
    // Posts from the main thread's event loop, in the order of the calls.
    void postOnMain(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel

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

// The process-wide notification centre. Thread-safe; an observer may remove itself or others
// while a post is under way, and a removed observer is not called again, even by a post already
// in progress (nor by a delivery already queued to its context's thread).
//
// Delivery::Posting (libraries): the observer runs synchronously on the posting thread.
// Delivery::ContextThread (screens): the observer runs on its context object's thread:
// synchronously when the post comes from that thread, queued to it otherwise, in the order of
// the posts, and never once the context is destroyed.
class CORVANEL_PLATFORM_EXPORT NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;
    enum class Delivery { Posting, ContextThread };

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // With a context, the observer is removed when the context is destroyed, and
    // removeObservers(context) removes every observer added with it.
    Token addObserver(const QString& name, Observer observer, QObject* context = nullptr,
        Delivery delivery = Delivery::Posting);
    // The screens' form: delivery on the context's thread (a context is required).
    Token observe(const QString& name, QObject* context, Observer observer)
    {
        return addObserver(name, std::move(observer), context, Delivery::ContextThread);
    }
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

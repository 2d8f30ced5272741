#include "platform/NotificationCenter.h"

#include "platform/Dispatch.h"

#include "TsanHandoff.h"

#include <QHash>
#include <QObject>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace corvanel {

namespace {

struct Entry {
    NotificationCenter::Token token = 0;
    QString name;
    NotificationCenter::Observer observer;
    QObject* context = nullptr;
    NotificationCenter::Delivery delivery = NotificationCenter::Delivery::Posting;
    QMetaObject::Connection destroyedConnection;
    // Set under the centre's lock on removal; a post in progress checks it before each call.
    std::atomic<bool> removed{false};
    // Held while a delivery is queued to the context and while the context's destruction marks
    // the entry removed: a queued call is then either posted before the context's destructor
    // discards its pending events, or not posted at all.
    std::mutex queueMutex;
};

using EntryPtr = std::shared_ptr<Entry>;

char g_contextHandoff; // orders a queued delivery for the thread sanitizer

// The call queued to a context's thread. Qt moves it into the event it posts: each move
// releases, the call and the destruction acquire, so what the poster wrote is seen (TsanHandoff.h).
struct ContextDelivery {
    ContextDelivery(EntryPtr e, Notification n) : entry(std::move(e)), notification(std::move(n)) {}
    ContextDelivery(ContextDelivery&& other) noexcept
        : entry(std::move(other.entry)), notification(std::move(other.notification))
    {
        tsan::release(&g_contextHandoff);
    }
    ContextDelivery(const ContextDelivery& other) : entry(other.entry), notification(other.notification)
    {
        tsan::release(&g_contextHandoff);
    }
    ContextDelivery& operator=(const ContextDelivery&) = delete;
    ContextDelivery& operator=(ContextDelivery&&) = delete;
    ~ContextDelivery() { tsan::acquire(&g_contextHandoff); }

    void operator()()
    {
        tsan::acquire(&g_contextHandoff);
        if (!entry->removed.load()) {
            entry->observer(notification);
        }
        tsan::release(&g_contextHandoff);
    }

    EntryPtr entry;
    Notification notification;
};

// The state lives in a shared object so that work queued by postOnMain() and the
// context-destroyed hooks can tell whether the centre still exists.
struct Core {
    std::mutex mutex;
    NotificationCenter::Token nextToken = 1;
    std::map<NotificationCenter::Token, EntryPtr> byToken;      // token order is addition order
    QHash<QString, std::vector<EntryPtr>> byName;

    // Caller holds the mutex.
    void detach(const EntryPtr& entry, std::vector<QMetaObject::Connection>& toDisconnect)
    {
        {
            std::lock_guard queueLock(entry->queueMutex);
            entry->removed.store(true);
        }
        byToken.erase(entry->token);
        auto it = byName.find(entry->name);
        if (it != byName.end()) {
            auto& list = it.value();
            std::erase(list, entry);
            if (list.empty()) {
                byName.erase(it);
            }
        }
        if (entry->destroyedConnection) {
            toDisconnect.push_back(entry->destroyedConnection);
        }
    }

    template <typename Pred>
    void removeWhere(Pred pred)
    {
        std::vector<QMetaObject::Connection> toDisconnect;
        {
            std::lock_guard lock(mutex);
            std::vector<EntryPtr> doomed;
            for (const auto& [token, entry] : byToken) {
                if (pred(*entry)) {
                    doomed.push_back(entry);
                }
            }
            for (const auto& entry : doomed) {
                detach(entry, toDisconnect);
            }
        }
        // Outside the lock: disconnecting takes Qt's own locks.
        for (const auto& connection : toDisconnect) {
            QObject::disconnect(connection);
        }
    }

    void removeToken(NotificationCenter::Token token)
    {
        std::vector<QMetaObject::Connection> toDisconnect;
        {
            std::lock_guard lock(mutex);
            const auto it = byToken.find(token);
            if (it == byToken.end()) {
                return;
            }
            const EntryPtr entry = it->second; // detach() erases the map's copy
            detach(entry, toDisconnect);
        }
        for (const auto& connection : toDisconnect) {
            QObject::disconnect(connection);
        }
    }

    void post(const Notification& notification)
    {
        std::vector<EntryPtr> observers;
        {
            std::lock_guard lock(mutex);
            const auto it = byName.constFind(notification.name);
            if (it == byName.constEnd()) {
                return;
            }
            observers = it.value();
        }
        // Observers run without the lock, so they may post, add and remove freely.
        for (const auto& entry : observers) {
            if (entry->removed.load()) {
                continue;
            }
            if (entry->delivery == NotificationCenter::Delivery::Posting) {
                entry->observer(notification);
            } else {
                deliverOnContextThread(entry, notification);
            }
        }
    }

    static void deliverOnContextThread(const EntryPtr& entry, const Notification& notification)
    {
        std::unique_lock queueLock(entry->queueMutex);
        if (entry->removed.load()) {
            return;
        }
        // The context is alive while the lock is held: its destruction takes the lock first.
        if (entry->context->thread() == QThread::currentThread()) {
            queueLock.unlock();
            entry->observer(notification);
            return;
        }
        QMetaObject::invokeMethod(entry->context, ContextDelivery(entry, notification), Qt::QueuedConnection);
    }
};

} // namespace

struct NotificationCenter::Private {
    std::shared_ptr<Core> core = std::make_shared<Core>();
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter()
    : d(std::make_unique<Private>())
{
}

NotificationCenter::~NotificationCenter()
{
    d->core->removeWhere([](const Entry&) { return true; });
}

NotificationCenter::Token NotificationCenter::addObserver(
    const QString& name, Observer observer, QObject* context, Delivery delivery)
{
    if (!observer || (delivery == Delivery::ContextThread && !context)) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->observer = std::move(observer);
    entry->context = context;
    entry->delivery = delivery;
    {
        std::lock_guard lock(d->core->mutex);
        entry->token = d->core->nextToken++;
        d->core->byToken.emplace(entry->token, entry);
        d->core->byName[name].push_back(entry);
    }
    if (context) {
        const Token token = entry->token;
        std::weak_ptr<Core> weakCore = d->core;
        // Direct connection without a receiver: runs in the destroying thread, before the
        // context is gone, so no observer can be reached through a dangling context.
        auto connection = QObject::connect(context, &QObject::destroyed, [weakCore, token] {
            if (auto core = weakCore.lock()) {
                core->removeToken(token);
            }
        });
        bool stillThere = false;
        {
            std::lock_guard lock(d->core->mutex);
            if (!entry->removed.load()) {
                entry->destroyedConnection = connection;
                stillThere = true;
            }
        }
        if (!stillThere) {
            QObject::disconnect(connection); // removed by another thread meanwhile
        }
    }
    return entry->token;
}

void NotificationCenter::removeObserver(Token token)
{
    d->core->removeToken(token);
}

void NotificationCenter::removeObservers(const QObject* context)
{
    if (!context) {
        return;
    }
    d->core->removeWhere([context](const Entry& e) { return e.context == context; });
}

void NotificationCenter::removeObservers(const QObject* context, const QString& name)
{
    if (!context) {
        return;
    }
    d->core->removeWhere([context, &name](const Entry& e) { return e.context == context && e.name == name; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    d->core->post(Notification{name, userInfo});
}

void NotificationCenter::postOnMain(const QString& name, const QVariantMap& userInfo)
{
    std::weak_ptr<Core> weakCore = d->core;
    Dispatch::main([weakCore, notification = Notification{name, userInfo}] {
        if (auto core = weakCore.lock()) {
            core->post(notification);
        }
    });
}

} // namespace corvanel

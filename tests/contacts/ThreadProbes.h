#pragma once

// Where the directory's work runs: the niceness of the thread that writes an import, seen from
// inside the import's own statements, and of the threads that read the directory for a search
// index, seen as they open their connections.

#include "TestSupport.h"

#include <platform/DbQueue.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace contacts_test {

// The calling thread's niceness (higher runs below).
inline int niceness()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// The niceness the process was started with (by `nice`, or a CI runner's own), which its
// threads take unless lowered: the test's main thread never changes its own.
inline int processNiceness()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}

// The niceness values seen, each once, lowest first.
inline std::set<int> distinct(const std::vector<int>& seen)
{
    return { seen.begin(), seen.end() };
}

// A probe on the directory's write connection. Every employee row an import inserts runs a
// function of the probe (a trigger of this connection alone) on the import's thread, which
// notes that thread's niceness and, when asked, holds the import there, inside its transaction,
// until released. Commits are noted with their thread's niceness too.
class ImportProbe {
public:
    explicit ImportProbe(const std::shared_ptr<corvanel::DbQueue>& queue)
        : m_state(std::make_shared<State>())
    {
        const corvanel::DbResult installed = queue->inDatabase([this](corvanel::Database& db) {
            sqlite3* handle = db.raw().getHandle();
            // The connection keeps the state alive as long as it may call it (an import still
            // unwinding after its login ended).
            auto* owner = new std::shared_ptr<State>(m_state);
            const int rc = sqlite3_create_function_v2(handle, "corvanel_import_probe", 0, SQLITE_UTF8, owner,
                &State::onRow, nullptr, nullptr, [](void* held) { delete static_cast<std::shared_ptr<State>*>(held); });
            if (rc != SQLITE_OK) {
                throw SQLite::Exception(handle, rc);
            }
            db.exec("CREATE TEMP TRIGGER IF NOT EXISTS corvanel_import_probe AFTER INSERT ON main.employ "
                    "BEGIN SELECT corvanel_import_probe(); END");
            sqlite3_commit_hook(handle, &State::onCommit, m_state.get());
        });
        EXPECT_TRUE(installed.ok()) << installed.message.toStdString();
    }
    ImportProbe(const ImportProbe&) = delete;
    ImportProbe& operator=(const ImportProbe&) = delete;
    ~ImportProbe() { release(); }

    // The next row written is held until release().
    void holdNext()
    {
        std::lock_guard guard(m_state->lock);
        m_state->holdNext = true;
    }
    // Waits (the event loop running) until an import is held.
    bool waitUntilHeld()
    {
        return corvanel::test::waitUntil([this] {
            std::lock_guard guard(m_state->lock);
            return m_state->held;
        });
    }
    bool holding() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->held && !m_state->released;
    }
    void release()
    {
        std::lock_guard guard(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    // The niceness of the thread of each row written, and of each commit, in order.
    std::vector<int> rows() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->rows;
    }
    std::vector<int> commits() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->commits;
    }
    // Once the connection it was installed on has closed.
    bool connectionClosed() const { return m_state.use_count() == 1; }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        bool holdNext = false;
        bool held = false;
        bool released = false;
        std::vector<int> rows;
        std::vector<int> commits;

        static void onRow(sqlite3_context* context, int, sqlite3_value**)
        {
            auto& self = **static_cast<std::shared_ptr<State>*>(sqlite3_user_data(context));
            std::unique_lock guard(self.lock);
            self.rows.push_back(niceness());
            if (self.holdNext && !self.held) {
                self.held = true;
                self.changed.notify_all();
                // Gives up after a while, so an import that nothing releases fails instead of
                // hanging the test.
                self.changed.wait_for(guard, std::chrono::milliseconds(corvanel::test::kPatienceMs),
                    [&self] { return self.released; });
            }
            sqlite3_result_null(context);
        }
        static int onCommit(void* state)
        {
            auto& self = *static_cast<State*>(state);
            std::lock_guard guard(self.lock);
            self.commits.push_back(niceness());
            return 0;
        }
    };
    std::shared_ptr<State> m_state;
};

// Notes the niceness of every thread that opens a read-only connection while it lives: the
// search index reads a large directory in parts, each on a read-only connection of its own,
// opened on the thread that reads the part.
class ReaderProbe {
public:
    ReaderProbe()
    {
        std::lock_guard guard(lock());
        openers().clear();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    ~ReaderProbe() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }
    ReaderProbe(const ReaderProbe&) = delete;
    ReaderProbe& operator=(const ReaderProbe&) = delete;

    std::vector<int> readers() const
    {
        std::lock_guard guard(lock());
        return openers();
    }

private:
    static int onOpen(sqlite3* db, const char**, const void*)
    {
        if (sqlite3_db_readonly(db, "main") == 1) {
            std::lock_guard guard(lock());
            openers().push_back(niceness());
        }
        return SQLITE_OK;
    }
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }
    static std::vector<int>& openers()
    {
        static std::vector<int> instance;
        return instance;
    }
};

} // namespace contacts_test

#include "shell/PictureBudget.h"

#include <platform/Dispatch.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A decode that held this much leaves its memory with the allocator when it is done.
constexpr qint64 kGiveBackBytes = qint64(64) * 1024 * 1024;

struct BudgetState {
    std::mutex lock;
    std::condition_variable changed;
    qint64 held = 0;
    qint64 peak = 0;
    quint64 nextTicket = 0;
    quint64 serving = 0;
    std::set<quint64> abandoned; // tickets whose holder gave up before its turn

    // The turn passes to the next ticket still waiting.
    void advance()
    {
        ++serving;
        while (!abandoned.empty() && *abandoned.begin() == serving) {
            abandoned.erase(abandoned.begin());
            ++serving;
        }
    }
};

// Never destroyed: destroying a condition variable waits for its waiters, and a worker may still
// wait for its turn, or hold one in a read that never returns, while the exit handlers run.
BudgetState& budgetState()
{
    static BudgetState* const state = [] {
        auto* made = new BudgetState;
        corvanel::Dispatch::whenStopping([made] {
            // Taken and let go, so that a waiter checks stopping() either before this or after
            // the wake below.
            { const std::lock_guard guard(made->lock); }
            made->changed.notify_all();
        });
        return made;
    }();
    return *state;
}

} // namespace

PictureBudget::Turn::Turn(qint64 bytes)
    : m_bytes(std::clamp<qint64>(bytes, 0, kBytes))
{
    BudgetState& state = budgetState();
    std::unique_lock guard(state.lock);
    const quint64 ticket = state.nextTicket++;
    state.changed.wait(guard, [&] {
        return corvanel::Dispatch::stopping() || (state.serving == ticket && state.held + m_bytes <= kBytes);
    });
    if (corvanel::Dispatch::stopping()) {
        if (state.serving == ticket) {
            state.advance();
        } else {
            state.abandoned.insert(ticket);
        }
        m_bytes = 0;
        state.changed.notify_all();
        return;
    }
    m_granted = true;
    state.advance();
    state.held += m_bytes;
    state.peak = std::max(state.peak, state.held);
    state.changed.notify_all(); // the next in line may fit beside this one
}

PictureBudget::Turn::~Turn()
{
    if (!m_granted) {
        return;
    }
    BudgetState& state = budgetState();
    {
        const std::lock_guard guard(state.lock);
        state.held -= m_bytes;
    }
    state.changed.notify_all();
#ifdef __GLIBC__
    // The decode's buffers are freed by now (they live inside the turn). glibc keeps freed
    // blocks of a few megabytes in the worker's heap, once it has raised its mapping threshold
    // past them, so that photos decoded in turn would hold memory as if side by side: handed
    // back here, on the worker, rather than by a setting that would map and fault every large
    // buffer of the whole process afresh.
    if (m_bytes >= kGiveBackBytes) {
        malloc_trim(0);
    }
#endif
}

qint64 PictureBudget::held()
{
    const std::lock_guard guard(budgetState().lock);
    return budgetState().held;
}

int PictureBudget::waiting()
{
    const std::lock_guard guard(budgetState().lock);
    return int(budgetState().nextTicket - budgetState().serving - budgetState().abandoned.size());
}

qint64 PictureBudget::peakHeld()
{
    const std::lock_guard guard(budgetState().lock);
    return budgetState().peak;
}

void PictureBudget::resetPeak()
{
    const std::lock_guard guard(budgetState().lock);
    budgetState().peak = budgetState().held;
}

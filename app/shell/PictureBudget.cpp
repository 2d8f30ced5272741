#include "shell/PictureBudget.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

struct BudgetState {
    std::mutex lock;
    std::condition_variable changed;
    qint64 held = 0;
    qint64 peak = 0;
    quint64 nextTicket = 0;
    quint64 serving = 0;
};

BudgetState& budgetState()
{
    static BudgetState state = [] {
#ifdef __GLIBC__
        // A picture's buffers are megabytes, made and freed on each picture worker. glibc would
        // raise its threshold for mapping blocks after the first is freed and keep the later
        // ones in each thread's heap, so that eight photos readied in turn held memory as if
        // side by side: fixed, every block of a megabyte or more goes back when it is freed.
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
        return BudgetState {};
    }();
    return state;
}

} // namespace

PictureBudget::Turn::Turn(qint64 bytes)
    : m_bytes(std::clamp<qint64>(bytes, 0, kBytes))
{
    BudgetState& state = budgetState();
    std::unique_lock guard(state.lock);
    const quint64 ticket = state.nextTicket++;
    state.changed.wait(guard, [&] { return state.serving == ticket && state.held + m_bytes <= kBytes; });
    ++state.serving;
    state.held += m_bytes;
    state.peak = std::max(state.peak, state.held);
    state.changed.notify_all(); // the next in line may fit beside this one
}

PictureBudget::Turn::~Turn()
{
    BudgetState& state = budgetState();
    {
        const std::lock_guard guard(state.lock);
        state.held -= m_bytes;
    }
    state.changed.notify_all();
}

qint64 PictureBudget::held()
{
    const std::lock_guard guard(budgetState().lock);
    return budgetState().held;
}

int PictureBudget::waiting()
{
    const std::lock_guard guard(budgetState().lock);
    return int(budgetState().nextTicket - budgetState().serving);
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

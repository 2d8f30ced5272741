#include "shell/DockBadge.h"

#include <platform/LauncherBadge.h>

namespace {

struct State {
    QString label;
    std::function<void(const QString&)> observer;
};

State& state()
{
    static State value;
    return value;
}

} // namespace

void DockBadge::setLabel(const QString& label)
{
    state().label = label;
    corvanel::LauncherBadge::shared().setLabel(label);
    if (state().observer) {
        state().observer(label);
    }
}

QString DockBadge::label()
{
    return state().label;
}

QString DockBadge::labelForCount(qint64 count)
{
    return corvanel::LauncherBadge::labelForCount(count);
}

void DockBadge::setObserver(std::function<void(const QString&)> observer)
{
    state().observer = std::move(observer);
}

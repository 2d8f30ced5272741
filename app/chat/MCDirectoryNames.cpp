#include "chat/MCDirectoryNames.h"

#include "shell/AppNotifications.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QList>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

struct Index {
    std::mutex mutex;
    bool read = false;
    QString userId;
    QSet<QString> names;
    QList<qsizetype> lengths; // of the names, longest first
};

Index& index()
{
    static Index instance;
    return instance;
}

bool endsAWord(QStringView text, qsizetype at)
{
    if (at >= text.size()) {
        return true;
    }
    const QChar next = text.at(at);
    return !next.isLetterOrNumber() && !next.isMark();
}

void followDirectory()
{
    static const bool following = [] {
        auto& center = corvanel::NotificationCenter::defaultCenter();
        center.addObserver(kNotifyContactUpdated, [](const corvanel::Notification&) { MCDirectoryNames::forget(); });
        center.addObserver(kNotifyOnLogout, [](const corvanel::Notification&) { MCDirectoryNames::forget(); });
        return true;
    }();
    Q_UNUSED(following);
}

} // namespace

QString MCDirectoryNames::longestAt(QStringView text)
{
    followDirectory();
    Index& in = index();
    const QString user = CLNCommonConfig::currentUserId();
    std::lock_guard lock(in.mutex);
    if (!in.read || in.userId != user) {
        in.names.clear();
        // One-character names would end mentions inside longer words.
        for (const EmployEntityPtr& employ : C2Biz::findAllEmploys()) {
            for (const QString& name : { employ->nameChn(), employ->nameEng() }) {
                if (name.trimmed().size() > 1) {
                    in.names.insert(name);
                }
            }
        }
        QSet<qsizetype> lengths;
        for (const QString& name : std::as_const(in.names)) {
            lengths.insert(name.size());
        }
        in.lengths = lengths.values();
        std::sort(in.lengths.begin(), in.lengths.end(), std::greater<>());
        in.userId = user;
        in.read = true;
    }
    for (const qsizetype length : std::as_const(in.lengths)) {
        if (length > text.size() || !endsAWord(text, length)) {
            continue;
        }
        const QString candidate = text.left(length).toString();
        if (in.names.contains(candidate)) {
            return candidate;
        }
    }
    return {};
}

void MCDirectoryNames::forget()
{
    Index& in = index();
    std::lock_guard lock(in.mutex);
    in.read = false;
    in.names.clear();
    in.lengths.clear();
}

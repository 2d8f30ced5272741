// Synchronisation of the directory database with the server.

#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "DirectoryImport.h"
#include "DirectoryUpdates.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Files.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QIODevice>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace json = corvanel::json;

namespace {

constexpr char kDepartsKey[] = "SAVE_CLNCONTACTEXT_DEPARTS";
constexpr char kUsersKey[] = "SAVE_CLNCONTACTEXT_USERS";

QString nullAsText(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

// A JSON string of the text (a null text as an empty one).
void appendJsonText(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The export: the two keys in a JSON object of a file of its own beside the user defaults. In
// the user defaults themselves a directory of 100,000 people (some 20 MB of text) made every
// later settings write rewrite all of it. Rows are read through the write queue's connection,
// which only the synchronisation's own work uses, so lookups never wait behind the export, and
// written out a megabyte at a time (the whole text of 700,000 people is some 140 MB). A read
// that ends early (the login ended, the work was stopped) leaves the last export as it was.
void writeContactExport(const std::shared_ptr<corvanel::DbQueue>& queue, const std::function<bool()>& stopped = {})
{
    constexpr qsizetype kWriteBytes = 1024 * 1024;
    bool whole = true;
    const bool written = corvanel::files::writeAtomically(C2Biz::contactExportPath(), [&](QIODevice& file) {
        QByteArray out;
        bool wrote = true;
        const auto flush = [&out, &wrote, &file](qsizetype atLeast) {
            if (wrote && out.size() >= atLeast) {
                wrote = file.write(out) == out.size();
                out.clear();
            }
            return wrote;
        };
        out += "{\"";
        out += kDepartsKey;
        out += "\":[";
        bool first = true;
        const auto separate = [&out, &first] {
            if (!first) {
                out += ',';
            }
            first = false;
        };
        if (queue) {
            whole = queue->inDatabase([&](corvanel::Database& db) {
                SQLite::Statement st(db.raw(), "SELECT deptId, name, nameEng, sumNumber,deep,parentId FROM dept WHERE state != 1");
                while (st.executeStep() && flush(kWriteBytes)) {
                    const contacts::RowReader r(st);
                    separate();
                    appendJsonText(out,
                        QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg(nullAsText(r.text("deptId")), nullAsText(r.text("name")), nullAsText(r.text("nameEng")))
                            .arg(r.int64("sumNumber"))
                            .arg(r.int64("deep"))
                            .arg(nullAsText(r.text("parentId"))));
                }
            }, stopped).ok();
        }
        out += "],\"";
        out += kUsersKey;
        out += "\":[";
        first = true;
        if (queue && whole) {
            whole = contacts::streamEmploysOn(queue, "SELECT * FROM employ WHERE state != 1", 1024, [&](QList<EmployEntityPtr>&& rows) {
                for (const EmployEntityPtr& employ : rows) {
                    separate();
                    const std::pair<const char*, QString> texts[] = { { "employId", employ->employId() },
                        { "deptId", employ->deptId() }, { "photoUrl", employ->photoUrl() }, { "deptName", employ->deptName() },
                        { "mobileNumber", employ->mobileNumber() } };
                    out += '{';
                    for (const auto& [name, value] : texts) {
                        out += '"';
                        out += name;
                        out += "\":";
                        appendJsonText(out, value);
                        out += ',';
                    }
                    out += "\"jobType\":";
                    out += QByteArray::number(employ->jobType());
                    out += ",\"job\":";
                    appendJsonText(out, employ->job());
                    out += ",\"name\":";
                    appendJsonText(out, employ->name());
                    out += '}';
                }
                flush(kWriteBytes);
            }, stopped);
        }
        out += "]}";
        return whole && flush(0);
    });
    if (queue && !whole) {
        return;
    }
    if (!written) {
        corvanel::logError(QStringLiteral("通讯录框架: 写入通讯录导出失败"));
    }
    // Written into the user defaults by earlier versions: taken out once.
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    for (const char* key : { kDepartsKey, kUsersKey }) {
        if (defaults.contains(QString::fromLatin1(key))) {
            defaults.remove(QString::fromLatin1(key));
        }
    }
}

void storeTimeStamp(const QString& key, qint64 timeStamp)
{
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(key, timeStamp);
    defaults.synchronize();
}

// Applies the changed rows of a check reply in one unit of that write queue (the directory of
// the login that asked); false when it is no longer open or the work was stopped (the time
// stamp is then not kept: the next synchronisation asks for the rows again).
bool applyIncrement(const std::shared_ptr<corvanel::DbQueue>& queue, const QVariantMap& increData,
    const contacts::DirectoryUpdates::Stopped& stopped)
{
    if (queue != CLNContactDBUtil::queue4Create()) {
        return false;
    }
    if (!queue) {
        contacts::employsChanged();
        return true; // no directory open: no row to change
    }
    const QVariantMap dept = corvanel::objectForKeyNullSafeDictionary(increData, QStringLiteral("dept"));
    const QVariantMap user = corvanel::objectForKeyNullSafeDictionary(increData, QStringLiteral("user"));
    const auto rows = [](const QVariantMap& part, const char* key) {
        return corvanel::objectForKeyNullSafeArray(part, QString::fromLatin1(key));
    };
    const auto each = [&stopped](const QVariantList& list, const std::function<void(const QVariantMap&)>& write) {
        for (const QVariant& raw : list) {
            if (stopped()) {
                return;
            }
            write(raw.toMap());
        }
    };
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        each(rows(dept, "save"), [&db](const QVariantMap& raw) { C2Util::insertDeptWithRaw(raw, db); });
        each(rows(dept, "update"), [&db](const QVariantMap& raw) { C2Util::updateDeptWithRaw(raw, db); });
        each(rows(user, "save"), [&db](const QVariantMap& raw) { C2Util::insertEmployWithRaw(raw, db); });
        each(rows(user, "update"), [&db](const QVariantMap& raw) { C2Util::updateEmployWithRaw(raw, db); });
    }, stopped);
    contacts::employsChanged();
    return result.ok() && !stopped() && !queue->isEnding();
}

} // namespace

QString C2Biz::_saveKey4contactTimestamp()
{
    return QStringLiteral("contact_time_%1_%2_%3")
        .arg(nullAsText(CLNCommonConfig::currentUserId()), nullAsText(CLNCommonConfig::currentUserDomain()),
            QStringLiteral("1_0_7"));
}

void C2Biz::downloadContactWithForce(bool force, std::function<void()> success, std::function<void()> fail)
{
    const QString key = _saveKey4contactTimestamp();
    const qint64 stored = corvanel::UserDefaults::standard().integerValue(key, 0);
    const qint64 timeStamp = force ? 0 : stored;

    CLNContactNetwork::checkServerContactTimestamp(
        timeStamp, [key, success, fail](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNContactNetwork::checkErrorAbsent(reply)) {
                if (fail) {
                    fail();
                }
                return;
            }
            const QVariantMap resObj
                = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
            const int mode = json::toInt(corvanel::objectForKeyNullSafe(resObj, QStringLiteral("mode")), 0);
            const qint64 serverStamp
                = json::toInt64(corvanel::objectForKeyNullSafe(resObj, QStringLiteral("timeStamp")), 0);
            const QString url = json::toString(corvanel::objectForKeyNullSafe(resObj, QStringLiteral("url")));
            contacts::diag(QStringLiteral("通讯录更新检查：更新模式（0 全量 / 1 增量 / -1 无更新）= %1").arg(mode));

            // The database changes on a worker, in the order the replies came (a newer change
            // is never overwritten by an older one that took longer); the time stamp and the
            // export follow each change there, and the caller hears of it on the main thread.
            const auto settle = [key, serverStamp](const contacts::DirectoryUpdates::Stopped& stopped) {
                const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Create();
                if (!queue || queue->isEnding()) {
                    return; // logged out meanwhile: the next login asks again
                }
                storeTimeStamp(key, serverStamp);
                writeContactExport(queue, stopped);
            };
            const auto report = [success, fail, changes = mode != -1](bool ok) {
                if (ok && changes) {
                    corvanel::NotificationCenter::defaultCenter().post(kNotifyDirectoryChanged);
                }
                const std::function<void()>& callback = ok ? success : fail;
                if (callback) {
                    callback();
                }
            };
            using contacts::DirectoryUpdates;
            if (mode == 1) {
                const QVariantMap increData = corvanel::objectForKeyNullSafeDictionary(resObj, QStringLiteral("increData"));
                DirectoryUpdates::submit(DirectoryUpdates::reserve(), DirectoryUpdates::Kind::Amend,
                    [queue = CLNContactDBUtil::queue4Create(), increData, settle](const DirectoryUpdates::Stopped& stopped) {
                        if (!applyIncrement(queue, increData, stopped)) {
                            return false;
                        }
                        settle(stopped);
                        return true;
                    },
                    report);
                return;
            }
            if (mode == -1) {
                DirectoryUpdates::submit(DirectoryUpdates::reserve(), DirectoryUpdates::Kind::Note,
                    [queue = CLNContactDBUtil::queue4Create(), settle](const DirectoryUpdates::Stopped& stopped) {
                        if (queue != CLNContactDBUtil::queue4Create()) {
                            return false; // logged out since
                        }
                        settle(stopped);
                        return !stopped();
                    },
                    report);
                return;
            }
            // The new time stamp is kept only once the archive is in, so a failed import is
            // tried again by the next unforced synchronisation.
            contacts::downloadDirectoryArchive(url, settle, report);
        });
}

void C2Biz::onLogout()
{
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    defaults.remove(_saveKey4contactTimestamp());
    defaults.synchronize();
}

bool C2Biz::isEmpty()
{
    qint64 count = 0;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT COUNT(1) FROM employ"));
        SQLite::Statement& st = stReset.statement;
        if (st.executeStep()) {
            count = st.getColumn(0).getInt64();
        }
    });
    return count == 0;
}

QStringList C2Biz::findAllDept()
{
    QStringList departs;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT deptId, name, nameEng, sumNumber,deep,parentId FROM dept WHERE state != 1"));
        SQLite::Statement& st = stReset.statement;
        while (st.executeStep()) {
            const contacts::RowReader r(st);
            departs.append(QStringLiteral("%1,%2,%3,%4,%5,%6")
                               .arg(nullAsText(r.text("deptId")), nullAsText(r.text("name")),
                                   nullAsText(r.text("nameEng")))
                               .arg(r.int64("sumNumber"))
                               .arg(r.int64("deep"))
                               .arg(nullAsText(r.text("parentId"))));
        }
    });
    return departs;
}

QString C2Biz::contactExportPath()
{
    return corvanel::StandardPaths::config() + QStringLiteral("/contact_ext.json");
}

void C2Biz::saveContact4EXT()
{
    writeContactExport(CLNContactDBUtil::queue4Create());
}

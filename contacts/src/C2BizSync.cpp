// Synchronisation of the directory database with the server.

#include "C2BizCaches.h"
#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/UserDefaults.h>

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

void storeTimeStamp(const QString& key, qint64 timeStamp)
{
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(key, timeStamp);
    defaults.synchronize();
}

// Applies the changed rows of a check reply in one unit of the write queue.
void applyIncrement(const QVariantMap& increData)
{
    const std::shared_ptr<corvanel::DbQueue> queue = CLNContactDBUtil::queue4Create();
    if (queue) {
        const QVariantMap dept = corvanel::objectForKeyNullSafeDictionary(increData, QStringLiteral("dept"));
        const QVariantMap user = corvanel::objectForKeyNullSafeDictionary(increData, QStringLiteral("user"));
        const auto rows = [](const QVariantMap& part, const char* key) {
            return corvanel::objectForKeyNullSafeArray(part, QString::fromLatin1(key));
        };
        queue->inDatabase([&](corvanel::Database& db) {
            for (const QVariant& raw : rows(dept, "save")) {
                C2Util::insertDeptWithRaw(raw.toMap(), db);
            }
            for (const QVariant& raw : rows(dept, "update")) {
                C2Util::updateDeptWithRaw(raw.toMap(), db);
            }
            for (const QVariant& raw : rows(user, "save")) {
                C2Util::insertEmployWithRaw(raw.toMap(), db);
            }
            for (const QVariant& raw : rows(user, "update")) {
                C2Util::updateEmployWithRaw(raw.toMap(), db);
            }
        });
    }
    C2Biz::clearEmployCache();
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

            if (mode == 1) {
                applyIncrement(
                    corvanel::objectForKeyNullSafeDictionary(resObj, QStringLiteral("increData")));
                storeTimeStamp(key, serverStamp);
                saveContact4EXT();
                if (success) {
                    success();
                }
                return;
            }
            if (mode == -1) {
                storeTimeStamp(key, serverStamp);
                saveContact4EXT();
                if (success) {
                    success();
                }
                return;
            }
            // The new time stamp is kept only once the archive is in, so a failed import is
            // tried again by the next unforced synchronisation.
            C2Util::downloadContactWithPath(url, [key, serverStamp, success, fail](bool ok) {
                if (!ok) {
                    if (fail) {
                        fail();
                    }
                    return;
                }
                storeTimeStamp(key, serverStamp);
                clearEmployCache();
                saveContact4EXT();
                if (success) {
                    success();
                }
            });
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

void C2Biz::saveContact4EXT()
{
    corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    defaults.setValue(QString::fromLatin1(kDepartsKey), findAllDept());
    QVariantList users;
    for (const EmployEntityPtr& employ : findAllEmploys()) {
        // A text the row lacks is exported as an empty text.
        const auto text = [](const QString& value) { return value.isNull() ? QStringLiteral("") : value; };
        users.append(QVariantMap { { QStringLiteral("employId"), text(employ->employId()) },
            { QStringLiteral("deptId"), text(employ->deptId()) },
            { QStringLiteral("photoUrl"), text(employ->photoUrl()) },
            { QStringLiteral("deptName"), text(employ->deptName()) },
            { QStringLiteral("mobileNumber"), text(employ->mobileNumber()) },
            { QStringLiteral("jobType"), employ->jobType() },
            { QStringLiteral("job"), text(employ->job()) },
            { QStringLiteral("name"), text(employ->name()) } });
    }
    defaults.setValue(QString::fromLatin1(kUsersKey), users);
    defaults.synchronize();
}

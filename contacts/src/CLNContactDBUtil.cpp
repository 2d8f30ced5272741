#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "DirectorySearchIndex.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>
#include <platform/Logger.h>
#include <platform/StandardPaths.h>

#include <QFile>
#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <mutex>

namespace {

// The queues live for the process and are never destroyed at exit: closing a queue waits for
// its worker thread, which static destruction would leave waiting forever. onLogout() is
// where they close.
struct Queues {
    std::mutex lock;
    std::shared_ptr<corvanel::DbQueue> write;
    std::shared_ptr<corvanel::DbQueue> read;
};

Queues& queues()
{
    static Queues* instance = new Queues;
    return *instance;
}

// User id and domain come from the login reply; they must not be able to leave the folder.
QString fileNamePart(const QString& value)
{
    if (value.isNull()) {
        return QStringLiteral("(null)");
    }
    QString part = value;
    part.replace(QLatin1Char('/'), QLatin1Char('_'));
    part.replace(QLatin1Char('\\'), QLatin1Char('_'));
    part.replace(QChar(u'\0'), QLatin1Char('_'));
    return part;
}

bool createSchema(corvanel::Database& db)
{
    const QStringList statements = CLNContactDBUtil::templateStatements();
    if (statements.isEmpty()) {
        return false;
    }
    for (const QString& sql : statements) {
        db.exec(sql.toStdString());
    }
    return true;
}

// Builds the template database beside the target and moves it into place, so a failure
// never leaves a half-made file under the real name.
bool createFromTemplate(const QString& path, QString* error)
{
    const QString temporary = path + QStringLiteral(".creating");
    QFile::remove(temporary);
    corvanel::DbResult openResult;
    std::unique_ptr<corvanel::DbQueue> queue
        = corvanel::DbQueue::open(temporary, QStringLiteral("clnContact.template"), &openResult);
    if (!queue) {
        *error = openResult.message;
        return false;
    }
    bool made = false;
    const corvanel::DbResult result = queue->inTransaction([&made](corvanel::Database& db) {
        made = createSchema(db);
        return made;
    });
    queue->close();
    queue.reset();
    if (!result.ok() || !made) {
        *error = result.ok() ? QStringLiteral("empty template") : result.message;
        QFile::remove(temporary);
        return false;
    }
    if (!QFile::rename(temporary, path)) {
        *error = QStringLiteral("cannot move %1 into place").arg(temporary);
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

QStringList CLNContactDBUtil::templateStatements()
{
    QFile file(QStringLiteral(":/CLNContact/clnContact.sql"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList statements;
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--"))) {
            continue;
        }
        current += line + QLatin1Char('\n');
        if (line.endsWith(QLatin1Char(';'))) {
            statements.append(current.trimmed());
            current.clear();
        }
    }
    return statements;
}

QString CLNContactDBUtil::getDBPath()
{
    const QString fileName = QStringLiteral("clnContact_%1_%2_%3.db")
                                 .arg(QStringLiteral("1_0_7"), fileNamePart(CLNCommonConfig::currentUserId()),
                                     fileNamePart(CLNCommonConfig::currentUserDomain()));
    return corvanel::StandardPaths::appData() + QLatin1Char('/') + fileName;
}

void CLNContactDBUtil::initDB()
{
    const QString path = getDBPath();
    contacts::diag(QStringLiteral("通讯录.db路径 =  %1").arg(path));

    bool needSchema = false;
    if (!CLNContactCacheMgr::fileExist(path)) {
        QString error;
        if (createFromTemplate(path, &error)) {
            contacts::diag(QStringLiteral("复制数据库成功！"));
        } else {
            contacts::diag(QStringLiteral("严重问题：无法复制数据库 %1").arg(error));
            corvanel::logError(QStringLiteral("通讯录框架: 无法复制数据库 %1").arg(error));
            needSchema = true;
        }
    } else {
        contacts::diag(QStringLiteral("数据库存在！"));
    }

    // The synchronisation's writes run on the thread of the change they belong to, beside the
    // threads it starts and at their priority, rather than on a worker whose priority a caller
    // would then wait at.
    corvanel::DbResult writeError;
    std::shared_ptr<corvanel::DbQueue> writeQueue(corvanel::DbQueue::open(path, QStringLiteral("clnContact.queue4Create"),
        &writeError, 5000, corvanel::DbQueue::Runs::OnCallersThread));
    corvanel::DbResult readError;
    std::shared_ptr<corvanel::DbQueue> readQueue(
        corvanel::DbQueue::open(path, QStringLiteral("clnContact.queue4Find"), &readError));
    if (!writeQueue || !readQueue) {
        corvanel::logError(QStringLiteral("通讯录框架: 打开数据库失败 %1")
                               .arg(!writeQueue ? writeError.message : readError.message));
    }

    // A file without tables (a failed copy, or one left by an earlier failure) would read as
    // an empty directory; give it the template's schema instead. Existing tables and rows are
    // left alone.
    if (writeQueue) {
        const corvanel::DbResult result = writeQueue->inDatabase([&needSchema](corvanel::Database& db) {
            // Write-ahead logging lets lookups read the old directory while an import writes
            // the new one, instead of waiting for its commit; the directory is a copy of the
            // server's, so a commit lost to a power cut is fetched again (synchronous NORMAL).
            db.exec("PRAGMA journal_mode=WAL");
            db.exec("PRAGMA synchronous=NORMAL");
            if (needSchema || !db.tableExists("employ") || !db.tableExists("dept")) {
                if (!createSchema(db)) {
                    corvanel::logError(QStringLiteral("通讯录框架: 数据库模板不可用"));
                }
            }
        });
        if (!result.ok()) {
            corvanel::logError(QStringLiteral("通讯录框架: 建表失败 %1").arg(result.message));
        }
    }

    std::shared_ptr<corvanel::DbQueue> oldWrite;
    std::shared_ptr<corvanel::DbQueue> oldRead;
    {
        std::lock_guard guard(queues().lock);
        oldWrite = std::exchange(queues().write, writeQueue);
        oldRead = std::exchange(queues().read, readQueue);
    }
    if (oldWrite) {
        oldWrite->end();
    }
    if (oldRead) {
        oldRead->close();
    }
    // Before any change of this directory asks for a search index from a thread below the GUI
    // thread (see DirectorySearchIndex::startRebuilder()).
    contacts::DirectorySearchIndex::startRebuilder();
    if (writeQueue) {
        contacts::diag(QStringLiteral("__globalDbQueue.openFlags = %1")
                           .arg(SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    }
}

std::shared_ptr<corvanel::DbQueue> CLNContactDBUtil::queue4Create()
{
    std::lock_guard guard(queues().lock);
    return queues().write;
}

std::shared_ptr<corvanel::DbQueue> CLNContactDBUtil::queue4Find()
{
    std::lock_guard guard(queues().lock);
    return queues().read;
}

void CLNContactDBUtil::onLogout()
{
    std::shared_ptr<corvanel::DbQueue> write;
    std::shared_ptr<corvanel::DbQueue> read;
    {
        std::lock_guard guard(queues().lock);
        write = std::move(queues().write);
        read = std::move(queues().read);
        queues().write.reset();
        queues().read.reset();
    }
    // A change being written (an import) is not waited for: it ends where it is, rolled back,
    // and the connection closes behind it. The next login synchronises again.
    if (write) {
        write->end();
    }
    if (read) {
        read->close();
    }
    // Records, departments and presence were read for this login.
    contacts::DirectoryCaches::instance().clearAll();
}

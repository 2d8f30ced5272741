// The directory's full import from the server's archive, and the incremental row writers.

#include "ArchiveRows.h"
#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "DirectoryArchive.h"
#include "DirectoryImport.h"
#include "DirectoryUpdates.h"
#include "EmployRowStream.h"
#include "PinyinKeys.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/DbQueue.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

namespace json = corvanel::json;

namespace {

constexpr char kDefaultArchivePassword[] = "Qm4tLr8WzK2pYc6N";

std::mutex g_settingsLock;
QString g_archivePassword = QString::fromLatin1(kDefaultArchivePassword);
C2Util::Limits g_limits;

constexpr char kInsertEmploy[]
    = "INSERT INTO employ(agoraId, employId, name, photoUrl, officeNumber, mobileNumber, fixNumber, "
      "email,email2, job, deptId, deptName, jobType, state,  nameEng, jobEng, searchNamePy, searchNamePy4sort, "
      "nameNumberFull, nameNumberShort, orderNumber, gender,enterpriseAdmin,deptAdmin,hideMobile) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char kInsertDept[]
    = "INSERT INTO dept(deptId, name, parentId, sumNumber, deep, nameEng, state) VALUES(?, ?, ?, ?, ?, ?, 0)";
constexpr char kUpdateEmployDeptName[] = "UPDATE employ SET deptName = ? WHERE deptId = ?";

// ---- archive rows ------------------------------------------------------------------------

using contacts::DeptNames;
using contacts::EmployLine;
using contacts::EmployRowStream;
using contacts::TextMap;

std::string u8(const QString& text)
{
    return text.toStdString();
}

// The parsed rows as a read-only table of the 25 values of an employ row, so that a single
// INSERT ... SELECT moves them all. Binding 25 values and stepping a statement per row costs
// some thirty library calls a row, each taking the connection's lock; this way the values go
// straight from the parser into the table. Lines with too few fields are not rows of it.
class ImportRowsTable {
public:
    static constexpr char kName[] = "corvanel_import_employ";
    static constexpr char kInsertAll[]
        = "INSERT INTO employ(agoraId, employId, name, photoUrl, officeNumber, mobileNumber, fixNumber, "
          "email,email2, job, deptId, deptName, jobType, state,  nameEng, jobEng, searchNamePy, searchNamePy4sort, "
          "nameNumberFull, nameNumberShort, orderNumber, gender,enterpriseAdmin,deptAdmin,hideMobile) "
          "SELECT * FROM corvanel_import_employ";

    // Registers the table on the connection for the life of this object. The table can be read
    // once, as the rows stream by.
    ImportRowsTable(sqlite3* db, EmployRowStream& rows)
        : m_db(db)
    {
        static const sqlite3_module module = makeModule();
        const int rc = sqlite3_create_module_v2(db, kName, &module, &rows, nullptr);
        if (rc != SQLITE_OK) {
            throw SQLite::Exception(db, rc);
        }
    }
    ~ImportRowsTable() { sqlite3_create_module_v2(m_db, kName, nullptr, nullptr, nullptr); }
    ImportRowsTable(const ImportRowsTable&) = delete;
    ImportRowsTable& operator=(const ImportRowsTable&) = delete;

private:
    // Where each value comes from: a field of the line, or one of the computed values.
    enum Source : int { DeptName = -1, Py = -2, Py4Sort = -3, NumberFull = -4, NumberShort = -5 };
    static constexpr std::array<int, 25> kSources = { 0, 1, 6, 14, 17, 15, 16, 18, 19, 20, 2, DeptName, 5, 3, 7, 21,
        Py, Py4Sort, NumberFull, NumberShort, 4, 13, 1023, 1024, 1025 }; // 1000 + n: the flag of field n

    struct Table {
        sqlite3_vtab base {};
        EmployRowStream* rows = nullptr;
        bool read = false; // a stream is read once
    };
    struct Cursor {
        sqlite3_vtab_cursor base {};
        EmployRowStream* rows = nullptr;
        bool eof = false;
        sqlite3_int64 rowid = 0;

        // SQLITE_INTERRUPT once the import was stopped, SQLITE_ABORT when the files could not
        // be read whole (nothing of them is to be written).
        int step()
        {
            switch (rows->next()) {
            case EmployRowStream::Status::Row:
                ++rowid;
                return SQLITE_OK;
            case EmployRowStream::Status::End:
                eof = true;
                return SQLITE_OK;
            case EmployRowStream::Status::Stopped:
                eof = true;
                return SQLITE_INTERRUPT;
            case EmployRowStream::Status::FeedFailed:
                break;
            }
            eof = true;
            return SQLITE_ABORT;
        }
    };

    static void text(sqlite3_context* context, std::string_view value)
    {
        sqlite3_result_text(context, value.data() ? value.data() : "", static_cast<int>(value.size()), SQLITE_STATIC);
    }

    static sqlite3_module makeModule()
    {
        sqlite3_module m {};
        // No xCreate: the table exists under its module's name alone and is never stored.
        m.xConnect = [](sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
            std::string columns = "CREATE TABLE x(";
            for (std::size_t i = 0; i < kSources.size(); ++i) {
                columns += (i ? ",c" : "c") + std::to_string(i);
            }
            columns += ")";
            const int rc = sqlite3_declare_vtab(db, columns.c_str());
            if (rc != SQLITE_OK) {
                return rc;
            }
            auto* table = new Table;
            table->rows = static_cast<EmployRowStream*>(aux);
            *out = &table->base;
            return SQLITE_OK;
        };
        m.xDisconnect = [](sqlite3_vtab* table) {
            delete reinterpret_cast<Table*>(table);
            return SQLITE_OK;
        };
        m.xDestroy = m.xDisconnect;
        m.xBestIndex = [](sqlite3_vtab*, sqlite3_index_info* info) {
            info->estimatedRows = 1000000; // unknown until read; one full scan either way
            info->estimatedCost = 1e6;
            return SQLITE_OK;
        };
        m.xOpen = [](sqlite3_vtab* table, sqlite3_vtab_cursor** out) {
            auto* cursor = new Cursor;
            cursor->rows = reinterpret_cast<Table*>(table)->rows;
            *out = &cursor->base;
            return SQLITE_OK;
        };
        m.xClose = [](sqlite3_vtab_cursor* cursor) {
            delete reinterpret_cast<Cursor*>(cursor);
            return SQLITE_OK;
        };
        m.xFilter = [](sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
            auto* cursor = reinterpret_cast<Cursor*>(base);
            Table* table = reinterpret_cast<Table*>(base->pVtab);
            if (std::exchange(table->read, true)) {
                cursor->eof = true;
                return SQLITE_MISUSE; // the rows went by already
            }
            return cursor->step();
        };
        m.xNext = [](sqlite3_vtab_cursor* base) { return reinterpret_cast<Cursor*>(base)->step(); };
        m.xEof = [](sqlite3_vtab_cursor* base) { return reinterpret_cast<const Cursor*>(base)->eof ? 1 : 0; };
        m.xColumn = [](sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
            auto* cursor = reinterpret_cast<Cursor*>(base);
            const EmployLine& row = cursor->rows->row(); // parsed: the cursor stands on it
            const int source = kSources.at(static_cast<std::size_t>(column));
            if (source >= 1000) {
                sqlite3_result_int(context, row.field(source - 1000) == "1" ? 1 : 0);
            } else if (source >= 0) {
                text(context, row.field(source));
            } else if (source == DeptName) {
                if (row.deptName) {
                    text(context, *row.deptName);
                } else {
                    sqlite3_result_null(context);
                }
            } else {
                text(context, row.key(Py - source));
            }
            return SQLITE_OK;
        };
        m.xRowid = [](sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
            *rowid = reinterpret_cast<Cursor*>(base)->rowid;
            return SQLITE_OK;
        };
        return m;
    }

    sqlite3* m_db;
};

struct DeptRow {
    QString id;
    QString name;
    QString nameEng;
    QString parentId;
    qint64 sumNumber = 0;
    int deep = 0;
};

// Head counts rolled up from the deepest level: each department ends with its own count
// plus those of all departments below it. Ids are compared as text.
void rollUp(std::vector<DeptRow>& depts, int greatestDepth)
{
    QHash<QString, QList<std::size_t>> byId;
    QHash<QString, QList<std::size_t>> byParent;
    for (std::size_t i = 0; i < depts.size(); ++i) {
        byId[depts[i].id].append(i);
        byParent[depts[i].parentId].append(i);
    }
    for (int d = greatestDepth - 1; d >= 0; --d) {
        for (std::size_t i = 0; i < depts.size(); ++i) {
            if (depts[i].deep != d) {
                continue;
            }
            const QString id = depts[i].id;
            qint64 sum = 0;
            for (const std::size_t child : byParent.value(id)) {
                sum += depts[child].sumNumber;
            }
            for (const std::size_t same : byId.value(id)) {
                depts[same].sumNumber += sum;
            }
        }
    }
}

// Page cache of an import, in KiB (a negative cache_size): room for the whole directory of
// 100,000 people and its indexes (23 MiB), so no page is written twice or read back before the
// commit. A larger directory spills pages to the file: 700,000 people (165 MiB) imported no
// slower than with 128 MiB of cache, and the import's peak went from 171 MiB to 62 MiB.
constexpr int kImportCacheSize = -32768;
// Helper threads SQLite may use to sort while it builds the employee indexes: up to four, not
// more than the other cores this process may use.
int importSortThreads()
{
    return std::clamp(QThread::idealThreadCount() - 1, 0, 4);
}

int readPragma(corvanel::Database& db, const std::string& name)
{
    SQLite::Statement read(db.raw(), "PRAGMA " + name);
    return read.executeStep() ? read.getColumn(0).getInt() : 0;
}

void writePragma(corvanel::Database& db, const std::string& name, int value)
{
    SQLite::Statement write(db.raw(), "PRAGMA " + name + " = " + std::to_string(value));
    write.executeStep();
}

// A schema name as an SQL identifier.
std::string quotedIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

QString deptDisplayName(const QString& name, const QString& nameEng)
{
    return I18NUtil::isChinese() ? name : nameEng;
}

} // namespace

// ---- settings ----------------------------------------------------------------------------

QString C2Util::archivePassword()
{
    std::lock_guard guard(g_settingsLock);
    return g_archivePassword;
}

void C2Util::setArchivePassword(const QString& password)
{
    std::lock_guard guard(g_settingsLock);
    g_archivePassword = password.isNull() ? QString::fromLatin1(kDefaultArchivePassword) : password;
}

C2Util::Limits C2Util::limits()
{
    std::lock_guard guard(g_settingsLock);
    return g_limits;
}

void C2Util::setLimits(const Limits& limits)
{
    std::lock_guard guard(g_settingsLock);
    g_limits = limits;
}

// ---- full import -------------------------------------------------------------------------

int C2Util::_findDeep(QHash<QString, int>& depths, const QString& deptId, const QString& parentId)
{
    const auto parent = depths.constFind(parentId);
    const int depth = parent != depths.constEnd() ? parent.value() + 1 : 0;
    depths.insert(deptId, depth);
    return depth;
}

namespace {

// The caps of one archive: those of the settings, and each file read no more unpacked than a
// ratio of its own packed size allows (a zip bomb packs far tighter than a directory).
contacts::ArchiveCaps archiveCaps(const C2Util::Limits& limits)
{
    contacts::ArchiveCaps caps;
    caps.maxEntryBytes = limits.maxEntryBytes;
    caps.maxTotalBytes = limits.maxTotalBytes;
    caps.maxEntries = limits.maxEntries;
    caps.maxUnpackRatio = std::max(limits.maxUnpackRatio, 0);
    return caps;
}

void refuseImport(contacts::ImportProblem* problem, const QString& why, bool tooLarge = false)
{
    if (problem) {
        problem->why = why;
        problem->tooLarge = tooLarge;
    }
}

QString employFileName(int n)
{
    return QString::asprintf("user%04d.txt", n);
}

const QString kFirstEmployFile = QStringLiteral("user0001.txt");
const QString kDeptFile = QStringLiteral("department.txt");

// The employee files' text, fed by `feed` (on a thread of its own), and the department lines
// replace the directory of that queue: employees and departments commit together or not at all.
bool importStream(const std::shared_ptr<corvanel::DbQueue>& queue, contacts::DeptFileParser& depts,
    EmployRowStream::Feed feed, const contacts::DirectoryUpdates::Stopped& stopped, contacts::ImportProblem* problem);

} // namespace

bool C2Util::decompressFile(const QString& zipPath, const QString& dirPath)
{
    QDir().mkpath(dirPath);
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const Limits caps = limits();
    if (file.size() > caps.maxArchiveBytes) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    contacts::ArchiveReader reader(bytes, archivePassword().toUtf8(), archiveCaps(caps));
    if (!reader.opened()) {
        return false;
    }
    bool whole = true;
    for (const QString& name : reader.names()) {
        // Names are plain expected file names (the reader takes no other); each is written as
        // it is inflated.
        whole = corvanel::files::writeAtomically(dirPath + QLatin1Char('/') + name,
                    [&reader, &name](QIODevice& out) {
                        return reader.read(name, [&out](const char* data, qint64 size) { return out.write(data, size) == size; });
                    })
            && whole;
    }
    return whole;
}

bool C2Util::importArchive(const QString& zipPath)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limits().maxArchiveBytes) {
        contacts::diag(QStringLiteral("打开压缩文件失败！"));
        return false;
    }
    return importArchiveData(file.readAll());
}

bool C2Util::importArchiveData(const QByteArray& zipData)
{
    return contacts::importArchiveInto(CLNContactDBUtil::queue4Create(), zipData);
}

bool contacts::importArchiveInto(const std::shared_ptr<corvanel::DbQueue>& queue, const QByteArray& zipData,
    const DirectoryUpdates::Stopped& stopped, ImportProblem* problem)
{
    const C2Util::Limits limits = C2Util::limits();
    if (zipData.size() > limits.maxArchiveBytes) {
        refuseImport(problem, QStringLiteral("the archive is larger than the cap of %1 bytes").arg(limits.maxArchiveBytes), true);
        return false;
    }
    contacts::ArchiveReader reader(zipData, C2Util::archivePassword().toUtf8(), archiveCaps(limits));
    const auto refused = [&reader, problem] {
        // A wrong password or a damaged entry: the old directory stays.
        contacts::diag(QStringLiteral("打开压缩文件失败！%1").arg(reader.problem()));
        refuseImport(problem, reader.problem(), reader.refusal() == contacts::ArchiveReader::Refusal::TooLarge);
        return false;
    };
    if (!reader.opened()) {
        return refused();
    }
    if (!reader.contains(kFirstEmployFile) || !reader.contains(kDeptFile)) {
        contacts::diag(QStringLiteral("通讯录文件不完整"));
        refuseImport(problem, QStringLiteral("the archive lacks %1 or %2").arg(kFirstEmployFile, kDeptFile));
        return false;
    }
    contacts::DeptFileParser depts;
    if (!reader.read(kDeptFile, [&depts](const char* data, qint64 size) {
            depts.feed(data, size);
            return true;
        })) {
        return refused();
    }
    depts.end();
    // Employee files in number order, up to the first number that is missing, each read in
    // pieces as it is inflated.
    const auto feed = [&reader](contacts::LineCutter& cutter) {
        for (int n = 1; reader.contains(employFileName(n)); ++n) {
            const QString name = employFileName(n);
            cutter.startFile();
            if (!reader.read(name, [&cutter](const char* data, qint64 size) { return cutter.feed(data, size); })
                || !cutter.endFile()) {
                return false;
            }
        }
        return true;
    };
    ImportProblem streamed;
    if (importStream(queue, depts, feed, stopped, &streamed)) {
        return true;
    }
    const bool ended = (stopped && stopped()) || (queue && queue->isEnding());
    if (reader.refusal() != contacts::ArchiveReader::Refusal::None && !ended) {
        return refused(); // an employee file could not be read whole, or went past the caps
    }
    refuseImport(problem, streamed.why, streamed.tooLarge);
    return false;
}

bool C2Util::importFiles(const QHash<QString, QByteArray>& files)
{
    return contacts::importFilesInto(CLNContactDBUtil::queue4Create(), files);
}

bool contacts::importFilesInto(const std::shared_ptr<corvanel::DbQueue>& queue, const QHash<QString, QByteArray>& files,
    const DirectoryUpdates::Stopped& stopped, ImportProblem* problem)
{
    if (!files.contains(kFirstEmployFile) || !files.contains(kDeptFile)) {
        contacts::diag(QStringLiteral("通讯录文件不完整"));
        refuseImport(problem, QStringLiteral("the archive lacks %1 or %2").arg(kFirstEmployFile, kDeptFile));
        return false;
    }
    const auto feed = [&files](contacts::LineCutter& cutter) {
        for (int n = 1;; ++n) {
            const auto it = files.constFind(employFileName(n));
            if (it == files.constEnd()) {
                return true;
            }
            cutter.startFile();
            if (!cutter.feed(it->constData(), it->size()) || !cutter.endFile()) {
                return false;
            }
        }
    };
    contacts::DeptFileParser depts;
    contacts::parseDeptFile(files.value(kDeptFile), depts);
    return importStream(queue, depts, feed, stopped, problem);
}

namespace {

bool importStream(const std::shared_ptr<corvanel::DbQueue>& queue, contacts::DeptFileParser& deptFile,
    EmployRowStream::Feed feed, const contacts::DirectoryUpdates::Stopped& stopped, contacts::ImportProblem* problem)
{
    if (!queue) {
        refuseImport(problem, QStringLiteral("no directory is open"));
        return false;
    }
    const bool chinese = I18NUtil::isChinese();

    // Departments first: their display names go straight into the employee rows.
    std::vector<DeptRow> depts;
    DeptNames deptNames;
    {
        QHash<QString, int> depths;
        std::vector<contacts::DeptLine>& lines = deptFile.lines();
        depts.reserve(lines.size());
        for (contacts::DeptLine& line : lines) {
            DeptRow row { std::move(line.id), std::move(line.name), std::move(line.nameEng), std::move(line.parentId) };
            row.deep = C2Util::_findDeep(depths, row.id, row.parentId);
            deptNames.insert_or_assign(u8(row.id), u8(chinese ? row.name : row.nameEng));
            depts.push_back(std::move(row));
        }
        std::vector<contacts::DeptLine>().swap(lines);
        for (const QString& line : deptFile.noted()) {
            contacts::diag(QStringLiteral("数据[%1]不正确").arg(line));
        }
        if (deptFile.rejected() > deptFile.noted().size()) {
            contacts::diag(QStringLiteral("部门数据错误数量 = %1").arg(deptFile.rejected()));
        }
    }

    // Ended by the caller, or by the end of the login (the queue's end() also interrupts SQLite).
    const contacts::DirectoryUpdates::Stopped ended = [&queue, &stopped] { return (stopped && stopped()) || queue->isEnding(); };
    // The rows are read and parsed while the database gets ready for them.
    auto rows = std::make_unique<EmployRowStream>(std::move(feed), deptNames, chinese, ended);

    // The whole directory is rewritten: its pages are kept in memory until the commit, and
    // the connection's own settings come back afterwards.
    int oldCacheSize = 0;
    int oldThreads = 0;
    queue->inDatabase([&](corvanel::Database& db) {
        oldCacheSize = readPragma(db, "cache_size");
        oldThreads = readPragma(db, "threads");
        writePragma(db, "cache_size", kImportCacheSize);
        writePragma(db, "threads", importSortThreads());
    });
    bool noRows = false;
    bool unread = false; // the employee files could not be read whole
    const corvanel::DbResult result = queue->inTransaction([&](corvanel::Database& db) {
        // Clearing, employees and departments commit together or not at all. The employee
        // indexes are built once over the new rows (a sort) instead of growing row by row;
        // a rollback brings the old ones back with the old rows.
        std::vector<std::string> indexes;
        {
            SQLite::Statement list(db.raw(),
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'employ' AND sql IS NOT NULL");
            std::vector<std::string> names;
            while (list.executeStep()) {
                names.push_back(list.getColumn(0).getString());
                indexes.push_back(list.getColumn(1).getString());
            }
            for (const std::string& name : names) {
                // Index names come from the file's own schema; quoted as identifiers.
                db.exec("DROP INDEX " + quotedIdentifier(name));
            }
        }
        db.exec("DELETE FROM employ");
        int inserted = 0;
        {
            ImportRowsTable table(db.raw().getHandle(), *rows);
            try {
                inserted = db.exec(ImportRowsTable::kInsertAll);
            } catch (const SQLite::Exception& e) {
                unread = e.getErrorCode() == SQLITE_ABORT;
                throw;
            }
        }
        // Every row was taken: what the stream held went as the rows were written.
        const TextMap<qint64> headCounts = rows->headCounts();
        const int faulty = rows->faulty();
        rows.reset();
        for (const std::string& sql : indexes) {
            db.exec(sql);
        }
        if (faulty > 0) {
            contacts::diag(QStringLiteral("插入员工错误数量 = %1").arg(faulty));
        }
        if (inserted == 0) {
            noRows = true;
            return false; // an archive without one usable employee row never replaces the directory
        }

        db.exec("DELETE FROM dept");
        int greatestDepth = 0;
        for (DeptRow& dept : depts) {
            const auto count = headCounts.find(u8(dept.id));
            dept.sumNumber = count == headCounts.end() ? 0 : count->second;
            greatestDepth = std::max(greatestDepth, dept.deep);
        }
        rollUp(depts, greatestDepth);
        SQLite::Statement insertDept(db.raw(), kInsertDept);
        for (const DeptRow& dept : depts) {
            if (ended()) {
                return false;
            }
            insertDept.reset();
            insertDept.clearBindings();
            insertDept.bind(1, u8(dept.id));
            insertDept.bind(2, u8(dept.name));
            insertDept.bind(3, u8(dept.parentId));
            insertDept.bind(4, static_cast<int64_t>(dept.sumNumber));
            insertDept.bind(5, dept.deep);
            insertDept.bind(6, u8(dept.nameEng));
            try {
                insertDept.exec();
            } catch (const SQLite::Exception& e) {
                if (sqlite3_get_autocommit(db.raw().getHandle()) != 0) {
                    throw; // the failure ended the transaction (interrupted, a full disk): so does the import
                }
                contacts::diag(QStringLiteral("插入数据[%1]不正确 %2").arg(dept.id, QString::fromUtf8(e.what())));
            }
        }
        return true;
    }, ended);
    rows.reset(); // its threads end here when the transaction ended early
    queue->inDatabase([&](corvanel::Database& db) {
        writePragma(db, "cache_size", oldCacheSize);
        writePragma(db, "threads", oldThreads);
    });
    // The import's pages and rows were freed in the arenas of the threads that used them, and
    // the allocator kept them: 171 MiB stayed with the process after 700,000 people (38 MiB
    // after 100,000), 2.5 MiB once given back.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    if (!result.ok() || !result.committed) {
        const QString why = ended() ? QStringLiteral("stopped")
            : unread                ? QStringLiteral("the employee files could not be read whole")
            : noRows                ? QStringLiteral("the archive holds no usable employee row")
            : !result.message.isEmpty() ? QStringLiteral("the database refused it: %1").arg(result.message)
                                        : QStringLiteral("the database did not commit it");
        corvanel::logError(QStringLiteral("通讯录框架: 导入通讯录失败 %1").arg(why));
        refuseImport(problem, why);
        return false;
    }
    contacts::employsChanged();
    return true;
}

} // namespace

// ---- download ----------------------------------------------------------------------------

QString C2Util::archiveCopyPath()
{
    return CLNContactCacheMgr::path4relative(QStringLiteral("contact2.zip"));
}

void C2Util::downloadContactWithPath(const QString& url, std::function<void(bool ok)> block)
{
    contacts::downloadDirectoryArchive(url, {}, std::move(block));
}

namespace {

constexpr qint64 kArchiveReadBuffer = 256 * 1024;

// The archive in flight (main thread), from its download's start to its import's end: one at a
// time, as each holds up to the cap in memory (a burst of change notices had three in memory at
// once: two downloaded beside the import of the first). A later download asked for while the
// archive is still coming replaces it, its callers hearing how the later one goes: asked of the
// server after the newest change, it brings the newest directory. One asked for during the import
// waits (`next`) and runs once the import has ended; of several, the newest stands.
struct ArchiveTransfer {
    QPointer<QNetworkReply> reply;
    std::vector<std::function<void(bool ok)>> callers; // its own and those of the ones it replaced
    bool replaced = false;
    bool importing = false; // the archive is in, its import waiting or under way
};

struct NextArchive {
    QString url;
    std::function<void(const contacts::DirectoryUpdates::Stopped&)> settle;
    std::vector<std::function<void(bool ok)>> callers;
    std::shared_ptr<corvanel::DbQueue> target; // the directory it was asked for
};

std::shared_ptr<ArchiveTransfer>& transferUnderWay()
{
    static std::shared_ptr<ArchiveTransfer> transfer;
    return transfer;
}

std::optional<NextArchive>& nextArchive()
{
    static std::optional<NextArchive> next;
    return next;
}

// The user hears once of a run of failed downloads, which ends when an archive is in or at the
// next login (main thread).
struct FailureNotice {
    quint64 episode = 0; // a new one with each directory that comes in
    std::weak_ptr<corvanel::DbQueue> told; // the directory (of a login) whose user was told

    bool toldOf(const std::shared_ptr<corvanel::DbQueue>& target) const
    {
        return !told.owner_before(target) && !target.owner_before(told);
    }
};

FailureNotice& failureNotice()
{
    static FailureNotice notice;
    return notice;
}

void endFailureEpisode()
{
    FailureNotice& notice = failureNotice();
    ++notice.episode;
    notice.told.reset();
}

// Tells that the directory the server has is larger than the caps let in, once for a run of
// failures: taking it again will not help, whether an older directory stays or there is none.
// Posted before the download's callers hear of the failure.
void refusedAsTooLarge(const std::shared_ptr<corvanel::DbQueue>& target, const QString& reason)
{
    corvanel::logError(QStringLiteral("通讯录框架: 新的通讯录未能载入: %1").arg(reason));
    if (!target || failureNotice().toldOf(target) || target != CLNContactDBUtil::queue4Create()) {
        return;
    }
    failureNotice().told = target;
    corvanel::NotificationCenter::defaultCenter().post(kNotifyDirectoryTooLarge, { { kDirectoryFailureReasonKey, reason } });
}

// Logs why the new directory was not taken and, when the login's older directory stays in its
// place, tells the user (a login without any directory yet hears of it from its own caller).
void keptOldDirectory(const std::shared_ptr<corvanel::DbQueue>& target, const QString& reason)
{
    corvanel::logError(QStringLiteral("通讯录框架: 新的通讯录未能载入: %1").arg(reason));
    if (!target || failureNotice().toldOf(target)) {
        return;
    }
    const quint64 episode = failureNotice().episode;
    // Whether there is an older directory is read off the GUI thread.
    corvanel::Dispatch::global([target, reason, episode] {
        const std::shared_ptr<corvanel::DbQueue> reader = CLNContactDBUtil::queue4Find();
        if (target != CLNContactDBUtil::queue4Create() || !reader) {
            return; // logged out since
        }
        bool kept = false;
        reader->inDatabase([&kept](corvanel::Database& db) {
            SQLite::Statement st(db.raw(), "SELECT EXISTS(SELECT 1 FROM employ)");
            kept = st.executeStep() && st.getColumn(0).getInt() != 0;
        });
        if (!kept) {
            corvanel::logInfo(QStringLiteral("通讯录框架: 没有原来的通讯录可用"));
            return;
        }
        corvanel::logInfo(QStringLiteral("通讯录框架: 仍使用原来的通讯录"));
        corvanel::Dispatch::main([target, reason, episode] {
            FailureNotice& notice = failureNotice();
            if (notice.toldOf(target) || notice.episode != episode || target != CLNContactDBUtil::queue4Create()) {
                return; // told already, or a directory came in since
            }
            notice.told = target;
            corvanel::NotificationCenter::defaultCenter().post(
                kNotifyDirectoryUpdateFailed, { { kDirectoryFailureReasonKey, reason } });
        });
    });
}

QString transferFailure(QNetworkReply* reply)
{
    // The error's name and the status only: the address and the server's words stay out of it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const char* error = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    return QStringLiteral("the download failed (%1%2)")
        .arg(QLatin1String(error ? error : "unknown error"),
            status > 0 ? QStringLiteral(", HTTP status %1").arg(status) : QString());
}

} // namespace

namespace {

void startArchive(const QString& url, std::function<void(const contacts::DirectoryUpdates::Stopped&)> settle,
    std::vector<std::function<void(bool ok)>> callers, const std::shared_ptr<corvanel::DbQueue>& target);

// Runs the download asked for during the import that just ended, if any (main thread).
void runNextArchive()
{
    std::optional<NextArchive> next = std::exchange(nextArchive(), std::nullopt);
    if (!next) {
        return;
    }
    if (next->target != CLNContactDBUtil::queue4Create()) {
        // Asked for a directory that was closed since: nobody is left to import for.
        for (const auto& caller : next->callers) {
            if (caller) {
                caller(false);
            }
        }
        return;
    }
    startArchive(next->url, std::move(next->settle), std::move(next->callers), next->target);
}

void startArchive(const QString& url, std::function<void(const contacts::DirectoryUpdates::Stopped&)> settle,
    std::vector<std::function<void(bool ok)>> callers, const std::shared_ptr<corvanel::DbQueue>& target)
{
    if (transferUnderWay() && transferUnderWay()->importing) {
        // One archive in flight: this one is asked for once the import has ended (then also a
        // failure of its own is told of the directory that is really kept). The newest asked
        // for stands; the callers of those it replaces hear how it goes.
        std::optional<NextArchive>& next = nextArchive();
        if (next) {
            callers.insert(callers.begin(), std::make_move_iterator(next->callers.begin()),
                std::make_move_iterator(next->callers.end()));
        }
        next = NextArchive { url, std::move(settle), std::move(callers), target };
        return;
    }
    const auto transfer = std::make_shared<ArchiveTransfer>();
    transfer->callers = std::move(callers);
    // Why the archive was not taken; left empty when nothing went wrong with it (the login
    // ended, the program ends).
    const auto problem = std::make_shared<contacts::ImportProblem>();
    const auto finish = [transfer, target, problem](bool ok) {
        if (ok) {
            endFailureEpisode();
        } else if (problem->tooLarge) {
            refusedAsTooLarge(target, problem->why);
        } else if (!problem->why.isEmpty()) {
            keptOldDirectory(target, problem->why);
        }
        std::vector<std::function<void(bool ok)>> told = std::exchange(transfer->callers, {});
        // The archive is no longer in flight: one asked for meanwhile goes now, before the
        // callers hear (a caller that asks again then replaces it rather than waiting for it).
        if (transferUnderWay() == transfer) {
            transferUnderWay().reset();
            runNextArchive();
        }
        for (const auto& caller : told) {
            if (caller) {
                caller(ok);
            }
        }
    };
    if (url.isNull()) {
        problem->why = QStringLiteral("the server named no archive");
        finish(false);
        return;
    }
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || address.host().isEmpty()) {
        contacts::diag(QStringLiteral("通讯录下载地址不可用"));
        problem->why = QStringLiteral("the archive's address is not an http or https address");
        finish(false);
        return;
    }
    std::shared_ptr<ArchiveTransfer>& current = transferUnderWay();
    // The place in line is the order the downloads were asked for, whichever arrives first.
    const quint64 place = contacts::DirectoryUpdates::reserve();
    const C2Util::Limits caps = C2Util::limits();

    if (current && current->reply && !current->reply->isFinished()) {
        for (auto& caller : std::exchange(current->callers, {})) {
            transfer->callers.push_back(std::move(caller));
        }
        current->replaced = true;
        const QPointer<QNetworkReply> old = current->reply;
        current.reset();
        old->abort(); // its bytes go now, before the next download takes any
    }

    // The shared session belongs to the application: a transfer still running at quit goes
    // with it instead of outliving the event loop.
    QNetworkAccessManager* manager = CLNCommonNetwork::sessionManager();
    QNetworkRequest request(address);
    // A stall of the session's transfer time-out ends it, as for every request.
    request.setTransferTimeout(caps.transferTimeoutMs >= 0 ? caps.transferTimeoutMs
                                                           : CLNCommonNetwork::defaultTransferTimeoutMs());
    CLNCommonNetwork::applyTrust(request);
    // The archive is the company's whole directory, served to a session only; the token goes
    // only to the configured server itself, never to another host a reply might name.
    const QUrl server(CLNCommonConfig::serverURL());
    const auto portOf = [](const QUrl& url) { return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); };
    const QString token = CLNCommonConfig::currentUserToken();
    if (!token.isEmpty() && server.scheme().compare(scheme, Qt::CaseInsensitive) == 0
        && server.host().compare(address.host(), Qt::CaseInsensitive) == 0 && portOf(server) == portOf(address)) {
        request.setRawHeader("token", token.toUtf8());
    }
    QNetworkReply* reply = manager->get(request);
    transfer->reply = reply;
    transferUnderWay() = transfer;
    // The transfer hands the archive over a little at a time: megabytes taken off the network
    // at once reached the GUI thread as one long copy.
    reply->setReadBufferSize(kArchiveReadBuffer);
    // Taken as it comes, chunk by chunk as the transfer hands them over, and joined on the
    // import's worker: a copy of megabytes on the GUI thread (the new memory's page faults
    // above all) held the window up.
    struct Received {
        QByteArrayList chunks;
        qint64 size = 0;
        QString refusal;
        bool take(QByteArray chunk, qint64 cap)
        {
            size += chunk.size();
            if (size > cap) {
                refuse(cap);
                return false;
            }
            if (!chunk.isEmpty()) {
                chunks.append(std::move(chunk));
            }
            return true;
        }
        void refuse(qint64 cap)
        {
            refusal = QStringLiteral("the archive is larger than the cap of %1 bytes").arg(cap);
            chunks.clear();
        }
    };
    const auto received = std::make_shared<Received>();
    // A length over the cap is refused as soon as the headers say it, before any of the body
    // comes (on progress, 19 MB of an archive declaring 600 MB had come first).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, received, caps] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received->refusal.isEmpty() && length.isValid() && length.toLongLong() > caps.maxArchiveBytes) {
            received->refuse(caps.maxArchiveBytes);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, received, caps](qint64 got, qint64 total) {
        if (received->refusal.isEmpty() && (got > caps.maxArchiveBytes || total > caps.maxArchiveBytes)) {
            received->refuse(caps.maxArchiveBytes);
            reply->abort();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, received, caps] {
        if (!received->refusal.isEmpty()) {
            return;
        }
        if (received->size + reply->bytesAvailable() > caps.maxArchiveBytes) {
            received->refuse(caps.maxArchiveBytes);
            reply->abort();
            return;
        }
        received->take(reply->readAll(), caps.maxArchiveBytes);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, received, finish, caps, place, target, settle, transfer, problem] {
            reply->deleteLater();
            if (transfer->replaced || QCoreApplication::closingDown()) {
                // Replaced by a newer download, whose end its callers hear; or torn down with
                // the application, nobody being left to import for.
                received->chunks.clear();
                if (transferUnderWay() == transfer) {
                    transferUnderWay().reset();
                }
                return;
            }
            const bool transferred = received->refusal.isEmpty() && reply->error() == QNetworkReply::NoError
                && received->take(reply->readAll(), caps.maxArchiveBytes) && received->size > 0;
            if (!transferred) {
                problem->why = !received->refusal.isEmpty() ? received->refusal
                    : reply->error() != QNetworkReply::NoError ? transferFailure(reply)
                                                              : QStringLiteral("the server sent an empty archive");
                problem->tooLarge = !received->refusal.isEmpty();
                finish(false);
                return;
            }
            QByteArrayList chunks = std::move(received->chunks);
            // Still in flight until its import has ended: a change notice meanwhile waits.
            transfer->importing = true;
            // Unpacking, keys and the write take half a second and more at 100,000 people: they run
            // on a worker, lookups answering from the old directory until the commit, and the
            // caller hears of it on the main thread once the new one is in.
            contacts::DirectoryUpdates::submit(place, contacts::DirectoryUpdates::Kind::Replace,
                [chunks = std::move(chunks), target, settle, problem](const contacts::DirectoryUpdates::Stopped& stopped) mutable {
                    if (!target || target != CLNContactDBUtil::queue4Create()) {
                        return false; // logged out since: that directory is closed
                    }
                    // Joined here, the chunks let go of at once: the archive is not held twice
                    // through the import.
                    const QByteArray bytes = [pieces = std::exchange(chunks, {})] {
                        return pieces.size() == 1 ? pieces.first() : pieces.join();
                    }();
                    // The bytes just received are imported, never an older archive left on disk.
                    contacts::ImportProblem why;
                    if (!contacts::importArchiveInto(target, bytes, stopped, &why)) {
                        if (!stopped() && !target->isEnding()) {
                            *problem = why;
                            if (problem->why.isEmpty()) {
                                problem->why = QStringLiteral("the import failed");
                            }
                        }
                        return false;
                    }
                    // Only an archive the directory took is kept: a refused one (too large, cut
                    // short, damaged, a zip bomb) never replaces the last good one on disk.
                    if (!corvanel::files::writeAtomically(C2Util::archiveCopyPath(), bytes)) {
                        corvanel::logError(QStringLiteral("通讯录框架: 保存通讯录压缩文件失败"));
                    }
                    if (settle) {
                        settle(stopped);
                    }
                    return true;
                },
                finish);
        });
}

} // namespace

void contacts::downloadDirectoryArchive(const QString& url, std::function<void(const DirectoryUpdates::Stopped&)> settle,
    std::function<void(bool ok)> block)
{
    // The archive goes into the directory of the login that asked for it, or nowhere.
    std::vector<std::function<void(bool ok)>> callers;
    if (block) {
        callers.push_back(std::move(block));
    }
    startArchive(url, std::move(settle), std::move(callers), CLNContactDBUtil::queue4Create());
}

// ---- incremental rows --------------------------------------------------------------------

namespace {

QString rawText(const QVariantMap& raw, const char* key)
{
    return json::toString(corvanel::objectForKeyNullSafe(raw, QString::fromLatin1(key)));
}

qint64 rawInt(const QVariantMap& raw, const char* key)
{
    return json::toInt64(corvanel::objectForKeyNullSafe(raw, QString::fromLatin1(key)));
}

void bindOptional(SQLite::Statement& st, int index, const QString& value)
{
    if (value.isNull()) {
        st.bind(index); // NULL, as a missing key leaves the column
    } else {
        st.bind(index, value.toStdString());
    }
}

QString lastError(corvanel::Database& db)
{
    return QString::fromUtf8(db.raw().getErrorMsg());
}

// Binds the values of an employee row in column order from `first` on.

void bindEmployValues(SQLite::Statement& st, const QVariantMap& raw, int first, bool withEmployId)
{
    const bool chinese = I18NUtil::isChinese();
    const QString name = rawText(raw, "userName");
    const QString nameEn = rawText(raw, "nameEn");
    const contacts::SearchKeys keys = chinese ? contacts::searchKeys(name, name) : contacts::searchKeys(nameEn, nameEn);
    const QString deptId = rawText(raw, "deptId");
    QString deptName = QStringLiteral("");
    if (const C2DeptItemPtr dept = C2Biz::findDeptById(deptId)) {
        if (!dept->title1().isNull()) {
            deptName = dept->title1();
        }
    }
    int i = first;
    st.bind(i++, static_cast<int64_t>(rawInt(raw, "contactId")));
    if (withEmployId) {
        bindOptional(st, i++, rawText(raw, "userId"));
    }
    bindOptional(st, i++, name);
    bindOptional(st, i++, rawText(raw, "avatar"));
    bindOptional(st, i++, rawText(raw, "telephoneNum"));
    bindOptional(st, i++, rawText(raw, "mobile"));
    bindOptional(st, i++, rawText(raw, "homePhone"));
    bindOptional(st, i++, rawText(raw, "mail"));
    bindOptional(st, i++, rawText(raw, "mail1"));
    bindOptional(st, i++, rawText(raw, "position"));
    bindOptional(st, i++, deptId);
    bindOptional(st, i++, deptName);
    st.bind(i++, static_cast<int64_t>(rawInt(raw, "extraJob")));
    st.bind(i++, static_cast<int64_t>(rawInt(raw, "userState")));
    bindOptional(st, i++, nameEn);
    bindOptional(st, i++, rawText(raw, "positionEn"));
    bindOptional(st, i++, keys.py);
    bindOptional(st, i++, keys.py4sort);
    bindOptional(st, i++, keys.numberFull);
    bindOptional(st, i++, keys.numberShort);
    st.bind(i++, static_cast<int64_t>(rawInt(raw, "ord")));
    st.bind(i++, static_cast<int64_t>(rawInt(raw, "gender")));
    st.bind(i++, rawInt(raw, "adminEntFlag") == 1 ? 1 : 0);
    st.bind(i++, rawInt(raw, "adminDeptFlag") == 1 ? 1 : 0);
    st.bind(i++, rawInt(raw, "hideMobileFlag") == 1 ? 1 : 0);
}

void renameDeptInEmploys(corvanel::Database& db, const QString& deptId, const QString& name)
{
    try {
        contacts::ResetOnExit stReset(db.cached(kUpdateEmployDeptName));
        SQLite::Statement& st = stReset.statement;
        bindOptional(st, 1, name);
        bindOptional(st, 2, deptId);
        st.exec();
        contacts::diag(QStringLiteral("更新员工部门成功"));
    } catch (const SQLite::Exception& e) {
        contacts::diag(QStringLiteral("更新员工部门失败 %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

void C2Util::insertDeptWithRaw(const QVariantMap& raw, corvanel::Database& db)
{
    const QString deptId = rawText(raw, "deptId");
    const QString parentId = rawText(raw, "pId");
    const C2DeptItemPtr parent = C2Biz::findDeptById(parentId);
    const int depth = parent ? parent->deep() + 1 : 1;
    try {
        contacts::ResetOnExit removeReset(db.cached("DELETE FROM dept WHERE deptId = ?"));
        SQLite::Statement& remove = removeReset.statement;
        bindOptional(remove, 1, deptId);
        remove.exec();
    } catch (const SQLite::Exception&) {
        // The insert below reports what matters.
    }
    try {
        contacts::ResetOnExit stReset(db.cached(kInsertDept));
        SQLite::Statement& st = stReset.statement;
        bindOptional(st, 1, deptId);
        bindOptional(st, 2, rawText(raw, "name"));
        bindOptional(st, 3, parentId);
        st.bind(4, 0);
        st.bind(5, depth);
        bindOptional(st, 6, rawText(raw, "nameEn"));
        st.exec();
        contacts::diag(QStringLiteral("[增量]插入部门OK"));
    } catch (const SQLite::Exception&) {
        contacts::diag(QStringLiteral("[增量]插入部门不正确 %1").arg(lastError(db)));
    }
}

void C2Util::updateDeptWithRaw(const QVariantMap& raw, corvanel::Database& db)
{
    const QString deptId = rawText(raw, "deptId");
    try {
        contacts::ResetOnExit stReset(db.cached("UPDATE dept set name = ?, nameEng = ?, parentId = ?, state = ? WHERE deptId = ?"));
        SQLite::Statement& st = stReset.statement;
        bindOptional(st, 1, rawText(raw, "name"));
        bindOptional(st, 2, rawText(raw, "nameEn"));
        bindOptional(st, 3, rawText(raw, "pId"));
        st.bind(4, static_cast<int64_t>(rawInt(raw, "deptState")));
        bindOptional(st, 5, deptId);
        st.exec();
        contacts::diag(QStringLiteral("[增量]更新部门OK"));
    } catch (const SQLite::Exception&) {
        contacts::diag(QStringLiteral("[增量]更新部门不正确 %1").arg(lastError(db)));
    }
    renameDeptInEmploys(db, deptId, deptDisplayName(rawText(raw, "name"), rawText(raw, "nameEn")));
}

void C2Util::insertEmployWithRaw(const QVariantMap& raw, corvanel::Database& db)
{
    const QString employId = rawText(raw, "userId");
    try {
        contacts::ResetOnExit removeReset(db.cached("DELETE FROM employ WHERE employId = ?"));
        SQLite::Statement& remove = removeReset.statement;
        bindOptional(remove, 1, employId);
        remove.exec();
    } catch (const SQLite::Exception&) {
        // The insert below reports what matters.
    }
    try {
        contacts::ResetOnExit stReset(db.cached(kInsertEmploy));
        SQLite::Statement& st = stReset.statement;
        bindEmployValues(st, raw, 1, true);
        st.exec();
        contacts::diag(QStringLiteral("[增量]插入员工正确"));
    } catch (const SQLite::Exception&) {
        contacts::diag(QStringLiteral("[增量]插入员工不正确%1").arg(lastError(db)));
    }
}

void C2Util::updateEmployWithRaw(const QVariantMap& raw, corvanel::Database& db)
{
    try {
        contacts::ResetOnExit stReset(db.cached(
            "UPDATE employ set agoraId = ?, name = ?, photoUrl = ?, officeNumber = ?, mobileNumber = ?, "
            "fixNumber = ?, email = ?,email2 = ?, job = ?, deptId = ?, deptName = ?, jobType = ?, state = ?, "
            "nameEng = ?, jobEng = ?, searchNamePy = ?, searchNamePy4sort = ?, nameNumberFull = ?, "
            "nameNumberShort = ?, orderNumber = ?, gender = ?, enterpriseAdmin = ?, deptAdmin = ?, "
            "hideMobile = ? WHERE employId = ?"));
        SQLite::Statement& st = stReset.statement;
        bindEmployValues(st, raw, 1, false);
        bindOptional(st, 25, rawText(raw, "userId"));
        const int changed = st.exec();
        contacts::diag(QStringLiteral("号码隐藏 : %1").arg(rawInt(raw, "hideMobileFlag") == 1 ? 1 : 0));
        contacts::diag(QStringLiteral("[增量]更新员工正确 %1").arg(changed));
    } catch (const SQLite::Exception&) {
        contacts::diag(QStringLiteral("[增量]更新员工不正确%1").arg(lastError(db)));
    }
}

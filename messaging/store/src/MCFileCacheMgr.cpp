/*
 * Keeps two separate stores of facts about files. The userfile table in the group database gains a
 * row for each successful save and is read back whole, newest first, and also split by kind of
 * file. A JSON file maps an attachment URL to a cache file name and is held to a limited number of
 * entries. Neither store is filled from the other, so a row in the table does not mean the JSON
 * map knows the same URL.
 */
#include "StoreLog.h"

#include <CLNMessage/CLNMessageCacheMgr.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCFileCacheMgr.h>
#include <CLNMessage/MCFileMessageBody.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

// The outcome goes to the log and not to the caller. With no queue, nothing is stored or logged.
void MCFileCacheMgr::saveCacheFile(const MCFileRecord& body)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    if (!queue) {
        return;
    }
    // Holds milliseconds despite its name. Zero stands for a missing time, and the current time is
    // then used. The column takes seconds with a fraction, so 1700000000500 is bound as
    // 1700000000.5.
    const qint64 createSeconds = body.createTime.isValid() ? body.createTime.toMSecsSinceEpoch() : 0;
    const double downloadTime = createSeconds != 0 ? double(createSeconds) / 1000.0
                                                   : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const corvanel::DbResult result = queue->inDatabase([&](corvanel::Database& db) {
        SQLite::Statement& insert = db.cached("INSERT INTO userfile(fileURL, displayName, fileLength, downloadTime, "
                                              "picPre, cacheFileName) VALUES(?,?,?,?,?,?)");
        insert.bind(1, body.fileURL.isEmpty() ? std::string() : body.fileURL.toString().toStdString());
        insert.bind(2, body.displayName.toStdString());
        insert.bind(3, static_cast<int64_t>(body.fileLength));
        insert.bind(4, downloadTime);
        insert.bind(5, body.thumbFileURL.isEmpty() ? std::string() : body.thumbFileURL.toString().toStdString());
        insert.bind(6, body.uniqueFileName.toStdString());
        insert.exec();
    });
    if (result.ok()) {
        messaging::diagnostic(QStringLiteral("消息框架: 保存文件信息到数据库成功"));
    } else {
        messaging::diagnostic(QStringLiteral("消息框架: 保存文件信息到数据库失败 %1").arg(result.message));
    }
}

void MCFileCacheMgr::loadCacheFiles(const CacheFilesBlock& completion)
{
    const CLNMessageDBQueuePtr queue = CLNMessageDBUtil::groupQueue();
    // Without a queue, completion is not called at all, so a caller must not wait for it.
    if (!queue) {
        return;
    }
    queue->inDatabase([&](corvanel::Database& db) {
        QList<MCFileRecord> records;
        // The sort order carries through to all four lists, since each is filled by appending in
        // this order.
        SQLite::Statement& select = db.cached("SELECT * FROM userfile ORDER BY downloadTime DESC");
        while (select.executeStep()) {
            MCFileRecord record;
            record.fileURL = QUrl(QString::fromStdString(select.getColumn("fileURL").getString()));
            record.displayName = QString::fromStdString(select.getColumn("displayName").getString());
            record.fileLength = select.getColumn("fileLength").getInt64();
            // Turns the column's seconds back into milliseconds: 1700000000.5 becomes
            // 1700000000500.
            record.createTime = QDateTime::fromMSecsSinceEpoch(
                qint64(select.getColumn("downloadTime").getDouble() * 1000.0));
            record.thumbFileURL = QUrl(QString::fromStdString(select.getColumn("picPre").getString()));
            record.uniqueFileName = QString::fromStdString(select.getColumn("cacheFileName").getString());
            records.append(record);
        }
        QList<MCFileRecord> documents;
        QList<MCFileRecord> pictures;
        QList<MCFileRecord> others;
        for (const MCFileRecord& record : records) {
            const QString path = record.fileURL.path();
            // The kind is judged by the last segment of the URL path, not by displayName:
            // "/a/b/report.pdf" gives "report.pdf". With no slash, lastIndexOf returns -1 and the
            // whole path is used.
            switch (MCFileMessageBody::fileTypeForName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
            case MCFileMessageBody::FileTypePDF:
            case MCFileMessageBody::FileTypeWord:
            case MCFileMessageBody::FileTypePPT:
            case MCFileMessageBody::FileTypeExcel:
            case MCFileMessageBody::FileTypeText:
                documents.append(record);
                break;
            case MCFileMessageBody::FileTypePicture:
                pictures.append(record);
                break;
            default:
                others.append(record);
                break;
            }
        }
        if (completion) {
            // Runs inside the database callback, so slow work in completion prolongs it.
            completion(records, documents, pictures, others);
        }
    });
}

namespace {

QString rememberedAttachmentsPath()
{
    return CLNMessageCacheMgr::path4userRelative(QStringLiteral("downloadedAttachments.json"));
}

} // namespace

void MCFileCacheMgr::rememberAttachment(const QUrl& fileURL, const QString& cacheFileName)
{
    if (fileURL.isEmpty() || cacheFileName.isEmpty()) {
        return;
    }
    const QString path = rememberedAttachmentsPath();
    QVariantMap all = CLNMessageCacheMgr::loadDictFromFile(path).value_or(QVariantMap());
    // Inserting a URL already present replaces its entry and renews its time, so the map does not
    // grow.
    all.insert(fileURL.toString(), QVariantMap { { QStringLiteral("name"), cacheFileName },
                                       { QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch() } });
    // The map is ordered by URL, not by age, so each pass scans it all for the smallest time. An
    // entry lacking a time counts as 0 and goes first.
    while (all.size() > kMaxRememberedAttachments) {
        auto oldest = all.begin();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.value().toMap().value(QStringLiteral("time")).toLongLong()
                < oldest.value().toMap().value(QStringLiteral("time")).toLongLong()) {
                oldest = it;
            }
        }
        all.erase(oldest);
    }
    CLNMessageCacheMgr::writeFile(path, all);
}

// Looking up a name does not renew its time, so age counts from the last rememberAttachment call.
// The cached file itself is not checked for.
QString MCFileCacheMgr::rememberedAttachment(const QUrl& fileURL)
{
    if (fileURL.isEmpty()) {
        return {};
    }
    const std::optional<QVariantMap> all = CLNMessageCacheMgr::loadDictFromFile(rememberedAttachmentsPath());
    if (!all) {
        return {};
    }
    // An unknown URL falls through as an empty map and then an empty string, so no separate lookup
    // test is needed.
    const QString name = all->value(fileURL.toString()).toMap().value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QString() : name;
}

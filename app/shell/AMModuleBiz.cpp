/*
 * Turns the server's app records into module, web and mobile items and carries out what a click on
 * them does. requestBriefs fetches the records; downloadAllItemAndSave2Cache writes them unchanged
 * to a file for the current account and announces the change. loadAllItemFromCache and
 * findAppItemByUID then build fresh items from that file on each call, so they find nothing for an
 * account before its first successful download. loadItemsV3_0 hands over items straight from a
 * reply and leaves the file alone.
 */
#include "shell/AMModuleBiz.h"

#include "shell/AppNotifications.h"
#include "shell/CacheMgr.h"
#include "shell/HelperClient.h"
#include "shell/ImageUtil.h"
#include "shell/MCGlobal.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AMModuleBiz", text);
}

QVariant value(const QVariantMap& record, const char* key)
{
    return corvanel::objectForKeyNullSafe(record, QString::fromLatin1(key));
}

QString text(const QVariantMap& record, const char* key)
{
    return corvanel::json::toString(value(record, key));
}

qint64 kindOf(const QVariantMap& record)
{
    return corvanel::json::toInt64(value(record, "sourceType"));
}

// Screenshots of web and mobile apps: each through the picture address rule, and a stand-in
// picture when the server has none.
QList<QUrl> snapShotsOf(const QVariantMap& record)
{
    QList<QUrl> urls;
    for (const QVariant& entry : corvanel::objectForKeyNullSafeArray(record, QStringLiteral("snapShots"))) {
        const QUrl url = HelperClient::url4image(entry);
        if (url.isValid()) {
            urls.append(url);
        }
    }
    if (urls.isEmpty()) {
        urls.append(QUrl(QStringLiteral("qrc:/images/tmp_snap_no.svg")));
    }
    return urls;
}

// A reply that is not a map, such as the invalid value of a failed request, counts as failed. In a
// map only a "result" of 1 means failure; other numbers, 0 or 2 alike, pass as success.
bool replyFailed(const QVariant& reply)
{
    return reply.typeId() != QMetaType::QVariantMap
        || corvanel::json::toInt(reply.toMap().value(QStringLiteral("result"))) == 1;
}

// done(success, records, whether the reply held a list at all).
void requestBriefs(std::function<void(bool success, const QVariantList& records, bool hasList)> done)
{
    // The callback is called without a check, so it must not be empty; both users wrap their
    // optional completion in a lambda for that reason.
    HelperClient::commonPostRequest(QStringLiteral("vclient/appMgr/getAppBriefs"),
        { { QStringLiteral("appFormat"), QStringLiteral("ios") } },
        [done = std::move(done)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (replyFailed(reply)) {
                done(false, {}, false);
                return;
            }
            const QVariant list = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("resObjs"));
            // An empty list and a missing one both give no records, so the third argument keeps
            // them apart. The cache writer needs this: an empty list replaces the file, a missing
            // one must not.
            done(true, list.toList(), list.typeId() == QMetaType::QVariantList);
        });
}

QList<AMAbstractItemPtr> itemsOf(const QVariantList& records)
{
    QList<AMAbstractItemPtr> items;
    for (const QVariant& record : records) {
        // Records that give no item are left out: those of an unknown kind, and web apps without a
        // start address for the PC. The result can therefore be shorter than the records, and
        // indexes do not match.
        if (AMAbstractItemPtr item = AMAbstractItem::itemWithRawBrief(record.toMap())) {
            items.append(item);
        }
    }
    return items;
}

} // namespace

// ---- AMAbstractItem -------------------------------------------------------------------------

void AMAbstractItem::readBrief(const QVariantMap& record)
{
    uid = text(record, "uid");
    name = text(record, "name");
    intro = text(record, "intro");
    icon = HelperClient::url4image(value(record, "icon"));
    // Only 1 marks a default item. The authorisation below works the other way round: when the
    // record gives no valid value, the item counts as authorised.
    defaultItem = corvanel::json::toInt64(value(record, "isDef")) == 1;
    const QVariant auth = value(record, "isAuth");
    isAuth = auth.isValid() ? corvanel::json::toBool(auth) : true;
}

AMAbstractItemPtr AMAbstractItem::itemWithRawBrief(const QVariantMap& record)
{
    // The record's "sourceType" picks the class to build. Callers must expect null, both for a
    // kind not listed here and from a web record that webAppWithBriefRaw turns down.
    switch (kindOf(record)) {
    case WebApp:
        return AMWebItem::webAppWithBriefRaw(record);
    case MobileApp:
        return AMAppItem::appWithBriefRaw(record);
    case Module:
        return AMModuleItem::moduleWithBriefRaw(record);
    default:
        return nullptr;
    }
}

// ---- AMModuleItem ---------------------------------------------------------------------------

std::shared_ptr<AMModuleItem> AMModuleItem::moduleWithBriefRaw(const QVariantMap& record)
{
    auto item = std::make_shared<AMModuleItem>();
    item->readBrief(record);
    item->appChIntro = text(record, "appChIntro");
    item->appEnIntro = text(record, "appEnIntro");
    // The module "CLD" is the one item that may not be re-sorted; web and mobile items always
    // allow it. The uid has to be read by readBrief first.
    item->allowResort = item->uid != QLatin1String("CLD");
    item->sourceType = Module;
    return item;
}

std::shared_ptr<AMModuleItem> AMModuleItem::moduleWithRaw(const QVariantMap& record)
{
    auto item = std::make_shared<AMModuleItem>();
    item->readBrief(record);
    item->allowResort = item->uid != QLatin1String("CLD");
    item->sourceType = Module;
    for (const QVariant& entry : corvanel::objectForKeyNullSafeArray(record, QStringLiteral("snapShots"))) {
        item->snapShots.append(QUrl(corvanel::json::toString(entry)));
    }
    return item;
}

// These codes decide which modules pass the Mac filter, and each has its own branch in
// clickAction. A new code needs both: without the branch a click shows the unsupported message,
// and without the entry the module is filtered out of the cached list.
const QStringList& AMModuleItem::supportedCodes()
{
    static const QStringList codes { QStringLiteral("SMT4"), QStringLiteral("SMT"), QStringLiteral("MNS"),
        QStringLiteral("NTC"), QStringLiteral("COT"), QStringLiteral("MSG"), QStringLiteral("VMT"),
        QStringLiteral("WKF"), QStringLiteral("CAS") };
    return codes;
}

bool AMModuleItem::supportMac() const
{
    return supportedCodes().contains(uid);
}

QUrl AMModuleItem::workflowURL()
{
    QString base = MCGlobal::serverURL();
    // Makes the join work whether or not the configured server address ends in a slash; without it
    // the path would run into the host name or the last path part.
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    // The page knows its user by the token in the address; the browser also sends it as a
    // header. The address is the configured server's, so the token goes nowhere else.
    const QString token = QString::fromLatin1(QUrl::toPercentEncoding(CLNCommonConfig::currentUserToken()));
    return QUrl(base + QStringLiteral("workflowpc/main?token=%1&clientType=MAC").arg(token), QUrl::StrictMode);
}

void AMModuleItem::gotoLiuChengShenPi()
{
    UICommon::openURLByInnerBrowser(workflowURL());
}

// Meetings, messages and contacts are opened by posting a notification that asks the sidebar to
// highlight them; the other modules are started directly. The comparison is by exact code, so case
// matters.
void AMModuleItem::clickAction() const
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    if (uid == QLatin1String("SMT") || uid == QLatin1String("SMT4")) {
        center.post(kNotifySidebarShouldHighlightMeeting);
    } else if (uid == QLatin1String("NTC")) {
        UICommon::startEnterpriseNotice();
    } else if (uid == QLatin1String("MNS")) {
        UICommon::startMarketNews();
    } else if (uid == QLatin1String("MSG")) {
        center.post(kNotifySidebarShouldHighlightDialog);
    } else if (uid == QLatin1String("COT")) {
        center.post(kNotifySidebarShouldHighlightContact);
    } else if (uid == QLatin1String("WKF")) {
        gotoLiuChengShenPi();
    } else if (uid == QLatin1String("VMT") || uid == QLatin1String("CAS")) {
        const auto& hook = uid == QLatin1String("VMT") ? ShellHooks::instance().showCreateVideoMeeting
                                                       : ShellHooks::instance().showCreateAudioMeeting;
        // The two dialogs are plugged in from outside through ShellHooks and may not be set.
        // Calling an empty function would throw, so a click is then only logged and the user sees
        // nothing.
        if (hook) {
            hook(UICommon::currentWindow());
        } else {
            corvanel::logInfo(QStringLiteral("no meeting dialog is installed for module %1").arg(uid));
        }
    } else {
        UICommon::showError(tr("不支持的模块"));
    }
}

// ---- AMWebItem ------------------------------------------------------------------------------

std::shared_ptr<AMWebItem> AMWebItem::webAppWithBriefRaw(const QVariantMap& record)
{
    const QString start = text(record, "webAppUrl4Pc");
    // Without a start address for the PC the app cannot be opened here, so no item is made. This
    // check makes the factory return null, and webAppWithRaw and itemsOf rely on testing for that.
    if (start.isEmpty()) {
        return nullptr;
    }
    auto item = std::make_shared<AMWebItem>();
    item->readBrief(record);
    item->startupURL = QUrl(start);
    item->raw = record;
    item->allowResort = true;
    return item;
}

std::shared_ptr<AMWebItem> AMWebItem::webAppWithRaw(const QVariantMap& record)
{
    auto item = webAppWithBriefRaw(record);
    if (item) {
        item->size = text(record, "size");
        item->snapShots = snapShotsOf(record);
    }
    return item;
}

// Looks in the cached records only and sends no request. The cast gives null when the uid belongs
// to a module or mobile app, the same answer as for an unknown uid.
std::shared_ptr<AMWebItem> AMWebItem::webAppWithUID(const QString& uid)
{
    auto item = std::dynamic_pointer_cast<AMWebItem>(AMModuleBiz::findAppItemByUID(uid));
    if (item) {
        item->allowResort = true;
    }
    return item;
}

void AMWebItem::clickAction() const
{
    // An item that was not built from a record has no raw data, and a click on it does nothing.
    if (!raw.isEmpty()) {
        UICommon::openURLByInnerBrowser(startupURL);
    }
}

// ---- AMAppItem ------------------------------------------------------------------------------

std::shared_ptr<AMAppItem> AMAppItem::appWithBriefRaw(const QVariantMap& record)
{
    auto item = std::make_shared<AMAppItem>();
    item->readBrief(record);
    item->schemaInfo = text(record, "schemaInfo");
    item->installType = corvanel::json::toInt64(value(record, "installType"));
    // In a brief record the install address is named "installUrl". The full record has it under
    // "plistInstallUrl", and appWithRaw overwrites this value with that one.
    item->plistInstallUrl = text(record, "installUrl");
    item->versionNo = text(record, "versionNo");
    item->raw = record;
    item->allowResort = true;
    return item;
}

std::shared_ptr<AMAppItem> AMAppItem::appWithRaw(const QVariantMap& record)
{
    // The brief fields are read first and the fuller ones laid over them, so this call has to stay
    // ahead of the assignments. Unlike the web variant it cannot return null, which is why no
    // check follows.
    auto item = appWithBriefRaw(record);
    item->plistInstallUrl = text(record, "plistInstallUrl");
    item->size = text(record, "size");
    item->downloadTimes = corvanel::json::toInt64(value(record, "downloadTimes"));
    item->updateNote = text(record, "updateNote");
    item->systemRequire = text(record, "systemRequire");
    const QVariant updated = value(record, "updateTime");
    // Without this check a record that lacks the time could show a date made from a meaningless
    // number; instead updateTime keeps its initial value.
    if (updated.isValid()) {
        item->updateTime = DateUtil::dateFromTimeMilles(corvanel::json::toInt64(updated));
    }
    item->snapShots = snapShotsOf(record);
    return item;
}

std::shared_ptr<AMAppItem> AMAppItem::appWithUID(const QString& uid)
{
    auto item = std::dynamic_pointer_cast<AMAppItem>(AMModuleBiz::findAppItemByUID(uid));
    if (item) {
        item->allowResort = true;
    }
    return item;
}

QUrl AMAppItem::installURL() const
{
    if (raw.isEmpty()) {
        return {};
    }
    switch (installType) {
    case 0: {
        QString address = plistInstallUrl;
        if (address.startsWith(QLatin1String("itms://"))) {
            address.replace(QLatin1String("itms://"), QLatin1String("https://"));
        }
        return QUrl(address);
    }
    case 1:
        return QUrl(QStringLiteral("itms-services:///?action=download-manifest&url=") + plistInstallUrl);
    default:
        return QUrl(QString());
    }
}

// ---- AMModuleBiz ----------------------------------------------------------------------------

QString AMModuleBiz::cacheFilePath()
{
    return CacheMgr::path4relative(QStringLiteral("AMModuleBiz_AllItem_%1_%2")
                                       .arg(CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain()));
}

void AMModuleBiz::downloadAllItemAndSave2Cache(Completion completion)
{
    requestBriefs([completion = std::move(completion)](bool success, const QVariantList& records, bool hasList) {
        // On failure the file stays as it was and no notification goes out, so the items of the
        // last good download remain in use.
        if (!success) {
            if (completion) {
                completion(false, {});
            }
            return;
        }
        if (hasList) {
            CacheMgr::writeFile(cacheFilePath(), records);
        }
        // Posted after the file is written, so that listeners who reload from the cache in
        // response see the new records. It is posted even if the reply held no list and the file
        // was left unchanged.
        corvanel::NotificationCenter::defaultCenter().post(kNotifyRebuildNModule);
        if (completion) {
            // The completion gets the raw records, not items, and without the Mac filter.
            completion(true, records);
        }
    });
}

// A missing or unreadable file gives an empty list, the same as an account without apps. Only
// items that support the Mac are returned.
QList<AMAbstractItemPtr> AMModuleBiz::loadAllItemFromCache()
{
    return _filterItem4Mac(itemsOf(CacheMgr::loadArrayFromFile(cacheFilePath()).value_or(QVariantList())));
}

QList<AMAbstractItemPtr> AMModuleBiz::_filterItem4Mac(const QList<AMAbstractItemPtr>& items)
{
    QList<AMAbstractItemPtr> kept;
    for (const AMAbstractItemPtr& item : items) {
        if (item && item->supportMac()) {
            kept.append(item);
        }
    }
    return kept;
}

// Goes through the raw records and builds an item only for a matching uid, which avoids creating
// the whole list. The Mac filter is not applied, so this can find an item that
// loadAllItemFromCache leaves out.
AMAbstractItemPtr AMModuleBiz::findAppItemByUID(const QString& uid)
{
    const auto records = CacheMgr::loadArrayFromFile(cacheFilePath());
    if (!records) {
        return nullptr;
    }
    for (const QVariant& entry : *records) {
        const QVariantMap record = entry.toMap();
        if (text(record, "uid") != uid) {
            continue;
        }
        const qint64 kind = kindOf(record);
        if (kind == AMAbstractItem::Module || kind == AMAbstractItem::WebApp || kind == AMAbstractItem::MobileApp) {
            // A matching record may still give no item, for example a web app without a start
            // address. The search then goes on, so a later record with the same uid can be
            // returned.
            if (AMAbstractItemPtr item = AMAbstractItem::itemWithRawBrief(record)) {
                return item;
            }
        }
    }
    return nullptr;
}

// Each call asks the server again. The items are not filtered for the Mac, and neither the cache
// file nor the rebuild notification is involved. On failure the completion gets false and an empty
// list.
void AMModuleBiz::loadItemsV3_0(ItemsCompletion completion)
{
    requestBriefs([completion = std::move(completion)](bool success, const QVariantList& records, bool) {
        if (completion) {
            completion(success, success ? itemsOf(records) : QList<AMAbstractItemPtr>());
        }
    });
}

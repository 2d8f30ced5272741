#pragma once

#include "corvanel_app_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class AMAbstractItem;
using AMAbstractItemPtr = std::shared_ptr<AMAbstractItem>;

// One app-centre entry: a module of this client, a web app or a mobile app, built from the
// server's app record. Items are built afresh from the cache each time the list is loaded and
// are not changed afterwards. Main thread only.
class CORVANEL_APP_EXPORT AMAbstractItem {
public:
    // Kind codes of "sourceType".
    enum SourceType : qint64 { Module = 1, MobileApp = 2, WebApp = 4 };

    virtual ~AMAbstractItem() = default;

    // The item of the record's kind by the brief factories; nothing for another kind or a web
    // record without a desktop start page.
    static AMAbstractItemPtr itemWithRawBrief(const QVariantMap& record);

    // What a click on the tile does.
    virtual void clickAction() const { }
    // Whether this desktop client can open the item.
    virtual bool supportMac() const { return false; }
    // Same uid, whatever the kinds; an item without uid equals nothing.
    bool isEqual(const AMAbstractItem& other) const { return !uid.isEmpty() && uid == other.uid; }

    QString uid;
    bool isInHome = false;
    bool allowResort = false;
    QUrl icon;
    QString name;
    QString intro;
    QString appIntro;
    QString appChIntro;
    QString appEnIntro;
    QString size;
    qint64 downloadTimes = 0;
    QVariantList topComments;
    QList<QUrl> snapShots;
    bool defaultItem = false;
    qint64 sourceType = 0;
    bool isAuth = false;

protected:
    // The keys every kind reads from a brief record.
    void readBrief(const QVariantMap& record);
};

// A feature of this client, named by its module code in uid.
class CORVANEL_APP_EXPORT AMModuleItem : public AMAbstractItem {
public:
    static std::shared_ptr<AMModuleItem> moduleWithBriefRaw(const QVariantMap& record);
    static std::shared_ptr<AMModuleItem> moduleWithRaw(const QVariantMap& record);
    // The codes this client opens.
    static const QStringList& supportedCodes();
    // The workflow-approval page in the embedded browser.
    static void gotoLiuChengShenPi();
    // Its address: the server base URL and "workflowpc/main?token=…&clientType=MAC" (the
    // session token, encoded).
    static QUrl workflowURL();

    void clickAction() const override;
    bool supportMac() const override;
};

// A web application opened in the embedded browser.
class CORVANEL_APP_EXPORT AMWebItem : public AMAbstractItem {
public:
    // Nothing for a record whose "webAppUrl4Pc" is missing, null or empty.
    static std::shared_ptr<AMWebItem> webAppWithBriefRaw(const QVariantMap& record);
    static std::shared_ptr<AMWebItem> webAppWithRaw(const QVariantMap& record);
    static std::shared_ptr<AMWebItem> webAppWithUID(const QString& uid);

    void clickAction() const override;
    bool supportMac() const override { return true; }

    QVariantMap raw;
    QUrl startupURL;
};

// A mobile application: listed by the server for phones, never shown here.
class CORVANEL_APP_EXPORT AMAppItem : public AMAbstractItem {
public:
    static std::shared_ptr<AMAppItem> appWithBriefRaw(const QVariantMap& record);
    static std::shared_ptr<AMAppItem> appWithRaw(const QVariantMap& record);
    static std::shared_ptr<AMAppItem> appWithUID(const QString& uid);

    QUrl openURL() const { return QUrl(schemaInfo); }
    QUrl installURL() const;
    bool hasInstalled() const { return false; }
    bool hasNewVersion() const { return false; }
    void installThisApp() const { }

    QString versionNo;
    QString updateNote;
    QString systemRequire;
    QDateTime updateTime;
    QString schemaInfo;
    QString plistInstallUrl;
    qint64 installType = 0;
    QVariantMap raw;
};

// The app list of the user: the server call, the per-user cache file and the desktop filter.
// Class methods only; main thread only.
class CORVANEL_APP_EXPORT AMModuleBiz {
public:
    using Completion = std::function<void(bool success, const QVariantList& records)>;
    using ItemsCompletion = std::function<void(bool success, const QList<AMAbstractItemPtr>& items)>;

    AMModuleBiz() = delete;

    // Fetches the list; on success writes it to the cache, posts "notifyRebuildNModule" and
    // hands the raw records on. A failed reply leaves the cache alone.
    static void downloadAllItemAndSave2Cache(Completion completion);
    // The cached items this client can open, in the server's order; never fails.
    static QList<AMAbstractItemPtr> loadAllItemFromCache();
    static QList<AMAbstractItemPtr> _filterItem4Mac(const QList<AMAbstractItemPtr>& items);
    // The item of the first cached record with this uid and a known kind.
    static AMAbstractItemPtr findAppItemByUID(const QString& uid);
    // The same request, the items unfiltered and not cached.
    static void loadItemsV3_0(ItemsCompletion completion);

    // "AMModuleBiz_AllItem_<user id>_<domain>" in the cache folder.
    static QString cacheFilePath();
};

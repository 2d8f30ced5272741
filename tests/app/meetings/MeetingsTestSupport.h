/*
 * Prepares and clears the state that the meeting tests share, and records what the client does.
 * MeetingsTest starts the server, logs the client in with a session made there, points the
 * client's addresses at it and fills the directory. From then on alerts and chosen notifications
 * are collected in members, which postsOf and the tests read, while sent reads requests back from
 * the server. TearDown undoes the process-wide settings, because handlers and observers hold the
 * fixture's own address.
 */
#pragma once

// The classic meeting module's test world: the demo user u1002 logged in against the local
// server (its classic meeting face seeded with meetings 345 to 348 and rooms 801 to 805), with
// a directory of three colleagues and the call server on the same address.

#include "DirectoryTestSupport.h"

#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/HelperClient.h"
#include "shell/MCGlobal.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testserver/TestServer.h>

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QUrlQuery>
#include <HudText.h>

namespace meetings_test {

inline const QString kMe = QStringLiteral("u1002");

// The texts of the HUDs on screen.
inline QStringList hudTexts() { return corvanel::test::visibleHudTexts(); }

// A parameter sent as a list ("key[]=...").
inline QStringList listParam(const corvanel::testserver::HttpRequestRecord& record, const QString& key)
{
    // Keeps order and duplicates: "id[]=a&id[]=b" gives a, b for the key "id". Full decoding also
    // matches brackets sent as %5B%5D.
    QStringList values;
    for (const auto& item : QUrlQuery(record.query).queryItems(QUrl::FullyDecoded)) {
        if (item.first == key + QStringLiteral("[]")) {
            values.append(item.second);
        }
    }
    return values;
}

class MeetingsTest : public contacts_test::DirectoryFixture {
protected:
    void SetUp() override
    {
        contacts_test::DirectoryFixture::SetUp();
        server.setRecording(true); // the tests read back what the client sent
        // The session and the base address used below need a running server. A failed assertion in
        // SetUp makes gtest skip the test body.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        session = server.createSession(kMe);
        // The client gets the token and tokenSN of the session just made on the server, so both
        // sides speak of the same login.
        CLNCommonConfig::setUserInfo(session.userId, session.token, session.tokenSN, QStringLiteral("corvanel"),
            QString(), QString(), QString(), 0);
        UserConfig::setLoginAccout(kMe, QStringLiteral("演示"), QStringLiteral("pw"), session.token, session.tokenSN,
            {}, QStringLiteral("corvanel"), false, {}, {}, {}, {}, false);
        MCGlobal::clearServerURL();
        MCGlobal::setForceLogoutMode(false);
        HelperClient::setServerURL(server.baseUrl().toString());
        CLNAgoraConfig::setAgoraServerPrefix(server.baseUrl().toString());
        contacts_test::insertEmploy(kMe, QStringLiteral("d1"), QStringLiteral("演示"),
            { { QStringLiteral("agoraId"), 500 }, { QStringLiteral("mobileNumber"), QStringLiteral("13800000000") } });
        contacts_test::insertEmploy(QStringLiteral("u1003"), QStringLiteral("d1"), QStringLiteral("张三"),
            { { QStringLiteral("agoraId"), 501 }, { QStringLiteral("mobileNumber"), QStringLiteral("13900000001") } });
        // This colleague alone has no mobile number, for tests that need such a person.
        contacts_test::insertEmploy(QStringLiteral("u1004"), QStringLiteral("d1"), QStringLiteral("李四"),
            { { QStringLiteral("agoraId"), 502 } });
        contacts_test::insertEmploy(QStringLiteral("u1005"), QStringLiteral("d1"), QStringLiteral("王五"),
            { { QStringLiteral("agoraId"), 503 }, { QStringLiteral("mobileNumber"), QStringLiteral("13900000005") } });
        UICommon::setAlertHandler([this](const QString& text) { alerts.append(text); });
        auto& center = corvanel::NotificationCenter::defaultCenter();
        // Only these names are recorded; postsOf gives an empty list for any other, whether or not
        // it was posted.
        for (const QLatin1String name : { kNotifyHomeNeedShowMeetingDetail, kNotifyHomeNeedHideMeetingDetail,
                 kNotifyMeetingChangedAndNeedRefresh, kNotifyNeedLoadCurrentMeetings, kNotifyNeedLoadHistoryMeetings,
                 QLatin1String(kNotifyForceLogout) }) {
            // The observer is tied to context, so TearDown can remove all of them with one call.
            center.addObserver(
                QString(name), [this](const corvanel::Notification& n) { posted.append({ n.name, n.userInfo }); },
                &context);
        }
    }

    void TearDown() override
    {
        // The observers go first, so nothing posted during the rest of the clearing reaches
        // posted.
        corvanel::NotificationCenter::defaultCenter().removeObservers(&context);
        FNHUD::hide();
        // The handler captures this and would outlive the fixture if it stayed set.
        UICommon::setAlertHandler({});
        // User defaults are kept apart from the fixture, so the outside members saved for this
        // user must be removed or the next test would find them.
        corvanel::UserDefaults::standard().remove(QStringLiteral("outsideMembers_") + kMe);
        MCGlobal::setForceLogoutMode(false);
        contacts_test::DirectoryFixture::TearDown();
    }

    // Gives the user info of each post in posting order, repeats included, so the size is the
    // number of posts.
    QList<QVariantMap> postsOf(QLatin1String name) const
    {
        QList<QVariantMap> infos;
        for (const auto& p : posted) {
            if (p.first == QString(name)) {
                infos.append(p.second);
            }
        }
        return infos;
    }

    // Waits for the path to be asked for and gives its latest request. A timeout is recorded as a
    // failure, but the test goes on with an empty record. Clear the server's requests first when
    // an earlier one to the same path must not count.
    corvanel::testserver::HttpRequestRecord sent(const QString& path)
    {
        EXPECT_TRUE(server.waitForRequest(path));
        return server.lastRequest(path).value_or(corvanel::testserver::HttpRequestRecord {});
    }

    corvanel::testserver::TestServer server;
    corvanel::testserver::Session session;
    QStringList alerts;
    // Has no content of its own; it is the owner under which the observers are registered and
    // removed.
    QObject context;
    QList<QPair<QString, QVariantMap>> posted;
};

} // namespace meetings_test

/*
 * Runs booking tests as a signed-in user against the local HTTP server, so that requests make a
 * full round trip instead of being mocked. Setup clears the process-wide booking state, installs
 * the hooks, logs in and only then points the client at the server; teardown takes the widgets
 * down first and resets the shared state after them. The reply builder and the path constants let
 * a test replace the server's answer for one endpoint or wait for a request to it.
 */
#pragma once

// The demo user logged in with the local server as the booking server; the meeting tab's page
// registry empty; HUD texts readable.

#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "booking/BookingHooks.h"
#include "shell/FNHUD.h"

#include "AppFixture.h"
#include "ManualClock.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/Clock.h>
#include <testserver/DirectoryArchive.h>

#include <QApplication>
#include <QLabel>
#include <HudText.h>

namespace corvanel::test {

// The texts of the HUDs on screen.
inline QStringList hudTexts() { return hudTextsIn(FNHUD::shownHUDs()); }

// An invalid `data` leaves the key out altogether: `bookingReply(3)` carries status 0 and data 3,
// while `bookingReply({}, 1, text)` carries only the status and the message.
inline testserver::HttpReply bookingReply(const QVariant& data, int status = 0, const QString& msg = {})
{
    QVariantMap object { { QStringLiteral("status"), status }, { QStringLiteral("msg"), msg } };
    if (data.isValid()) {
        object.insert(QStringLiteral("data"), data);
    }
    return testserver::HttpReply::json(object);
}

inline const QString kRoomsPath = QStringLiteral("smart/third/getRoomListValidInfo");
inline const QString kSchedulePath = QStringLiteral("smart/third/getRoomValidInfo");
inline const QString kZonesPath = QStringLiteral("smart/zone/findAllZone");
inline const QString kRoomDetailPath = QStringLiteral("smart/third/findRoomDetail");
inline const QString kDeviceFixPath = QStringLiteral("smart/roomDevice/updateDeviceStateForBoard");
inline const QString kUnreadPath = QStringLiteral("notice/msg/getMessageCount");
inline const QString kRegisterPath = QStringLiteral("iwork/login/clnTokenIn");
inline const QString kReminderPath = QStringLiteral("iwork/noticeState/getState");

class BookingScreensFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        AIMBiz::resetForTesting();
        AIMPages::clear();
        I18NUtil::setLanguage(QStringLiteral("zh"));
        BookingHooks::install();
        session = logIn();
        CLNCommonConfig::setServerURL(baseUrl());
        // The booking server's "now" is the tests' clock.
        server.setClock([] { return Clock::nowMsecsSinceEpoch(); });
    }
    void TearDown() override
    {
        FNHUD::hide();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            top->close();
            top->deleteLater();
        }
        // `deleteLater` only posts an event and no event loop runs here, so the deletions are
        // forced now, before the state below is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AIMPages::clear();
        AIMBiz::resetForTesting();
        Clock::reset();
        Clock::setTimeScale(1.0);
        I18NUtil::setLanguage({});
        // Only tests that called `openDirectory` have a contact database to close.
        if (directoryOpen) {
            C2Biz::clearEmployCache();
            CLNContactDBUtil::onLogout();
        }
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
    }

    // The demo company's directory, for names of employees.
    void openDirectory()
    {
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
        // Set before the import is asserted, so that teardown also cleans up after a failed
        // import.
        directoryOpen = true;
        ASSERT_TRUE(C2Util::importArchiveData(testserver::buildDirectoryArchive(server.company(), {})));
    }

    testserver::Session session;
    bool directoryOpen = false;
};

} // namespace corvanel::test

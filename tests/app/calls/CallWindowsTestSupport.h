#pragma once

// What the call-window tests share: the HUD texts on screen, a participant built by hand and
// a status event as the call-event receiver posts it.

#include "CallsTestSupport.h"

#include "shell/AppNotifications.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/MCNotifications.h>

#include <CLNAgora/CAASCallStatus.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <HudText.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

namespace calls_test {

// The HUD texts shown (a HUD on a window that has gone counts too).
inline QStringList hudTexts() { return corvanel::test::windowHudTexts(); }

using corvanel::test::visibleHudTexts;

inline CAASCallStatusPtr participant(const QString& employId, const QString& status)
{
    auto p = std::make_shared<CAASCallStatus>();
    p->setType(kCAASMemberEmploy);
    p->setEmploy(C2Biz::findEmployById(employId));
    p->setStatus(status);
    return p;
}

inline CAASCallStatusPtr phoneParticipant(const QString& number, const QString& status)
{
    auto p = std::make_shared<CAASCallStatus>();
    p->setType(kCAASMemberPhone);
    p->setPhoneNumber(number);
    p->setClientNumber(number);
    p->setStatus(status);
    return p;
}

inline void postStatus(const QString& sessionId, const CAASCallStatusPtr& status)
{
    corvanel::NotificationCenter::defaultCenter().post(kNotifyCAASStatusChanged,
        { { kNotifyKeyCallSessionId, sessionId }, { kNotifyKeyCallStatus, QVariant::fromValue(status) } });
}

} // namespace calls_test

#pragma once

// The demo company on the local server with the demo user u1002 signed in: the directory
// imported, the message database open and the user's groups stored, as after a login.

#include "directory/MCGAAnnouncement.h"
#include "directory/MCGroupSharedFileVC.h"
#include "shell/FNHUD.h"

#include "AppFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageNetwork.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/NotificationCenter.h>
#include <testserver/Company.h>
#include <testserver/DirectoryArchive.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <HudText.h>

namespace corvanel::test {

// The texts of the HUDs on screen.
inline QStringList hudTexts() { return hudTextsIn(FNHUD::shownHUDs()); }

// The names of the notifications posted while it lives, with their user info.
class PostLog : public QObject {
public:
    explicit PostLog(const QStringList& names)
    {
        for (const QString& name : names) {
            NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& note) { posts.append({ note.name, note.userInfo }); }, this);
        }
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& post : posts) {
            out.append(post.first);
        }
        return out;
    }
    QList<QPair<QString, QVariantMap>> posts;
};

// Clicks the button titled `text` of the open question box under `parent`.
inline bool answerQuestion(QWidget* parent, const QString& text, QString* informative = nullptr)
{
    QMessageBox* box = nullptr;
    if (!waitUntil([&] { return (box = parent->findChild<QMessageBox*>()) != nullptr; })) {
        return false;
    }
    if (informative) {
        *informative = box->informativeText();
    }
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

class GroupFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        logIn();
        CLNCommonConfig::setServerURL(baseUrl());
        CLNMessageNetwork::setServerURL(baseUrl());
        MCChatBiz::saveResourceServerAddress(baseUrl());
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
        ASSERT_TRUE(C2Util::importArchiveData(testserver::buildDirectoryArchive(server.company(), {})));
        MCChatBiz::installStoreHooks();
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
        storeGroups();
    }
    void TearDown() override
    {
        FNHUD::hide();
        MCGroupSharedFileVC::setSavePathChooser({});
        MCGAAnnoucementEditVC::setImageChooser({});
        MCChatBiz::saveResourceServerAddress(QString());
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        C2Biz::clearEmployCache();
        CLNContactDBUtil::onLogout();
        CLNCommonConfig::setServerURL(QString());
        AppFixture::TearDown();
    }

    // The user's groups from the server into the message database.
    void storeGroups()
    {
        bool done = false;
        MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    ChatGroupEntityPtr fetchGroup(qint32 groupId)
    {
        ChatGroupEntityPtr group;
        bool done = false;
        MCGroupBiz::findGroupById(groupId, [&](bool, const QString&, const ChatGroupEntityPtr& fetched) {
            group = fetched;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return group;
    }

    // A group of the server with these members (the first owns it) and administrators.
    testserver::Group& addServerGroup(const QString& id, const QStringList& members, const QStringList& admins)
    {
        testserver::Group group;
        group.id = id;
        group.name = QStringLiteral("测试群") + id;
        group.ownerId = members.first();
        group.memberIds = members;
        group.adminIds = admins;
        server.company().groups.append(group);
        return server.company().groups.last();
    }

    static constexpr qint32 kProject = 2001; // owner u1003, administrator u1002 (the user), 7 members
    static constexpr qint32 kLunch = 2002;   // owner u1026, the user a plain member, 5 members
};

} // namespace corvanel::test

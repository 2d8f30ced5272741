#pragma once

// The app centre, schedule and feedback tests: a logged-in demo user, a main window for the
// HUDs, and the texts of the HUDs on show.

#include "AppFixture.h"
#include "shell/FNHUD.h"

#include <platform/NotificationCenter.h>

#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <HudText.h>

namespace corvanel::test {

class WorkspaceFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        session = logIn();
        FNHUD::setup();
        mainWindow.resize(900, 600);
        mainWindow.show();
        mainWindow.activateWindow();
    }
    void TearDown() override
    {
        FNHUD::hide();
        waitUntil([] { return FNHUD::shownHUDs().isEmpty(); }, 3000);
        AppFixture::TearDown();
    }

    // The texts of the HUDs on screen.
    static QStringList hudTexts() { return hudTextsIn(FNHUD::shownHUDs()); }

    // Counts the posts of some notification names.
    struct Posts {
        explicit Posts(const QStringList& names)
        {
            for (const QString& name : names) {
                tokens.append(NotificationCenter::defaultCenter().addObserver(
                    name, [this](const Notification& n) { seen.append(n.name); }));
            }
        }
        ~Posts()
        {
            for (auto token : tokens) {
                NotificationCenter::defaultCenter().removeObserver(token);
            }
        }
        QStringList seen;
        QList<NotificationCenter::Token> tokens;
    };

    testserver::Session session;
    QWidget mainWindow;
};

} // namespace corvanel::test

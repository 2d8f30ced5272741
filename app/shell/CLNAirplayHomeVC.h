#pragma once

#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"

class QPushButton;

// The small popup, opened from the side bar, that explains how to show the screen on a
// wireless display and links to the desktop's help on it. Closes itself at logout.
class CORVANEL_APP_EXPORT CLNAirplayHomeVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    explicit CLNAirplayHomeVC(QWidget* parent = nullptr);

    static CLNAirplayHomeVC* showInParent(QWidget* parentWindow);
    // Opens the help page in the browser (setting "screenMirroringHelpURL" overrides it).
    void clickAtHelp();
    static QString helpURL();

    QPushButton* btnHelp() const { return m_btnHelp; }

private:
    QPushButton* m_btnHelp = nullptr;
};

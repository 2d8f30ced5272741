/*
 * Builds a small fixed-size panel that tells the user in three steps how to mirror the screen to a
 * meeting room's wireless display; the code here only shows the steps and does no mirroring
 * itself. showInParent() is the way to open it: it creates the view, gives it a window helper and
 * then has that helper make the window. From there one button opens the help page in the system
 * browser and the other closes the window.
 */
#include "shell/CLNAirplayHomeVC.h"

#include "shell/UICommon.h"

#include <platform/UserDefaults.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CLNAirplayHomeVC::CLNAirplayHomeVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    // The style sheet below selects by this name, so the two must stay equal; the selector also
    // keeps the grey off the child widgets.
    setObjectName(QStringLiteral("CLNAirplayHomeVC"));
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#CLNAirplayHomeVC { background-color: #F0F0F0; }"));
    // Takes effect at once, so showInParent() can read size() before anything is shown.
    setFixedSize(420, 260);
    auto* column = new QVBoxLayout(this);
    // No side margins, so the title bar and the line span the full width; the rows below bring
    // their own insets.
    column->setContentsMargins(0, 0, 0, 16);
    auto* titleView = new QWidget(this);
    titleView->setFixedHeight(36);
    MCPopupWindowHelper::makeGradientTitle(titleView);
    auto* titleRow = new QHBoxLayout(titleView);
    setWindowTitle(tr("无线投屏")); // the window frame's title, where the desktop draws one
    auto* title = new QLabel(tr("无线投屏"), titleView);
    title->setStyleSheet(QStringLiteral("background: transparent; color: #333333;"));
    titleRow->addWidget(title, 0, Qt::AlignCenter);
    column->addWidget(titleView);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #CBCBCB;"));
    column->addWidget(line);

    auto* steps = new QLabel(this);
    steps->setObjectName(QStringLiteral("airplaySteps"));
    steps->setWordWrap(true);
    // Plain text keeps the \n breaks between the steps.
    steps->setTextFormat(Qt::PlainText);
    steps->setText(tr("1. 将电脑与会议室的无线显示设备连接到同一网络。\n"
                      "2. 打开系统设置中的“显示器”，选择无线显示设备。\n"
                      "3. 选择“镜像”即可将屏幕内容投到大屏上。"));
    steps->setStyleSheet(QStringLiteral("color: #333333; font-size: 13px;"));
    auto* body = new QVBoxLayout;
    // Leaves 420 - 24 - 24 = 372 pixels in which the steps wrap.
    body->setContentsMargins(24, 16, 24, 0);
    body->addWidget(steps);
    column->addLayout(body);
    // Takes up the spare height, which keeps the buttons at the bottom.
    column->addStretch();
    m_btnHelp = new QPushButton(tr("查看帮助"), this);
    m_btnHelp->setObjectName(QStringLiteral("btnHelp"));
    connect(m_btnHelp, &QPushButton::clicked, this, &CLNAirplayHomeVC::clickAtHelp);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnHelp);
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
    buttons->addWidget(close);
    buttons->addSpacing(16);
    column->addLayout(buttons);
}

// Without a parentWindow the helper gets an empty rectangle. Pass a top-level window: the
// frameGeometry() of a child widget is relative to its parent, not to the screen.
CLNAirplayHomeVC* CLNAirplayHomeVC::showInParent(QWidget* parentWindow)
{
    auto* controller = new CLNAirplayHomeVC;
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(controller->size(), controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

// Looked up again at each click; the setting comes first, the built-in address is the default.
QString CLNAirplayHomeVC::helpURL()
{
    return corvanel::UserDefaults::standard().stringValue(QStringLiteral("screenMirroringHelpURL"),
        QStringLiteral("https://help.gnome.org/users/gnome-help/stable/display-dual-monitors.html"));
}

void CLNAirplayHomeVC::clickAtHelp()
{
    UICommon::openURLBySystemBrowser(QUrl(helpURL()));
}

/*
 * Lays out one centred column: a greeting, the enterprise name and a row of three buttons, kept in
 * the middle by stretches on every side. The names are read from UserConfig once, during
 * construction, so a later change shows only in a newly created view. Logout and quit both store
 * the window frame before they end the session.
 */
#include "shell/HomePlaceholderView.h"

#include "shell/AccountBiz.h"
#include "shell/MCHomeWC.h"
#include "shell/PasswordScreens.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HomePlaceholderView::HomePlaceholderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePlaceholderView"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name set above, so the colour stays off the labels and buttons;
    // rename both together.
    setStyleSheet(QStringLiteral("#HomePlaceholderView { background-color: #F5F5F5; }"));
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    auto* welcome = new QLabel(this);
    welcome->setObjectName(QStringLiteral("homeWelcome"));
    welcome->setTextFormat(Qt::PlainText); // names come from the server
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setText(tr("欢迎，%1").arg(UserConfig::getUserName()));
    welcome->setStyleSheet(QStringLiteral("color: #333333; font-size: 22px;"));
    column->addWidget(welcome);
    auto* company = new QLabel(this);
    company->setTextFormat(Qt::PlainText);
    company->setAlignment(Qt::AlignCenter);
    company->setText(UserConfig::currentEnterpriseName());
    company->setStyleSheet(QStringLiteral("color: #999999; font-size: 14px;"));
    column->addWidget(company);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* changePwd = new QPushButton(tr("修改密码"), this);
    changePwd->setObjectName(QStringLiteral("homeChangePassword"));
    // window() is asked at the click, because the view may be placed in its final window after
    // construction.
    connect(changePwd, &QPushButton::clicked, this, [this] { MCAccountChangePwdVC::showInParent(window()); });
    row->addWidget(changePwd);
    auto* logout = new QPushButton(tr("注销"), this);
    logout->setObjectName(QStringLiteral("homeLogout"));
    connect(logout, &QPushButton::clicked, this, [this] {
        NCLoginHelper::saveUserWindowFrame(window());
        UserConfig::logout();
    });
    row->addWidget(logout);
    auto* quit = new QPushButton(tr("退出"), this);
    quit->setObjectName(QStringLiteral("homeQuit"));
    connect(quit, &QPushButton::clicked, this, [this] {
        NCLoginHelper::saveUserWindowFrame(window());
        UserConfig::logoutAndTernimate();
    });
    row->addWidget(quit);
    row->addStretch();
    column->addSpacing(24);
    column->addLayout(row);
    column->addStretch();
}

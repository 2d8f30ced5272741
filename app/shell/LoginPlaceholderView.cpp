/*
 * Builds a static page of two columns: a blue side panel with logo, name and slogan, and a white
 * area with a title and a note. Everything is set up in the constructor and nothing reacts to
 * input; child widgets belong to their parents and go with the view.
 */
#include "shell/LoginPlaceholderView.h"

#include "shell/UICommon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

LoginPlaceholderView::LoginPlaceholderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginPlaceholderView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("LoginSidePanel"));
    side->setFixedWidth(200);
    // Makes the widget paint the background from its style sheet; the #LoginSidePanel selector
    // keeps that colour off the labels inside.
    side->setAttribute(Qt::WA_StyledBackground);
    side->setStyleSheet(QStringLiteral("#LoginSidePanel { background-color: %1; }")
                            .arg(UICommon::colorWithHex(QStringLiteral("1A85FF")).name()));
    auto* sideColumn = new QVBoxLayout(side);
    // This stretch and the one after the slogan share the spare height, which centres the group
    // vertically.
    sideColumn->addStretch();
    auto* logo = new QLabel(side);
    logo->setPixmap(UICommon::imageNamed(QStringLiteral("corvanel")).scaled(
        64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    sideColumn->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Corvanel"), side);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    sideColumn->addWidget(name);
    auto* slogan = new QLabel(tr("企业即时通讯"), side);
    slogan->setAlignment(Qt::AlignCenter);
    slogan->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200); font-size: 13px;"));
    sideColumn->addWidget(slogan);
    sideColumn->addStretch();
    row->addWidget(side);

    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("LoginFormArea"));
    form->setAttribute(Qt::WA_StyledBackground);
    form->setStyleSheet(QStringLiteral("#LoginFormArea { background-color: white; }"));
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(40, 40, 40, 40);
    auto* title = new QLabel(tr("账号登录"), form);
    title->setStyleSheet(QStringLiteral("color: #333333; font-size: 18px; font-weight: bold;"));
    formColumn->addWidget(title);
    formColumn->addStretch();
    auto* note = new QLabel(tr("登录界面正在准备中"), form);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: #999999; font-size: 13px;"));
    formColumn->addWidget(note);
    formColumn->addStretch();
    // The stretch factor gives the form all the width the fixed side panel leaves: a view 700
    // pixels wide has a form of 500.
    row->addWidget(form, 1);
}

#pragma once

#include "corvanel_app_export.h"

#include <QWidget>

// The home screen's area until the home screen plugs in (ShellHooks::createHomeView): who is
// logged in, with the account's change-password, logout and quit entries.
class CORVANEL_APP_EXPORT HomePlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit HomePlaceholderView(QWidget* parent = nullptr);
};

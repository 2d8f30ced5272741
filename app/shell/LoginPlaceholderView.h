#pragma once

#include "corvanel_app_export.h"

#include <QWidget>

// The login screens' area until the login screens plug in (ShellHooks::createLoginView): the
// product's side panel and an empty form area.
class CORVANEL_APP_EXPORT LoginPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit LoginPlaceholderView(QWidget* parent = nullptr);
};

#pragma once

#include "corvanel_app_export.h"

class QLabel;

// Text from servers and other people is shown as plain text on every screen. Qt labels (and
// so message boxes, input dialogs and tool tips, which draw with labels) guess rich text from
// a tag; the policy turns every label still left to guess into a plain-text label when it is
// first polished, before anything is drawn. A label that shows formatted text we built from
// escaped parts says so with setTextFormat(Qt::RichText) and keeps it.
//
// Installed on the application object as it is made (see UICommon.cpp), so no screen, test or
// dialog can be shown without it.
class CORVANEL_APP_EXPORT PlainTextPolicy {
public:
    PlainTextPolicy() = delete;
    // Idempotent; needs a QCoreApplication.
    static void install();
    static bool isInstalled();
    // Whether the label shows its text() as it stands, as the policy makes it.
    static bool showsLiterally(const QLabel* label);
};

// The browser module's entry, looked up by the program when it first needs a browser.

#include "web/WebArea.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const CorvanelWebEntries* corvanel_web_entries()
{
    return WebArea::entries();
}

#include "booking-screens/BookingScreensArea.h"

#include "booking-screens/AIMHomeVC.h"
#include "shell/HomeRegistry.h"

void BookingScreensArea::install()
{
    HomeRegistry::instance().registerTab(
        QStringLiteral("meeting"), [](QWidget* parent) -> QWidget* { return new AIMHomeVC(parent); });
}

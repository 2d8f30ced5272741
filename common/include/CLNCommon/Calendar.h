#pragma once

#include "clncommondevezorur_export.h"

#include <QDateTime>

// Local-time day bounds.
class CLNCOMMONDEVEZORUR_EXPORT Calendar {
public:
    // The same local day at 00:00:00.000.
    static QDateTime setDateTo0_0_0(const QDateTime& date);
    // The same local day at 23:59:59.000.
    static QDateTime setDateTo23_59_59(const QDateTime& date);
};

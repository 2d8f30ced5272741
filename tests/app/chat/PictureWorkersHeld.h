#pragma once

#include "WorkersHeld.h"

#include <QThread>

#include <algorithm>

namespace corvanel::test {

// Holds every picture worker until released, so that what is handed to them waits: a photo
// handed over stays "being readied", a pasted picture stays "being written".
class PictureWorkersHeld : public WorkersHeld {
public:
    PictureWorkersHeld()
        : WorkersHeld(&corvanel::Dispatch::pictures, std::max(1, QThread::idealThreadCount()))
    {
    }
};

} // namespace corvanel::test

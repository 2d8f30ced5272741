#pragma once

#include "WorkersHeld.h"

namespace corvanel::test {

// Holds the file pool until released, so that what is handed to it waits: a file's reading, a
// failed upload's copy. More tasks are held than the pool has threads.
class FileWorkersHeld : public WorkersHeld {
public:
    FileWorkersHeld()
        : WorkersHeld(&corvanel::Dispatch::files, 64)
    {
    }
};

} // namespace corvanel::test

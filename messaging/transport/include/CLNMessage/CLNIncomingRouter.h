#pragma once

#include "clnmessagedevezorur_export.h"

#include <QVariant>

#include <memory>

// Where every decoded incoming object goes: one message object of a "PORTAL2APP" frame, or
// each element of a "PORTAL2APPS" list, in order. Called on the link's read queue
// "_minaReadQueue", one object at a time; the link reads the next frame only after the call
// returns. Elements that are not JSON objects are passed on too; the router decides.
class CLNMESSAGEDEVEZORUR_EXPORT CLNIncomingRouter {
public:
    virtual ~CLNIncomingRouter();
    virtual void processSingleDictMsg(const QVariant& object) = 0;

    // The objects between these calls come from frames that had all arrived already: a router
    // may hold chat messages back and store them together, as long as it carries them out in
    // order before anything else it handles and before finishBatch() returns.
    virtual void startBatch() {}
    virtual void finishBatch() {}
};
using CLNIncomingRouterPtr = std::shared_ptr<CLNIncomingRouter>;

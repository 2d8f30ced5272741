// Message-link bodies from the server: split pieces, gzip, confirmations and chat objects.
// Whatever arrives must decode or be refused without crashing or growing without bound.
// Gzip frames are read only with gzip on: an input whose length is odd turns it on.
// Seeds: fuzz/corpus/frames (run: fuzz_frames fuzz/corpus/frames).
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/MCMessageConfig.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_frames";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    MCMessageConfig::setMessageGZipEnable(size % 2 == 1);
    CLNIncomingMessageProcess::incomingData(bytes);
    // Run what the decoder posted to the main thread, so nothing piles up between inputs.
    QCoreApplication::processEvents();
    // Outside an event loop deleteLater() never runs: finished timers would pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Keep the reassembly table from carrying state from one input to the next.
    if (CLNIncomingMessageProcess::pendingSplitFrameCount() > 32) {
        CLNIncomingMessageProcess::resetState();
    }
    return 0;
}

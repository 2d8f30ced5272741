// The gzip inflater of the message link: any bytes must inflate within the cap or be refused,
// and a "GZIP" frame carrying them (Base64) must decode or be dropped without crashing.
// Seeds: fuzz/corpus/gzip (run: fuzz_gzip fuzz/corpus/gzip).
#include <CLNCommon/Base64.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/LFCGzipUtility.h>
#include <CLNMessage/MCMessageConfig.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_gzip";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    MCMessageConfig::setMessageGZipEnable(true);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr qsizetype kCap = 1 << 20;
    const auto inflated = LFCGzipUtility::ungzipData(bytes, kCap);
    if (inflated && inflated->size() > kCap) {
        std::abort(); // the cap must hold
    }
    CLNIncomingMessageProcess::incomingData("GZIP{\"body\":\"" + corvanel::base64EncodedString(bytes).toLatin1() + "\"}");
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CLNIncomingMessageProcess::resetState();
    return 0;
}

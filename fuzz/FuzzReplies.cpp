// Server replies as every HTTP client reads them: the JSON reader, the reply envelope with the
// forced-logout rule (result 8 or 9) and the address list of the server configuration.
// Seeds: fuzz/corpus/replies (run: fuzz_replies fuzz/corpus/replies).
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>

#include "shell/UserConfig.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_replies";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const CLNJsonResponseSerializer reader;
    const QVariant reply = reader.responseObject(200, QStringLiteral("application/json; charset=utf-8"), bytes, &error);
    CLNCommonNetwork::checkErrorAbsent(reply);
    if (CLNCommonNetwork::isForceLogoutReply(reply)) {
        CLNCommonNetwork::forceLogoutMessage(reply);
    }
    CLNCommonNetwork::checkForceLogout(reply);
    CLNCommonConfig::setForceLogoutMode(false);
    UserConfig::serverAddressesFromReply(reply);
    QCoreApplication::processEvents();
    return 0;
}

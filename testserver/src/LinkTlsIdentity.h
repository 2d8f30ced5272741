#pragma once

#include <QByteArray>

namespace corvanel::testserver {

// A fresh key (EC P-256) and a self-signed certificate for 127.0.0.1 and localhost, valid for
// a day, made when the server starts its TLS message port; nothing is kept on disk.
struct LinkTlsIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    bool isValid() const { return !certificatePem.isEmpty() && !privateKeyPem.isEmpty(); }
};

LinkTlsIdentity makeLinkTlsIdentity();

} // namespace corvanel::testserver

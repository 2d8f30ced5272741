#pragma once

// What the files of the booking client share: the request core and small helpers.

#include "booking/AIMBiz.h"

#include <CLNCommon/CLNRequest.h>

#include <QString>
#include <QUrl>

namespace booking {

// A diagnostic line in the common library's debug mode.
void diag(const QString& text);
// The URL has the booking server's scheme, host and port.
bool isBookingServerURL(const QUrl& url);
// Sends a request: the "token" header towards the booking server only, the transfer time-out,
// a JSON reader unless one is set; result(task, reply or invalid) on the main thread.
CLNRequestTaskPtr send(CLNRequest request, AIMBiz::RawResult result);
// A GET (query) or POST (form) request for a path of the booking server.
CLNRequest formRequest(CLNRequest::Method method, const QString& path, const QVariantMap& parameters);
// "" for a null text.
QString notEmpty(const QString& text);
// A failure text as the callbacks hand it: never null.
QString failureText(const QString& msg);

} // namespace booking

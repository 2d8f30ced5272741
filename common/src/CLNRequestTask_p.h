#pragma once

#include <CLNCommon/CLNRequest.h>

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <functional>
#include <mutex>

struct CLNRequestTask::Private {
    quint64 identifier = 0;
    QByteArray method;
    QUrl url;
    QVariantMap parameters;

    mutable std::mutex mutex;
    bool finished = false;
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
    // Set while the request waits for a place in its pool: a cancel() then has no reply to stop
    // and tells the pool instead, so the completion does not wait for the place.
    std::function<void()> cancelWhileWaiting;
    int statusCode = 0;
    QString contentType;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    CLNRequestTask::ErrorKind errorKind = CLNRequestTask::ErrorKind::None;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorString;
};

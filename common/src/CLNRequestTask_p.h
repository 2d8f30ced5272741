#pragma once

#include <CLNCommon/CLNRequest.h>

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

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
    int statusCode = 0;
    QString contentType;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    CLNRequestTask::ErrorKind errorKind = CLNRequestTask::ErrorKind::None;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorString;
};

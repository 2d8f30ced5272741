#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNContact/EmployEntity.h>

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class CLNLotteryEmploy;
class CLNLotteryEntity;
using CLNLotteryEmployPtr = std::shared_ptr<CLNLotteryEmploy>;
using CLNLotteryEntityPtr = std::shared_ptr<CLNLotteryEntity>;

// A lottery participant: a directory entry with its total interaction score.
class CLNMESSAGEDEVEZORUR_EXPORT CLNLotteryEmploy : public EmployEntity {
public:
    // Copies id, Chinese and English name and photo; score 0.
    static CLNLotteryEmployPtr employWithEmploy(const EmployEntityPtr& employ);

    qint64 lotteryScore() const { return m_lotteryScore; }
    void setLotteryScore(qint64 value) { m_lotteryScore = value; }

private:
    qint64 m_lotteryScore = 0;
};

// A group lottery as the server last reported it. A value: each fetch or push makes a new one.
class CLNMESSAGEDEVEZORUR_EXPORT CLNLotteryEntity {
public:
    // From a server record; winners and top scorers are looked up in the directory (a
    // placeholder named by the id for an unknown one).
    static CLNLotteryEntityPtr lotteryWithRaw(const QVariantMap& raw);

    // Seconds left until the opening: (openTime - now) - timeDiff/1000 (integer division),
    // truncated toward zero; negative once the opening has passed by a second or more.
    qint64 remindSeconds() const;
    qint64 remindSecondsAt(const QDateTime& now) const;

    qint32 groupId = 0;
    QVariant lotteryId;
    QString title;
    QDateTime openTime;
    bool hasOpened = false;
    bool currentUserJoined = false;
    qint64 joinedUserCount = 0;
    qint64 timeDiff = 0; // milliseconds
    qint64 awardCount = 0;
    QUrl lotteryImageURL;
    QString creatorEmployId;
    QList<EmployEntityPtr> winList;
    QList<CLNLotteryEmployPtr> topScoreList;
};

Q_DECLARE_METATYPE(CLNLotteryEntityPtr)

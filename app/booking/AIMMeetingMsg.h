#pragma once

#include "corvanel_app_export.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class AIMMeetingMsg;
using AIMMeetingMsgPtr = std::shared_ptr<AIMMeetingMsg>;

// One meeting message of the booking server (an invitation or a notice). The action URLs come
// from the server and carry the session's answer links: they are sent back as they are and
// never written to a log.
class CORVANEL_APP_EXPORT AIMMeetingMsg {
public:
    // One row of "notice/msg/getUserMessages": {"id", "state", "message": {"content" (Base64),
    // "timeStamp" (ms), "type", "urls" (JSON text of [{"name", "url"}])}}.
    static AIMMeetingMsgPtr msgWithRaw(const QVariantMap& row);
    // The URL with every "%26" turned into "&".
    static QUrl _takeUrlFromStr(const QString& text);

    // An invitation still waiting for an answer: type 1, state 1 (unread) and both action URLs.
    bool isNeedConfirm() const;

    QVariant msgId() const { return m_msgId; }
    void setMsgId(const QVariant& msgId) { m_msgId = msgId; }
    QString content() const { return m_content; }
    void setContent(const QString& content) { m_content = content; }
    QVariantMap raw() const { return m_raw; }
    void setRaw(const QVariantMap& raw) { m_raw = raw; }
    QDateTime timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime& timestamp) { m_timestamp = timestamp; }
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    qint64 state() const { return m_state; }
    void setState(qint64 state) { m_state = state; }
    QUrl acceptURL() const { return m_acceptURL; }
    void setAcceptURL(const QUrl& url) { m_acceptURL = url; }
    QUrl refuseURL() const { return m_refuseURL; }
    void setRefuseURL(const QUrl& url) { m_refuseURL = url; }
    // The meeting the message is about, where the server names it (message."meetingId"); 0
    // where it does not.
    qint64 meetingId() const { return m_meetingId; }
    void setMeetingId(qint64 meetingId) { m_meetingId = meetingId; }

private:
    QVariant m_msgId;
    QString m_content;
    QVariantMap m_raw;
    QDateTime m_timestamp;
    qint64 m_type = 2;
    qint64 m_state = 2;
    QUrl m_acceptURL;
    QUrl m_refuseURL;
    qint64 m_meetingId = 0;
};

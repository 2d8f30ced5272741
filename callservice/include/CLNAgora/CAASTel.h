#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CAASAbstractItem.h>

#include <QUrl>
#include <QVariantMap>

class ChatGroupEntity;

// The client's model of one call session on the call server, built anew from every reply
// that describes a session (a later reply is never merged into an older object).
class CLNAGORADEVEZORUR_EXPORT CAASTel : public CAASAbstractItem {
public:
    CAASTel();
    ~CAASTel() override;

    // From a reply's "resObj": "conferenceinfo" {"sessionid", "caller", "userId", "startTime",
    // "displayNbrMode", "joinConferenceUrl", "callType", "callName", "calleds"} and "callees"
    // (call-state records). Never null.
    static CAASTelPtr telWith3_0ServerData(const QVariantMap& data);

    // ---- fields ----------------------------------------------------------------------------
    qint64 displayNumberMode() const { return m_displayNumberMode; }
    void setDisplayNumberMode(qint64 value) { m_displayNumberMode = value; }
    qint64 duration() const { return m_duration; }
    void setDuration(qint64 value) { m_duration = value; }
    // Seconds since 1970; set by the application when a conference first connects.
    double connectionTime() const { return m_connectionTime; }
    void setConnectionTime(double value) { m_connectionTime = value; }
    QUrl joinURL() const { return m_joinURL; }
    void setJoinURL(const QUrl& value) { m_joinURL = value; }
    // The key by which this member enters the call's media room: the call server's "mediaKey"
    // as compact JSON text, handed only to the call's members (empty otherwise). A secret: it
    // never reaches a log line.
    QString channelKey() const { return m_channelKey; }
    // Registers the token and PIN of a reply's "mediaKey" with the logger's redaction.
    static void keepChannelKeySecret(const QVariantMap& data);
    void setChannelKey(const QString& value) { m_channelKey = value; }
    MCConversationPtr startupConversation() const { return m_startupConversation; }
    void setStartupConversation(const MCConversationPtr& value) { m_startupConversation = value; }

    // ---- participants ------------------------------------------------------------------------
    using CAASAbstractItem::updateCallStatus;
    // Replaces the first equal participant in place, else appends.
    void updateCallStatus(const CAASCallStatusPtr& status);
    // An in-app call holds each person once, whichever invitation or login the state came
    // by: replaces that person's first entry in place and drops any other of theirs, else
    // appends.
    void mergeMemberStatus(const CAASCallStatusPtr& status);
    // Adds the employees not yet invited (and not the caller) with a "NEW" participant each.
    void addMembers(const QList<EmployEntityPtr>& employs);
    // Adds the numbers not yet invited with a "NEW" participant each.
    void addPhoneNumbers(const QStringList& numbers);
    // Decided on the participant list. A text naming a directory employee counts as that
    // employee, any other text as a phone number.
    bool isATelMember(const EmployEntityPtr& employ) const;
    bool isATelMember(const QString& employIdOrNumber) const;
    // As isATelMember, except that an employee matches only an entry whose selected phone
    // code equals numType.
    bool isATelMember(const EmployEntityPtr& employ, const QString& numType) const;
    bool isATelMember(const QString& employIdOrNumber, const QString& numType) const;
    // The participant whose client number is the media-engine user id, else the directory's
    // employee of that id.
    EmployEntityPtr findEmployByAgoraUID(qint64 agoraUid) const;
    // The participant whose client number is the media-engine user id; null when none is.
    CAASCallStatusPtr findStatusByAgoraUID(qint64 agoraUid) const;
    // The media-engine user id the call server gave the user in this call (0 when it gave none).
    qint64 mediaIdOf(const QString& userId) const;

    // ---- member queries ----------------------------------------------------------------------
    bool isHost(const C2SelectItemPtr& item) const;
    bool canControlMeeting(const C2SelectItemPtr& item) const;
    bool isMeetingChairmanOrHostOrCreate(const C2SelectItemPtr& item) const;
    bool canControlMeeting4MeetingDetailTVC(const C2SelectItemPtr& item) const;
    bool isEmployInMembersOrHost(const EmployEntityPtr& employ) const;
    CAASMember primaryMember() const;
    QString primaryMemberName() const;
    QStringList findUnknowNumbers() const { return {}; }

    // "参会人: caller,member,member..." cut after `limit` candidates with a count.
    QString desc4members() const override;
    QString desc4members(bool includeCaller, qint32 limit) const;

private:
    qint64 m_displayNumberMode = 0;
    qint64 m_duration = 0;
    double m_connectionTime = 0;
    QUrl m_joinURL;
    QString m_channelKey;
    MCConversationPtr m_startupConversation;
};

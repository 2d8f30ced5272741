#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One participant's state inside a call session (in-app call or telephone conference): who
// it is (a directory employee or a bare phone number), its number on the call server, the
// status word the server last reported, mute and speaking flags and talk time.
//
// Not thread-safe: built on the message link's queue or in a reply completion, then used on
// the main thread only. Compared by isEqual() in lists; never used as a key.
class CLNAGORADEVEZORUR_EXPORT CAASCallStatus {
public:
    CAASCallStatus();

    // From a call-state record {"userid", "name", "num", "status", "calleeConferenceStatus",
    // "numType"}; never null. Looks the user id up in the directory (up to two reads).
    static CAASCallStatusPtr callStatusWithRaw(const QVariantMap& raw);

    // ---- fields ----------------------------------------------------------------------------
    qint64 duration() const { return m_duration; }
    void setDuration(qint64 seconds) { m_duration = seconds; }
    QString status() const { return m_status; }
    // Stores the word; meetingMute becomes true exactly for "MUTE".
    void setStatus(const QString& status);
    QString clientType() const { return m_clientType; }
    void setClientType(const QString& value) { m_clientType = value; }
    QString clientNumber() const { return m_clientNumber; }
    void setClientNumber(const QString& value) { m_clientNumber = value; }
    EmployEntityPtr employ() const { return m_employ; }
    void setEmploy(const EmployEntityPtr& value) { m_employ = value; }
    bool meetingMute() const { return m_meetingMute; }
    void setMeetingMute(bool value) { m_meetingMute = value; }
    bool meetingShut() const { return m_meetingShut; }
    void setMeetingShut(bool value) { m_meetingShut = value; }
    bool speaking() const { return m_speaking; }
    void setSpeaking(bool value) { m_speaking = value; }
    QDateTime beginTime() const { return m_beginTime; }
    void setBeginTime(const QDateTime& value) { m_beginTime = value; }
    QDateTime endTime() const { return m_endTime; }
    void setEndTime(const QDateTime& value) { m_endTime = value; }
    QString serverName() const { return m_serverName; }
    void setServerName(const QString& value) { m_serverName = value; }
    // kCAASMemberEmploy (0) or kCAASMemberPhone (2).
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }
    QString phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString& value) { m_phoneNumber = value; }
    // Someone who joined from a meeting link without an account of the company ("guest").
    bool isGuest() const { return m_guest; }
    // Who the participant is, whichever invitation or login brought them: the call server's
    // "person" where it names one (a guest is a new account at each login), else the employee
    // id, else the number.
    QString personId() const;
    // The same person: the same person id, or the same account.
    bool isSamePerson(const CAASCallStatus& other) const;

    // ---- status words ------------------------------------------------------------------------
    bool isActive() const;
    // False without an employee entry.
    bool canBeChairman() const;
    // In the call now (answered, in the meeting, muted), not rung, refused or gone.
    bool isInCall() const;
    QString desc4status() const;
    QString desc4historyStatus() const;
    CAASColor color4status() const;
    // The talk time as readable text.
    QString desc4duration() const;

    // Whether a status update for `key` (employee id or phone number) and number type (null
    // for none) addresses this participant.
    bool isMatch(const QString& key, const QString& numType) const;
    bool isEqual(const CAASCallStatus* other) const;
    bool isEqual(const CAASCallStatusPtr& other) const { return isEqual(other.get()); }

    // The directory name of an employee, else the name the server reported.
    QString displayName() const;
    // "name (number)" for an employee, the name for a bare number.
    QString showTitle(bool flag = false) const;
    QString description() const;

    // The shown texts of a status word (also for screens that only hold a word).
    static QString desc4status(const QString& status);
    static QString desc4historyStatus(const QString& status);
    static CAASColor color4status(const QString& status);
    static bool isActiveStatus(const QString& status);
    static CAASColor blueColor();
    static CAASColor redColor();
    static CAASColor lightGrayColor();

private:
    // The account: the employee id, else the number (a user id the directory does not hold).
    QString accountId() const;

    qint64 m_duration = 0;
    QString m_status;
    QString m_clientType;
    QString m_clientNumber;
    EmployEntityPtr m_employ;
    bool m_meetingMute = false;
    bool m_meetingShut = false;
    bool m_speaking = false;
    QDateTime m_beginTime;
    QDateTime m_endTime;
    QString m_serverName;
    qint64 m_type = 0;
    QString m_phoneNumber;
    bool m_guest = false;
    QString m_person;
};

#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

// The fields of one call session and the rule by which a status update reaches its
// participant list. The lists members, phoneNumbers and callerStatus are replaced, never
// changed in place, so a list read earlier stays as it was; the participant objects in
// callerStatus are shared and change in place. Not thread-safe: main thread only.
class CLNAGORADEVEZORUR_EXPORT CAASAbstractItem {
public:
    CAASAbstractItem();
    virtual ~CAASAbstractItem();
    CAASAbstractItem(const CAASAbstractItem&) = delete;
    CAASAbstractItem& operator=(const CAASAbstractItem&) = delete;

    // ---- fields ----------------------------------------------------------------------------
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString& value) { m_sessionId = value; }
    QString title() const { return m_title; }
    void setTitle(const QString& value) { m_title = value; }
    C2SelectItemPtr creator() const { return m_creator; }
    void setCreator(const C2SelectItemPtr& value) { m_creator = value; }
    // The calling party (host).
    C2SelectItemPtr caller() const { return m_caller; }
    void setCaller(const C2SelectItemPtr& value) { m_caller = value; }
    QList<EmployEntityPtr> members() const { return m_members; }
    void setMembers(const QList<EmployEntityPtr>& value) { m_members = value; }
    QStringList phoneNumbers() const { return m_phoneNumbers; }
    void setPhoneNumbers(const QStringList& value) { m_phoneNumbers = value; }
    // The one list that screens change in place.
    QList<CAASMixedMember>& mixedMembers() { return m_mixedMembers; }
    const QList<CAASMixedMember>& mixedMembers() const { return m_mixedMembers; }
    void setMixedMembers(const QList<CAASMixedMember>& value) { m_mixedMembers = value; }
    QDateTime callBeginTime() const { return m_callBeginTime; }
    void setCallBeginTime(const QDateTime& value) { m_callBeginTime = value; }
    qint64 callType() const { return m_callType; }
    void setCallType(qint64 value) { m_callType = value; }
    QList<CAASCallStatusPtr> callerStatus() const { return m_callerStatus; }
    void setCallerStatus(const QList<CAASCallStatusPtr>& value) { m_callerStatus = value; }
    qint64 allDuration() const { return m_allDuration; }
    void setAllDuration(qint64 value) { m_allDuration = value; }
    qint32 callrecordId() const { return m_callrecordId; }
    void setCallrecordId(qint32 value) { m_callrecordId = value; }

    // ---- participant updates -----------------------------------------------------------------
    // A status word for every participant that isMatch(key, numType): "SPEAKING" moves the
    // speaker mark; "REMOVED" takes the participant (and its member or number) out; any other
    // word sets status and duration. An update never creates a participant.
    void updateCallStatus(const QString& key, qint64 duration, const QString& state, const QString& numType);
    // Replaces the participant list from call-history records ("callee", "calleeNbrType",
    // "callState", "billDuring"/"during" in ms, "startTime" in ms); "FETCHING" reads as
    // defaultState; equal participants are kept once unless allowDuplicate.
    void updateCallStatus(const QVariantList& records, const QString& defaultState, bool allowDuplicate);

    // ---- member queries ----------------------------------------------------------------------
    QString callerName() const;
    bool mainCallerIsMe() const;
    QUrl mainCallAvatorURL() const;
    void createMembersFromMixMembers();
    void createPhoneNumbersFromMixMembers();

    virtual QString description() const;
    virtual QString desc4members() const;

protected:
    // The employee behind a selectable item, or null.
    static EmployEntityPtr asEmploy(const C2SelectItemPtr& item);

    QString m_sessionId;
    QString m_title;
    C2SelectItemPtr m_creator;
    C2SelectItemPtr m_caller;
    QList<EmployEntityPtr> m_members;
    QStringList m_phoneNumbers;
    QList<CAASMixedMember> m_mixedMembers;
    QDateTime m_callBeginTime;
    qint64 m_callType = 0;
    QList<CAASCallStatusPtr> m_callerStatus;
    qint64 m_allDuration = 0;
    qint32 m_callrecordId = 0;
};

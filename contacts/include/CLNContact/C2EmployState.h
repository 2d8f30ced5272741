#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QString>
#include <QVariantMap>

// The presence of one employee. Records are filled by their builder and then only read; a
// presence change makes a new record instead of changing a shared one.
class CLNCONTACTDEVEZORUR_EXPORT C2EmployState {
public:
    // From a presence object of the server: "userId" and the activity states of the mobile
    // client, the desktop client and meetings (each online exactly when it reads 1).
    static C2EmployStatePtr stateWithRaw(const QVariantMap& raw);

    QString employId() const { return m_employId; }
    void setEmployId(const QString& value) { m_employId = value; }
    bool mobileOnline() const { return m_mobileOnline; }
    void setMobileOnline(bool value) { m_mobileOnline = value; }
    bool pcOnline() const { return m_pcOnline; }
    void setPcOnline(bool value) { m_pcOnline = value; }
    bool meetingOnline() const { return m_meetingOnline; }
    void setMeetingOnline(bool value) { m_meetingOnline = value; }

    bool isEqual(const C2EmployState* other) const;

private:
    QString m_employId;
    bool m_mobileOnline = false;
    bool m_pcOnline = false;
    bool m_meetingOnline = false;
};

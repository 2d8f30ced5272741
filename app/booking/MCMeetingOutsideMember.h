#pragma once

#include "corvanel_app_export.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class MCMeetingOutsideMember;
using MCMeetingOutsideMemberPtr = std::shared_ptr<MCMeetingOutsideMember>;

// An attendee from outside the company directory: a guest with a name, a phone number and an
// e-mail address, kept per user on the booking server. Two are equal when their ids are.
class CORVANEL_APP_EXPORT MCMeetingOutsideMember {
public:
    // {"id", "userName", "mobile", "email"}; absent keys give 0 or no text.
    static MCMeetingOutsideMemberPtr memberWithRaw(const QVariantMap& raw);
    // The id text read the lenient way ("12a" gives 12, "x" gives 0); no phone or e-mail.
    static MCMeetingOutsideMemberPtr memberWithId(const QString& userId, const QString& name);

    qint64 userId() const { return m_userId; }
    void setUserId(qint64 userId) { m_userId = userId; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString phone() const { return m_phone; }
    void setPhone(const QString& phone) { m_phone = phone; }
    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }

    bool operator==(const MCMeetingOutsideMember& other) const { return m_userId == other.m_userId; }

private:
    qint64 m_userId = 0;
    QString m_name;
    QString m_phone;
    QString m_email;
};

#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/C2SelectItem.h>
#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string_view>

namespace SQLite {
class Statement;
}
struct sqlite3_stmt;

// Phone codes: which of a person's numbers a call uses.
inline constexpr char kPhoneCodeMobile[] = "1";
inline constexpr char kPhoneCodeFixed[] = "2";
inline constexpr char kPhoneCodeOffice[] = "0";
inline constexpr char kPhoneCodeNetwork[] = "3"; // an in-app network call, no number

// Keys of a phone entry (phoneNumbers()).
inline constexpr char kPhoneEntryCode[] = "code";
inline constexpr char kPhoneEntryType[] = "type";
inline constexpr char kPhoneEntryNumber[] = "number";

// One person of the company directory (or a department entry, a placeholder made from an id,
// or a temporary person made from a name and a number).
//
// Records are shared: the directory lookups cache them and hand the same object to the main
// thread, the message link's queue and the call service's queues, so every accessor locks
// the record's own mutex.
class CLNCONTACTDEVEZORUR_EXPORT EmployEntity : public C2SelectItem {
public:
    EmployEntity();
    ~EmployEntity() override;
    EmployEntity(const EmployEntity&) = delete;
    EmployEntity& operator=(const EmployEntity&) = delete;

    // ---- builders ------------------------------------------------------------------------
    // A person (type 1) from a row of the employ table; columns the row lacks stay empty.
    static EmployEntityPtr employWithEmployResultSet(SQLite::Statement& row);
    // Steps a prepared "SELECT * FROM employ ..." to its end, appending each row as
    // employWithEmployResultSet makes it; the columns are looked up once for all the rows.
    // Answers SQLite's last result code (SQLITE_DONE when every row was read).
    static int appendEmploysOfStatement(sqlite3_stmt* statement, QList<EmployEntityPtr>& employs);
    // The same, handing the rows over in lists of `chunkRows` (the last one shorter) while the
    // statement steps on.
    static int readEmploysOfStatement(sqlite3_stmt* statement, qsizetype chunkRows,
        const std::function<void(QList<EmployEntityPtr>&&)>& chunk);
    // A department entry (type 0) from a dept row with deptId, name, parentId, nameEng.
    static EmployEntityPtr employWithDeptResultSet(SQLite::Statement& row);
    // A placeholder whose id and both names are `employId` (null becomes "").
    static EmployEntityPtr dummyEmploy(const QString& employId);
    // A temporary person; the number is stored in the field named by the phone code.
    static EmployEntityPtr employWithId(const QString& employId, const QString& name, const QString& iconFile,
        const QString& phoneCode, const QString& phoneNumber);
    // The id cut before its first "{" (part-time posts carry a "{...}" suffix).
    static QString mainEmployIdWithEmployId(const QString& employId);

    // ---- fields ----------------------------------------------------------------------------
    qint64 agoraId() const;
    void setAgoraId(qint64 value);
    int gender() const;
    void setGender(int value);
    // The cut id (mainEmployIdWithEmployId); rawEmployId() is the id as stored.
    QString employId() const;
    QString rawEmployId() const;
    // The stored UTF-8 of the texts a directory-wide search index reads, handed to `read` under
    // the record's lock: a hundred thousand records at once are too many for a QString a field.
    struct SearchTexts {
        std::string_view rawEmployId;
        std::string_view nameChn;
        std::string_view nameEng;
        std::string_view mobileNumber;
        std::string_view searchNamePy;
        std::string_view searchNamePy4sort;
    };
    void readSearchTexts(const std::function<void(const SearchTexts&)>& read) const;
    void setEmployId(const QString& value);
    // 1 a person, 0 a department entry (also left 0 by the placeholder builders).
    int type() const;
    void setType(int value);
    QString nameChn() const;
    void setNameChn(const QString& value);
    QString jobChn() const;
    void setJobChn(const QString& value);
    QString deptId() const;
    void setDeptId(const QString& value);
    // The live title of the department (its item from the directory), else the stored name.
    QString deptName() const;
    // The department name as the row stored it.
    QString storedDeptName() const;
    void setDeptName(const QString& value);
    QString photoUrl() const;
    void setPhotoUrl(const QString& value);
    QString mobileNumber() const;
    void setMobileNumber(const QString& value);
    QString fixNumber() const;
    void setFixNumber(const QString& value);
    QString officeNumber() const;
    void setOfficeNumber(const QString& value);
    QString email() const;
    void setEmail(const QString& value);
    QString email2() const;
    void setEmail2(const QString& value);
    qint64 jobType() const;
    void setJobType(qint64 value);
    qint64 state() const;
    void setState(qint64 value);
    bool admin() const;
    void setAdmin(bool value);
    QString nameEng() const;
    void setNameEng(const QString& value);
    QString jobEng() const;
    void setJobEng(const QString& value);
    QList<EmployEntityPtr> children() const;
    void setChildren(const QList<EmployEntityPtr>& value);
    QString searchNamePy() const;
    void setSearchNamePy(const QString& value);
    QString searchNamePy4sort() const;
    void setSearchNamePy4sort(const QString& value);
    bool enterpriseAdmin() const;
    void setEnterpriseAdmin(bool value);
    bool deptAdmin() const;
    void setDeptAdmin(bool value);
    bool hideMobile() const;
    void setHideMobile(bool value);
    bool extFavor() const;
    void setExtFavor(bool value);
    bool extSelected() const;
    void setExtSelected(bool value);
    int extDeep() const;
    void setExtDeep(int value);
    bool extExpand() const;
    void setExtExpand(bool value);
    bool extOnline() const;
    void setExtOnline(bool value);
    // The chosen phone code; on the first read without one, the code of the first phone
    // entry is stored and answered ("" and nothing stored when the person has no number).
    QString extSelectPhoneCode() const;
    void setExtSelectPhoneCode(const QString& value);
    qint64 calendarUserState() const;
    void setCalendarUserState(qint64 value);
    qint64 calendarShareId() const;
    void setCalendarShareId(qint64 value);

    // ---- derived ---------------------------------------------------------------------------
    // The name for the interface language, falling back to the other language, then the id.
    QString name() const;
    // The job title for the interface language, no fall-back.
    QString job() const;
    QUrl url4Avatar() const;
    QString selectDisplayTitle() const override;
    QUrl selectImageURL() const override;

    // Entries {"code", "type", "number"} for the non-empty numbers: mobile, fixed, office.
    QList<QVariantMap> phoneNumbers() const;
    bool isPhoneNumberSelected(const QString& numberOrCallTitle) const;
    QString defaultCallNumber() const;
    QString selectedPhoneNumber(bool unused) const;
    QString selectedPhoneNumber() const;
    bool hasPhoneNumber() const;
    // The mobile number as it may be shown ("" when hidden, a marker in debug mode).
    QString displayMobileNumber() const;

    // Presence from the directory's presence cache; offline() means there is no record.
    bool pcOnline() const;
    bool mobileOnline() const;
    bool meetingOnline() const;
    bool offline() const;

    C2EmployItemPtr toC2EmployItem() const;

    // Same cut employee id; a tree item is equal when its cut itemId matches.
    bool isEqual(const EmployEntity* other) const;
    bool isEqual(const C2AbstractItem* item) const;

    QString cardTextDesc() const;
    QString description() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

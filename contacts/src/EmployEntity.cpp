#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>

#include <mutex>

C2SelectItem::~C2SelectItem() = default;

struct EmployEntity::Private {
    mutable std::mutex lock;
    qint64 agoraId = 0;
    int gender = 0;
    QString employId;
    int type = 0;
    QString nameChn;
    QString jobChn;
    QString deptId;
    QString deptName;
    QString photoUrl;
    QString mobileNumber;
    QString fixNumber;
    QString officeNumber;
    QString email;
    QString email2;
    qint64 jobType = 0;
    qint64 state = 0;
    bool admin = false;
    QString nameEng;
    QString jobEng;
    QList<EmployEntityPtr> children;
    QString searchNamePy;
    QString searchNamePy4sort;
    bool enterpriseAdmin = false;
    bool deptAdmin = false;
    bool hideMobile = false;
    bool extFavor = false;
    bool extSelected = false;
    int extDeep = 0;
    bool extExpand = false;
    bool extOnline = false;
    QString extSelectPhoneCode;
    qint64 calendarUserState = 0;
    qint64 calendarShareId = 0;

    // The following read fields without locking: the caller holds `lock`.
    QList<QVariantMap> phoneNumbersLocked() const;
    QString selectPhoneCodeLocked();
    QString defaultCallNumberLocked();
};

namespace {

QVariantMap phoneEntry(const char* code, const char* label, const QString& number)
{
    return { { QString::fromLatin1(kPhoneEntryCode), QString::fromLatin1(code) },
        { QString::fromLatin1(kPhoneEntryType), contacts::text(label) },
        { QString::fromLatin1(kPhoneEntryNumber), number } };
}

QString entryValue(const QVariantMap& entry, const char* key)
{
    return entry.value(QString::fromLatin1(key)).toString();
}

} // namespace

QList<QVariantMap> EmployEntity::Private::phoneNumbersLocked() const
{
    QList<QVariantMap> entries;
    if (!mobileNumber.isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeMobile, "手机", mobileNumber));
    }
    if (!fixNumber.isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeFixed, "座机", fixNumber));
    }
    if (!officeNumber.isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeOffice, "分机", officeNumber));
    }
    return entries;
}

QString EmployEntity::Private::selectPhoneCodeLocked()
{
    if (!extSelectPhoneCode.isNull()
        && extSelectPhoneCode != contacts::text("NSDictionary+Nullsafe_MoShuJu")) {
        return extSelectPhoneCode;
    }
    const QList<QVariantMap> entries = phoneNumbersLocked();
    if (entries.isEmpty()) {
        return QStringLiteral("");
    }
    // The default is fixed by the first read, so later changes of the numbers do not move it.
    extSelectPhoneCode = entryValue(entries.first(), kPhoneEntryCode);
    return extSelectPhoneCode;
}

QString EmployEntity::Private::defaultCallNumberLocked()
{
    const QString code = selectPhoneCodeLocked();
    if (!code.isEmpty()) {
        for (const QVariantMap& entry : phoneNumbersLocked()) {
            if (entryValue(entry, kPhoneEntryCode) == code) {
                return entryValue(entry, kPhoneEntryNumber);
            }
        }
    }
    for (const QString* number : { &mobileNumber, &fixNumber, &officeNumber }) {
        if (!number->isEmpty()) {
            return *number;
        }
    }
    return QStringLiteral("");
}

EmployEntity::EmployEntity()
    : d(std::make_unique<Private>())
{
}

EmployEntity::~EmployEntity() = default;

// ---- builders ------------------------------------------------------------------------------

EmployEntityPtr EmployEntity::employWithEmployResultSet(SQLite::Statement& row)
{
    const contacts::RowReader r(row);
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    p.agoraId = r.int64("agoraId");
    p.employId = r.text("employId");
    p.nameChn = r.text("name");
    p.jobChn = r.text("job");
    p.nameEng = r.text("nameEng");
    p.jobEng = r.text("jobEng");
    p.photoUrl = r.text("photoUrl");
    p.mobileNumber = r.text("mobileNumber");

    // An extension is dialled through the company's main line when the company has one.
    const QString mainLine = CLNCommonConfig::currentMainLine();
    const QString office = r.text("officeNumber");
    if (!mainLine.isEmpty()) {
        p.officeNumber
            = office.isEmpty() ? QStringLiteral("") : QStringLiteral("%1-%2").arg(mainLine, office);
    } else {
        p.officeNumber = office;
    }

    p.fixNumber = r.text("fixNumber");
    p.email = r.text("email");
    p.email2 = r.text("email2");
    p.deptId = r.text("deptId");
    p.jobType = r.int64("jobType");
    p.state = r.int64("state");
    p.gender = static_cast<int>(r.int64("gender"));
    p.searchNamePy = r.text("searchNamePy");
    p.searchNamePy4sort = r.text("searchNamePy4sort");
    p.type = 1;
    p.enterpriseAdmin = r.boolean("enterpriseAdmin");
    p.deptAdmin = r.boolean("deptAdmin");
    p.hideMobile = r.boolean("hideMobile");
    p.deptName = r.text("deptName");
    return e;
}

EmployEntityPtr EmployEntity::employWithDeptResultSet(SQLite::Statement& row)
{
    const contacts::RowReader r(row);
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    p.employId = r.text("deptId");
    p.nameChn = r.text("name");
    p.nameEng = r.text("nameEng");
    p.deptId = r.text("parentId");
    p.type = 0;
    return e;
}

EmployEntityPtr EmployEntity::dummyEmploy(const QString& employId)
{
    const QString id = employId.isNull() ? QStringLiteral("") : employId;
    auto e = std::make_shared<EmployEntity>();
    e->d->employId = id;
    e->d->nameChn = id;
    e->d->nameEng = id;
    return e;
}

EmployEntityPtr EmployEntity::employWithId(const QString& employId, const QString& name,
    const QString& iconFile, const QString& phoneCode, const QString& phoneNumber)
{
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    p.employId = employId;
    p.nameChn = name;
    p.nameEng = name;
    p.photoUrl = iconFile;
    p.extSelectPhoneCode = phoneCode;
    if (phoneCode == QLatin1String(kPhoneCodeFixed)) {
        p.fixNumber = phoneNumber;
    } else if (phoneCode == QLatin1String(kPhoneCodeMobile)) {
        p.mobileNumber = phoneNumber;
    } else if (phoneCode == QLatin1String(kPhoneCodeOffice)) {
        p.officeNumber = phoneNumber;
    }
    return e;
}

QString EmployEntity::mainEmployIdWithEmployId(const QString& employId)
{
    const qsizetype brace = employId.indexOf(QLatin1Char('{'));
    return brace < 0 ? employId : employId.left(brace);
}

// ---- plain fields --------------------------------------------------------------------------

#define EMPLOY_FIELD(Type, getter, setter)                                                                   \
    Type EmployEntity::getter() const                                                                        \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        return d->getter;                                                                                    \
    }                                                                                                        \
    void EmployEntity::setter(const Type& value)                                                             \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        d->getter = value;                                                                                   \
    }

#define EMPLOY_VALUE_FIELD(Type, getter, setter)                                                             \
    Type EmployEntity::getter() const                                                                        \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        return d->getter;                                                                                    \
    }                                                                                                        \
    void EmployEntity::setter(Type value)                                                                    \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        d->getter = value;                                                                                   \
    }

EMPLOY_VALUE_FIELD(qint64, agoraId, setAgoraId)
EMPLOY_VALUE_FIELD(int, gender, setGender)
EMPLOY_VALUE_FIELD(int, type, setType)
EMPLOY_FIELD(QString, nameChn, setNameChn)
EMPLOY_FIELD(QString, jobChn, setJobChn)
EMPLOY_FIELD(QString, deptId, setDeptId)
EMPLOY_FIELD(QString, photoUrl, setPhotoUrl)
EMPLOY_FIELD(QString, mobileNumber, setMobileNumber)
EMPLOY_FIELD(QString, fixNumber, setFixNumber)
EMPLOY_FIELD(QString, officeNumber, setOfficeNumber)
EMPLOY_FIELD(QString, email, setEmail)
EMPLOY_FIELD(QString, email2, setEmail2)
EMPLOY_VALUE_FIELD(qint64, jobType, setJobType)
EMPLOY_VALUE_FIELD(qint64, state, setState)
EMPLOY_VALUE_FIELD(bool, admin, setAdmin)
EMPLOY_FIELD(QString, nameEng, setNameEng)
EMPLOY_FIELD(QString, jobEng, setJobEng)
EMPLOY_FIELD(QList<EmployEntityPtr>, children, setChildren)
EMPLOY_FIELD(QString, searchNamePy, setSearchNamePy)
EMPLOY_FIELD(QString, searchNamePy4sort, setSearchNamePy4sort)
EMPLOY_VALUE_FIELD(bool, enterpriseAdmin, setEnterpriseAdmin)
EMPLOY_VALUE_FIELD(bool, deptAdmin, setDeptAdmin)
EMPLOY_VALUE_FIELD(bool, hideMobile, setHideMobile)
EMPLOY_VALUE_FIELD(bool, extFavor, setExtFavor)
EMPLOY_VALUE_FIELD(bool, extSelected, setExtSelected)
EMPLOY_VALUE_FIELD(int, extDeep, setExtDeep)
EMPLOY_VALUE_FIELD(bool, extExpand, setExtExpand)
EMPLOY_VALUE_FIELD(bool, extOnline, setExtOnline)
EMPLOY_VALUE_FIELD(qint64, calendarUserState, setCalendarUserState)
EMPLOY_VALUE_FIELD(qint64, calendarShareId, setCalendarShareId)

#undef EMPLOY_FIELD
#undef EMPLOY_VALUE_FIELD

QString EmployEntity::employId() const
{
    std::lock_guard guard(d->lock);
    return mainEmployIdWithEmployId(d->employId);
}

QString EmployEntity::rawEmployId() const
{
    std::lock_guard guard(d->lock);
    return d->employId;
}

void EmployEntity::setEmployId(const QString& value)
{
    std::lock_guard guard(d->lock);
    d->employId = value;
}

QString EmployEntity::deptName() const
{
    if (const C2DeptItemPtr dept = C2Biz::findDeptById(deptId())) {
        const QString title = dept->title1();
        if (!title.isEmpty()) {
            return title;
        }
    }
    return storedDeptName();
}

bool EmployEntity::pcOnline() const
{
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(employId());
    return state && state->pcOnline();
}

bool EmployEntity::mobileOnline() const
{
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(employId());
    return state && state->mobileOnline();
}

bool EmployEntity::meetingOnline() const
{
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(employId());
    return state && state->meetingOnline();
}

bool EmployEntity::offline() const
{
    return !C2Biz::findEmployStateByEmployId(employId());
}

QString EmployEntity::storedDeptName() const
{
    std::lock_guard guard(d->lock);
    return d->deptName;
}

void EmployEntity::setDeptName(const QString& value)
{
    std::lock_guard guard(d->lock);
    d->deptName = value;
}

QString EmployEntity::extSelectPhoneCode() const
{
    std::lock_guard guard(d->lock);
    return d->selectPhoneCodeLocked();
}

void EmployEntity::setExtSelectPhoneCode(const QString& value)
{
    std::lock_guard guard(d->lock);
    d->extSelectPhoneCode = value;
}

// ---- derived -------------------------------------------------------------------------------

QString EmployEntity::name() const
{
    std::lock_guard guard(d->lock);
    QString result;
    if (I18NUtil::isChinese()) {
        result = d->nameChn.isEmpty() ? d->nameEng : d->nameChn;
    } else {
        result = d->nameEng.isEmpty() ? d->nameChn : d->nameEng;
    }
    return result.isEmpty() ? mainEmployIdWithEmployId(d->employId) : result;
}

QString EmployEntity::job() const
{
    std::lock_guard guard(d->lock);
    return I18NUtil::isChinese() ? d->jobChn : d->jobEng;
}

QUrl EmployEntity::url4Avatar() const
{
    return CLNContactNetwork::url4image(photoUrl());
}

QString EmployEntity::selectDisplayTitle() const
{
    return name();
}

QUrl EmployEntity::selectImageURL() const
{
    return url4Avatar();
}

QList<QVariantMap> EmployEntity::phoneNumbers() const
{
    std::lock_guard guard(d->lock);
    return d->phoneNumbersLocked();
}

bool EmployEntity::isPhoneNumberSelected(const QString& numberOrCallTitle) const
{
    std::lock_guard guard(d->lock);
    const QString code = d->selectPhoneCodeLocked();
    const QList<QVariantMap> entries = d->phoneNumbersLocked();
    if (!code.isEmpty()) {
        if (code == QLatin1String(kPhoneCodeNetwork)
            && (numberOrCallTitle == CAASConstants::title4网络电话(false)
                || numberOrCallTitle == CAASConstants::title4网络电话(true))) {
            return true;
        }
        for (const QVariantMap& entry : entries) {
            if (entryValue(entry, kPhoneEntryNumber) == numberOrCallTitle) {
                return entryValue(entry, kPhoneEntryCode) == code;
            }
        }
        return false;
    }
    return !entries.isEmpty() && entryValue(entries.first(), kPhoneEntryNumber) == numberOrCallTitle;
}

QString EmployEntity::defaultCallNumber() const
{
    std::lock_guard guard(d->lock);
    return d->defaultCallNumberLocked();
}

QString EmployEntity::selectedPhoneNumber(bool) const
{
    return defaultCallNumber();
}

QString EmployEntity::selectedPhoneNumber() const
{
    return selectedPhoneNumber(false);
}

bool EmployEntity::hasPhoneNumber() const
{
    std::lock_guard guard(d->lock);
    return !d->mobileNumber.isEmpty() || !d->fixNumber.isEmpty() || !d->officeNumber.isEmpty();
}

QString EmployEntity::displayMobileNumber() const
{
    std::lock_guard guard(d->lock);
    if (!d->hideMobile) {
        return d->mobileNumber;
    }
    return CLNCommonConfig::getDebugMode() ? QStringLiteral("号码隐藏（调试模式）") : QStringLiteral("");
}

C2EmployItemPtr EmployEntity::toC2EmployItem() const
{
    auto item = std::make_shared<C2EmployItem>();
    item->setItemId(employId());
    item->setDeptId(deptId());
    item->setTitle1(name());
    item->setTitle2(job());
    item->setTitle3(mobileNumber());
    item->setTag1(admin() ? QStringLiteral("1") : QStringLiteral(""));
    item->setPhotoURL(url4Avatar());
    return item;
}

bool EmployEntity::isEqual(const EmployEntity* other) const
{
    if (other == this) {
        return true;
    }
    if (!other) {
        return false;
    }
    const QString id = employId();
    return !id.isNull() && id == other->employId();
}

bool EmployEntity::isEqual(const C2AbstractItem* item) const
{
    if (!item) {
        return false;
    }
    const QString id = employId();
    return !id.isNull() && id == mainEmployIdWithEmployId(item->itemId());
}

QString EmployEntity::cardTextDesc() const
{
    return QStringLiteral("%1(%2): %3\n%4").arg(name(), job(), mobileNumber(), email());
}

QString EmployEntity::description() const
{
    const QString kind = type() == 0 ? QStringLiteral("* 部门") : QStringLiteral("  员工");
    return QStringLiteral("%1   %2   %3").arg(kind, name(), deptName());
}

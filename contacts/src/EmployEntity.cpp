/*
 * Holds one entry of the contact directory, a person or a department, and builds it from database
 * rows or from given values. Texts lie packed in one UTF-8 block, while numbers, flags and the
 * chosen phone code are plain fields beside it, and one mutex per record guards them all. The
 * builders fill a fresh record before handing it out; afterwards the public methods take the lock,
 * read or write, and return copies. Helpers whose names end in Locked expect the lock to be held
 * already. The mutex is not recursive, so a method that combines public getters of the same record
 * must call them without holding it.
 */
#include "ContactSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

C2SelectItem::~C2SelectItem() = default;

// Named, not anonymous: the record's private part (declared in the header) holds these.
namespace contacts::employ_texts {

// The texts of a record, kept as UTF-8 one after another in one block: a directory of a
// hundred thousand people held as a QString per field took more than a kilobyte a person.
enum Text : std::uint8_t {
    // The values index the offsets, the null bits and the column table below, so a text added or
    // moved here has to be added or moved in kTextColumns too.
    EmployId,
    NameChn,
    JobChn,
    DeptId,
    DeptName,
    PhotoUrl,
    MobileNumber,
    FixNumber,
    OfficeNumber,
    Email,
    Email2,
    NameEng,
    JobEng,
    SearchNamePy,
    SearchNamePy4sort,
    // Has to stay last: it sizes the arrays and the null mask. With 15 texts the mask is 0x7fff; a
    // 32-bit mask built this way has room for at most 31.
    kTextCount
};

// Each text is found by offsets alone: it starts where the previous one ends and stops at its own
// entry in m_ends. The texts "7", "Li" and "" give the ends 1, 3 and 3. There are no terminating
// zeros, so the bytes must always be read together with a length.
class PackedTexts {
public:
    // A text read as a null QString stays null.
    QString get(Text t) const
    {
        // A null text and an empty one both have length zero; only this bit tells them apart.
        if (m_nulls & (1u << t)) {
            return {};
        }
        const std::uint32_t begin = t == 0 ? 0 : m_ends[t - 1];
        // Never a null pointer: an empty text reads as an empty, not a null, QString.
        return QString::fromUtf8(m_bytes ? m_bytes.get() + begin : "", qsizetype(m_ends[t] - begin));
    }
    // True for null texts as well as empty ones, and answered from the offsets without decoding
    // anything.
    bool isEmpty(Text t) const { return m_ends[t] == (t == 0 ? 0 : m_ends[t - 1]); }
    std::string_view view(Text t) const
    {
        // The view points into the block, so it ends with the next set or assign on this record.
        // Unlike get, it does not tell null from empty.
        const std::uint32_t begin = t == 0 ? 0 : m_ends[t - 1];
        return m_bytes ? std::string_view(m_bytes.get() + begin, m_ends[t] - begin) : std::string_view();
    }

    // Changing one text rebuilds the whole block, because a new length moves the start of every
    // text after it. One call therefore costs as much as the whole record; the builders assign all
    // texts at once instead.
    void set(Text t, const QString& value)
    {
        // These are deep copies on purpose: finish releases the old block before the new one is
        // filled.
        std::array<QByteArray, kTextCount> texts;
        std::uint32_t nulls = 0;
        for (int i = 0; i < kTextCount; ++i) {
            const std::uint32_t begin = i == 0 ? 0 : m_ends[i - 1];
            texts[i] = QByteArray(m_bytes ? m_bytes.get() + begin : "", qsizetype(m_ends[i] - begin));
            nulls |= m_nulls & (1u << i);
        }
        texts[t] = value.toUtf8();
        // The null bit follows the new value in both directions, so setting an empty but non-null
        // string clears it.
        nulls = value.isNull() ? nulls | (1u << t) : nulls & ~(1u << t);
        Builder builder;
        for (int i = 0; i < kTextCount; ++i) {
            builder.append(texts[i].constData(), texts[i].size(), nulls & (1u << i));
        }
        builder.finish(*this);
    }

    // Texts appended in field order, then moved into a record at once.
    class Builder {
    public:
        // Room for a typical short record up front saves regrowing the buffer at each append.
        Builder() { m_bytes.reserve(256); }
        void append(const char* bytes, qsizetype size, bool null)
        {
            m_bytes.append(bytes, size);
            // The end is taken after appending, so it is one past the last byte of this text and
            // also the start of the next.
            m_ends[m_count] = std::uint32_t(m_bytes.size());
            if (null) {
                m_nulls |= 1u << m_count;
            }
            ++m_count;
        }
        void append(const QString& text)
        {
            const QByteArray bytes = text.toUtf8();
            append(bytes.constData(), bytes.size(), text.isNull());
        }
        void finish(PackedTexts& into)
        {
            // Fields not appended become null texts of length zero, so the later offsets are valid
            // even for a partly filled builder.
            while (m_count < kTextCount) {
                append("", 0, true);
            }
            into.m_bytes.reset();
            if (!m_bytes.isEmpty()) {
                // The record gets a block of exactly the needed size; the spare capacity of the
                // collecting buffer is not kept.
                into.m_bytes = std::make_unique<char[]>(std::size_t(m_bytes.size()));
                std::memcpy(into.m_bytes.get(), m_bytes.constData(), std::size_t(m_bytes.size()));
            }
            // When all texts are empty the block stays null and every end is 0, which the readers
            // handle by falling back to an empty text.
            into.m_ends = m_ends;
            into.m_nulls = m_nulls;
        }

    private:
        QByteArray m_bytes;
        std::array<std::uint32_t, kTextCount> m_ends {};
        std::uint32_t m_nulls = 0;
        int m_count = 0;
    };

    // Texts in field order, taken as they are; `nulls` marks those that read as null.
    void assignBytes(const std::array<std::string_view, kTextCount>& texts, std::uint32_t nulls)
    {
        // Summing the sizes first allows a single allocation of the exact size, without the
        // intermediate buffer that Builder uses.
        std::size_t total = 0;
        for (const std::string_view text : texts) {
            total += text.size();
        }
        // The old block goes before the new texts are copied, so the views passed in must not
        // point into this same record.
        m_bytes.reset();
        if (total > 0) {
            // Plain new leaves the bytes uninitialised, where make_unique would zero them first.
            // The loop below overwrites all of them, as the sizes add up to total.
            m_bytes.reset(new char[total]);
        }
        std::uint32_t end = 0;
        for (int i = 0; i < kTextCount; ++i) {
            // An empty view may carry a null pointer, and the block itself is null when all texts
            // are empty; memcpy must not be given either, even for zero bytes.
            if (!texts[i].empty()) {
                std::memcpy(m_bytes.get() + end, texts[i].data(), texts[i].size());
            }
            end += std::uint32_t(texts[i].size());
            m_ends[i] = end;
        }
        m_nulls = nulls;
    }

    // Texts given by field (the others null).
    void assign(const std::array<QString, kTextCount>& values)
    {
        // The array is indexed by Text, and entries left untouched are default QStrings, which are
        // null and so become null texts.
        Builder builder;
        for (const QString& value : values) {
            builder.append(value);
        }
        builder.finish(*this);
    }

private:
    std::unique_ptr<char[]> m_bytes;
    // Offsets of 32 bits keep the record small; the texts of one record together must stay below 4
    // GiB.
    std::array<std::uint32_t, kTextCount> m_ends {};
    std::uint32_t m_nulls = (1u << kTextCount) - 1; // every text starts null
};

} // namespace contacts::employ_texts

using namespace contacts::employ_texts;

// Readers on several threads may share a record, so all of these fields are read and written under
// `lock` once the record is handed out. It is mutable because const getters take it too.
struct EmployEntity::Private {
    mutable std::mutex lock;
    qint64 agoraId = 0;
    qint64 jobType = 0;
    qint64 state = 0;
    qint64 calendarUserState = 0;
    qint64 calendarShareId = 0;
    int gender = 0;
    // 0 for a department row, 1 for an employee row; description() tells them apart by it.
    int type = 0;
    int extDeep = 0;
    bool admin = false;
    bool enterpriseAdmin = false;
    bool deptAdmin = false;
    bool hideMobile = false;
    bool extFavor = false;
    bool extSelected = false;
    bool extExpand = false;
    bool extOnline = false;
    PackedTexts texts;
    // Null as long as no phone is chosen. It is filled by the setter, by employWithId, or by the
    // first read that finds a number.
    QString extSelectPhoneCode;
    QList<EmployEntityPtr> children;

    QString text(Text t) const { return texts.get(t); }

    // The following read fields without locking: the caller holds `lock`.
    QList<QVariantMap> phoneNumbersLocked() const;
    // Not const, unlike its neighbour: it may store the default it has just worked out.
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

// A key that the entry lacks gives a null string, not an error.
QString entryValue(const QVariantMap& entry, const char* key)
{
    return entry.value(QString::fromLatin1(key)).toString();
}

} // namespace

QList<QVariantMap> EmployEntity::Private::phoneNumbersLocked() const
{
    // The order mobile, fixed, office matters: the first entry becomes the default choice. A
    // record with only a fixed and an office number thus defaults to the fixed one. Empty numbers
    // get no entry.
    QList<QVariantMap> entries;
    if (!text(MobileNumber).isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeMobile, "手机", text(MobileNumber)));
    }
    if (!text(FixNumber).isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeFixed, "座机", text(FixNumber)));
    }
    if (!text(OfficeNumber).isEmpty()) {
        entries.append(phoneEntry(kPhoneCodeOffice, "分机", text(OfficeNumber)));
    }
    return entries;
}

QString EmployEntity::Private::selectPhoneCodeLocked()
{
    // A null choice, or one equal to this text, counts as not chosen. An empty but non-null choice
    // passes the test and is returned as it is.
    if (!extSelectPhoneCode.isNull()
        && extSelectPhoneCode != contacts::text("NSDictionary+Nullsafe_MoShuJu")) {
        return extSelectPhoneCode;
    }
    const QList<QVariantMap> entries = phoneNumbersLocked();
    // Nothing is stored here, so a number that is set later can still become the default.
    if (entries.isEmpty()) {
        return QStringLiteral("");
    }
    // The default is fixed by the first read, so later changes of the numbers do not move it.
    extSelectPhoneCode = entryValue(entries.first(), kPhoneEntryCode);
    return extSelectPhoneCode;
}

QString EmployEntity::Private::defaultCallNumberLocked()
{
    // The chosen code may have no entry: its number was cleared since, or it is the network code,
    // which phoneNumbersLocked never lists. If the code is mobile, the mobile number is gone and a
    // fixed one is there, the loop finds nothing and the fixed number is returned below.
    const QString code = selectPhoneCodeLocked();
    if (!code.isEmpty()) {
        for (const QVariantMap& entry : phoneNumbersLocked()) {
            if (entryValue(entry, kPhoneEntryCode) == code) {
                return entryValue(entry, kPhoneEntryNumber);
            }
        }
    }
    // The same order as in phoneNumbersLocked, so the fallback agrees with the default choice.
    for (const Text number : { MobileNumber, FixNumber, OfficeNumber }) {
        if (!texts.isEmpty(number)) {
            return text(number);
        }
    }
    return QStringLiteral("");
}

EmployEntity::EmployEntity()
    : d(std::make_unique<Private>())
{
}

// Defined here, where Private is complete; the unique_ptr could not delete it from the header.
EmployEntity::~EmployEntity() = default;

// ---- builders ------------------------------------------------------------------------------

namespace {

// A text column of a row: its UTF-8 bytes, valid until the statement moves.
struct RowText {
    // Points at an empty literal rather than null, so that a view can be built from an unread
    // column as well.
    const char* bytes = "";
    qsizetype size = 0;
    bool null = true;
};

// The employ table's text columns, by field.
constexpr std::array<const char*, kTextCount> kTextColumns = { "employId", "name", "job", "deptId", "deptName",
    "photoUrl", "mobileNumber", "fixNumber", "officeNumber", "email", "email2", "nameEng", "jobEng", "searchNamePy",
    "searchNamePy4sort" };
// The array length is fixed, so a missing name would leave a null pointer at the end and stop the
// build here. The order of the names is not checked.
static_assert(kTextColumns[kTextCount - 1] != nullptr, "a column for every text");

// An office column of a few digits is an extension; one with a separator or a whole
// number's length is already complete.
bool isExtension(std::string_view number)
{
    // "8012" passes. "62345678" is too long, and "12-34" is short enough but has a separator. An
    // empty number is no extension either; packRowTexts tests for that separately.
    constexpr std::size_t kLongestExtension = 6;
    return !number.empty() && number.size() <= kLongestExtension
        && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The texts of a row go straight into the record, in field order. An extension is dialled
// through the company's main line when the company has one.
void packRowTexts(PackedTexts& into, const std::array<RowText, kTextCount>& values, const QString& mainLine)
{
    std::array<std::string_view, kTextCount> texts;
    std::uint32_t nulls = 0;
    // Owns the combined number while a view in `texts` points at it, so it has to live until
    // assignBytes has copied the bytes.
    QByteArray office;
    for (int field = 0; field < kTextCount; ++field) {
        const RowText& v = values[field];
        // With the main line "5550000", the extension "8012" becomes "5550000-8012", while a
        // complete number goes to the other branch untouched. A null or empty column comes through
        // here too and gets no null bit, so it reads as empty; without a main line a null column
        // stays null.
        if (field == OfficeNumber && !mainLine.isEmpty() && (v.null || v.size == 0 || isExtension({ v.bytes, std::size_t(v.size) }))) {
            const QString number = v.null ? QString() : QString::fromUtf8(v.bytes, v.size);
            office = number.isEmpty() ? QByteArray() : QStringLiteral("%1-%2").arg(mainLine, number).toUtf8();
            texts[field] = std::string_view(office.constData(), std::size_t(office.size()));
        } else {
            texts[field] = std::string_view(v.bytes, std::size_t(v.size));
            nulls |= v.null ? 1u << field : 0u;
        }
    }
    into.assignBytes(texts, nulls);
}

} // namespace

EmployEntityPtr EmployEntity::employWithEmployResultSet(SQLite::Statement& row)
{
    const contacts::RowReader r(row);
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    // Columns are looked up in the table's order, which the reader finds each at its first try.
    std::array<RowText, kTextCount> values;
    // Only pointers into the current row are collected here. The copy is made by packRowTexts, so
    // the statement must not move before that call.
    const auto read = [&](Text field) {
        RowText& v = values[field];
        v.null = !r.utf8(kTextColumns[field], v.bytes, v.size);
    };
    p.agoraId = r.int64("agoraId");
    for (const Text field : { EmployId, NameChn, PhotoUrl, OfficeNumber, MobileNumber, FixNumber, Email, Email2, JobChn,
             DeptId, DeptName }) {
        read(field);
    }
    p.jobType = r.int64("jobType");
    p.state = r.int64("state");
    for (const Text field : { NameEng, JobEng, SearchNamePy, SearchNamePy4sort }) {
        read(field);
    }
    p.gender = static_cast<int>(r.int64("gender"));
    p.enterpriseAdmin = r.boolean("enterpriseAdmin");
    p.deptAdmin = r.boolean("deptAdmin");
    p.hideMobile = r.boolean("hideMobile");
    p.type = 1;
    packRowTexts(p.texts, values, CLNCommonConfig::currentMainLine());
    return e;
}

int EmployEntity::readEmploysOfStatement(sqlite3_stmt* statement, qsizetype chunkRows,
    const std::function<void(QList<EmployEntityPtr>&&)>& chunk)
{
    // Column positions are found once: a directory read is a hundred thousand rows.
    const auto position = [statement](const char* column) {
        // The first column of exactly that name counts. A column the query does not select gives
        // -1, and its field then reads as a null text, 0 or false.
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (name && std::strcmp(name, column) == 0) {
                return i;
            }
        }
        return -1;
    };
    std::array<int, kTextCount> texts {};
    for (int field = 0; field < kTextCount; ++field) {
        texts[field] = position(kTextColumns[field]);
    }
    const int agoraId = position("agoraId");
    const int jobType = position("jobType");
    const int state = position("state");
    const int gender = position("gender");
    const int enterpriseAdmin = position("enterpriseAdmin");
    const int deptAdmin = position("deptAdmin");
    const int hideMobile = position("hideMobile");
    const auto int64 = [statement](int column) -> qint64 {
        return column < 0 ? 0 : static_cast<qint64>(sqlite3_column_int64(statement, column));
    };
    // Asked once, so all rows of one read are completed with the same main line.
    const QString mainLine = CLNCommonConfig::currentMainLine();
    std::array<RowText, kTextCount> values;
    QList<EmployEntityPtr> read;
    read.reserve(chunkRows);
    int rc = SQLITE_ROW;
    // Any code other than SQLITE_ROW ends the loop, an error as well as the normal end. The caller
    // tells them apart by the returned code; chunks delivered before an error are not taken back.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        auto e = std::make_shared<EmployEntity>();
        Private& p = *e->d;
        for (int field = 0; field < kTextCount; ++field) {
            RowText& v = values[field];
            const int column = texts[field];
            // `values` is reused from row to row; without this reset a null column would keep the
            // pointer and size of the row before.
            v = RowText {};
            if (column >= 0 && sqlite3_column_type(statement, column) != SQLITE_NULL) {
                // The order counts: the type is checked before the text call may convert the
                // value, and the size is asked after it, so that it is the length of the UTF-8
                // form.
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                v.bytes = bytes ? bytes : "";
                v.size = sqlite3_column_bytes(statement, column);
                v.null = false;
            }
        }
        p.agoraId = int64(agoraId);
        p.jobType = int64(jobType);
        p.state = int64(state);
        p.gender = static_cast<int>(int64(gender));
        p.enterpriseAdmin = int64(enterpriseAdmin) != 0;
        p.deptAdmin = int64(deptAdmin) != 0;
        p.hideMobile = int64(hideMobile) != 0;
        p.type = 1;
        // Has to run before the next step, which invalidates the column pointers in `values`.
        packRowTexts(p.texts, values, mainLine);
        read.append(std::move(e));
        if (read.size() >= chunkRows) {
            // The exchange hands the full list over and leaves an empty one to go on with. At 4096
            // rows a chunk, 10,000 rows arrive as 4096, 4096 and 1808. The callback runs in the
            // middle of the read, so it must not step or reset the statement.
            chunk(std::exchange(read, {}));
            read.reserve(chunkRows);
        }
    }
    // Delivers the last, shorter chunk. A result without rows never calls `chunk`.
    if (!read.isEmpty()) {
        chunk(std::move(read));
    }
    return rc;
}

int EmployEntity::appendEmploysOfStatement(sqlite3_stmt* statement, QList<EmployEntityPtr>& employs)
{
    // In chunks of a few thousand: growing one list by a hundred thousand would copy it often.
    std::vector<QList<EmployEntityPtr>> chunks;
    qsizetype total = 0;
    const int rc = readEmploysOfStatement(statement, 4096, [&](QList<EmployEntityPtr>&& rows) {
        total += rows.size();
        chunks.push_back(std::move(rows));
    });
    // The total is known now, so the target grows at most once. Existing entries stay in front,
    // and rows read before an error are appended as well.
    employs.reserve(employs.size() + total);
    for (const QList<EmployEntityPtr>& rows : chunks) {
        employs.append(rows);
    }
    return rc;
}


EmployEntityPtr EmployEntity::employWithDeptResultSet(SQLite::Statement& row)
{
    const contacts::RowReader r(row);
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    std::array<QString, kTextCount> texts;
    // A department uses the same fields as a person: its own id stands in EmployId and its
    // parent's in DeptId, so deptId() on a department gives the parent.
    texts[EmployId] = r.text("deptId");
    texts[NameChn] = r.text("name");
    texts[NameEng] = r.text("nameEng");
    texts[DeptId] = r.text("parentId");
    p.texts.assign(texts);
    p.type = 0;
    return e;
}

EmployEntityPtr EmployEntity::dummyEmploy(const QString& employId)
{
    // isEqual treats a null id as equal to no other record, so a null id is stored as an empty
    // one.
    const QString id = employId.isNull() ? QStringLiteral("") : employId;
    auto e = std::make_shared<EmployEntity>();
    std::array<QString, kTextCount> texts;
    texts[EmployId] = id;
    // With the id in both name fields, name() shows it in either language.
    texts[NameChn] = id;
    texts[NameEng] = id;
    e->d->texts.assign(texts);
    return e;
}

EmployEntityPtr EmployEntity::employWithId(const QString& employId, const QString& name,
    const QString& iconFile, const QString& phoneCode, const QString& phoneNumber)
{
    auto e = std::make_shared<EmployEntity>();
    Private& p = *e->d;
    std::array<QString, kTextCount> texts;
    texts[EmployId] = employId;
    texts[NameChn] = name;
    texts[NameEng] = name;
    texts[PhotoUrl] = iconFile;
    // The code is kept as the choice and also decides which field takes the number. A code other
    // than the three below is kept, but the number is then not stored; a null code leaves the
    // choice open.
    p.extSelectPhoneCode = phoneCode;
    if (phoneCode == QLatin1String(kPhoneCodeFixed)) {
        texts[FixNumber] = phoneNumber;
    } else if (phoneCode == QLatin1String(kPhoneCodeMobile)) {
        texts[MobileNumber] = phoneNumber;
    } else if (phoneCode == QLatin1String(kPhoneCodeOffice)) {
        texts[OfficeNumber] = phoneNumber;
    }
    p.texts.assign(texts);
    return e;
}

QString EmployEntity::mainEmployIdWithEmployId(const QString& employId)
{
    // Everything from the first brace on is cut off: "10023{2}" gives "10023", and an id without a
    // brace comes back unchanged.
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

// The getter decodes a fresh QString at each call and the setter repacks all texts of the record,
// so loops should keep the value instead of asking again.
#define EMPLOY_TEXT_FIELD(field, getter, setter)                                                             \
    QString EmployEntity::getter() const                                                                     \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        return d->text(field);                                                                               \
    }                                                                                                        \
    void EmployEntity::setter(const QString& value)                                                          \
    {                                                                                                        \
        std::lock_guard guard(d->lock);                                                                      \
        d->texts.set(field, value);                                                                          \
    }

// `getter` names both the public method and the member of Private, so the two have to be spelled
// alike.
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
EMPLOY_TEXT_FIELD(NameChn, nameChn, setNameChn)
EMPLOY_TEXT_FIELD(JobChn, jobChn, setJobChn)
EMPLOY_TEXT_FIELD(DeptId, deptId, setDeptId)
EMPLOY_TEXT_FIELD(PhotoUrl, photoUrl, setPhotoUrl)
EMPLOY_TEXT_FIELD(MobileNumber, mobileNumber, setMobileNumber)
EMPLOY_TEXT_FIELD(FixNumber, fixNumber, setFixNumber)
EMPLOY_TEXT_FIELD(OfficeNumber, officeNumber, setOfficeNumber)
EMPLOY_TEXT_FIELD(Email, email, setEmail)
EMPLOY_TEXT_FIELD(Email2, email2, setEmail2)
EMPLOY_VALUE_FIELD(qint64, jobType, setJobType)
EMPLOY_VALUE_FIELD(qint64, state, setState)
EMPLOY_VALUE_FIELD(bool, admin, setAdmin)
EMPLOY_TEXT_FIELD(NameEng, nameEng, setNameEng)
EMPLOY_TEXT_FIELD(JobEng, jobEng, setJobEng)
EMPLOY_FIELD(QList<EmployEntityPtr>, children, setChildren)
EMPLOY_TEXT_FIELD(SearchNamePy, searchNamePy, setSearchNamePy)
EMPLOY_TEXT_FIELD(SearchNamePy4sort, searchNamePy4sort, setSearchNamePy4sort)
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
#undef EMPLOY_TEXT_FIELD
#undef EMPLOY_VALUE_FIELD

QString EmployEntity::employId() const
{
    // Gives the id without its brace part; rawEmployId gives it as stored.
    std::lock_guard guard(d->lock);
    return mainEmployIdWithEmployId(d->text(EmployId));
}

QString EmployEntity::rawEmployId() const
{
    std::lock_guard guard(d->lock);
    return d->text(EmployId);
}

void EmployEntity::readSearchTexts(const std::function<void(const SearchTexts&)>& read) const
{
    // The lock is held while `read` runs and the views point straight into the record. The
    // callback must therefore not call methods of this record, which would deadlock, nor keep a
    // view after it returns. The id passed is the stored one, brace part included.
    std::lock_guard guard(d->lock);
    const PackedTexts& t = d->texts;
    read(SearchTexts { t.view(EmployId), t.view(NameChn), t.view(NameEng), t.view(MobileNumber), t.view(SearchNamePy),
        t.view(SearchNamePy4sort) });
}

void EmployEntity::setEmployId(const QString& value)
{
    std::lock_guard guard(d->lock);
    d->texts.set(EmployId, value);
}

QString EmployEntity::deptName() const
{
    // A title found through C2Biz wins over the name stored with the record, which serves when the
    // department is not found or has no title. No lock is held during the lookup; deptId() and
    // storedDeptName() each take it for themselves.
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
    // The state is looked up anew at each call by the id without its brace part; no state found
    // means not online.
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
    // Tests only whether a state exists, not its flags: a person with a state whose flags are all
    // false is neither offline nor online by these methods.
    return !C2Biz::findEmployStateByEmployId(employId());
}

QString EmployEntity::storedDeptName() const
{
    std::lock_guard guard(d->lock);
    return d->text(DeptName);
}

void EmployEntity::setDeptName(const QString& value)
{
    std::lock_guard guard(d->lock);
    d->texts.set(DeptName, value);
}

QString EmployEntity::extSelectPhoneCode() const
{
    std::lock_guard guard(d->lock);
    // Although this getter is const, its first call on a record with a number may fix the default
    // choice.
    return d->selectPhoneCodeLocked();
}

void EmployEntity::setExtSelectPhoneCode(const QString& value)
{
    std::lock_guard guard(d->lock);
    // Setting a null string withdraws the choice, and the next read works out the default again.
    d->extSelectPhoneCode = value;
}

// ---- derived -------------------------------------------------------------------------------

QString EmployEntity::name() const
{
    std::lock_guard guard(d->lock);
    QString result;
    // The name in the interface language comes first, then the other one, then the id without its
    // brace part. With NameChn empty and NameEng "Li Wei", a Chinese interface shows "Li Wei".
    if (I18NUtil::isChinese()) {
        result = d->text(NameChn).isEmpty() ? d->text(NameEng) : d->text(NameChn);
    } else {
        result = d->text(NameEng).isEmpty() ? d->text(NameChn) : d->text(NameEng);
    }
    return result.isEmpty() ? mainEmployIdWithEmployId(d->text(EmployId)) : result;
}

QString EmployEntity::job() const
{
    std::lock_guard guard(d->lock);
    // Unlike name(), there is no fallback to the other language: a missing job title stays empty.
    return I18NUtil::isChinese() ? d->text(JobChn) : d->text(JobEng);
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
        // A network call has no number among the entries, so it is recognised by its title, in
        // either form that CAASConstants gives.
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
    // Reached when the code is empty, because there are no numbers or an empty choice was set. The
    // first entry then counts as selected, the same one that defaultCallNumber falls back to.
    return !entries.isEmpty() && entryValue(entries.first(), kPhoneEntryNumber) == numberOrCallTitle;
}

QString EmployEntity::defaultCallNumber() const
{
    std::lock_guard guard(d->lock);
    return d->defaultCallNumberLocked();
}

QString EmployEntity::selectedPhoneNumber(bool) const
{
    // The flag has no effect; both overloads give the default number.
    return defaultCallNumber();
}

QString EmployEntity::selectedPhoneNumber() const
{
    return selectedPhoneNumber(false);
}

bool EmployEntity::hasPhoneNumber() const
{
    std::lock_guard guard(d->lock);
    // Tests the packed lengths directly, so no string is decoded and no default choice is fixed.
    return !d->texts.isEmpty(MobileNumber) || !d->texts.isEmpty(FixNumber) || !d->texts.isEmpty(OfficeNumber);
}

QString EmployEntity::displayMobileNumber() const
{
    std::lock_guard guard(d->lock);
    // The flag acts on this text only; mobileNumber() returns the stored number whatever its
    // value.
    if (!d->hideMobile) {
        return d->text(MobileNumber);
    }
    return CLNCommonConfig::getDebugMode() ? QStringLiteral("号码隐藏（调试模式）") : QStringLiteral("");
}

C2EmployItemPtr EmployEntity::toC2EmployItem() const
{
    auto item = std::make_shared<C2EmployItem>();
    // The getters lock one by one, so this method must not hold the lock around them.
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
    // Ids are compared without their brace parts, so "10023{1}" equals "10023{2}". A record with a
    // null id equals only itself. The two locks are taken one after the other, never together, so
    // comparing two records in opposite directions on two threads cannot deadlock.
    const QString id = employId();
    return !id.isNull() && id == other->employId();
}

bool EmployEntity::isEqual(const C2AbstractItem* item) const
{
    if (!item) {
        return false;
    }
    const QString id = employId();
    // The item's id may carry a brace part of its own, so it is cut in the same way before
    // comparing.
    return !id.isNull() && id == mainEmployIdWithEmployId(item->itemId());
}

QString EmployEntity::cardTextDesc() const
{
    // All four values go into one arg call, which replaces the markers in a single pass; with
    // chained calls a "%2" inside a name would be taken for a marker.
    return QStringLiteral("%1(%2): %3\n%4").arg(name(), job(), mobileNumber(), email());
}

QString EmployEntity::description() const
{
    const QString kind = type() == 0 ? QStringLiteral("* 部门") : QStringLiteral("  员工");
    return QStringLiteral("%1   %2   %3").arg(kind, name(), deptName());
}

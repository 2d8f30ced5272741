/*
 * Turns the company held in memory into rows of text joined by semicolons, packs them as files
 * into a zip in memory, and answers HTTP requests for that zip. Control runs from the request
 * handler to the list of named files, then to libzip, and for AES archives through a last pass
 * that patches header bytes in the finished zip. The order matters: the patching reads offsets
 * that exist once libzip has closed the archive. The same employees and departments can also be
 * given as keyed maps, which do not pass through the archive. Nothing is cached between requests,
 * so a change of the company shows in the next archive.
 */
#include "DirectoryArchiveService.h"

#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace corvanel::testserver {

namespace {

// Row texts must not carry the separators of the format.
QString field(const QString& value)
{
    // Each separator becomes one space, so "Sales;East" is written as "Sales East" and the row
    // keeps its number of columns.
    QString clean = value;
    clean.replace(QLatin1Char(';'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return clean;
}

// Low byte first, as zip stores numbers: the bytes 01 99 give 0x9901. The quint8 casts keep a byte
// above 0x7f from being sign-extended where char is signed. There is no range check, so the caller
// makes sure that at + 1 is inside.
quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// The low half comes first: 50 4b 01 02 reads as 0x02014b50. The upper half is widened before the
// shift, so its top bit does not land in a sign bit.
quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}

// Overwrites four existing bytes, low byte first; it does not grow the array.
void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
    }
}

// Sets the WinZip AES version of one header's extra field (0x9901) and, for AE-2, clears the
// checksum as that form stores none. Headers outside the bytes are left alone.
void setAesForm(QByteArray& bytes, qsizetype header, bool central, int version)
{
    // A central directory record has 46 fixed bytes, a local header 30. Both are followed by the
    // name and then the extra field, but the length fields sit two bytes further on in the central
    // form.
    const qsizetype fixed = central ? 46 : 30;
    if (header < 0 || header + fixed > bytes.size()) {
        return;
    }
    const qsizetype nameLength = u16(bytes, header + (central ? 28 : 26));
    const qsizetype extraLength = u16(bytes, header + (central ? 30 : 28));
    qsizetype at = header + fixed + nameLength;
    // Cut to the real end of the bytes, so that a length field that is too large cannot lead the
    // loop outside.
    const qsizetype end = std::min(at + extraLength, bytes.size());
    // The extra field is a chain of records, each a two-byte id, a two-byte size and the data. A
    // record with 7 bytes of data moves the position on by 11.
    while (at + 4 <= end) {
        const quint16 id = u16(bytes, at);
        const qsizetype size = u16(bytes, at + 2);
        if (id == 0x9901 && at + 6 <= end) {
            bytes[at + 4] = char(version);
            bytes[at + 5] = 0;
            if (version == 2) {
                // The checksum lies in the fixed part of the header, not in the extra field, hence
                // the offset from header and not from at.
                put32(bytes, header + (central ? 16 : 14), 0);
            }
        }
        at += 4 + size;
    }
}

// libzip marks its AES entries AE-2 but keeps the checksum; rewritten to the chosen form.
void rewriteAesForm(QByteArray& bytes, int version)
{
    // Searched from the back, as the end record closes the archive and the same four bytes could
    // turn up earlier in entry data. Its fixed part is 22 bytes.
    const qsizetype eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > bytes.size()) {
        return;
    }
    // The end record gives the number of entries at offset 10 and the start of the central
    // directory at offset 16.
    const int count = u16(bytes, eocd + 10);
    qsizetype at = u32(bytes, eocd + 16);
    // Stops at the first position without the signature of a central record, so a wrong count or
    // offset ends the walk early.
    for (int i = 0; i < count && at + 46 <= bytes.size() && u32(bytes, at) == 0x02014b50; ++i) {
        // Offset 42 of the central record points to the entry's local header. Both copies are
        // changed so that they agree on the version.
        setAesForm(bytes, qsizetype(u32(bytes, at + 42)), false, version);
        setAesForm(bytes, at, true, version);
        // Name, extra field and comment vary in length: with a 12-byte name, 11 bytes of extra
        // field and no comment the next record is 69 bytes on.
        at += 46 + u16(bytes, at + 28) + u16(bytes, at + 30) + u16(bytes, at + 32);
    }
}

} // namespace

// Columns are told apart by position alone: these 26 values must stay in step with userHeader in
// directoryArchiveFiles. Empty strings and constant zeros hold the places of columns an Employee
// fills with nothing here.
QString directoryEmployeeLine(const Employee& e)
{
    const QStringList fields { QString::number(e.agoraId), field(e.id), field(e.departmentId), QStringLiteral("0"),
        QString::number(e.order), QStringLiteral("0"), field(e.name), field(e.nameEn), field(e.departmentId),
        QString(), QString(), QString(), QString(), QString::number(e.gender), field(e.photoPath), field(e.mobile),
        QString(), field(e.officePhone), field(e.email), QString(), field(e.title), field(e.titleEn), QString(),
        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") };
    return fields.join(QLatin1Char(';'));
}

// Six values in the order of the department header in directoryArchiveFiles.
QString directoryDepartmentLine(const Department& d)
{
    return QStringList { field(d.id), field(d.name), field(d.nameEn), QString::number(d.order), field(d.parentId),
        QStringLiteral("0") }
        .join(QLatin1Char(';'));
}

// With 2500 employees and 1000 rows per file this gives user0001.txt and user0002.txt with 1000
// rows each, user0003.txt with 500, and department.txt last. Each user file repeats the header
// line.
QList<QPair<QString, QByteArray>> directoryArchiveFiles(const Company& company, int rowsPerFile)
{
    QList<QPair<QString, QByteArray>> files;
    const QByteArray userHeader = "agoraId;employId;deptId;state;order;jobType;name;nameEn;countDeptId;;;;;gender;"
                                  "photo;mobile;fixNumber;officeNumber;email;email2;job;jobEn;;entAdmin;deptAdmin;"
                                  "hideMobile\n";
    // Zero or a negative number means 1000; otherwise the count below would never equal it and the
    // rows would not be split.
    const int perFile = rowsPerFile > 0 ? rowsPerFile : 1000;
    QByteArray current = userHeader;
    int inFile = 0;
    for (const Employee& employee : company.employees) {
        current += directoryEmployeeLine(employee).toUtf8() + '\n';
        if (++inFile == perFile) {
            files.append({ QString::asprintf("user%04d.txt", int(files.size()) + 1), current });
            current = userHeader;
            inFile = 0;
        }
    }
    // Writes the rows left over. A company without employees still gets one user file with just
    // the header, while exactly 2000 rows at 1000 per file add no empty third one.
    if (inFile > 0 || files.isEmpty()) {
        files.append({ QString::asprintf("user%04d.txt", int(files.size()) + 1), current });
    }
    QByteArray departments = "deptId;name;nameEn;order;parentId;state\n";
    for (const Department& department : company.departments) {
        departments += directoryDepartmentLine(department).toUtf8() + '\n';
    }
    files.append({ QStringLiteral("department.txt"), departments });
    return files;
}

// Returns empty bytes on failure. Two owners have to be kept apart on every way out: the archive,
// ended by zip_close or zip_discard, and the target buffer, which needs a zip_source_free of its
// own.
QByteArray buildZipArchive(const QList<QPair<QString, QByteArray>>& entries, const DirectoryArchiveOptions& options)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        zip_error_fini(&error);
        return {};
    }
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        // After a failed open the target still belongs to this function.
        zip_source_free(target);
        return {};
    }
    // A successful zip_close gives up the archive's reference to the target. This extra one keeps
    // the buffer alive so that the finished bytes can be read from it.
    zip_source_keep(target);
    const QByteArray password = options.password.toUtf8();
    // Both AES forms are the same method to libzip; they are told apart by the header rewrite at
    // the end.
    const bool aes = options.encryption == ArchiveEncryption::Aes256 || options.encryption == ArchiveEncryption::Aes256Ae1;
    const zip_uint16_t method = options.encryption == ArchiveEncryption::Traditional ? ZIP_EM_TRAD_PKWARE
        : aes                                                                         ? ZIP_EM_AES_256
                                                                                      : ZIP_EM_NONE;
    bool ok = true;
    for (const auto& [name, data] : entries) {
        // libzip copies nothing: the entries' bytes live until zip_close below.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        // On success the archive owns the source; on failure it stays with this function and is
        // freed below. Should a name come twice, the later entry replaces the earlier.
        const zip_int64_t index
            = source ? zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                     : -1;
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
        if (method != ZIP_EM_NONE
            && zip_file_set_encryption(archive, zip_uint64_t(index), method, password.constData()) != 0) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(archive);
        zip_source_free(target);
        return {};
    }
    // Compression, encryption and writing happen here, not when entries are added. A failed close
    // leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        return {};
    }
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(target, bytes.data(), stat.size);
        // Shortened to what was really read; a failed read leaves the result empty.
        bytes.resize(read < 0 ? 0 : qsizetype(read));
        zip_source_close(target);
    }
    zip_source_free(target);
    if (aes) {
        rewriteAesForm(bytes, options.encryption == ArchiveEncryption::Aes256Ae1 ? 1 : 2);
    }
    return bytes;
}

QByteArray buildDirectoryArchive(const Company& company, const DirectoryArchiveOptions& options)
{
    return buildZipArchive(directoryArchiveFiles(company, options.rowsPerFile), options);
}

// The values go in as they are, without field(), because a map has no separators to protect. The
// keys differ from the archive's column names: agoraId travels as "contactId".
QVariantMap directoryIncrementEmployee(const Employee& e)
{
    return { { QStringLiteral("userId"), e.id }, { QStringLiteral("contactId"), e.agoraId },
        { QStringLiteral("userName"), e.name }, { QStringLiteral("nameEn"), e.nameEn },
        { QStringLiteral("avatar"), e.photoPath }, { QStringLiteral("telephoneNum"), e.officePhone },
        { QStringLiteral("mobile"), e.mobile }, { QStringLiteral("homePhone"), QString() },
        { QStringLiteral("mail"), e.email }, { QStringLiteral("mail1"), QString() },
        { QStringLiteral("position"), e.title }, { QStringLiteral("positionEn"), e.titleEn },
        { QStringLiteral("deptId"), e.departmentId }, { QStringLiteral("extraJob"), 0 },
        { QStringLiteral("userState"), 0 }, { QStringLiteral("ord"), e.order }, { QStringLiteral("gender"), e.gender },
        { QStringLiteral("adminEntFlag"), 0 }, { QStringLiteral("adminDeptFlag"), 0 },
        { QStringLiteral("hideMobileFlag"), 0 } };
}

// Carries no sort order, unlike the department row in the archive.
QVariantMap directoryIncrementDepartment(const Department& d)
{
    return { { QStringLiteral("deptId"), d.id }, { QStringLiteral("pId"), d.parentId },
        { QStringLiteral("name"), d.name }, { QStringLiteral("nameEn"), d.nameEn },
        { QStringLiteral("deptState"), 0 } };
}

void DirectoryArchiveService::install(TestServer& server)
{
    TestServer* s = &server;
    // Registered by prefix so a test that moves archivePath is still served.
    server.registerPrefixHandler(QStringLiteral("vclient/contacts/archive/"), [s](const HttpRequestRecord& request) {
        // The whole company's directory: for a colleague's session (header or parameter "token").
        const auto session = s->sessionForToken(QString::fromUtf8(request.header("token")));
        const auto byParameter = s->sessionForToken(request.param(QStringLiteral("token")));
        // One colleague's session is enough: a guest's token in the header does not spoil a
        // colleague's token in the parameter.
        if (!(session && !session->guest) && !(byParameter && !byParameter->guest)) {
            return HttpReply::httpStatus(401, "a session is needed");
        }
        const QByteArray zip = buildDirectoryArchive(s->company(), s->company().contacts.archive);
        // Even a company without people yields files with header lines, so an empty result means
        // that building failed.
        if (zip.isEmpty()) {
            return HttpReply::httpStatus(500, "archive could not be built");
        }
        return HttpReply::raw(zip, "application/zip");
    });
}

} // namespace corvanel::testserver

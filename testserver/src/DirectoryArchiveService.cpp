#include "DirectoryArchiveService.h"

#include <testserver/DirectoryArchive.h>
#include <testserver/TestServer.h>

#include <QStringList>

#include <zip.h>

#include <memory>

namespace corvanel::testserver {

namespace {

// Row texts must not carry the separators of the format.
QString field(const QString& value)
{
    QString clean = value;
    clean.replace(QLatin1Char(';'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return clean;
}

} // namespace

QString directoryEmployeeLine(const Employee& e)
{
    const QStringList fields { QString::number(e.agoraId), field(e.id), field(e.departmentId), QStringLiteral("0"),
        QString::number(e.order), QStringLiteral("0"), field(e.name), field(e.nameEn), field(e.departmentId),
        QString(), QString(), QString(), QString(), QString::number(e.gender), field(e.photoPath), field(e.mobile),
        QString(), field(e.officePhone), field(e.email), QString(), field(e.title), field(e.titleEn), QString(),
        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") };
    return fields.join(QLatin1Char(';'));
}

QString directoryDepartmentLine(const Department& d)
{
    return QStringList { field(d.id), field(d.name), field(d.nameEn), QString::number(d.order), field(d.parentId),
        QStringLiteral("0") }
        .join(QLatin1Char(';'));
}

QList<QPair<QString, QByteArray>> directoryArchiveFiles(const Company& company, int rowsPerFile)
{
    QList<QPair<QString, QByteArray>> files;
    const QByteArray userHeader = "agoraId;employId;deptId;state;order;jobType;name;nameEn;countDeptId;;;;;gender;"
                                  "photo;mobile;fixNumber;officeNumber;email;email2;job;jobEn;;entAdmin;deptAdmin;"
                                  "hideMobile\n";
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
        zip_source_free(target);
        return {};
    }
    zip_source_keep(target);
    const QByteArray password = options.password.toUtf8();
    const zip_uint16_t method = options.encryption == ArchiveEncryption::Traditional ? ZIP_EM_TRAD_PKWARE
        : options.encryption == ArchiveEncryption::Aes256                             ? ZIP_EM_AES_256
                                                                                      : ZIP_EM_NONE;
    bool ok = true;
    for (const auto& [name, data] : entries) {
        // libzip copies nothing: the entries' bytes live until zip_close below.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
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
        bytes.resize(read < 0 ? 0 : qsizetype(read));
        zip_source_close(target);
    }
    zip_source_free(target);
    return bytes;
}

QByteArray buildDirectoryArchive(const Company& company, const DirectoryArchiveOptions& options)
{
    return buildZipArchive(directoryArchiveFiles(company, options.rowsPerFile), options);
}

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
    server.registerPrefixHandler(QStringLiteral("vclient/contacts/archive/"), [s](const HttpRequestRecord&) {
        const QByteArray zip = buildDirectoryArchive(s->company(), s->company().contacts.archive);
        if (zip.isEmpty()) {
            return HttpReply::httpStatus(500, "archive could not be built");
        }
        return HttpReply::raw(zip, "application/zip");
    });
}

} // namespace corvanel::testserver

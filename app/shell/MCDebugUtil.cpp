/*
 * Packs a diagnostic report: a property list describing the device, system, client and user, with
 * copies of the message and contact databases and the message logs, zipped in a folder under the
 * temporary directory. The work has two stages. reportSources reads the settings and paths on the
 * calling thread, which must be the GUI thread; buildReport then copies and zips from that record
 * alone, so it can run on a worker. askToSend only puts the question to the user and hands on the
 * answer; it neither builds nor sends a report.
 */
#include "shell/MCDebugUtil.h"

#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"
#include "shell/ZipData.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/Logger.h>
#include <platform/UserDefaults.h>

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <QXmlStreamWriter>

#include <unistd.h>

namespace {

// Keys that must never reach a report, wherever they stand.
bool isSecretKey(const QString& key)
{
    // The pattern is searched for anywhere in the key and in any letter case, so accessToken and
    // userPwd are caught as well as password. It is compiled once, on first use.
    static const QRegularExpression secret(
        QStringLiteral("token|pass(word)?|pwd|secret|cipher"), QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

// Copies nested maps and lists and drops each map entry whose key is secret, together with all it
// holds: a user map with id and token keeps only id. Keys alone decide; a value of another type is
// returned as it is.
QVariant withoutSecrets(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap clean;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isSecretKey(it.key())) {
                clean.insert(it.key(), withoutSecrets(it.value()));
            }
        }
        return clean;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList clean;
        for (const QVariant& entry : value.toList()) {
            clean.append(withoutSecrets(entry));
        }
        return clean;
    }
    return value;
}

void putIfPresent(QVariantMap& map, const QString& key, const QVariant& value)
{
    // Zero and false count as present; only an invalid, null or empty-string value is left out.
    if (value.isValid() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
        map.insert(key, value);
    }
}

bool copyFolder(const QString& from, const QString& to)
{
    const QDir source(from);
    if (!source.exists() || !QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The tree below the source is kept: from /logs, the file /logs/a/b.log goes to a/b.log
        // under the target. QFile::copy makes no folders, hence the mkpath before it.
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    return true;
}

QString readField(const QString& path, const QString& prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (line.startsWith(prefix)) {
            return line.section(QLatin1Char(':'), 1).trimmed();
        }
    }
    return {};
}

// Gives exactly three numbers: 22.04 becomes 22.4.0, an empty version becomes 0.0.0, a part that
// is not a number becomes 0, and further parts are cut off.
QString threePartVersion(const QString& version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    while (parts.size() < 3) {
        parts.append(QStringLiteral("0"));
    }
    for (QString& part : parts) {
        bool ok = false;
        part = QString::number(part.toLongLong(&ok));
    }
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

} // namespace

// Empty values are left out instead of being reported as blanks, and so is the display when there
// is no screen. The screen is read here, so call this on the GUI thread.
QVariantMap MCDebugUtil::getDeviceInfo()
{
    QVariantMap info;
    putIfPresent(info, QStringLiteral("deviceType"), UICommon::machineName());
    const QString memory = readField(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    if (!memory.isEmpty()) {
        const double kib = memory.section(QLatin1Char(' '), 0, 0).toDouble();
        info.insert(QStringLiteral("physicalMemory"), QString::asprintf("%.3f GB", kib / 1024.0 / 1024.0));
    }
    const QString mhz = readField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("cpu MHz"));
    if (!mhz.isEmpty()) {
        info.insert(QStringLiteral("CPU"), QString::asprintf("%.3f GHz", mhz.toDouble() / 1000.0));
    }
    info.insert(QStringLiteral("CPU Cores"), QString::number(QThread::idealThreadCount()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        info.insert(QStringLiteral("display"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }
    return info;
}

QVariantMap MCDebugUtil::getOsInfo()
{
    QVariantMap info;
    putIfPresent(info, QStringLiteral("osType"), QSysInfo::productType());
    putIfPresent(info, QStringLiteral("osVersion"), threePartVersion(QSysInfo::productVersion()));
    putIfPresent(info, QStringLiteral("nodeName"), QSysInfo::machineHostName());
    putIfPresent(info, QStringLiteral("rawSystemInfoString"),
        QStringLiteral("%1 %2 %3 (%4)")
            .arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
                QSysInfo::prettyProductName()));
    putIfPresent(info, QStringLiteral("language"), I18NUtil::isoLocaleString());
    return info;
}

QVariantMap MCDebugUtil::getClnInfo()
{
    QVariantMap info;
    putIfPresent(info, QStringLiteral("server"), CLNCommonConfig::serverURL());
    const QString version = CLNCommonConfig::clientVersion();
    putIfPresent(info, QStringLiteral("clnVersion"),
        QStringLiteral("%1(%2)").arg(version, QCoreApplication::applicationVersion()));
    // The stored configuration goes through the same filter as the user's data. An invalid value
    // passes the filter unchanged, and putIfPresent then leaves the entry out.
    putIfPresent(info, QStringLiteral("serverConfig"),
        withoutSecrets(corvanel::UserDefaults::standard().value(QString::fromLatin1(settings::kServerConfig))));
    putIfPresent(info, QStringLiteral("deviceID"), UICommon::deviceIdentityCode());
    return info;
}

QVariantMap MCDebugUtil::getUserInfo()
{
    // The session's own report, without its secrets; the password is never added.
    return withoutSecrets(CLNCommonConfig::reportUserInfo()).toMap();
}

namespace {

// Writes one value as its property list element and calls itself for the contents of maps and
// lists. Map entries come out sorted by key, as QVariantMap keeps them.
void writePlistValue(QXmlStreamWriter& xml, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.value().isValid() || it.value().isNull()) {
                continue; // a missing value is left out, key and all
            }
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writePlistValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        // Gaps close up: a list of 1, null and 3 is written as 1 and 3.
        for (const QVariant& item : value.toList()) {
            if (item.isValid() && !item.isNull()) {
                writePlistValue(xml, item);
            }
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::Bool:
        // A property list writes a boolean as an empty element named after its value.
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        xml.writeTextElement(QStringLiteral("integer"), value.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to read back exactly the same double.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    default:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

} // namespace

QByteArray MCDebugUtil::xmlPropertyList(const QVariant& root)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writePlistValue(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

namespace {

QByteArray environmentPlist()
{
    QVariantMap environment;
    environment.insert(QStringLiteral("deviceInfo"), MCDebugUtil::getDeviceInfo());
    environment.insert(QStringLiteral("osInfo"), MCDebugUtil::getOsInfo());
    environment.insert(QStringLiteral("clnInfo"), MCDebugUtil::getClnInfo());
    environment.insert(QStringLiteral("userInfo"), MCDebugUtil::getUserInfo());
    // The file leaves the machine with the report: a property list, as its name says.
    return MCDebugUtil::xmlPropertyList(environment);
}

void writeEnvFile(const QString& folder, const QByteArray& plist)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so a half-written list
    // never stands under the final name. The folder must exist already.
    QSaveFile file(QDir(folder).filePath(QString::fromLatin1(MCDebugUtil::kEnvironmentFile)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(plist);
        file.commit();
    }
}

// What the report is made of, read on the GUI thread (the screen, the session's settings).
struct ReportSources {
    QString folder;
    QString archiveName;
    QString messageDB;
    QString contactDB;
    QString logs;
    QByteArray environment;
};

ReportSources reportSources(const QString& archiveName)
{
    // Only the last part of the given name counts: out/a.zip becomes a.zip in the reports folder.
    // An empty name, or one ending in a slash, becomes BugReport.zip.
    const QString name = QFileInfo(archiveName).fileName();
    return { MCDebugUtil::reportsFolder(), name.isEmpty() ? QStringLiteral("BugReport.zip") : name,
        CLNMessageDBUtil::getDBPath(), CLNContactDBUtil::getDBPath(), CLNIncomingMessageProcess::getMinaLogDir(),
        environmentPlist() };
}

QString folderRefusal(const QString& folder, const QString& detail)
{
    return QCoreApplication::translate("MCDebugUtil", "诊断报告生成失败：文件夹 %1 不能使用（%2）").arg(folder, detail);
}

// Copies and zips; any thread. The report holds the user's messages and directory, so it is
// made only inside a folder no other local user can read, plant or point elsewhere. On failure
// `failure` gets what the user is told.
QString buildReport(const ReportSources& sources, QString* failure)
{
    // Returns the archive's path, or an empty string after writing the reason to failure, which
    // must not be null. Its inputs all come from sources, so nothing is asked of the GUI here.
    const QString& folder = sources.folder;
    QString why;
    if (!corvanel::files::ensurePrivateFolder(folder, &why)) {
        corvanel::logError(QStringLiteral("debug report: refused the folder %1: %2").arg(folder, why));
        *failure = folderRefusal(folder, why);
        return {};
    }
    // A fresh random name for each run keeps two reports made at once from mixing their files.
    const QString work = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!corvanel::files::ensurePrivateFolder(work, &why)) {
        corvanel::logError(QStringLiteral("debug report: no working folder: %1").arg(why));
        *failure = folderRefusal(work, why);
        return {};
    }
    const QDir dir(work);
    const auto copyFile = [&](const QString& from, const QString& name) {
        // A missing database is passed over, and the report is built without it.
        if (!from.isEmpty() && QFileInfo(from).isFile()) {
            QFile::copy(from, dir.filePath(name));
        }
    };
    copyFile(sources.messageDB, QStringLiteral("message.db"));
    copyFile(sources.contactDB, QStringLiteral("contact.db"));
    // QDir reads an empty path as the current folder, so the exists() test in copyFolder would not
    // stop one.
    if (!sources.logs.isEmpty()) {
        copyFolder(sources.logs, dir.filePath(QStringLiteral("minaLog")));
    }
    writeEnvFile(work, sources.environment);

    // The archive is kept apart from the working folder, which goes at once.
    const QString target = QDir(folder).filePath(sources.archiveName);
    const QString archive = ZipData::zipURL(work, target, &why);
    // Done before the result is checked, so the copied databases are cleared away whether or not
    // zipping worked. The archive is not caught by this because it lies beside the working folder,
    // not in it.
    QDir(work).removeRecursively();
    if (archive.isEmpty()) {
        corvanel::logError(QStringLiteral("debug report: the archive could not be written: %1").arg(why));
        *failure = QCoreApplication::translate("MCDebugUtil", "诊断报告生成失败：无法写入 %1（%2）").arg(target, why);
        return {};
    }
    QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return archive;
}

} // namespace

QString MCDebugUtil::reportsFolder()
{
    // The temporary directory may be shared, so the effective user id sets the users' folders
    // apart: id 1000 gives corvanel-reports-1000.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("corvanel-reports-%1").arg(::geteuid()));
}

void MCDebugUtil::createEnvFileInDir(const QString& folder)
{
    writeEnvFile(folder, environmentPlist());
}

// Gathers, copies and zips on the calling thread, blocking it until the end; call it on the GUI
// thread. A null why is allowed, and on success it is set to an empty string.
QString MCDebugUtil::zipDebugReport(const QString& archiveName, QString* why)
{
    QString failure;
    const QString archive = buildReport(reportSources(archiveName), &failure);
    if (why) {
        *why = failure;
    }
    return archive;
}

// The capture list runs reportSources on the calling thread before the worker starts, so this must
// be called on the GUI thread; only buildReport runs in the background. An empty archive path
// handed to done means failure, with why as the text for the user.
void MCDebugUtil::zipDebugReport(const QString& archiveName, QPointer<QObject> context,
    std::function<void(const QString& archive, const QString& why)> done)
{
    // Copying the databases and zipping take seconds: the window stays live meanwhile.
    corvanel::Dispatch::global([sources = reportSources(archiveName), context, done = std::move(done)] {
        QString why;
        const QString archive = buildReport(sources, &why);
        corvanel::Dispatch::main(context, [archive, why, done] {
            if (done) {
                done(archive, why);
            }
        });
    });
}

// Returns at once; the answer comes through the callback when the box closes. Only the send button
// gives true, and closing the box another way gives false.
void MCDebugUtil::askToSend(QWidget* parent, std::function<void(bool send)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, QCoreApplication::translate("MCDebugUtil", "发送诊断报告"),
        QCoreApplication::translate("MCDebugUtil",
            "诊断报告包含本机的消息数据库、通讯录数据库、消息连接日志以及设备和软件信息，不含密码。确定要发送吗？"),
        QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("debugReportConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Yes)->setText(QCoreApplication::translate("MCDebugUtil", "发送"));
    box->button(QMessageBox::No)->setText(QCoreApplication::translate("MCDebugUtil", "取消"));
    // Pressing Enter straight away then declines instead of sending.
    box->setDefaultButton(QMessageBox::No);
    // The handler's own captures are constant, so the flag is held through a shared pointer. It
    // lets the answer be given only once, even if finished were emitted again.
    auto called = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer), called](int) {
        if (*called) {
            return;
        }
        *called = true;
        if (answer) {
            answer(box->clickedButton() == box->button(QMessageBox::Yes));
        }
    });
    box->open();
}

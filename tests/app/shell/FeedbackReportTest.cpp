// About, feedback and the debug report.

#include "WorkspaceFixture.h"
#include "shell/MCAboutVC.h"
#include "shell/MCDebugUtil.h"
#include "shell/MCEventDetailVC.h"
#include "shell/SettingsKeys.h"

#include <testserver/WorkspaceService.h>

#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <platform/Files.h>
#include <platform/UserDefaults.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <TestSupport.h>
#include <QToolButton>
#include <QTranslator>
#include <QScopeGuard>
#include <QPointer>

#include <zip.h>

#include <platform/Dispatch.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;
using testserver::HttpReply;
using testserver::WorkspaceService;

namespace {

// Reads an XML property list as a person's tools would: dict, array, string, integer, real,
// true and false; anything else (or JSON) gives nothing.
QVariant readPlistValue(QXmlStreamReader& xml)
{
    // The name is copied before anything else is read: once the reader moves into or past this
    // element, xml.name() speaks of another one.
    const QString kind = xml.name().toString();
    if (kind == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        // readNextStartElement returns false on reaching the end tag of the dict, which ends the
        // loop. That holds only while each branch below reads its child up to and including the
        // child's own end tag.
        while (xml.readNextStartElement()) {
            // A key is held until the value after it arrives: <key>a</key><integer>1</integer>
            // first sets key to "a", then inserts a = 1. A key that comes twice keeps its last
            // value.
            if (xml.name() == QLatin1String("key")) {
                key = xml.readElementText();
            } else {
                map.insert(key, readPlistValue(xml));
            }
        }
        return map;
    }
    if (kind == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            list.append(readPlistValue(xml));
        }
        return list;
    }
    if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
        // An empty element such as <true/> still has an end token. Left unread, it would look to
        // the caller's loop like the end of the dict or array, and the entries after it would be
        // lost.
        xml.skipCurrentElement();
        return kind == QLatin1String("true");
    }
    // readElementText raises a reader error when it meets a child element, so a malformed leaf
    // shows up in hasError() in readPlist.
    const QString text = xml.readElementText();
    if (kind == QLatin1String("integer")) {
        return text.toLongLong();
    }
    if (kind == QLatin1String("real")) {
        return text.toDouble();
    }
    return text;
}

// Gives the top-level dict of a property list, or an empty map when the bytes are not XML, the
// root is not plist, or plist has no child.
QVariantMap readPlist(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    // The first read lands on the root element and the second on its first child, the value that
    // holds everything. The order of the tests matters, since name() is looked at between the two
    // reads.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") || !xml.readNextStartElement()) {
        return {};
    }
    const QVariant root = readPlistValue(xml);
    // The error is asked for after the whole tree is read, so a list cut off halfway gives an
    // empty map and not the part read so far. An array at the top also ends as an empty map
    // through toMap().
    return xml.hasError() ? QVariantMap() : root.toMap();
}

} // namespace

namespace {

class FeedbackReportTest : public WorkspaceFixture {
protected:
    // Hands over a popup that is already shown and has its answer about the feedback types,
    // whether that brought any or not. The caller owns it, and it goes when the test or the loop
    // round ends.
    std::unique_ptr<MCFeedbackVC> openFeedback()
    {
        auto popup = std::make_unique<MCFeedbackVC>();
        // The spy is connected before show(), so the signal cannot slip by between showing and
        // waiting.
        QSignalSpy loaded(popup.get(), &MCFeedbackVC::typesLoaded);
        popup->show();
        // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which a
        // function with a result cannot do.
        EXPECT_TRUE(loaded.wait(corvanel::test::kPatienceMs));
        return popup;
    }
};

// Entry names and contents of a zip file.
QMap<QString, QByteArray> readZip(const QString& path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip) {
        // A file that is missing or is no zip gives an empty map, the same as an archive without
        // entries, so callers check for the names they need or for a map that is not empty.
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, i, 0, &stat) != 0) {
            continue;
        }
        // An entry that cannot be opened still goes into the map, with empty contents, so its name
        // can be checked.
        QByteArray data;
        if (zip_file_t* file = zip_fopen_index(zip, i, 0)) {
            // stat.size is the unpacked size, and zip_fread unpacks, so the buffer holds the plain
            // contents that the tests search.
            data.resize(qsizetype(stat.size));
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        // stat.name belongs to the open archive; it is copied into a QString here, before
        // zip_close ends its life.
        entries.insert(QString::fromUtf8(stat.name), data);
    }
    zip_close(zip);
    return entries;
}

} // namespace

// All cases share one popup, so their order counts: the refused texts leave the button enabled for
// the next round, and the one accepted text, which disables it and closes the popup, has to come
// last.
TEST_F(FeedbackReportTest, SendingChecksTheInput)
{
    auto popup = openFeedback();
    ASSERT_EQ(popup->feedbackType()->count(), 2);
    EXPECT_EQ(popup->feedbackType()->itemText(1), QStringLiteral("问题反馈"));
    struct Case {
        const char* name;
        QString text;
        const char* error; // "" when it is sent
    };
    // The two sides of the limit are 501 and 2 + 498 = 500 characters. The leading blanks count
    // towards the length, while a text of nothing but blanks and line breaks is treated as empty.
    const Case cases[] = {
        { "empty", QString(), "反馈意见不能为空" },
        { "blanks and line breaks", QStringLiteral(" \n\t \r\n "), "反馈意见不能为空" },
        { "501 characters", QString(501, QChar(u'好')), "反馈意见不能超过500个字" },
        { "500 characters", QStringLiteral("  ") + QString(498, QChar(u'好')), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the earlier requests so that the count below belongs to this case alone.
        server.clearRequests();
        popup->txtView()->setPlainText(c.text);
        // Picks the second type, whose id is checked further down as "2"; the position in the box
        // and the id sent are different numbers.
        popup->feedbackType()->setCurrentIndex(1);
        QTest::mouseClick(popup->btnOk(), Qt::LeftButton);
        // Tests the first character: for "" that is the terminating zero, which marks the case
        // that must be sent.
        if (*c.error) {
            EXPECT_EQ(popup->labError()->text(), QString::fromUtf8(c.error));
            EXPECT_EQ(server.requestCount("vclient/feedback/saveFeedback"), 0);
            EXPECT_TRUE(popup->btnOk()->isEnabled());
        } else {
            EXPECT_TRUE(popup->labError()->text().isEmpty());
            // The button goes off in the click itself, before any reply, so a second click cannot
            // send the same text twice.
            EXPECT_FALSE(popup->btnOk()->isEnabled());
            ASSERT_TRUE(server.waitForRequest("vclient/feedback/saveFeedback"));
        }
    }
    // The arrival of the request was awaited above; what the server has stored is polled for
    // separately before it is read.
    ASSERT_TRUE(waitUntil([&] { return !WorkspaceService::feedback(server).isEmpty(); }));
    const QVariantMap sent = WorkspaceService::feedback(server).last();
    // The text as typed, not trimmed.
    EXPECT_EQ(sent.value("content").toString().size(), 500);
    // Together with the size of 500 this shows that the check for blanks works without changing
    // the text that is sent.
    EXPECT_TRUE(sent.value("content").toString().startsWith(QStringLiteral("  ")));
    EXPECT_EQ(sent.value("typeId").toString(), QStringLiteral("2"));
    EXPECT_EQ(sent.value("version").toString(), CLNCommonConfig::clientVersion());
    EXPECT_EQ(sent.value("terminalSystem").toString(), QStringLiteral("MAC"));
    EXPECT_FALSE(sent.value("terminalProduct").toString().isEmpty());
    // Two dots mean a version in three parts, such as 14.5.0.
    EXPECT_EQ(sent.value("terminalVersion").toString().count('.'), 2);
    // The popup closes only once the reply is in, so its disappearance is waited for.
    QTRY_VERIFY(!popup->isVisible());
}

// A refused send must leave the popup open and usable; the second click sends the same text again
// without any retyping.
TEST_F(FeedbackReportTest, FailedSendMayBeRepeated)
{
    auto popup = openFeedback();
    popup->txtView()->setPlainText(QStringLiteral("登录页面偶尔卡住"));
    QSignalSpy sent(popup.get(), &MCFeedbackVC::sendFinished);
    // The queued failure is used up by the first send, so the second one gets the server's normal
    // answer.
    server.enqueueReply("vclient/feedback/saveFeedback", HttpReply::failure("忙"));
    QTest::mouseClick(popup->btnOk(), Qt::LeftButton);
    ASSERT_TRUE(sent.wait(corvanel::test::kPatienceMs));
    // takeFirst also empties the spy, so that the first() read after the second click is the
    // second result and not this one again.
    EXPECT_FALSE(sent.takeFirst().first().toBool());
    EXPECT_TRUE(popup->btnOk()->isEnabled());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(hudTexts().contains(QStringLiteral("发送失败, 请稍候再试")));
    EXPECT_TRUE(WorkspaceService::feedback(server).isEmpty());

    QTest::mouseClick(popup->btnOk(), Qt::LeftButton);
    ASSERT_TRUE(sent.wait(corvanel::test::kPatienceMs));
    EXPECT_TRUE(sent.takeFirst().first().toBool());
    ASSERT_EQ(WorkspaceService::feedback(server).size(), 1);
    // No type was chosen in this test, so the first one is preselected, and its id is "1".
    EXPECT_EQ(WorkspaceService::feedback(server).first().value("typeId").toString(), QStringLiteral("1"));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(FeedbackReportTest, NoTypeNoSend)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* hud;
    };
    const Case cases[] = {
        { "empty type list", [this] { WorkspaceService::setFeedbackTypes(server, {}); }, "" },
        { "type list refused", [this] { server.enqueueReply("vclient/feedback/getTypeList", HttpReply::failure("忙")); },
            "无法获取反馈类型" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script has to run before the popup opens, because the popup asks for the types while
        // openFeedback waits.
        c.script();
        auto popup = openFeedback();
        EXPECT_EQ(popup->feedbackType()->count(), 0);
        EXPECT_EQ(hudTexts().contains(QString::fromUtf8(c.hud)), *c.hud != 0);
        // The text itself would pass, which leaves the missing type as the only reason to refuse.
        popup->txtView()->setPlainText(QStringLiteral("建议"));
        QTest::mouseClick(popup->btnOk(), Qt::LeftButton);
        EXPECT_EQ(popup->labError()->text(), QStringLiteral("请选择反馈类型"));
        // A refusal for want of a type keeps the button enabled, like the refusals for a bad text.
        EXPECT_TRUE(popup->btnOk()->isEnabled());
        EXPECT_EQ(server.requestCount("vclient/feedback/saveFeedback"), 0);
    }
}

TEST_F(FeedbackReportTest, AboutShowsTheVersion)
{
    // The application version is shared by the whole process; the old value is kept so that it can
    // be put back after the loop.
    const QString before = QCoreApplication::applicationVersion();
    const QString version = QStringLiteral("3.2.1");
    CLNCommonConfig::setClientVersion(version);
    // The build is shown only when it says more than the version: with both at 3.2.1 the label is
    // "Corvanel3 3.2.1", and with build 2718 it is "Corvanel3 3.2.1 (2718)".
    const struct {
        QString build;
        QString shown;
    } cases[] = {
        { version, QStringLiteral("Corvanel3 %1").arg(version) },
        { QStringLiteral("2718"), QStringLiteral("Corvanel3 %1 (2718)").arg(version) },
    };
    for (const auto& c : cases) {
        QCoreApplication::setApplicationVersion(c.build);
        // A new object is made in each round, after the build is set, so the label is made from
        // this round's values.
        MCAboutVC about;
        EXPECT_EQ(about.labVersion()->text(), c.shown);
    }
    QCoreApplication::setApplicationVersion(before);
    CLNCommonConfig::setClientVersion(QString());
}

// Each popup closes from its own title bar, as it must where no window manager draws a frame.
TEST_F(FeedbackReportTest, PopupsCloseFromTheirTitleBar)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        { "about", [&] { return static_cast<QWidget*>(MCAboutVC::showInParent(&mainWindow)); } },
        { "feedback", [&] { return static_cast<QWidget*>(MCFeedbackVC::showInParent(&mainWindow)); } },
        { "event", [&] { return static_cast<QWidget*>(MCEventDetailVC::showInParent(&mainWindow, 501)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* content = c.open();
        // The frame may be deleted when it closes. QPointer turns null in that case, where a plain
        // pointer would dangle in the last check of the round.
        QPointer<QWidget> frame = content->window();
        // The content must sit inside another widget that is the window. Were it a window itself,
        // there would be no frame around it to close.
        ASSERT_NE(frame.data(), content);
        ASSERT_TRUE(frame->isVisible());
        auto* close = content->findChild<QToolButton*>(QStringLiteral("btnClose"));
        ASSERT_TRUE(close);
        QTest::mouseClick(close, Qt::LeftButton);
        // Either outcome counts as closed: the frame is gone, or it is still there but hidden. The
        // content pointer is not used after the click, as it may have gone with the frame.
        EXPECT_TRUE(!frame || !frame->isVisible());
    }
}

TEST_F(FeedbackReportTest, DebugReportHoldsNoSecretsAndLeavesNoFolder)
{
    const QString tmp = QDir(root.path()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The temporary folder is moved below the fixture's root, so the report starts from an empty
    // place and the listing further down can be exact.
    qputenv("TMPDIR", QFile::encodeName(tmp));

    const QString password = QString::fromLatin1(testserver::kDemoAccount.password);
    // The stored configuration mixes a harmless value with a token. The report must keep imServer
    // and drop accessToken, and both are checked below.
    UserDefaults::standard().setValue(QString::fromLatin1(settings::kServerConfig),
        QVariantMap { { "imServer", "127.0.0.1:9999" }, { "accessToken", session.token } });
    // A message database and a log folder; no directory database for this user.
    const QString messageDB = CLNMessageDBUtil::getDBPath();
    QDir().mkpath(QFileInfo(messageDB).absolutePath());
    QFile db(messageDB);
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // Only the start of a database header is written; the test asks whether the file is packed,
    // not whether it opens as a database.
    db.write("SQLite format 3");
    db.close();
    // Makes sure the directory database is absent: a missing source must be left out of the
    // archive and must not make the report fail.
    QFile::remove(CLNContactDBUtil::getDBPath());
    const QString logs = CLNIncomingMessageProcess::getMinaLogDir();
    QDir().mkpath(logs);
    QFile log(QDir(logs).filePath(QStringLiteral("mina.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("connected\n");
    log.close();

    const QString archive = MCDebugUtil::zipDebugReport(QStringLiteral("BugReport_Mac_u1002_1.zip"));
    // Put back before the first ASSERT that could leave the test, so the changed variable does not
    // reach later tests.
    qputenv("TMPDIR", oldTmp);
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_EQ(QFileInfo(archive).fileName(), QStringLiteral("BugReport_Mac_u1002_1.zip"));
    // Only the reports folder is left in the temporary folder: the user's own, closed to others,
    // and the archive in it readable by the user alone.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("corvanel-reports-%1").arg(::geteuid()) });
    // lstat describes a link itself and not its target, so a link in this place would show up with
    // its own mode.
    struct stat folderInfo {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(archive).absolutePath()).constData(), &folderInfo), 0);
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits, so the mode must be 0700 exactly.
    EXPECT_EQ(folderInfo.st_mode & 07777, 0700u);
    EXPECT_EQ(folderInfo.st_uid, ::geteuid());
    struct stat archiveInfo {};
    ASSERT_EQ(::lstat(QFile::encodeName(archive).constData(), &archiveInfo), 0);
    EXPECT_EQ(archiveInfo.st_mode & 07777, 0600u);
    // TMPDIR is already back to its old value here, so only the last part of reportsFolder() is
    // used and joined to the test's own tmp.
    EXPECT_EQ(QFileInfo(archive).absolutePath(), QDir(tmp).filePath(QFileInfo(MCDebugUtil::reportsFolder()).fileName()));

    const QMap<QString, QByteArray> entries = readZip(archive);
    QStringList names;
    for (const QString& name : entries.keys()) {
        // section('/', 1) drops the first part of the path: "X/minaLog/mina.log" becomes
        // "minaLog/mina.log".
        names.append(name.section('/', 1)); // below the report's own folder
    }
    EXPECT_TRUE(names.contains("message.db")) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains("contact.db"));
    EXPECT_TRUE(names.contains("minaLog/mina.log")) << names.join(',').toStdString();
    QByteArray env;
    QByteArray everything;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The unpacked contents of every entry are joined, so one search covers the whole archive.
        // Searching the zip file itself would miss text that is compressed.
        everything += it.value();
        if (it.key().endsWith(QLatin1String(MCDebugUtil::kEnvironmentFile))) {
            env = it.value();
        }
    }
    EXPECT_TRUE(env.startsWith("<?xml")) << env.left(40).toStdString();
    const QVariantMap info = readPlist(env);
    // QMap gives its keys sorted, so comparing the whole list also shows that there is no fifth
    // section.
    EXPECT_EQ(info.keys(), (QStringList { "clnInfo", "deviceInfo", "osInfo", "userInfo" }));
    EXPECT_EQ(info.value("userInfo").toMap().value("userId").toString(), session.userId);
    EXPECT_EQ(info.value("clnInfo").toMap().value("server").toString(), CLNCommonConfig::serverURL());
    EXPECT_EQ(info.value("clnInfo").toMap().value("serverConfig").toMap().value("imServer").toString(),
        QStringLiteral("127.0.0.1:9999"));
    EXPECT_FALSE(info.value("deviceInfo").toMap().value("CPU Cores").toString().isEmpty());
    EXPECT_FALSE(info.value("userInfo").toMap().contains("userPass"));
    // Each secret was in reach of the report: the session's two tokens through the login, and the
    // token once more through the stored server configuration.
    for (const QString& secret : { password, session.token, session.tokenSN }) {
        EXPECT_FALSE(everything.contains(secret.toUtf8())) << secret.toStdString();
    }
    QFile::remove(archive);
}

// Another local user who made the reports folder first (or a link named like it, to a folder
// they own) must receive nothing: the report is not made, and nothing lands where they look.
TEST_F(FeedbackReportTest, ReportIsRefusedInAPlantedFolder)
{
    const QString tmp = QDir(root.path()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString folder = MCDebugUtil::reportsFolder();
    // Guards the rest of the test, which plants links and removes folders at this path: it must
    // lie below the test's own tmp.
    ASSERT_TRUE(folder.startsWith(tmp));
    // Where the planter reads: a folder of "theirs" the link points at.
    const QString theirs = QDir(root.path()).filePath(QStringLiteral("theirs"));
    ASSERT_EQ(::mkdir(QFile::encodeName(theirs).constData(), 0777), 0);
    // mkdir cuts its mode by the umask, so 0777 can come out as 0755; chmod sets it exactly.
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);

    struct Case {
        const char* name;
        bool needsRoot; // giving a folder to another user
        std::function<void(const QByteArray&)> plant;
        QString reason; // part of what the user is told
    };
    const QList<Case> cases {
        { "a link to their folder", false,
            [&](const QByteArray& at) { ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), at.constData()), 0); },
            QStringLiteral("链接") },
        { "open to everyone (0777)", false,
            [](const QByteArray& at) {
                // Made closed and then opened with chmod, since mkdir alone would let the umask
                // decide the mode that the message is expected to name.
                ASSERT_EQ(::mkdir(at.constData(), 0700), 0);
                ASSERT_EQ(::chmod(at.constData(), 0777), 0);
            },
            QStringLiteral("0777") },
        { "owned by another user", true,
            [](const QByteArray& at) {
                ASSERT_EQ(::mkdir(at.constData(), 0700), 0);
                // Only root may give a folder away. The number is any user id other than the
                // caller's; the message must repeat it.
                ASSERT_EQ(::chown(at.constData(), 4242, 4242), 0);
            },
            QStringLiteral("4242") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // FilesTest checks the owner rule without root, with another expected owner
        }
        const QByteArray native = QFile::encodeName(folder);
        c.plant(native);
        QString why;
        EXPECT_TRUE(MCDebugUtil::zipDebugReport(QStringLiteral("BugReport_Mac_u1002_2.zip"), &why).isEmpty());
        // The user hears which folder and why, not only that it failed.
        EXPECT_TRUE(why.contains(folder)) << why.toStdString();
        EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
        // The optional tells "not answered yet" from "answered with an empty path", which is the
        // answer expected here.
        std::optional<QString> later;
        QString laterWhy;
        MCDebugUtil::zipDebugReport(QStringLiteral("BugReport_Mac_u1002_3.zip"), &mainWindow,
            [&](const QString& archive, const QString& reason) {
                later = archive;
                laterWhy = reason;
            });
        // This overload does its work off the GUI thread and answers later, so the event loop has
        // to run until the callback comes.
        ASSERT_TRUE(waitUntil([&] { return later.has_value(); }, 30000));
        EXPECT_TRUE(later->isEmpty());
        // Both overloads must give the same explanation, so a user hears the same whichever one
        // was called.
        EXPECT_EQ(laterWhy, why);
        // Hidden entries are listed too, so a half-written file with a leading dot would also be
        // found.
        EXPECT_TRUE(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // Cleared for the next planter (a link goes as a link, its target stays).
        if (QFileInfo(folder).isSymLink()) {
            ASSERT_TRUE(QFile::remove(folder));
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
    }
    // An archive that cannot take its name (a folder stands there) fails, saying where.
    ASSERT_TRUE(corvanel::files::ensurePrivateFolder(folder, nullptr));
    const QString blocked = QDir(folder).filePath(QStringLiteral("BugReport_Mac_u1002_5.zip"));
    // The blocking folder is given something inside, so a plain rmdir could not clear it out of
    // the way either.
    ASSERT_TRUE(QDir().mkpath(QDir(blocked).filePath(QStringLiteral("inside"))));
    QString why;
    EXPECT_TRUE(MCDebugUtil::zipDebugReport(QStringLiteral("BugReport_Mac_u1002_5.zip"), &why).isEmpty());
    EXPECT_TRUE(why.contains(blocked)) << why.toStdString();
    // The failed report must leave in place what stood under its name.
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // The folder has to go completely, since the last part needs a place where nothing was
    // planted.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // With nothing planted the report is made, off the GUI thread, and answered on it.
    std::optional<QString> made;
    MCDebugUtil::zipDebugReport(QStringLiteral("BugReport_Mac_u1002_4.zip"), &mainWindow, [&](const QString& archive, const QString& reason) {
        EXPECT_TRUE(corvanel::Dispatch::isMainThread());
        EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        made = archive;
    });
    ASSERT_TRUE(waitUntil([&] { return made.has_value(); }, 30000));
    // TMPDIR is restored only after the callback: until then the work on the other thread may
    // still look up the temporary folder.
    qputenv("TMPDIR", oldTmp);
    ASSERT_FALSE(made->isEmpty());
    EXPECT_TRUE(QFileInfo(*made).isFile());
    EXPECT_FALSE(readZip(*made).isEmpty());
    QDir(folder).removeRecursively();
}

// Why the report could not be made (a folder it refuses, an archive libzip cannot write) is told
// wholly in the client's language: no English reason inside a Chinese message, nor the reverse.
TEST_F(FeedbackReportTest, TheRefusalIsToldInTheClientsLanguage)
{
    const QString tmp = QDir(root.path()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    // A guard and not a plain call at the end, because the many ASSERTs below can leave the test
    // early.
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
    const QString folder = MCDebugUtil::reportsFolder();
    ASSERT_TRUE(folder.startsWith(tmp));
    const QString archiveName = QStringLiteral("BugReport_Mac_u1002_6.zip");
    const QString blocked = QDir(folder).filePath(archiveName);

    QTranslator english;
    // The messages are Chinese in the source, so only English needs a translation file; without
    // the translator installed the Chinese text is shown as it is.
    ASSERT_TRUE(english.load(QStringLiteral(CORVANEL_EN_QM)));
    // The range runs from the ideographic punctuation through the common ideographs: "。" is 0x3002
    // and "权" is 0x6743.
    const auto isCjk = [](QChar c) { return c.unicode() >= 0x3000 && c.unicode() <= 0x9fff; };
    // Only letters count, so the digits of a mode such as 0777 or an ASCII bracket do not make a
    // Chinese message foreign.
    const auto isLatin = [](QChar c) { return c.isLetter() && c.unicode() < 0x80; };
    struct Case {
        const char* name;
        bool inEnglish;
        bool plantOpenFolder; // else a folder stands where the archive goes
        QString reason; // part of what the user is told
    };
    const QList<Case> cases {
        { "Chinese, folder open to all", false, true, QStringLiteral("其他用户也能使用它（权限 0777）") },
        { "Chinese, archive cannot be written", false, false, QStringLiteral("同名的文件夹已存在") },
        { "English, folder open to all", true, true, QStringLiteral("others may use it (mode 0777)") },
        { "English, archive cannot be written", true, false, QStringLiteral("a folder of that name exists") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inEnglish) {
            QCoreApplication::installTranslator(&english);
        }
        // Set in every round, also where nothing was installed, since removing an unknown
        // translator does nothing. It runs at the end of the round even when an ASSERT leaves
        // early, so the English text cannot leak into the next case.
        const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&english); });
        const QByteArray native = QFile::encodeName(folder);
        if (c.plantOpenFolder) {
            ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
            ASSERT_EQ(::chmod(native.constData(), 0777), 0);
        } else {
            ASSERT_TRUE(corvanel::files::ensurePrivateFolder(folder, nullptr));
            ASSERT_TRUE(QDir().mkpath(QDir(blocked).filePath(QStringLiteral("inside"))));
        }
        QString why;
        EXPECT_TRUE(MCDebugUtil::zipDebugReport(archiveName, &why).isEmpty());
        // Cleared before the checks on the text, so the next round can plant at the same path.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
        // The words around the paths named in it.
        QString words = why;
        // The longer path goes first. It begins with the folder, so removing the folder first
        // would leave "/BugReport_Mac_u1002_6.zip" behind, and its Latin letters would count as
        // foreign in a Chinese message.
        words.remove(blocked).remove(folder);
        ASSERT_FALSE(words.trimmed().isEmpty());
        const bool foreign = c.inEnglish ? std::any_of(words.begin(), words.end(), isCjk)
                                         : std::any_of(words.begin(), words.end(), isLatin);
        EXPECT_FALSE(foreign) << why.toStdString();
        // The message must also hold letters of its own language; digits and punctuation alone
        // would pass the test for foreign ones.
        EXPECT_TRUE(c.inEnglish ? std::any_of(words.begin(), words.end(), isLatin)
                                : std::any_of(words.begin(), words.end(), isCjk))
            << why.toStdString();
    }
}

TEST_F(FeedbackReportTest, ReportIsSentOnlyWhenTheUserAgrees)
{
    for (const bool agree : { true, false }) {
        SCOPED_TRACE(agree);
        // Empty until the user answers, which keeps "no answer yet" apart from a plain No.
        std::optional<bool> answer;
        MCDebugUtil::askToSend(&mainWindow, [&](bool send) { answer = send; });
        auto* box = mainWindow.findChild<QMessageBox*>(QStringLiteral("debugReportConfirm"));
        ASSERT_TRUE(box);
        // askToSend returns while the question is still open, so no answer may have been given
        // before the click.
        EXPECT_FALSE(answer.has_value());
        QTest::mouseClick(box->button(agree ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, agree);
        // The box must be gone before the next round, or findChild could return the old one,
        // already answered.
        QTRY_VERIFY(!mainWindow.findChild<QMessageBox*>(QStringLiteral("debugReportConfirm")));
    }
}

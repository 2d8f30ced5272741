/*
 * Runs the upload code of MCChatBiz against a local HTTP server. A chunked upload first asks the
 * server for its position, then sends pieces of at most one mebibyte and follows the start value
 * in the replies until the file is complete. Changing a group picture takes two steps, an upload
 * and then a request that sets the group's icon, and the failure tables check at which step it
 * stops. Results arrive through callbacks, so the fixture's helpers collect them in an outcome
 * object and wait. The address tests use no server; they check saving, remembering and defaulting.
 */
#include "MessagingFixture.h"
#include "ServicesFixture.h"

#include <CLNMessage/CLNMessageEncoding.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <optional>

using corvanel::testserver::HttpReply;

namespace {

const QString kPiecePath = QStringLiteral("storage/file/saveChunkedFile");
const QString kPositionPath = QStringLiteral("storage/file/getChunkedFile");
const QString kAvatarPath = QStringLiteral("storage/file/updateheadimg");
const QString kIconPath = QStringLiteral("vclient/group/updateGroupIcon");
const QString kAddressKey = QStringLiteral("resourceServerAddress");
// Also the largest piece the uploads send, as the expected ranges show.
constexpr qint64 kMiB = 1048576;

// The same seed gives the same bytes on each run, so a failure can be repeated and the expected
// content needs no file on disk.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i) {
        data[i] = char(generator.bounded(256));
    }
    return data;
}

// Looks the key up in the context "CLNMessage", so the expected texts match whatever translation
// is loaded; without one, translate returns the key itself.
QString tr(const char* key)
{
    return QCoreApplication::translate("CLNMessage", key);
}

using ProgressList = QList<QPair<qint64, qint64>>; // (completed, total)

struct UploadOutcome {
    bool done = false;
    bool success = false;
    QString fileId;
    QUrl fileUrl;
    ProgressList progress;
};

struct AvatarOutcome {
    bool done = false;
    bool success = false;
    // After a failure the message for the user, after a success the id of the new file.
    QString text;
};

// A scripted answer to one piece: start is the offset to continue from. With the default empty
// fileId the upload counts as unfinished.
HttpReply piece(
    bool success, qint64 start, const QString& fileId = QString(), const QString& fileUrl = QString())
{
    return HttpReply::json({ { QStringLiteral("success"), success }, { QStringLiteral("start"), start },
        { QStringLiteral("fileId"), fileId }, { QStringLiteral("fileUrl"), fileUrl } });
}

} // namespace

// The demo company's user signed in; the local server also plays the resource server.
class MessageUploadTest : public ServicesTest {
protected:
    void SetUp() override
    {
        // The base class's set-up comes first, since the next line asks its server for the
        // address.
        ServicesTest::SetUp();
        MCChatBiz::saveResourceServerAddress(server.baseUrl().toString());
    }

    // fromType null: the chat overload.
    UploadOutcome upload(const QByteArray& data, const char* fromType = nullptr)
    {
        // Shared with both callbacks, so one that arrives after the wait has timed out still
        // writes to live memory and not to a stack frame that is gone.
        auto outcome = std::make_shared<UploadOutcome>();
        auto result = [outcome](bool success, const QString& fileId, const QUrl& fileUrl) {
            outcome->done = true;
            outcome->success = success;
            outcome->fileId = fileId;
            outcome->fileUrl = fileUrl;
        };
        auto progress = [outcome](qint64 completed, qint64 total) {
            outcome->progress.append({ completed, total });
        };
        if (fromType) {
            MCChatBiz::uploadFile(
                data, QStringLiteral("f.bin"), QString::fromLatin1(fromType), result, progress);
        } else {
            MCChatBiz::uploadFile(data, QStringLiteral("f.bin"), result, progress);
        }
        // EXPECT and not ASSERT, which needs a function returning void. After ten seconds the test
        // is marked failed and the unfinished outcome is returned.
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, 10000));
        return *outcome;
    }

    // One content-range header for each piece request the server has recorded since the last
    // clearRequests().
    QStringList sentRanges() const
    {
        QStringList ranges;
        for (const auto& request : server.requests(kPiecePath)) {
            ranges.append(QString::fromLatin1(request.header("content-range")));
        }
        return ranges;
    }

    // The argument receives the result block and passes it to whichever picture method the test
    // wants to run, so both kinds of change share the waiting.
    template<typename Start> AvatarOutcome avatar(Start start)
    {
        auto outcome = std::make_shared<AvatarOutcome>();
        start([outcome](bool success, const QString& text) {
            outcome->done = true;
            outcome->success = success;
            outcome->text = text;
        });
        EXPECT_TRUE(corvanel::test::waitUntil([&] { return outcome->done; }, 10000));
        return *outcome;
    }
};

// ---- chunked uploads through the store service --------------------------------------------------

struct UploadCase {
    const char* name;
    qint64 size;
    const char* fromType; // null: the chat overload, which sends "chat"
    bool sendFirst; // the same bytes went up once before
    QList<HttpReply> pieceReplies; // scripted before the server's own answers
    qint64 positionReply; // -1: the server's own position answer
    bool success;
    // Expected content-range headers in sending order. The second number is the last byte sent,
    // not the one after it, and the number behind the slash is the file size.
    QStringList ranges;
    // Expected progress calls; a reply that ends the upload in failure adds none.
    ProgressList progress;
};

// GoogleTest finds this overload through the argument's type and prints the name in its messages
// instead of raw bytes.
void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadTableTest : public MessageUploadTest, public ::testing::WithParamInterface<UploadCase> { };

TEST_P(UploadTableTest, AgainstTheResourceServer)
{
    const UploadCase& c = GetParam();
    const QByteArray data = randomBytes(c.size, quint32(c.size) ^ 0x5a5a);
    QString firstId;
    if (c.sendFirst) {
        const UploadOutcome first = upload(data);
        ASSERT_TRUE(first.success);
        firstId = first.fileId;
        // Drops the first upload's pieces, so that sentRanges() shows only what the second upload
        // sent: nothing, in the alreadyComplete case.
        server.clearRequests();
    }
    for (const HttpReply& reply : c.pieceReplies) {
        server.enqueueReply(kPiecePath, reply);
    }
    // The fileLength field is how many bytes the server claims to hold already.
    if (c.positionReply >= 0) {
        server.enqueueReply(kPositionPath,
            HttpReply::ok({ { QStringLiteral("resObj"),
                QVariantMap { { QStringLiteral("fileLength"), c.positionReply } } } }));
    }

    const UploadOutcome outcome = upload(data, c.fromType);

    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(sentRanges(), c.ranges);
    EXPECT_EQ(outcome.progress, c.progress);
    for (const auto& [completed, total] : outcome.progress) {
        EXPECT_LE(completed, total) << "progress past the end";
    }
    const QString expectedType = QString::fromLatin1(c.fromType ? c.fromType : "chat");
    for (const auto& request : server.requests(kPiecePath)) {
        EXPECT_EQ(request.param(QStringLiteral("fromType")), expectedType);
        // The token is the MD5 of the whole file, not of the piece, so the pieces of one file
        // share it.
        EXPECT_EQ(request.param(QStringLiteral("fileToken")), CLNMessageEncoding::MD5HexDigest(data));
    }
    if (!c.success) {
        EXPECT_TRUE(outcome.fileId.isEmpty());
        EXPECT_TRUE(outcome.fileUrl.isEmpty());
        return;
    }
    if (c.sendFirst) {
        EXPECT_EQ(outcome.fileId, firstId);
    }
    // Reads the file back, which would show pieces stored in the wrong order or with a byte
    // missing.
    EXPECT_EQ(downloadedBytes(outcome.fileUrl), data);
}

// One byte over a mebibyte makes two pieces, the second holding only byte 1048576. After a piece,
// start has to move forward and stay within the file; reaching the end counts only with a finished
// file. In startRepeated the first reply moves on from 0 to 1048576 and is reported, the second
// names 1048576 again and ends the upload. In positionPastTheEnd no piece is sent, as the 6000
// bytes claimed exceed the file's 5000. Case names become test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MessageUpload, UploadTableTest,
    ::testing::Values(UploadCase { "alreadyComplete", 5000, nullptr, true, {}, -1, true, {}, {} },
        UploadCase { "exactlyOneMebibyte", kMiB, "groupNotice", false, {}, -1, true,
            { QStringLiteral("bytes 0-1048575/1048576") }, { { kMiB, kMiB } } },
        UploadCase { "oneMebibytePlusOne", kMiB + 1, "SMT", false, {}, -1, true,
            { QStringLiteral("bytes 0-1048575/1048577"), QStringLiteral("bytes 1048576-1048576/1048577") },
            { { kMiB, kMiB + 1 }, { kMiB + 1, kMiB + 1 } } },
        UploadCase { "startZero", kMiB + 1, nullptr, false, { piece(true, 0) }, -1, false,
            { QStringLiteral("bytes 0-1048575/1048577") }, {} },
        UploadCase { "startNegative", kMiB + 1, nullptr, false, { piece(true, -5) }, -1, false,
            { QStringLiteral("bytes 0-1048575/1048577") }, {} },
        UploadCase { "startRepeated", 3 * kMiB, nullptr, false, { piece(true, kMiB), piece(true, kMiB) }, -1,
            false,
            { QStringLiteral("bytes 0-1048575/3145728"), QStringLiteral("bytes 1048576-2097151/3145728") },
            { { kMiB, 3 * kMiB } } },
        UploadCase { "startPastTheEnd", kMiB + 1, nullptr, false, { piece(true, kMiB + 2) }, -1, false,
            { QStringLiteral("bytes 0-1048575/1048577") }, {} },
        UploadCase { "startAtTheEndWithoutFile", kMiB + 1, nullptr, false, { piece(true, kMiB + 1) }, -1,
            false, { QStringLiteral("bytes 0-1048575/1048577") }, {} },
        UploadCase { "refusedPiece", kMiB, nullptr, false, { piece(false, kMiB) }, -1, false,
            { QStringLiteral("bytes 0-1048575/1048576") }, {} },
        UploadCase { "positionPastTheEnd", 5000, nullptr, false, {}, 6000, false, {}, {} }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the resource server's address ----------------------------------------------------------------

TEST(ResourceServerAddress, SavedWithOneTrailingSlashAndRemembered)
{
    corvanel::test::ScopedTestRoot root;
    auto& defaults = corvanel::UserDefaults::standard();
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("https://files.example.org/sss"), QStringLiteral("https://files.example.org/sss/") },
        { QStringLiteral("https://files.example.org/sss/"),
            QStringLiteral("https://files.example.org/sss/") },
        { QStringLiteral("http://10.0.0.5:8080"), QStringLiteral("http://10.0.0.5:8080/") },
    };
    for (const auto& [saved, answered] : cases) {
        MCChatBiz::saveResourceServerAddress(saved);
        EXPECT_EQ(MCChatBiz::resourceServerAddress(), answered) << saved.toStdString();
        // On disk at once: a new process reads it back.
        EXPECT_EQ(corvanel::UserDefaults(defaults.filePath()).stringValue(kAddressKey), answered);
    }

    // Once in memory, the user defaults are not read again.
    defaults.setValue(kAddressKey, QStringLiteral("https://elsewhere.example/sss/"));
    // A change made directly in the user defaults goes unnoticed; the address has to be changed
    // through saveResourceServerAddress().
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("http://10.0.0.5:8080/"));

    // Every upload and picture address is built on it.
    CLNCommonConfig::setUserInfo(QStringLiteral("u"), QStringLiteral("tok"), QStringLiteral("sn"), QString(),
        QString(), QString(), QString(), 0);
    const QString base = QStringLiteral("http://10.0.0.5:8080/storage/file/");
    EXPECT_EQ(CLNMessageNetwork::uploadPositionURL(QStringLiteral("t")).toString(QUrl::RemoveQuery),
        base + QStringLiteral("getChunkedFile"));
    EXPECT_EQ(
        CLNMessageNetwork::uploadChunkURL(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("chat"))
            .toString(QUrl::RemoveQuery),
        base + QStringLiteral("saveChunkedFile"));
    EXPECT_EQ(CLNMessageNetwork::uploadAvatarURL(QStringLiteral("old")).toString(QUrl::RemoveQuery),
        base + QStringLiteral("updateheadimg"));
    CLNCommonConfig::onLogout();
    // Saving an empty address clears the remembered one, which would otherwise outlive this test.
    MCChatBiz::saveResourceServerAddress(QString());
}

TEST(ResourceServerAddress, DefaultUntilOneIsSaved)
{
    corvanel::test::ScopedTestRoot root;
    auto& defaults = corvanel::UserDefaults::standard();
    // Only scheme, host and port survive in the default; the path base/ is dropped.
    CLNMessageNetwork::setServerURL(QStringLiteral("https://im.example.org:8443/base/"));
    // Clears the address kept in memory, whatever a test before has left there, so that the
    // default applies.
    MCChatBiz::saveResourceServerAddress(QString());

    // The built-in default: the enterprise server's origin with "sss/", asked for again and again.
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("https://im.example.org:8443/sss/"));
    // Asking must not store the default: a remembered one would hide the settings changed below.
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("https://im.example.org:8443/sss/"));
    EXPECT_FALSE(defaults.contains(kAddressKey));

    // A configured default replaces the built-in one, still with its slash.
    defaults.setValue(
        QStringLiteral("CLNMessage/defaultResourceServerAddress"), QStringLiteral("https://dev.example/sss"));
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("https://dev.example/sss/"));

    // A value the last run saved is read from the user defaults.
    defaults.setValue(kAddressKey, QStringLiteral("https://saved.example/sss/"));
    // The saved address wins over the configured default, which is still set.
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("https://saved.example/sss/"));

    MCChatBiz::saveResourceServerAddress(QStringLiteral("https://files.example.org/res"));
    EXPECT_EQ(MCChatBiz::resourceServerAddress(), QStringLiteral("https://files.example.org/res/"));
    MCChatBiz::saveResourceServerAddress(QString());
}

// ---- group pictures --------------------------------------------------------------------------------

TEST_F(MessageUploadTest, NewGroupPictureBecomesTheGroupsIcon)
{
    const QByteArray jpeg = randomBytes(40000, 21);
    const AvatarOutcome outcome = avatar(
        [&](MCChatBiz::AvatarBlock block) { MCChatBiz::changeGroupNewAvatarWithData(jpeg, 2001, block); });
    ASSERT_TRUE(outcome.success) << outcome.text.toStdString();
    EXPECT_FALSE(outcome.text.isEmpty());

    const auto chunk = server.lastRequest(kPiecePath);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->param(QStringLiteral("fromType")), QStringLiteral("groupicon"));
    EXPECT_EQ(chunk->param(QStringLiteral("fileName")), QStringLiteral("avatar.jpg"));
    const auto icon = server.lastRequest(kIconPath);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->param(QStringLiteral("groupId")), QStringLiteral("2001"));
    const QString iconUrl = icon->param(QStringLiteral("icon"));
    EXPECT_TRUE(iconUrl.startsWith(server.baseUrl().toString())) << iconUrl.toStdString();
    EXPECT_TRUE(iconUrl.contains(outcome.text)) << "the icon is the uploaded file";
    // Follows the address given to the group, so the icon must lead to the very bytes that were
    // sent.
    EXPECT_EQ(downloadedBytes(QUrl(iconUrl)), jpeg);

    // The server now gives the group that picture.
    bool done = false;
    ChatGroupEntityPtr group;
    MCGroupBiz::findGroupById(2001, [&](bool, const QString&, const ChatGroupEntityPtr& g) {
        group = g;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->groupIcon().toString(), iconUrl);
}

TEST_F(MessageUploadTest, NewGroupPictureFailures)
{
    struct Case {
        const char* name;
        qint32 groupId;
        QList<HttpReply> pieceReplies;
        const char* text;
        // Shows how far a change got: 1 when the upload succeeded and the icon was refused, 0 when
        // it stopped at the upload.
        int iconRequests;
    };
    const QList<Case> cases {
        // Uploaded, but the server knows no such group: its own message is not passed on.
        { "iconRefused", 9999, {}, "修改群信息失败", 1 },
        { "uploadRefused", 2001, { piece(false, 0) }, "上传头像失败", 0 },
        // A finished upload without an address would clear the group's picture.
        { "uploadWithoutAddress", 2001, { piece(true, 0, QStringLiteral("F9"), QString()) }, "上传头像失败",
            0 },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        for (const HttpReply& reply : c.pieceReplies) {
            server.enqueueReply(kPiecePath, reply);
        }
        const QByteArray jpeg = randomBytes(3000, quint32(c.groupId) + quint32(c.pieceReplies.size()));
        const AvatarOutcome outcome = avatar([&](MCChatBiz::AvatarBlock block) {
            MCChatBiz::changeGroupNewAvatarWithData(jpeg, c.groupId, block);
        });
        EXPECT_FALSE(outcome.success) << c.name;
        // The text depends on the step that failed: one for the upload, another for the group
        // change.
        EXPECT_EQ(outcome.text, tr(c.text)) << c.name;
        EXPECT_EQ(server.requestCount(kIconPath), c.iconRequests) << c.name;
    }
}

TEST_F(MessageUploadTest, ReplacedGroupPictureNamesTheOldFileAndSetsTheNewId)
{
    bool done = false;
    // Puts the groups into the database first, so that there is a stored old icon to compare with.
    MCGroupBiz::downloadAllGroupAndSave2DB([&](bool, const QList<ChatGroupEntityPtr>&) { done = true; });
    ASSERT_TRUE(wait(done));
    const ChatGroupEntityPtr stored = MCGroupBiz::findGroupFromDBWithGroupId(2001);
    ASSERT_TRUE(stored);
    const QString oldIcon = stored->groupIcon().toString();
    ASSERT_FALSE(oldIcon.isEmpty());

    const AvatarOutcome outcome = avatar([&](MCChatBiz::AvatarBlock block) {
        MCChatBiz::changeGroupAvatarWithData(randomBytes(5000, 3), 2001, block);
    });
    ASSERT_TRUE(outcome.success) << outcome.text.toStdString();
    const auto upload = server.lastRequest(kAvatarPath);
    ASSERT_TRUE(upload);
    // Sent in one multipart request, not in pieces as a new group picture is.
    EXPECT_TRUE(upload->isMultipart());
    // The request names the picture being replaced by what the group's icon holds, as read from
    // the stored group.
    EXPECT_EQ(upload->param(QStringLiteral("fileId")), oldIcon);
    EXPECT_EQ(upload->param(QStringLiteral("type")), QStringLiteral("group"));
    const auto icon = server.lastRequest(kIconPath);
    ASSERT_TRUE(icon);
    // Here the icon is set to the id of the new file; for a new picture it is set to the full
    // address.
    EXPECT_EQ(icon->param(QStringLiteral("icon")), outcome.text);
    EXPECT_EQ(icon->param(QStringLiteral("groupId")), QStringLiteral("2001"));
}

TEST_F(MessageUploadTest, ReplacedGroupPictureFailures)
{
    struct Case {
        const char* name;
        QByteArray data;
        qint32 groupId;
        std::optional<HttpReply> avatarReply;
        const char* text;
        int avatarRequests;
        int iconRequests;
    };
    // In the refused case the server's own text is replaced by the general one, and a 500 status
    // gives the same text. The counts tell the steps apart: only iconRefused gets past the upload.
    const QList<Case> cases {
        { "refused", randomBytes(100, 1), 2001, HttpReply::failure(QStringLiteral("文件太大")),
            "上传头像失败", 1, 0 },
        { "serverError", randomBytes(100, 2), 2001, HttpReply::httpStatus(500), "上传头像失败", 1, 0 },
        // An empty id would clear the group's picture.
        { "noNewFile", randomBytes(100, 3), 2001,
            HttpReply::ok({ { QStringLiteral("list"), QVariantList {} } }), "上传头像失败", 1, 0 },
        { "iconRefused", randomBytes(100, 4), 9999, std::nullopt, "修改群信息失败", 1, 1 },
        // Nothing to send: answered at once instead of never.
        { "emptyData", QByteArray(), 2001, std::nullopt, "上传头像失败", 0, 0 },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        if (c.avatarReply) {
            server.enqueueReply(kAvatarPath, *c.avatarReply);
        }
        const AvatarOutcome outcome = avatar([&](MCChatBiz::AvatarBlock block) {
            MCChatBiz::changeGroupAvatarWithData(c.data, c.groupId, block);
        });
        EXPECT_FALSE(outcome.success) << c.name;
        EXPECT_EQ(outcome.text, tr(c.text)) << c.name;
        // Zero for emptyData: the block is still called, without an upload request having been
        // sent.
        EXPECT_EQ(server.requestCount(kAvatarPath), c.avatarRequests) << c.name;
        EXPECT_EQ(server.requestCount(kIconPath), c.iconRequests) << c.name;
    }
}

/*
 * Routes message and event maps into the incoming message code and checks the two visible results:
 * rows in the message table and posted notifications. Each payload is handled on a thread that is
 * joined at once, but its effects may arrive later, so most checks follow a polling wait on the
 * test thread. The base fixture owns sign-in, database and the list of recorded notifications; the
 * sending fixture builds on it and collects the callbacks of outgoing messages. Observers hang on
 * one context object, through which teardown removes them together. Tests that need retries or
 * time-outs shrink the clock first.
 */
#include "StoreQuery.h"
#include "TestSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNIncomingMessageRouter.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <thread>
#include <CLNMessage/MCNotifications.h>

using corvanel::NotificationCenter;
using corvanel::test::waitUntil;

namespace {

// Builds a text message from u2 to u1. The time grows by 1000 ms per id, so 502 is one second
// newer than 501 and a higher id means a later message. Keys in `extra` win over the defaults,
// because inserting a map replaces the values of keys already present.
QVariantMap chat(qint64 id, const QString& markId, const QVariantMap& extra = {})
{
    QVariantMap raw { { "cloudMsgType", 0 }, { "userMsgId", id }, { "markId", markId }, { "senderId", "u2" },
        { "target", "u1" }, { "msgType", 10 }, { "timeStamp", 1700000000000LL + id * 1000 },
        { "contentType", "TEXT_PLAIN" }, { "content", QStringLiteral("hello %1").arg(id) } };
    raw.insert(extra);
    return raw;
}

// Wraps `ext` in the envelope of an event, told from a chat message by cloudMsgType 1. The tests
// choose the operation with "msgOpeateType" inside `ext`; the keys are plain strings, so a
// respelled one would be a different key.
QVariantMap event(const QVariantMap& ext)
{
    return { { "cloudMsgType", 1 }, { "modle", "MSG" }, { "ext", ext } };
}

} // namespace

// A signed-in user "u1" with an open message database and conversation list; objects are
// routed on a worker thread, as the link's read queue does.
class IncomingChatEventsTest : public ::testing::Test {
protected:
    // The user is set before the database is opened, and the frame sink discards whatever a send
    // would write to the link. The ASSERT comes last: if opening fails, googletest skips the test
    // body but still runs TearDown.
    void SetUp() override
    {
        CLNCommonConfig::setUserInfo(QStringLiteral("u1"), QStringLiteral("tok"), QStringLiteral("sn"),
            QStringLiteral("ent"), QString(), QString(), QString(), 0);
        MCChatBiz::installStoreHooks();
        MCChatBiz::setFrameSink([](const QByteArray&) {});
        ASSERT_TRUE(CLNMessageDBUtil::initDB());
    }

    void TearDown() override
    {
        // Observers go first because their lambdas hold references to the fixture and to locals of
        // a test body that has already ended by now.
        NotificationCenter::defaultCenter().removeObservers(&context);
        // Undoes the time scale that the retry and time-out tests set; it would otherwise carry
        // over into the next test.
        corvanel::Clock::reset();
        MCChatBiz::setFrameSink({});
        // The database is deleted while the user is still signed in; signing out comes last.
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CLNCommonConfig::onLogout();
    }

    // Returns once the router call has returned. Rows and notifications it caused can still be on
    // their way, so callers wait for a confirmation before they check. The thread works on its own
    // copy of the map.
    static void route(const QVariantMap& message)
    {
        std::thread reader([message] { CLNIncomingMessageRouter::_processSingleDictMsg(message); });
        reader.join();
    }

    // Records posts of `name` from this call on. A test therefore observes a name before it routes
    // the payload that should trigger it.
    void observe(const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(
            name, [this](const corvanel::Notification& n) { posted.append({ n.name, n.userInfo }); }, &context);
    }
    int count(const QString& name) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](const auto& p) { return p.first == name; }));
    }

    static QString scalar(const std::string& sql, const QString& value) { return storeScalar(sql, value); }

    QObject context;
    // Name and userInfo in order of arrival. Tests that read constLast() depend on which names
    // they observe, since another observed name arriving later would take that place.
    QList<QPair<QString, QVariantMap>> posted;
    // As a member it is built before SetUp opens the database and destroyed after TearDown has
    // deleted it.
    corvanel::test::ScopedTestRoot root;
};

// The row count is read inside the confirmation's own callback. Counting after the wait would also
// pass if the row were written only after the confirmation.
TEST_F(IncomingChatEventsTest, ChatMessagesAreStoredBeforeTheirConfirmation)
{
    // Empty means that no confirmation has arrived yet, which is why it is cleared before the
    // second round.
    QString rowsAtConfirmation;
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("M-1"),
        [&](const corvanel::Notification& n) {
            EXPECT_TRUE(n.userInfo.value("success").toBool());
            rowsAtConfirmation = scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", QStringLiteral("501"));
        },
        &context);
    route(chat(501, QStringLiteral("M-1")));
    ASSERT_TRUE(waitUntil([&] { return !rowsAtConfirmation.isEmpty(); }, 5000));
    EXPECT_EQ(rowsAtConfirmation, QStringLiteral("1"));

    // The same message again is confirmed again but stored once.
    rowsAtConfirmation.clear();
    route(chat(501, QStringLiteral("M-1")));
    ASSERT_TRUE(waitUntil([&] { return !rowsAtConfirmation.isEmpty(); }, 5000));
    EXPECT_EQ(rowsAtConfirmation, QStringLiteral("1"));

    // An "ACTION" of a private chat changes nothing but is stored like any message.
    observe(kNotifyGroupAnnoucementLastChanged);
    // The confirmation of M-2 marks the end of the processing; only after it does a count of zero
    // for the announcement notification mean anything.
    observe(QStringLiteral("M-2"));
    route(chat(502, QStringLiteral("M-2"), { { "contentType", "ACTION" }, { "extAttr0", 0 } }));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("M-2")) == 1; }, 5000));
    EXPECT_EQ(count(kNotifyGroupAnnoucementLastChanged), 0);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", QStringLiteral("502")), QStringLiteral("1"));
}

TEST_F(IncomingChatEventsTest, GroupReadReceiptsSkipElementsWithoutACount)
{
    // Message 601 must be stored first, so that the receipts have a row whose remoteUnread they
    // can change.
    observe(QStringLiteral("M-1"));
    route(chat(601, QStringLiteral("M-1")));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("M-1")) == 1; }, 5000));
    observe(kNotifyGroupMessageRemoteUnreadChanged);
    observe(kNotifyMessageRemoteUnreadChanged);

    // Only the first element has a usable count. The second lacks "gunread", the third is a string
    // instead of a map, and the fourth is negative; had -2 been applied, the column would no
    // longer read 3.
    const QVariantList gunreads { QVariantMap { { "userMsgId", "601" }, { "sessionId", "S" }, { "gunread", 3 } },
        QVariantMap { { "userMsgId", "601" }, { "sessionId", "S" } }, QStringLiteral("junk"),
        QVariantMap { { "userMsgId", "601" }, { "sessionId", "S" }, { "gunread", -2 } } };
    route(event({ { "msgOpeateType", "GUNREADSIZE" }, { "gunreads", gunreads } }));
    ASSERT_TRUE(waitUntil([&] { return count(kNotifyMessageRemoteUnreadChanged) == 1; }, 5000));
    // Checked without a wait of its own: the group notification is expected to be there by the
    // time the general one has arrived.
    EXPECT_EQ(count(kNotifyGroupMessageRemoteUnreadChanged), 1);
    // The notification hands on the list unfiltered, including the elements that the store
    // skipped.
    EXPECT_EQ(posted.constLast().second.value("gunreads").toList(), gunreads);
    EXPECT_EQ(scalar("SELECT remoteUnread FROM message WHERE msgId = ?", QStringLiteral("601")), QStringLiteral("3"));

    // An empty list still announces itself.
    route(event({ { "msgOpeateType", "GUNREADSIZE" } }));
    ASSERT_TRUE(waitUntil([&] { return count(kNotifyMessageRemoteUnreadChanged) == 2; }, 5000));
}

TEST_F(IncomingChatEventsTest, RevokeWaitsForItsMessageAFewTimes)
{
    corvanel::Clock::setTimeScale(0.05); // a retry second lasts 50 ms
    observe(kNotifyMessageRevoked);

    // The revoke overtakes its message; the message arrives before the retries run out.
    route(event({ { "msgOpeateType", "REVOKE" }, { "userMsgId", "701" } }));
    observe(QStringLiteral("M-7"));
    route(chat(701, QStringLiteral("M-7")));
    ASSERT_TRUE(waitUntil([&] { return count(kNotifyMessageRevoked) == 1; }, 5000));
    // Type 14 marks the revoked message, where an untouched text message has 0. The search text
    // must be emptied too, or the withdrawn words could still be found.
    EXPECT_EQ(scalar("SELECT mimeType FROM message WHERE msgId = ?", QStringLiteral("701")), QStringLiteral("14"));
    EXPECT_EQ(scalar("SELECT searchContent FROM message WHERE msgId = ?", QStringLiteral("701")), QString());
    // The raw column is checked separately because message objects are rebuilt from it. If only
    // mimeType had changed, a message read back from the store would appear unrevoked.
    const QByteArray raw = scalar("SELECT raw FROM message WHERE msgId = ?", QStringLiteral("701")).toUtf8();
    const MCMessagePtr reread = MCMessage::messageWithMinaRaw(corvanel::json::parse(raw).toMap(), MCRawOrigin::Store);
    EXPECT_EQ(reread->mimeType(), 14);
    EXPECT_FALSE(posted.constLast().second.value("sessionId").toString().isEmpty());

    // After the last retry the revoke is dropped: a message stored later stays as it was.
    CLNIncomingMessageRouter::_revokeMessageWithDict(
        event({ { "msgOpeateType", "REVOKE" }, { "userMsgId", "702" } }), 4);
    route(chat(702, QStringLiteral("M-8")));
    bool sixSecondsLater = false; // rule time, past every retry
    // At a scale of 0.05 these 6000 ms take 300 ms of real time, well inside the 5000 ms limit of
    // the wait.
    corvanel::Dispatch::after(6000, [&] { sixSecondsLater = true; });
    ASSERT_TRUE(waitUntil([&] { return sixSecondsLater; }, 5000));
    // The one notification counted here is still that of 701.
    EXPECT_EQ(count(kNotifyMessageRevoked), 1);
    EXPECT_EQ(scalar("SELECT mimeType FROM message WHERE msgId = ?", QStringLiteral("702")), QStringLiteral("0"));
}

namespace {

// The decoder takes the intent word immediately followed by the JSON, with no separator between
// them.
QByteArray frameOf(const QVariantMap& message)
{
    return "PORTAL2APP" + corvanel::json::toCompactJson(message);
}

} // namespace

TEST_F(IncomingChatEventsTest, ABatchOfFramesActsAsTheFramesOneByOne)
{
    // Two chats, a revoke of the first and a read receipt, once frame by frame and once as
    // frames already received together (new ids and a new conversation the second time); ids
    // are written relative.
    const auto run = [this](qint64 base, bool together, const QString& sender) {
        // The sender is part of the conversation id, so u2 and u3 give two conversations and each
        // run listens only to its own.
        const QString conversation = kNotifyConversationUpdatedPrefix + QStringLiteral("prv_") + sender;
        // Log of this run in order of arrival. It is a local that the observers hold by reference,
        // so they have to be removed before the lambda returns.
        QStringList seen;
        // Makes the two runs comparable: 901 - 900 and 951 - 950 both become "1".
        const auto relative = [base](const QString& id) { return QString::number(id.toLongLong() - base); };
        auto& center = NotificationCenter::defaultCenter();
        for (int i = 1; i <= 2; ++i) {
            center.addObserver(QStringLiteral("M-%1").arg(base + i),
                [&seen, i](const corvanel::Notification& n) {
                    seen << QStringLiteral("confirm %1 %2").arg(i).arg(n.userInfo.value("success").toBool());
                },
                &context);
        }
        center.addObserver(conversation,
            [&](const corvanel::Notification& n) {
                // A conversation update may come without a message; it is then logged as "-"
                // instead of dereferencing a null pointer.
                const MCMessagePtr m = n.userInfo.value("msg").value<MCMessagePtr>();
                seen << QStringLiteral("conversation ") + (m ? relative(m->msgIdString()) : QStringLiteral("-"));
            },
            &context);
        center.addObserver(kNotifyMessageUpdated,
            [&](const corvanel::Notification& n) {
                const QList<MCMessagePtr> messages = n.userInfo.value("msgs").value<QList<MCMessagePtr>>();
                // An empty list still leaves one entry, so that an update without messages counts
                // in the comparison of the two runs.
                if (messages.isEmpty()) {
                    seen << QStringLiteral("updated -");
                }
                for (const MCMessagePtr& m : messages) {
                    seen << QStringLiteral("updated ") + (m ? relative(m->msgIdString()) : QStringLiteral("-"));
                }
            },
            &context);
        center.addObserver(kNotifyMessageRevoked, [&](const corvanel::Notification&) { seen << QStringLiteral("revoked"); }, &context);
        center.addObserver(kNotifyPrivateMessageRemoteUnreadChanged,
            [&](const corvanel::Notification&) { seen << QStringLiteral("receipt"); }, &context);

        const QVariantMap from { { "senderId", sender } };
        // Mark ids follow the message ids, for example "M-901", which is the name the confirmation
        // observers above listen to. The revoke aims at the first message and the receipt at the
        // second, so both refer to messages earlier in the same batch.
        const QList<QByteArray> frames { frameOf(chat(base + 1, QStringLiteral("M-%1").arg(base + 1), from)),
            frameOf(chat(base + 2, QStringLiteral("M-%1").arg(base + 2), from)),
            frameOf(event({ { "msgOpeateType", "REVOKE" }, { "userMsgId", QString::number(base + 1) } })),
            frameOf(event({ { "msgOpeateType", "READMSG" }, { "sessionId", "S" }, { "userMsgId", QString::number(base + 2) } })) };
        // The frames are captured by reference; the join below keeps them alive for as long as the
        // thread runs.
        std::thread reader([&frames, together] {
            if (together) {
                CLNIncomingMessageProcess::incomingFrames(frames);
            } else {
                for (const QByteArray& frame : frames) {
                    CLNIncomingMessageProcess::incomingData(frame);
                }
            }
        });
        reader.join();
        // Waits for the effects of the last two frames. The confirmations need no wait of their
        // own, since the order check further down expects them earlier.
        EXPECT_TRUE(waitUntil([&] { return seen.contains(QStringLiteral("receipt")) && seen.contains(QStringLiteral("revoked")); }, 5000));
        center.removeObservers(&context);
        const QStringList stored { scalar("SELECT mimeType FROM message WHERE msgId = ?", QString::number(base + 1)),
            scalar("SELECT mimeType FROM message WHERE msgId = ?", QString::number(base + 2)) };
        return std::pair { seen, stored };
    };
    // What opening the store posted is delivered before anything is observed.
    bool settled = false;
    corvanel::Dispatch::main([&settled] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return settled; }, 5000));
    // The runs use ids 901 and 902 from u2, then 951 and 952 from u3, so the second finds no rows
    // or conversation left by the first.
    const auto [oneByOne, storedOneByOne] = run(900, false, QStringLiteral("u2"));
    const auto [batch, storedBatch] = run(950, true, QStringLiteral("u3"));

    EXPECT_EQ(storedOneByOne, (QStringList { QStringLiteral("14"), QStringLiteral("0") })) << "the first is revoked";
    EXPECT_EQ(storedBatch, storedOneByOne);
    // The same notifications; confirmations, the revoke and the receipt in the same order, each
    // confirmation after its message was announced.
    QStringList sortedOneByOne = oneByOne;
    // Sorting compares content and number of the notifications but not their order, because a
    // batch may interleave updates differently from single frames.
    QStringList sortedBatch = batch;
    sortedOneByOne.sort();
    sortedBatch.sort();
    EXPECT_EQ(sortedBatch, sortedOneByOne) << batch.join(u',').toStdString() << " / " << oneByOne.join(u',').toStdString();
    // Keeps only the entries whose order must match between the runs: confirmations, the revoke
    // and the receipt.
    const auto events = [](const QStringList& seen) {
        QStringList out;
        for (const QString& s : seen) {
            if (!s.startsWith(QLatin1String("updated")) && !s.startsWith(QLatin1String("conversation"))) {
                out << s;
            }
        }
        return out;
    };
    EXPECT_EQ(events(batch), events(oneByOne));
    EXPECT_EQ(events(oneByOne).first(), QStringLiteral("confirm 1 1"));
    for (const QStringList& seen : { oneByOne, batch }) {
        for (int i = 1; i <= 2; ++i) {
            // The first number in the text is the message and the second the success flag, so
            // "confirm 2 1" is a successful confirmation of the second message. A missing
            // confirmation gives -1, which is greater than no index, so the checks below fail.
            const qsizetype confirmed = seen.indexOf(QStringLiteral("confirm %1 1").arg(i));
            EXPECT_GT(confirmed, seen.indexOf(QStringLiteral("updated %1").arg(i))) << seen.join(u',').toStdString();
            EXPECT_GT(confirmed, seen.indexOf(QStringLiteral("conversation %1").arg(i))) << seen.join(u',').toStdString();
        }
    }
}

// ---- sending --------------------------------------------------------------------------------

namespace {

// The server form of this user's own message, as the server echoes it.
QVariantMap echoOf(const MCMessagePtr& message, qint64 serverId)
{
    // The frame carries the message id as its mark id.
    return { { "cloudMsgType", 0 }, { "userMsgId", serverId }, { "markId", message->msgIdString() },
        { "senderId", "u1" }, { "target", "u2" }, { "msgType", 10 }, { "timeStamp", 1700000100000LL },
        { "contentType", "TEXT_PLAIN" }, { "content", "hi" } };
}

} // namespace

// Adds outgoing messages to the fixture. Two callbacks are kept apart: `saves` tells whether the
// local row was written, `outcomes` how the send ended, which may be much later.
class MessageSendTest : public IncomingChatEventsTest {
protected:
    // Sends a new text message to u2 and waits for its row.
    MCMessagePtr send()
    {
        MCMessagePtr message = MCMessage::buildTextMsgWithString(QStringLiteral("hi"), 10, QStringLiteral("u2"));
        message->sendMessageWithConversationId(QStringLiteral("prv_u2"), [this](bool ok) { outcomes.append(ok); },
            [this](bool saved) { saves.append(saved); });
        // Returns only when the row is there, so that callers can read its state at once. `saves`
        // is not cleared between sends; from the second one on, the row count does the waiting.
        EXPECT_TRUE(waitUntil([&] { return rows(message->msgIdString()) == 1 && !saves.isEmpty(); }, 5000));
        return message;
    }
    // Repeats `trigger` until the send settles (the observers may still be on their way).
    bool settleWith(const std::function<void()>& trigger)
    {
        // Compares with the number of outcomes at entry, so it also works after earlier sends or
        // for a resend.
        const int before = int(outcomes.size());
        return waitUntil([&] {
            // The condition is evaluated repeatedly, and each round triggers again until an
            // outcome appears. A trigger must therefore tolerate being repeated, as an echo with
            // an unchanged server id does.
            if (outcomes.size() == before) {
                trigger();
            }
            return outcomes.size() > before;
        }, 5000);
    }
    static int rows(const QString& msgId)
    {
        return scalar("SELECT COUNT(1) FROM message WHERE msgId = ?", msgId).toInt();
    }
    // The tests expect "2" while a send is open and "3" after it failed.
    static QString state(const QString& msgId)
    {
        return scalar("SELECT msgStatus FROM message WHERE msgId = ?", msgId);
    }

    QList<bool> outcomes;
    QList<bool> saves;
};

TEST_F(MessageSendTest, OutcomesOfASend)
{
    // The three answers take different ways in: the echo is routed as a chat message, the failure
    // is posted directly as a notification, and SENDFAIL is routed as an event.
    enum class Answer { Echo, Fail, SendFail };
    struct Case {
        const char* name;
        Answer answer;
        bool success;
    };
    qint64 serverId = 9000;
    for (const Case& c : { Case { "echo", Answer::Echo, true }, Case { "FAIL", Answer::Fail, false },
             Case { "SENDFAIL", Answer::SendFail, false } }) {
        SCOPED_TRACE(c.name);
        // Each case must end with exactly one outcome. `saves` is left alone on purpose, as it is
        // checked over all cases at the end.
        outcomes.clear();
        const MCMessagePtr message = send();
        // Kept from before the answer, because on success the row under this id gives way to one
        // under the server's id.
        const QString localId = message->msgIdString();
        EXPECT_EQ(message->msgSendState(), 2);
        EXPECT_TRUE(message->sendUnsettled());
        ++serverId;
        ASSERT_TRUE(settleWith([&] {
            switch (c.answer) {
            case Answer::Echo:
                route(echoOf(message, serverId));
                break;
            case Answer::Fail:
                // The name is the local id plus "_fail", the same form that the decoder posts for
                // a FAIL confirmation.
                NotificationCenter::defaultCenter().post(localId + QStringLiteral("_fail"), { { "success", false } });
                break;
            case Answer::SendFail:
                route(event({ { "msgOpeateType", "SENDFAIL" }, { "markId", localId } }));
                break;
            }
        }));
        EXPECT_EQ(outcomes, QList<bool> { c.success });
        EXPECT_FALSE(message->sending());
        EXPECT_FALSE(message->sendUnsettled());
        if (c.success) {
            EXPECT_EQ(message->msgSendState(), 0);
            EXPECT_EQ(rows(localId), 0); // replaced by the server's row
            EXPECT_EQ(rows(QString::number(serverId)), 1);
        } else {
            EXPECT_EQ(message->msgSendState(), 3);
            EXPECT_EQ(state(localId), QStringLiteral("3"));
        }
        // Later answers find the send settled.
        NotificationCenter::defaultCenter().post(localId, { { "success", true } });
        NotificationCenter::defaultCenter().post(localId + QStringLiteral("_fail"));
        EXPECT_EQ(outcomes.size(), 1);
    }
    // One entry per case: the row was saved each time, whether or not the send succeeded later.
    EXPECT_EQ(saves, QList<bool>({ true, true, true }));
}

TEST_F(MessageSendTest, SilenceFailsASendAndAResendIsNotFailedByTheOldTimeOut)
{
    corvanel::Clock::setTimeScale(0.04); // 50 s last 2 s
    // Nobody answers (the link is down): the time-out fails the send.
    const MCMessagePtr silent = send();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 5000));
    EXPECT_EQ(outcomes, QList<bool> { false });
    EXPECT_EQ(state(silent->msgIdString()), QStringLiteral("3"));

    // A send failed at once and resent: the first attempt's time-out passes harmlessly.
    outcomes.clear();
    const MCMessagePtr message = send();
    const QString id = message->msgIdString();
    // Posts the failure again in each round until the send has taken notice, since its observer
    // may not be registered on the first try.
    ASSERT_TRUE(waitUntil([&] {
        if (outcomes.isEmpty()) {
            NotificationCenter::defaultCenter().post(id + QStringLiteral("_fail"), { { "success", false } });
        }
        return !outcomes.isEmpty();
    }, 5000));
    message->resendWithConversationId(QStringLiteral("prv_u2"), [this](bool ok) { outcomes.append(ok); });
    // The row goes back from "3" to "2", which shows that the resend is open again.
    ASSERT_TRUE(waitUntil([&] { return state(id) == QStringLiteral("2"); }, 5000));
    EXPECT_EQ(rows(id), 1); // the same row, not a second one
    bool firstTimeOutPassed = false;
    // These 45 s take 1.8 s of real time and end 5 s short of the resend's own 50 s. The send must
    // therefore still be open afterwards, with no second failure added.
    corvanel::Dispatch::after(45000, [&] { firstTimeOutPassed = true; });
    ASSERT_TRUE(waitUntil([&] { return firstTimeOutPassed; }, 5000));
    EXPECT_EQ(outcomes, QList<bool> { false });
    EXPECT_TRUE(message->sendUnsettled());
    ASSERT_TRUE(settleWith([&] { route(echoOf(message, 9100)); }));
    EXPECT_EQ(outcomes, QList<bool>({ false, true }));
    EXPECT_EQ(message->msgSendState(), 0);
}

TEST_F(MessageSendTest, DeleteRefreshesTheConversationOnlyForItsNewestMessage)
{
    // Observing the last of the three is enough: they are routed one after another, so its
    // confirmation stands for the others.
    observe(QStringLiteral("M-3"));
    route(chat(801, QStringLiteral("M-1")));
    route(chat(802, QStringLiteral("M-2")));
    route(chat(803, QStringLiteral("M-3")));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("M-3")) == 1; }, 5000));
    const MCConversationPtr conversation = MCConversationCache::findConversationFromCacheById(QStringLiteral("prv_u2"));
    ASSERT_TRUE(conversation);
    // Rebuilds a message from its raw column, so the deletions below start from what the store
    // holds and not from the routed map.
    const auto storedMessage = [](qint64 id) {
        const QByteArray raw = scalar("SELECT raw FROM message WHERE msgId = ?", QString::number(id)).toUtf8();
        return MCMessage::messageWithMinaRaw(corvanel::json::parse(raw).toMap(), MCRawOrigin::Store);
    };
    // Copied as a number because the conversation object is read again after each deletion.
    const double newest = conversation->lastTimestamp();
    const MCMessagePtr older = storedMessage(801);
    const MCMessagePtr middle = storedMessage(802);
    const MCMessagePtr latest = storedMessage(803);
    // Makes sure of the starting point: 803 is what the conversation shows. The messages lie a
    // second apart, so they stay distinct at a resolution of whole seconds.
    ASSERT_EQ(double(latest->serverTime().toSecsSinceEpoch()), newest);

    EXPECT_TRUE(older->deleteMessage());
    EXPECT_TRUE(older->deleted());
    EXPECT_EQ(rows(QStringLiteral("801")), 0);
    EXPECT_EQ(conversation->lastTimestamp(), newest);

    EXPECT_TRUE(latest->deleteMessage());
    EXPECT_EQ(rows(QStringLiteral("803")), 0);
    // With 801 and 803 gone, the conversation falls back to 802, the newest message left.
    EXPECT_EQ(conversation->lastTimestamp(), double(middle->serverTime().toSecsSinceEpoch()));
}

TEST_F(MessageSendTest, SnapStartAndVoicePlayedAreStored)
{
    observe(QStringLiteral("M-1"));
    route(chat(811, QStringLiteral("M-1")));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("M-1")) == 1; }, 5000));
    // This object comes from the payload and not from the store; the calls below reach the row
    // through the shared id 811.
    MCMessagePtr message = MCMessage::messageWithMinaRaw(chat(811, QStringLiteral("M-1")));
    EXPECT_TRUE(message->saveSnapMsgReadTime(1700000123.5));
    // The half second must survive storage, and .5 is exact in binary, so comparing for equality
    // works.
    EXPECT_EQ(scalar("SELECT snapReadTime FROM message WHERE msgId = ?", QStringLiteral("811")).toDouble(), 1700000123.5);
    message->soundMessageHasBeedPlayed();
    EXPECT_EQ(scalar("SELECT soundPlayed FROM message WHERE msgId = ?", QStringLiteral("811")), QStringLiteral("1"));
}

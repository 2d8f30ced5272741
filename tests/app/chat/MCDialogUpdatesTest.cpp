#include "chat/MCDialogUpdates.h"

#include "shell/DockBadge.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Clock.h>
#include <platform/DesktopNotifier.h>

#include <QSignalSpy>

#include <TestSupport.h>

#include <gtest/gtest.h>

using corvanel::DesktopNotifier;
using corvanel::FakeDesktopNotifier;

namespace {

MCDialogRow row(qint32 plain, bool silent = false, qint32 secret = 0)
{
    MCDialogRow r;
    r.conversationId = QStringLiteral("c%1").arg(plain);
    r.plainUnread = plain;
    r.secretUnread = secret;
    r.unread = plain + secret;
    r.silent = silent;
    return r;
}

struct BadgeCase {
    const char* name;
    QList<MCDialogRow> rows;
    QString label;
};

void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.name; }

class DialogBadgeTest : public ::testing::TestWithParam<BadgeCase> {};

} // namespace

TEST_P(DialogBadgeTest, SumsTheUnreadCountsOfConversationsThatAreNotSilenced)
{
    const BadgeCase& c = GetParam();
    EXPECT_EQ(MCDialogBadge::labelFor(c.rows), c.label);
    DockBadge::setLabel(QStringLiteral("stale"));
    MCDialogBadge::apply(c.rows);
    EXPECT_EQ(DockBadge::label(), c.label);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogBadgeTest,
    ::testing::Values(BadgeCase {"EmptyList", {}, ""},
        BadgeCase {"NothingUnread", {row(0), row(0)}, ""},
        BadgeCase {"One", {row(1)}, "1"},
        BadgeCase {"SixtyAndThirtyNine", {row(60), row(39)}, "99"},
        BadgeCase {"OneMoreIsTooMany", {row(60), row(40)}, QStringLiteral("\u2219\u2219\u2219")},
        BadgeCase {"SilencedNeverCounts", {row(5), row(200, true)}, "5"},
        BadgeCase {"OnlySilenced", {row(7, true)}, ""},
        BadgeCase {"WhisperMessagesNeverCount", {row(2, false, 50), row(0, false, 9)}, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- notices --------------------------------------------------------------------------------

namespace {

MCMessagePtr received(const QString& text, const QString& sender = QStringLiteral("张三"))
{
    MCMessagePtr message = MCMessage::buildTextMsgWithString(text, MCChatType::Private, QStringLiteral("u1002"));
    message->setDirection(MCDirection::Incoming);
    message->setFrom(QStringLiteral("u1003"));
    message->setSenderName(sender);
    message->setLocalRead(false);
    return message;
}

class NewMessageNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeDesktopNotifier>();
        notifier = fake.get();
        DesktopNotifier::setShared(std::move(fake));
        UICommon::resetSysNotifyHistory();
        MCNewMessageNotifier::setPresentationRule([this] { return present; });
    }
    void TearDown() override
    {
        MCNewMessageNotifier::setPresentationRule({});
        DesktopNotifier::setShared(nullptr);
    }
    QStringList bodies() const
    {
        QStringList out;
        for (const auto& notice : notifier->delivered) {
            out.append(notice.body);
        }
        return out;
    }

    FakeDesktopNotifier* notifier = nullptr;
    bool present = true;
};

struct FilterCase {
    const char* name;
    std::function<void(MCMessage&)> change;
    bool notified;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class NoticeFilterTest : public NewMessageNoticeTest, public ::testing::WithParamInterface<FilterCase> {};

} // namespace

TEST_P(NoticeFilterTest, OnlyReceivedUnreadMessagesWithoutDoNotDisturbRaiseANotice)
{
    const FilterCase& c = GetParam();
    MCMessagePtr message = received(QStringLiteral("开会了"));
    c.change(*message);
    EXPECT_EQ(MCNewMessageNotifier::shouldNotify(message), c.notified);
    MCNewMessageNotifier::notify({message});
    ASSERT_EQ(notifier->delivered.size(), c.notified ? 1 : 0);
    if (c.notified) {
        const corvanel::DesktopNotice& notice = notifier->delivered.first();
        EXPECT_EQ(notice.title, IsolatedText::isolated(QStringLiteral("张三")));
        EXPECT_EQ(notice.userInfo.value(QStringLiteral("conversationId")).toString(), QStringLiteral("prv_u1003"));
        EXPECT_EQ(notice.soundName, UICommon::defaultSoundName());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeFilterTest,
    ::testing::Values(FilterCase {"ReceivedAndUnread", [](MCMessage&) {}, true},
        FilterCase {"Silent", [](MCMessage& m) { m.setSilent(true); }, false},
        FilterCase {"SentByTheUser", [](MCMessage& m) { m.setDirection(MCDirection::Outgoing); }, false},
        FilterCase {"AlreadyRead", [](MCMessage& m) { m.setLocalRead(true); }, false},
        FilterCase {"Whisper", [](MCMessage& m) { m.setIsSecret(true); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewMessageNoticeTest, AWhisperNeverShowsItsContentAndBodiesArePlainText)
{
    MCMessagePtr whisper = received(QStringLiteral("口令是 4711"));
    whisper->setIsSecret(true);
    MCMessagePtr markup = received(QStringLiteral("<b>加粗</b> &amp;\n第二行"), QStringLiteral("李四"));
    MCNewMessageNotifier::notify({whisper, markup});
    ASSERT_EQ(notifier->delivered.size(), 2);
    EXPECT_EQ(notifier->delivered[0].body, QStringLiteral("[悄悄话]"));
    EXPECT_FALSE(notifier->delivered[0].body.contains(QStringLiteral("4711")));
    // The text as it was typed, on one line: nothing is read as markup on the way.
    EXPECT_EQ(notifier->delivered[1].body, QStringLiteral("<b>加粗</b> &amp; 第二行"));
}

TEST_F(NewMessageNoticeTest, NothingShowsWhileThePresentationRuleSaysNo)
{
    present = false;
    MCNewMessageNotifier::notify({received(QStringLiteral("在吗"))});
    EXPECT_TRUE(notifier->delivered.isEmpty());
    present = true;
    MCNewMessageNotifier::notify({received(QStringLiteral("在吗"))});
    EXPECT_EQ(notifier->delivered.size(), 1);
}

TEST_F(NewMessageNoticeTest, TheSameSenderAndTextTwiceInARowShowOnce)
{
    MCNewMessageNotifier::notify({received(QStringLiteral("收到")), received(QStringLiteral("收到"))});
    EXPECT_EQ(bodies(), QStringList({"收到"}));
}

// ---- coalescing -----------------------------------------------------------------------------

namespace {

QVariantMap batch(const QList<MCMessagePtr>& messages)
{
    return {{kNotifyKeyFrom, QStringLiteral("devezorur")}, {kNotifyKeyMsgs, QVariant::fromValue(messages)}};
}

} // namespace

TEST(MessageUpdateCoalescerTest, ABurstCostsOneFlushAndEveryBatchIsKeptInOrder)
{
    MCMessageUpdateCoalescer coalescer;
    QSignalSpy flushed(&coalescer, &MCMessageUpdateCoalescer::flushed);
    const MCMessagePtr a = received(QStringLiteral("a"));
    const MCMessagePtr b = received(QStringLiteral("b"));
    const MCMessagePtr c = received(QStringLiteral("c"));

    coalescer.add(batch({a}));
    coalescer.add({}); // a change without messages
    coalescer.add(batch({b, c}));
    coalescer.add({{kNotifyKeyFrom, QStringLiteral("devezorur")}, {kNotifyKeyMsgs, QStringLiteral("not a list")}});
    EXPECT_TRUE(coalescer.pending());
    EXPECT_TRUE(coalescer.timer()->isActive());
    EXPECT_EQ(coalescer.timer()->interval(), corvanel::Clock::scaled(MCMessageUpdateCoalescer::kIntervalMs));
    EXPECT_EQ(flushed.count(), 0);

    coalescer.tick(); // the interval's end, by hand
    ASSERT_EQ(flushed.count(), 1);
    const auto messages = flushed.takeFirst().first().value<QList<MCMessagePtr>>();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], a);
    EXPECT_EQ(messages[1], b);
    EXPECT_EQ(messages[2], c);
    EXPECT_FALSE(coalescer.pending());

    // An idle tick flushes nothing and stops the timer until the next change.
    coalescer.tick();
    EXPECT_EQ(flushed.count(), 0);
    EXPECT_FALSE(coalescer.timer()->isActive());

    // A change without messages still costs a refresh, with no notices.
    coalescer.add({});
    coalescer.tick();
    ASSERT_EQ(flushed.count(), 1);
    EXPECT_TRUE(flushed.first().first().value<QList<MCMessagePtr>>().isEmpty());
}

TEST(MessageUpdateCoalescerTest, TheTimerFlushesOnItsOwn)
{
    corvanel::Clock::setTimeScale(0.02);
    MCMessageUpdateCoalescer coalescer;
    corvanel::Clock::reset();
    QSignalSpy flushed(&coalescer, &MCMessageUpdateCoalescer::flushed);
    coalescer.add(batch({received(QStringLiteral("x"))}));
    coalescer.add(batch({received(QStringLiteral("y"))}));
    ASSERT_TRUE(flushed.wait(corvanel::test::kPatienceMs));
    EXPECT_EQ(flushed.count(), 1);
    EXPECT_EQ(flushed.first().first().value<QList<MCMessagePtr>>().size(), 2);
}

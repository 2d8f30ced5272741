/*
 * Checks what a CAASCallStatus shows for a status word, how it is built from a server record, and
 * when two entries count as the same participant. The word table needs no directory, because it
 * sets the word on a bare object. The record tests do need the seeded one, since finding the user
 * id there decides between an employee entry and a phone entry. The number prefix rule is checked
 * in between.
 */
#include "CallTestSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNContact/CAASConstants.h>

namespace {

using call_test::DirectoryTest;

// The history text is separate from the label because passing states have a label but leave no
// history: RINGING shows 等待接听 and has an empty history text.
struct WordCase {
    QString word;
    QString label;
    QString history;
    CAASColor color;
    bool active;
    bool chair;
};

// GoogleTest prints a failing parameter through this operator, found because it sits in the
// namespace of WordCase. Without it the message would show raw bytes instead of the word.
std::ostream& operator<<(std::ostream& os, const WordCase& c)
{
    return os << c.word.toStdString();
}

class StatusWordTable : public ::testing::TestWithParam<WordCase> {};

TEST_P(StatusWordTable, LabelColourActivityAndChair)
{
    const WordCase& c = GetParam();
    CAASCallStatus status;
    // An employee is needed for the chair column: without one canBeChairman() is false even for
    // IN, as the test after the table shows.
    status.setEmploy(EmployEntity::dummyEmploy(QStringLiteral("x")));
    status.setStatus(c.word);
    EXPECT_EQ(status.desc4status(), c.label);
    EXPECT_EQ(status.desc4historyStatus(), c.history);
    EXPECT_EQ(status.color4status(), c.color);
    EXPECT_EQ(status.isActive(), c.active);
    EXPECT_EQ(status.canBeChairman(), c.chair);
    // The flag follows from setStatus() alone. SILENCE is a different word and does not set it.
    EXPECT_EQ(status.meetingMute(), c.word == QLatin1String("MUTE"));
}

// Taken from the class, so the table checks which colour a word gets and not its exact shade. The
// shade of blue is pinned once, further down.
const CAASColor kBlue = CAASCallStatus::blueColor();
const CAASColor kRed = CAASCallStatus::redColor();
const CAASColor kGrey = CAASCallStatus::lightGrayColor();

// A word without a label of its own is shown as it stands, in red and inactive, as with SPEAKING,
// UNMUTE and both spellings of Destroyed. FETCHING differs from these: its label is empty and it
// is the one grey word.
INSTANTIATE_TEST_SUITE_P(Words, StatusWordTable,
    ::testing::Values(WordCase { "DISCONNECTED", "挂机", "挂机", kRed, false, false },
        WordCase { "NOANSWER", "未应答", "未应答", kRed, false, false },
        WordCase { "NEW", "等待呼叫", "", kBlue, false, false },
        WordCase { "RINGING", "等待接听", "", kBlue, true, false },
        WordCase { "ANSWERED", "已接听", "已接听", kBlue, true, true },
        WordCase { "QUEUED", "呼叫等待", "", kRed, false, false },
        WordCase { "FETCHING", "", "", kGrey, false, false },
        WordCase { kCAASCallStatus_3_In, "入会", "入会", kBlue, true, true },
        WordCase { kCAASCallStatus_Meeing_IN, "入会", "入会", kBlue, true, true },
        WordCase { "SILENCE", "闭音", "", kBlue, true, true },
        WordCase { "MUTE", "静音", "静音", kBlue, true, true },
        WordCase { "SPEAKING", "SPEAKING", "", kRed, false, false },
        WordCase { "Destroyed", "Destroyed", "", kRed, false, false },
        WordCase { "NORMAL", "已入会", "已入会", kBlue, true, true },
        WordCase { "UNMUTE", "UNMUTE", "", kRed, false, false },
        WordCase { "REJECT", "未接听", "未接听", kRed, false, false },
        WordCase { "destroyed", "destroyed", "", kRed, false, false }));

TEST(StatusWord, NoWordHasNoLabelAndNoChairWithoutEmployee)
{
    CAASCallStatus status;
    // A null word gives a null label, not merely an empty one, and the same red as an unknown
    // word.
    status.setStatus(QString());
    EXPECT_TRUE(status.desc4status().isNull());
    EXPECT_EQ(status.color4status(), kRed);
    status.setStatus(QStringLiteral("IN"));
    EXPECT_FALSE(status.canBeChairman()) << "no employee entry";
    EXPECT_EQ(CAASCallStatus::blueColor().name(), QStringLiteral("#6a55ff"));
}

TEST(PhoneNumber, Normalisation)
{
    // Null and empty differ here: a null number stays empty, while an empty one that is not null
    // still gets the prefix. A leading plus leaves the number untouched, and spaces and hyphens
    // are kept in either case.
    EXPECT_EQ(CLNTelBiz::areaCodeWithPhoneNumber(QString()), QStringLiteral(""));
    EXPECT_EQ(CLNTelBiz::areaCodeWithPhoneNumber(QStringLiteral("")), QStringLiteral("+86"));
    EXPECT_EQ(CLNTelBiz::areaCodeWithPhoneNumber(QStringLiteral("+4930 123")), QStringLiteral("+4930 123"));
    EXPECT_EQ(CLNTelBiz::areaCodeWithPhoneNumber(QStringLiteral("010-8888 0000")), QStringLiteral("+86010-8888 0000"));
}

// ---- building from records ------------------------------------------------------------------

TEST_F(DirectoryTest, RecordOfADirectoryEmployee)
{
    // The record holds two states, IN and MUTE. The one in calleeConferenceStatus wins, and the
    // mute flag, label and activity follow from it.
    const auto status = CAASCallStatus::callStatusWithRaw({ { "userid", "e1" }, { "name", "别名" }, { "status", "IN" },
        { "calleeConferenceStatus", "MUTE" }, { "numType", "MAC" } });
    EXPECT_EQ(status->type(), kCAASMemberEmploy);
    ASSERT_TRUE(status->employ());
    EXPECT_EQ(status->employ()->employId(), QStringLiteral("e1"));
    EXPECT_TRUE(status->phoneNumber().isEmpty());
    EXPECT_EQ(status->displayName(), QStringLiteral("张三")) << "the directory's name wins over the record's";
    EXPECT_EQ(status->clientNumber(), QStringLiteral("501")) << "no num: the media id";
    EXPECT_EQ(status->status(), QStringLiteral("MUTE"));
    EXPECT_TRUE(status->meetingMute());
    EXPECT_EQ(status->desc4status(), QStringLiteral("静音"));
    EXPECT_TRUE(status->isActive());
    EXPECT_EQ(status->clientType(), QStringLiteral("MAC"));
    // Compares pointers, not ids. Because the entry has an employee object of its own, setting
    // something on it, such as the phone code in MatchingAndEquality, does not change the one the
    // directory lookup hands out.
    EXPECT_NE(status->employ(), C2Biz::findEmployById(QStringLiteral("e1"))) << "a separate entry, past the cache";
}

TEST_F(DirectoryTest, RecordOfAnUnknownUser)
{
    // The id is not in the directory, so it doubles as the phone number, and a placeholder
    // employee is made from the id and the record's name. The num key is present but holds no
    // value, which leaves clientNumber() at "0" instead of the phone number.
    const auto status = CAASCallStatus::callStatusWithRaw(
        { { "userid", "13912345678" }, { "name", "外部" }, { "num", QVariant() }, { "status", "RINGING" } });
    EXPECT_EQ(status->type(), kCAASMemberPhone);
    EXPECT_EQ(status->phoneNumber(), QStringLiteral("13912345678"));
    ASSERT_TRUE(status->employ());
    EXPECT_EQ(status->employ()->employId(), QStringLiteral("13912345678"));
    EXPECT_EQ(status->employ()->name(), QStringLiteral("外部"));
    EXPECT_EQ(status->displayName(), QStringLiteral("外部"));
    EXPECT_EQ(status->clientNumber(), QStringLiteral("0"));
    EXPECT_EQ(status->showTitle(), QStringLiteral("外部"));
}

TEST_F(DirectoryTest, MatchingAndEquality)
{
    const auto employ = [](const char* numType) {
        auto s = CAASCallStatus::callStatusWithRaw({ { "userid", "e1" } });
        if (numType) {
            s->setClientType(QString::fromLatin1(numType));
        }
        return s;
    };
    const auto e1 = employ("PSTN");
    // With this code set the entry answers to "1", and no longer to its client type PSTN. DEFAULT
    // and an empty type match whatever the entry has, but the user id must agree in every case.
    e1->employ()->setExtSelectPhoneCode(QStringLiteral("1"));
    EXPECT_FALSE(e1->isMatch(QStringLiteral("e1"), QStringLiteral("PSTN")));
    EXPECT_TRUE(e1->isMatch(QStringLiteral("e1"), QStringLiteral("DEFAULT")));
    EXPECT_TRUE(e1->isMatch(QStringLiteral("e1"), QString()));
    EXPECT_TRUE(e1->isMatch(QStringLiteral("e1"), QStringLiteral("1")));
    EXPECT_FALSE(e1->isMatch(QStringLiteral("e2"), QString()));

    // Two employee entries with the same id differ when both name a specific type, such as PSTN
    // and MAC. DEFAULT or an unset type on one side matches the other.
    EXPECT_FALSE(employ("PSTN")->isEqual(employ("MAC")));
    EXPECT_TRUE(employ("PSTN")->isEqual(employ("DEFAULT")));
    EXPECT_TRUE(employ("PSTN")->isEqual(employ(nullptr)));
    EXPECT_FALSE(employ(nullptr)->isEqual(CAASCallStatus::callStatusWithRaw({ { "userid", "e2" } })));

    // 555 is not in the directory, so these are phone entries. For them the number alone decides,
    // and the type is ignored by both isEqual() and isMatch().
    const auto phone = [](const char* numType) {
        auto s = CAASCallStatus::callStatusWithRaw({ { "userid", "555" }, { "numType", numType } });
        return s;
    };
    EXPECT_TRUE(phone("PSTN")->isEqual(phone("MAC")));
    EXPECT_TRUE(phone("PSTN")->isMatch(QStringLiteral("555"), QStringLiteral("ANY")));
}

} // namespace

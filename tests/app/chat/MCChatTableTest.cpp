/*
 * Tests the chat list in three layers: the model that turns message snapshots into rows, the
 * delegates that measure, lay out and paint a row, and the table view that scrolls them. Small
 * builders make the test messages, which go into MCChatDialogModel as snapshots, prepended pages
 * or appended rows. Drawing tests put one message into a TableFixture, ask its delegate for the
 * height, paint it into an image of that size and examine the pixels. Row numbers rest on one
 * scheme: row 0 comes first, then message i has its separator at 2i + 1 and its cell at 2i + 2.
 * The view may measure rows later, from the event loop, so several tests wait for that.
 */
#include "chat/MCChatCellDelegates.h"
#include "chat/MCChatDialogModel.h"
#include "chat/MCChatTableView.h"

#include "shell/UICommon.h"

#include "DrawnText.h"
#include "TestSupport.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Dispatch.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A fixed base time: the seconds given to textRow are offsets from it, so the gaps between
// messages, which decide the separators, do not depend on when the tests run.
const QDateTime kT0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// Builds a message that is complete enough to be measured and painted. The string goes into both
// the text field and the body, and the two have to stay in step: a test that changes the text
// later replaces the body as well.
MCChatRow textRow(const QString& id, qint64 seconds, const QString& text = QStringLiteral("你好"),
    qint64 direction = MCDirection::Incoming)
{
    MCChatRow r;
    r.msgId = id;
    r.mimeType = MCMimeType::Text;
    r.direction = direction;
    r.chatType = MCChatType::Private;
    r.sendState = direction == MCDirection::Outgoing ? MCSendState::Sent : MCSendState::Received;
    r.serverTime = kT0.addSecs(seconds);
    r.text = text;
    r.body = MCTextMessageBody::bodyWithStringText(text);
    return r;
}

// Turns ids such as "m2" into messages. The number after the first letter gives the time, so m1 is
// at 600 s and m2 at 1200 s. A star changes the text but neither the id nor the time, which leaves
// the message recognisable as the same one.
QList<MCChatRow> rows(const QStringList& ids)
{
    QList<MCChatRow> out;
    for (const QString& id : ids) {
        // "x*" marks a changed row: same message, new text.
        const QString bare = id.endsWith(u'*') ? id.chopped(1) : id;
        out.append(textRow(bare, bare.mid(1).toInt() * 600, id.endsWith(u'*') ? QStringLiteral("new") : QStringLiteral("old")));
    }
    return out;
}

QStringList idsOf(const MCChatDialogModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.messageCount(); ++i) {
        ids.append(model.messageAt(i).msgId);
    }
    return ids;
}

// The inserted and removed counts are in table rows, not messages: each message brings a separator
// and a cell, so one new message counts as 2. The changed count covers message cells alone.
struct SnapshotCase {
    const char* name;
    QStringList before;
    QStringList after;
    int insertedRows;
    int removedRows;
    int changedCells;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SnapshotCase. Without it a failure would print the raw bytes of the struct instead of the case's
// name.
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class ChatSnapshotTest : public ::testing::TestWithParam<SnapshotCase> {};

} // namespace

TEST_P(ChatSnapshotTest, AppliesASnapshotAsInsertsRemovalsAndChangedCells)
{
    const SnapshotCase& c = GetParam();
    MCChatDialogModel model;
    // The tester watches the model's signals and checks its consistency on each change. In Fatal
    // mode an inconsistent insert or removal ends the test program at once, so it works as a
    // further check beside the EXPECT lines.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.applySnapshot(rows(c.before));

    int inserted = 0;
    int removed = 0;
    int changedCells = 0;
    // Connected after the first snapshot, so the rows of the starting state are not counted. The
    // signal's range includes both ends: rows 5 to 6 give 6 - 5 + 1 = 2.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) { removed += b - a + 1; });
    // Separators and row 0 are left out, because their data may change when a neighbouring message
    // comes or goes. The count goes up once per signal and looks at the first row of its range, so
    // "m2*" is expected to be announced by a single signal starting at its cell.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex&) {
        if (a.row() > 0 && !MCChatRules::isSeparatorRow(a.row())) {
            ++changedCells;
        }
    });
    model.applySnapshot(rows(c.after));

    QStringList expected;
    for (const QString& id : c.after) {
        expected.append(id.endsWith(u'*') ? id.chopped(1) : id);
    }
    EXPECT_EQ(idsOf(model), expected);
    // Two rows per message and row 0, which stays even without messages: three messages give 7
    // rows, and the emptied case gives 1.
    EXPECT_EQ(model.rowCount(), 2 * expected.size() + 1);
    EXPECT_EQ(inserted, c.insertedRows);
    EXPECT_EQ(removed, c.removedRows);
    EXPECT_EQ(changedCells, c.changedCells);
}

// In older_and_newer, m1 goes in front and m4 behind, two rows each, so 4 are inserted and m2 and
// m3 stay untouched. Emptying a list of two messages removes 4 rows.
INSTANTIATE_TEST_SUITE_P(Cases, ChatSnapshotTest,
    ::testing::Values(SnapshotCase { "first_load", {}, { "m1", "m2", "m3" }, 6, 0, 0 },
        SnapshotCase { "new_message_at_the_end", { "m1", "m2" }, { "m1", "m2", "m3" }, 2, 0, 0 },
        SnapshotCase { "unchanged", { "m1", "m2" }, { "m1", "m2" }, 0, 0, 0 },
        SnapshotCase { "read_state_changed", { "m1", "m2" }, { "m1", "m2*" }, 0, 0, 1 },
        SnapshotCase { "revoked_and_deleted", { "m1", "m2", "m3" }, { "m1", "m3" }, 0, 2, 0 },
        SnapshotCase { "older_and_newer", { "m2", "m3" }, { "m1", "m2", "m3", "m4" }, 4, 0, 0 },
        SnapshotCase { "emptied", { "m1", "m2" }, {}, 0, 4, 0 }));

TEST(ChatDialogModel, FirstRowAndSeparatorsFollowTheMessages)
{
    MCChatDialogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0).data(MCChatDialogModel::CellIdentifierRole).toString(), QStringLiteral("cellNoData"));
    EXPECT_EQ(model.index(0).data(MCChatDialogModel::EstimatedHeightRole).toInt(), 20);

    // The times sit on both sides of the 180 s limit, which is measured from the previous message
    // and not from the last separator shown: b follows a by 179 s, and c follows b by 359 - 179 =
    // 180 s.
    model.applySnapshot({ textRow(QStringLiteral("a"), 0), textRow(QStringLiteral("b"), 179), textRow(QStringLiteral("c"), 359) });
    EXPECT_EQ(model.index(0).data(MCChatDialogModel::CellIdentifierRole).toString(), QStringLiteral("cellLoadMore"));
    const auto shown = [&](int message) {
        return model.index(MCChatRules::separatorRowOf(message)).data(MCChatDialogModel::SeparatorShownRole).toBool();
    };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1)) << "179 s after the previous message";
    EXPECT_TRUE(shown(2)) << "180 s after the previous message";
    // Row 3 is the separator of message 1, since 2 * 1 + 1 = 3. A hidden separator keeps its row
    // and takes no height, so the row numbering stays regular.
    EXPECT_EQ(model.index(3).data(MCChatDialogModel::EstimatedHeightRole).toInt(), 0);

    // Taking "b" out puts "c" 359 s after "a": its separator is announced and shows.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.applySnapshot({ textRow(QStringLiteral("a"), 0), textRow(QStringLiteral("c"), 359) });
    EXPECT_TRUE(shown(1));
    bool separatorAnnounced = false;
    for (const auto& args : changed) {
        // It is enough that one of the signals starts at the separator. The view learns from it
        // that the row has to be measured and painted again, as c itself did not change.
        separatorAnnounced = separatorAnnounced || args.at(0).toModelIndex().row() == MCChatRules::separatorRowOf(1);
    }
    EXPECT_TRUE(separatorAnnounced);

    // The page overlaps the list and is out of time order: a is already shown and z is 900 s
    // older. The return value counts the messages really inserted, here 1, and z ends up in front
    // of a.
    EXPECT_EQ(model.prependRows({ textRow(QStringLiteral("a"), 0), textRow(QStringLiteral("z"), -900) }), 1)
        << "older messages already shown are not inserted twice";
    EXPECT_EQ(idsOf(model), QStringList({ QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("c") }));
}

TEST(ChatDialogModel, PagesPrependedOneAfterAnotherKeepOrderIdsAndRowsInPlace)
{
    MCChatDialogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The newest page, then older pages in front of it, as scrolling up reads them.
    const int pages = 30;
    const int perPage = 50;
    // Page p holds the ids p * 50 to p * 50 + 49 at one message a minute, so id, time order and
    // final index are the same number once all pages are in.
    const auto page = [&](int p) {
        QList<MCChatRow> out;
        for (int i = p * perPage; i < (p + 1) * perPage; ++i) {
            out.append(textRow(QString::number(i), i * 60));
        }
        return out;
    };
    model.applySnapshot(page(pages - 1));
    // The address of the newest message is kept on purpose. Each prepend has to leave rows already
    // loaded at the same place in memory, so a store that moves its elements when it grows at the
    // front fails the comparison below.
    const MCChatRow* newest = &model.messageAt(model.messageCount() - 1);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    for (int p = pages - 2; p >= 0; --p) {
        ASSERT_EQ(model.prependRows(page(p)), perPage);
    }
    // The first page came in as a snapshot before the spy existed, so 29 prepends give 29 signals.
    // One signal per page of 50 messages also means that views react once per page instead of once
    // per message.
    EXPECT_EQ(inserts.count(), pages - 1) << "one insert per page";
    EXPECT_EQ(&model.messageAt(model.messageCount() - 1), newest) << "rows loaded before stay where they are";
    ASSERT_EQ(model.messageCount(), pages * perPage);
    for (int i = 0; i < model.messageCount(); ++i) {
        ASSERT_EQ(model.messageAt(i).msgId, QString::number(i));
        // The lookup from id to row has to follow each prepend: the message with index 0 now had a
        // different index, or none, while newer pages were the first ones.
        ASSERT_EQ(model.cellRowOfMessage(QString::number(i)), MCChatRules::cellRowOf(i));
    }

    // Taken out of the middle, then newer ones added: every id still finds its row.
    model.removeMessage(QStringLiteral("777"));
    EXPECT_EQ(model.appendRows({ textRow(QStringLiteral("new"), pages * perPage * 60) }), 1);
    EXPECT_EQ(model.cellRowOfMessage(QStringLiteral("777")), -1);
    EXPECT_EQ(model.cellRowOfMessage(QStringLiteral("776")), MCChatRules::cellRowOf(776));
    // With 777 gone, the messages behind it move up by one, so id 778 has index 777 and its cell
    // is row 2 * 777 + 2 = 1556. Ids in front of the gap keep their rows.
    EXPECT_EQ(model.cellRowOfMessage(QStringLiteral("778")), MCChatRules::cellRowOf(777));
    EXPECT_EQ(model.cellRowOfMessage(QStringLiteral("new")), MCChatRules::cellRowOf(model.messageCount() - 1));
    EXPECT_EQ(model.messageAt(0).msgId, QStringLiteral("0"));
}

namespace {

// A table of the chat's delegates at a fixed size, without a dialog around it.
struct TableFixture {
    explicit TableFixture(int width = 600, int height = 400)
    {
        // The width fixes the text measurements, so each test picks it. The viewport gets its
        // final size when the widget is shown, since Qt holds back the resize event of a hidden
        // widget until then; that is why show() ends the constructor.
        view.resize(width, height);
        // The keys have to match the strings the model returns for CellIdentifierRole, which is
        // how a row finds its delegate. A cell kind that is given no key here would not be drawn
        // by a chat delegate of this fixture.
        const auto kind = [](MCChatCellKind k) { return QStringLiteral("kind%1").arg(int(k)); };
        view.setDelegateForKey(kind(MCChatCellKind::Text), new MCChatTextCellDelegate(false, nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Unsupported), new MCChatTextCellDelegate(true, nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Revoke), new MCChatNoticeCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::GroupSystem), new MCChatNoticeCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Image), new MCChatImageCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Voice), new MCChatVoiceCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::File), new MCChatFileCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Agora), new MCChatAgoraCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::GPS), new MCChatGPSCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::URL), new MCChatCardCellDelegate(false, nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Vote), new MCChatCardCellDelegate(true, nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::ShortVideo), new MCChatShortVideoCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::Article), new MCChatArticleCellDelegate(nullptr, nullptr, &view));
        view.setDelegateForKey(kind(MCChatCellKind::NetworkError), new MCChatNetworkErrorCellDelegate(&view));
        view.setDelegateForKey(kind(MCChatCellKind::None), new MCChatEmptyCellDelegate(&view));
        // One delegate serves the three keys of rows that are not messages: the time separators
        // and the two forms of row 0.
        auto* time = new MCChatTimeCellDelegate(&view);
        for (const char* key : { "cellTime", "cellLoadMore", "cellNoData" }) {
            view.setDelegateForKey(QString::fromLatin1(key), time);
        }
        view.setModel(&model);
        view.show();
    }
    // Replaces whatever the model held with this one message and asks its delegate directly, so
    // the result does not come from a height stored in the view. The message stays in the model
    // afterwards, and callers may go on using index 2.
    int measuredHeight(const MCChatRow& row)
    {
        model.applySnapshot({ row });
        view.doItemsLayout();
        const QModelIndex cell = model.index(2);
        QStyleOptionViewItem option;
        // The width is what the measurement depends on. The height of 10 is a placeholder, as the
        // height is the answer being asked for.
        option.rect = QRect(0, 0, view.viewport()->width(), 10);
        return view.itemDelegateForIndex(cell)->sizeHint(option, cell).height();
    }
    MCChatDialogModel model;
    MCChatTableView view;
};

// The kind is set after textRow, so the row still carries a text body whatever its kind is. The id
// comes from the kind, so two rows of one kind share an id and must not go into the same snapshot.
MCChatRow kindRow(qint64 kind, qint64 direction = MCDirection::Incoming)
{
    MCChatRow r = textRow(QStringLiteral("k%1").arg(kind), 0, QStringLiteral("a"), direction);
    r.mimeType = kind;
    return r;
}

} // namespace

TEST(ChatRowHeights, FixedAndMeasuredHeightsPerKind)
{
    TableFixture table(900, 600);
    const int w = table.view.viewport()->width();
    // The viewport has to be as wide as the table, without frame or scroll bar, because the widths
    // below, such as W - 135, are worked out from it.
    ASSERT_EQ(w, 900);
    const struct {
        qint64 kind;
        int height;
    } fixed[] = { { MCMimeType::Voice, 75 }, { MCMimeType::VideoCall, 70 }, { MCMimeType::AudioCall, 70 },
        { MCMimeType::Location, 220 }, { MCMimeType::File, 80 }, { MCMimeType::Link, 90 }, { MCMimeType::Vote, 90 },
        { MCMimeType::CAASCall, 90 }, { MCMimeType::TwilioCall, 90 }, { MCMimeType::NetworkError, 40 }, { 42, 20 } };
    for (const auto& c : fixed) {
        // The heights in the table hold for both directions, so each kind is measured once sent
        // and once received.
        for (qint64 direction : { 0, 1 }) {
            EXPECT_EQ(table.measuredHeight(kindRow(c.kind, direction)), c.height) << "kind " << c.kind;
        }
    }
    // Text rows: the text measured at the width it is drawn at, W - 135 (sent: W - 175), plus
    // 48, at least 71.
    MCChatTextCellDelegate text(false, nullptr, nullptr, nullptr);
    MCChatTextCellDelegate unsupported(true, nullptr, nullptr, nullptr);
    const MCChatRow letter = kindRow(MCMimeType::Text);
    // At a width of 900 a received text is measured at 765 points and a sent one at 725. A single
    // letter is too low to matter with its 48 added, so the minimum of 71 decides its row.
    EXPECT_EQ(table.measuredHeight(letter), std::max(int(text.textSize(letter, w - 135).height()) + 48, 71));
    const MCChatRow lottery = kindRow(MCMimeType::Lottery, 0);
    EXPECT_EQ(table.measuredHeight(lottery), std::max(int(unsupported.textSize(lottery, w - 175).height()) + 48, 71));
    EXPECT_GE(table.measuredHeight(letter), 71);
    // A long text grows the row by its lines.
    MCChatRow longText = textRow(QStringLiteral("long"), 0, QString(400, QChar(u'字')));
    const int longHeight = table.measuredHeight(longText);
    EXPECT_GT(longHeight, 71 + 40);
    longText.direction = MCDirection::Outgoing;
    // Equal is allowed: the narrower width may need no further line, but it can never need fewer.
    EXPECT_GE(table.measuredHeight(longText), longHeight) << "sent text is measured 40 points narrower";

    MCChatRow image = kindRow(MCMimeType::Image);
    image.mediaSize = QSizeF(4000, 3000);
    // 293.5 + 20 = 313.5, and the row takes the next whole number so that the picture is not cut.
    EXPECT_EQ(table.measuredHeight(image), 314); // 293.5 high, plus 20
    image.mediaSize = QSizeF(10, 10);
    // A tiny picture is not shown at its own size: 70 less the same 20 leaves a box 50 high for a
    // picture of 10 by 10.
    EXPECT_EQ(table.measuredHeight(image), 70);

    MCChatRow notice = kindRow(MCMimeType::Revoked);
    notice.text.clear();
    EXPECT_EQ(table.measuredHeight(notice), 40);
    notice.text = QStringLiteral("您撤回了一条消息");
    const int oneLine = table.measuredHeight(notice);
    EXPECT_GT(oneLine, 40);
    notice.text = QString(300, QChar(u'长'));
    EXPECT_GT(table.measuredHeight(notice), oneLine) << "a long notice wraps at W - 60";

    MCChatRow article = kindRow(MCMimeType::Article);
    article.title = QStringLiteral("标题");
    const int noCover = table.measuredHeight(article);
    article.imageURL = QUrl(QStringLiteral("http://127.0.0.1/cover.png"));
    const int withCover = table.measuredHeight(article);
    // At a width of 900 the cover is 0.53333 * 731, about 389.9 high, so the row grows by about
    // 369.9. The tolerance covers the rounding of the two row heights to whole numbers.
    EXPECT_NEAR(withCover - noCover, 0.53333 * (w - 169) - 20, 1.5) << "the cover, less the 20 points of a card without one";
}

namespace {

// One text row drawn by the table's own delegate into an image of the height the table gives it.
struct DrawnCell {
    QImage image;
    MCChatCellLayout layout;
};

// Measures before drawing: the height from sizeHint sets the size of the image and of the layout
// returned, so the layout's coordinates are the image's pixels. The row's delegate has to derive
// from MCAbstractCellDelegate, as the cast is not checked at run time.
DrawnCell drawCell(TableFixture& table, const MCChatRow& row)
{
    table.model.applySnapshot({ row });
    table.view.doItemsLayout();
    const QModelIndex index = table.model.index(2);
    auto* delegate = static_cast<MCAbstractCellDelegate*>(table.view.itemDelegateForIndex(index));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, table.view.viewport()->width(), 10);
    option.rect.setHeight(delegate->sizeHint(option, index).height());
    DrawnCell cell{ QImage(option.rect.size(), QImage::Format_RGB32), delegate->layout(row, QSizeF(option.rect.size())) };
    // A new QImage holds undefined pixels, and the tests take white to mean that nothing was drawn
    // there, so the fill has to come before painting.
    cell.image.fill(Qt::white);
    QPainter painter(&cell.image);
    delegate->paint(&painter, option, index);
    return cell;
}

// The box around the pixels that pass the test (empty when none do).
template <typename Test> QRect pixelsWhere(const QImage& image, const QRect& area, Test test)
{
    QRect box;
    // bottom() and right() of a QRect name the last pixel inside it, hence <= and the image's size
    // minus 1.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            if (test(line[x])) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Mixes Chinese, which can break between characters, with English words and punctuation, so both
// kinds of line break occur. The result is cut to exactly 5000 UTF-16 units.
QString longMixedText()
{
    QString text;
    while (text.size() < 5000) {
        text += QStringLiteral("会议纪要 the quarterly figures were reviewed, 下周一前请各组提交预算。");
    }
    return text.left(5000);
}

struct DrawnTextCase {
    const char* name;
    QString text;
    qint64 direction;
    bool group;
};

void PrintTo(const DrawnTextCase& c, std::ostream* os) { *os << c.name; }

class DrawnTextCellTest : public ::testing::TestWithParam<DrawnTextCase> {};

} // namespace

// What the table is told (the row's height) and what the cell draws agree: the bubble ends 14
// above the row's end, the text stays inside the bubble and the cell, the sender's name is whole.
TEST_P(DrawnTextCellTest, TheBubbleFillsItsRowAndHoldsItsText)
{
    const DrawnTextCase& c = GetParam();
    const bool out = c.direction == MCDirection::Outgoing;
    // Two widths make the same text wrap at different places, so a height that fits at one width
    // by chance is found out at the other.
    for (const int width : { 600, 900 }) {
        TableFixture table(width, 400);
        MCChatRow row = textRow(QStringLiteral("t"), 0, c.text, c.direction);
        if (c.group) {
            // The sender's name needs room above the bubble, so the name checks further down look
            // at the strip between the cell's top and the bubble.
            row.chatType = MCChatType::Group;
            row.from = QStringLiteral("u1003");
            row.senderName = QStringLiteral("王小明 Wang Xiaoming");
        }
        const DrawnCell cell = drawCell(table, row);
        const QImage& image = cell.image;
        if (qEnvironmentVariableIsSet("DUMP_CELLS")) {
            image.save(QStringLiteral("/tmp/i45b/%1-%2.png").arg(QString::fromLatin1(c.name)).arg(width));
        }
        // The layout uses fractions. The aligned rectangle is the smallest whole one around the
        // bubble, so its edges may lie up to a pixel outside what is painted, which explains the
        // tolerances and small insets below.
        const QRect bubble = cell.layout.content.toAlignedRect();
        const auto white = [](QRgb p) { return p == qRgb(255, 255, 255); };
        // Looks at the three lowest pixel rows of the bubble, 12 in from either side to keep away
        // from its rounded corners. Without this check, a bubble painted shorter than its layout
        // would pass the blank-below test that follows.
        ASSERT_FALSE(pixelsWhere(image, QRect(bubble.left() + 12, bubble.bottom() - 2, bubble.width() - 24, 3),
            [&](QRgb p) { return !white(p); }).isEmpty()) << width << ": the bubble's foot is drawn there";
        EXPECT_NEAR(image.height() - 1 - bubble.bottom(), 14, 1.5) << width << ": nothing but the margin under the bubble";
        // Starts one pixel lower than the first row under the bubble, to pass over a softened
        // edge. The rectangle is taller than the rest of the image, which pixelsWhere clips.
        EXPECT_TRUE(pixelsWhere(image, QRect(0, bubble.bottom() + 2, width, image.height()), [&](QRgb p) { return !white(p); })
                        .isEmpty())
            << width << ": below the bubble, blank";
        EXPECT_LE(bubble.right(), width - (out ? 58 : 40)) << width << ": the bubble stays clear of the right edge";
        // The text, from its ink inside the bubble (dark on a received one, white on a sent one).
        const QRect ink = pixelsWhere(image, bubble.adjusted(4, 4, -4, -4),
            [out](QRgb p) { return out ? qGray(p) > 0xE0 : qGray(p) < 0x90; });
        ASSERT_FALSE(ink.isEmpty()) << width;
        EXPECT_LT(bubble.bottom() - ink.bottom(), 10 + 2 * 6 + QFontMetrics(MCMessageConfig::getChatFont()).height())
            << width << ": the last line sits at the bubble's foot, no empty strip";
        EXPECT_GT(ink.height(), QFontMetrics(MCMessageConfig::getChatFont()).height() * 2) << width << ": it wraps";
        const QRect beside(bubble.right() + 1, bubble.top(), width - bubble.right() - 1, bubble.height());
        // A sent message passes here whatever the strip holds, because its avatar stands to the
        // right of the bubble. For a received one the strip has to be blank.
        EXPECT_TRUE(pixelsWhere(image, beside, [&](QRgb p) { return !white(p); }).isEmpty() || out)
            << width << ": nothing beyond the bubble";
        if (c.group) {
            // The name is drawn in a middle grey, so both white and dark pixels are left out. Ink
            // in the image's very first row would mean that the cell's top cuts the name, hence
            // the demand that it begins below row 0.
            const QRect name = pixelsWhere(image, QRect(0, 0, width, bubble.top()),
                [](QRgb p) { return p != qRgb(255, 255, 255) && qGray(p) > 0x70 && qGray(p) < 0xE0; });
            ASSERT_FALSE(name.isEmpty()) << width;
            EXPECT_GT(name.top(), 0) << width << ": not cut by the cell's top";
            EXPECT_LT(name.bottom(), bubble.top() - 1) << width << ": not cut by the bubble";
            const QFontMetrics metrics(UICommon::getThinFont(11));
            // One pixel less is allowed, since a softened outer row can be too pale to count as
            // ink.
            EXPECT_GE(name.height(), metrics.tightBoundingRect(row.senderName).height() - 1) << width << ": whole";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawnTextCellTest,
    ::testing::Values(DrawnTextCase{ "LongReceived", longMixedText(), MCDirection::Incoming, false },
        DrawnTextCase{ "LongSent", longMixedText(), MCDirection::Outgoing, false },
        DrawnTextCase{ "WordWithoutSpaces", QStringLiteral("https://127.0.0.1/") + QString(400, u'a'), MCDirection::Incoming, false },
        DrawnTextCase{ "WordWithoutSpacesSent", QString(300, u'W'), MCDirection::Outgoing, false },
        DrawnTextCase{ "GroupSenderName", QStringLiteral("第一行\n第二行 gjpqy\n第三行"), MCDirection::Incoming, true }),
    [](const ::testing::TestParamInfo<DrawnTextCase>& info) { return std::string(info.param.name); });

// A bubble is as large as its text as the cell lays it out and draws it: names isolated, words
// running both ways. Every character of a short text is drawn, on one line, and the bubble is
// one line high, in either interface language.
TEST(ChatCellLayout, TheBubbleFollowsTheTextAsLaidOutInBothLanguages)
{
    const QString hebrew = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF");
    const QString arabic = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A \u062D\u0633\u0646");
    const QString mixedName = QStringLiteral("Mary Ann \u5468 ") + hebrew;
    const struct {
        const char* name;
        QString text;
        QStringList mentionNames;
    } cases[] = {
        { "mixedNameThenOK", QStringLiteral("\u6536\u5230 @") + mixedName + QStringLiteral(" OK"), { mixedName } },
        { "arabicNameThenOK", QStringLiteral("@") + arabic + QStringLiteral(" \u6536\u5230 OK"), { arabic } },
        { "hebrewWordsThenOK", hebrew + QStringLiteral(" said yes, OK"), {} },
        { "overrideToTheEnd", QStringLiteral("\u202EAli Hassan OK"), {} },
        { "twoMentions", QStringLiteral("@") + arabic + QStringLiteral(" @") + mixedName + QStringLiteral(" OK"),
            { arabic, mixedName } },
    };
    // Painted lines come in visual order, where words written right to left are reversed. Spaces
    // and invisible direction marks are dropped and the rest is sorted, so "OK ab" and "baKO"
    // compare equal while a missing or doubled character still shows.
    const auto characters = [](QString text) {
        text.removeIf([](QChar c) { return c.isSpace() || c.category() == QChar::Other_Format; });
        std::sort(text.begin(), text.end());
        return text;
    };
    for (const char* language : { "zh", "en" }) {
        I18NUtil::setLanguage(QString::fromLatin1(language));
        for (const auto& c : cases) {
            for (const qint64 direction : { MCDirection::Incoming, MCDirection::Outgoing }) {
                SCOPED_TRACE(std::string(language) + " " + c.name + (direction == MCDirection::Outgoing ? " sent" : " received"));
                TableFixture table(900, 400);
                MCChatRow row = textRow(QStringLiteral("b"), 0, c.text, direction);
                row.chatType = MCChatType::Group;
                row.mentionNames = c.mentionNames;
                // This also puts the row into the model, and index 2 below refers to it, so it has
                // to run before the delegate is looked up.
                const int height = table.measuredHeight(row);
                auto* delegate = static_cast<MCAbstractCellDelegate*>(table.view.itemDelegateForIndex(table.model.index(2)));
                const MCChatCellLayout lay = delegate->layout(row, QSizeF(table.view.viewport()->width(), height));
                QStyleOptionViewItem option;
                option.rect = QRect(0, 0, table.view.viewport()->width(), height);
                // Painting goes through a callback, so the helper can report the text that reached
                // the painter, line by line. That shows characters lost in drawing, which the
                // layout's size alone would not reveal.
                const QStringList lines = corvanel::test::DrawnText::visualLinesPainted(option.rect.size(), [&](QPainter& painter) {
                    delegate->paint(&painter, option, table.model.index(2));
                });
                EXPECT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
                EXPECT_EQ(characters(lines.join(QString())), characters(c.text)) << lines.join(u'|').toStdString();
                const int lineHeight = QFontMetrics(MCMessageConfig::getChatFont()).lineSpacing();
                EXPECT_LT(lay.picture.height(), 2 * lineHeight) << "one line high";
                EXPECT_GE(lay.picture.height(), lineHeight - 1);
                // The bubble adds 10 above and 10 below the text.
                EXPECT_NEAR(lay.content.height(), lay.picture.height() + 20, 0.5);
            }
        }
    }
    // The language is shared by the whole program and would carry over to later tests. The loop
    // above uses only non-fatal checks, so a failing case still gets here.
    I18NUtil::setLanguage({});
}

TEST(ChatCellLayout, TextCellGeometryOfASentLetter)
{
    MCChatTextCellDelegate delegate(false, nullptr, nullptr, nullptr);
    const MCChatRow sent = textRow(QStringLiteral("s"), 0, QStringLiteral("a"), MCDirection::Outgoing);
    const MCChatCellLayout lay = delegate.layout(sent, QSizeF(600, 71));
    const QSizeF size = delegate.textSize(sent, 600 - 175);
    // The x positions below are worked out from a width of 17, so a different one ends the test
    // here instead of failing each of them.
    ASSERT_EQ(size.width(), 17) << "one letter takes the minimum width";
    EXPECT_DOUBLE_EQ(lay.picture.left(), 501); // 600 - 82 - 17
    // The bubble begins 8 left of the text, 501 - 8 = 493, and is 49 wide, which is the text's 17
    // plus 32. It ends at 542, leaving 58 up to the cell's edge.
    EXPECT_DOUBLE_EQ(lay.content.left(), 493);
    EXPECT_DOUBLE_EQ(lay.content.right(), 542);
    EXPECT_DOUBLE_EQ(lay.content.top(), 14);
    EXPECT_DOUBLE_EQ(lay.content.bottom(), 14 + size.height() + 20);
    EXPECT_DOUBLE_EQ(lay.spinnerX, 471);
    EXPECT_DOUBLE_EQ(lay.readStateX, 471);
    const MCChatCellLayout rec = delegate.layout(textRow(QStringLiteral("r"), 0, QStringLiteral("a")), QSizeF(600, 71));
    EXPECT_DOUBLE_EQ(rec.content.left(), 62);
    EXPECT_LT(rec.spinnerX, 0) << "received messages have no spinner";
    // Bubble start, bubble width and a gap of 30 give 141, so the read state stands to the right
    // of a received bubble. For the sent one above it lies to the left, at 493 - 22 = 471.
    EXPECT_DOUBLE_EQ(rec.readStateX, 62 + 49 + 30);
}

TEST(ChatCellLayout, VoiceFileAndArticlePlaces)
{
    MCChatRow voice = kindRow(MCMimeType::Voice, MCDirection::Outgoing);
    const double w = 600;
    // The bubble's width depends on the duration, so the label is checked by its distance from the
    // logo and not by its own x. The distance is 34 for 5 s and 40 for 15 s, whose number has two
    // digits.
    for (const auto& [duration, gap] : { std::pair { 5.0, 34.0 }, std::pair { 15.0, 40.0 } }) {
        voice.duration = duration;
        const double b = MCChatRules::voiceBubbleWidth(duration);
        const double logo = (w - 82 - b) + 32;
        EXPECT_DOUBLE_EQ(logo - MCChatVoiceCellDelegate::durationX(voice, w), gap) << duration << " s";
    }
    MCChatRow file = kindRow(MCMimeType::File);
    file.fileName = QStringLiteral("a.pdf");
    EXPECT_DOUBLE_EQ(MCChatFileCellDelegate::nameWidth(file, 900), 150) << "a short name still gets 150 points";
    file.fileName = QString(200, QChar(u'名'));
    // The name gets the cell's width less 240 plus 8, which is 668 at a width of 900, and a longer
    // name does not widen the card any further.
    EXPECT_DOUBLE_EQ(MCChatFileCellDelegate::nameWidth(file, 900), 900 - 240 + 8);

    MCChatArticleCellDelegate article(nullptr, nullptr, nullptr);
    MCChatRow sentArticle = kindRow(MCMimeType::Article, MCDirection::Outgoing);
    sentArticle.remoteUnread = 0;
    for (double width : { 500.0, 900.0 }) {
        // The place is the same in both cells, so it does not depend on the width.
        EXPECT_DOUBLE_EQ(article.layout(sentArticle, QSizeF(width, 200)).readStateX, 54);
    }
}

// A file card draws its name whole: the foot of the line, where underscores lie, is not cut off
// (a name with underscores showed them as spaces). The same name with spaces shows what the
// letters alone ink; the underscores' ink lies below it.
TEST(ChatFileCell, TheNameIsDrawnWithItsUnderscores)
{
    const struct {
        const char* name;
        QString fileName;
        qint64 direction;
    } cases[] = {
        { "received", QStringLiteral("a_b_c.txt"), MCDirection::Incoming },
        { "sent", QStringLiteral("a_b_c.txt"), MCDirection::Outgoing },
        { "received, mixed", QStringLiteral("季度_total_v2.txt"), MCDirection::Incoming },
    };
    TableFixture table(900, 400);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool out = c.direction == MCDirection::Outgoing;
        // The name's ink: dark on a received card, white on a sent one.
        const auto nameInk = [&](const QString& fileName) {
            MCChatRow row = kindRow(MCMimeType::File, c.direction);
            row.fileName = fileName;
            row.fileSize = QStringLiteral("12 KB");
            const DrawnCell cell = drawCell(table, row);
            const QRect line = QRectF(cell.layout.picture.left() + 56, cell.layout.content.top(),
                MCChatFileCellDelegate::nameWidth(row, 900), 46 - cell.layout.content.top())
                                   .toAlignedRect();
            return std::pair { cell.image, pixelsWhere(cell.image, line, [out](QRgb p) { return out ? qGray(p) > 0xE0 : qGray(p) < 0x90; }) };
        };
        const auto [image, underscored] = nameInk(c.fileName);
        // Replacing each underscore by a space keeps the letters. This works as long as no letter
        // in the names reaches as low as an underscore, so new cases should avoid g, j, p, q and
        // y.
        const QRect letters = nameInk(QString(c.fileName).replace(u'_', u' ')).second;
        ASSERT_FALSE(letters.isEmpty());
        ASSERT_GT(underscored.bottom(), letters.bottom()) << "the underscores show below the letters";
        // Each underscore, whole: a line at least half its width below the letters' ink.
        const QRect foot(underscored.left(), letters.bottom() + 1, underscored.width(), underscored.bottom() - letters.bottom());
        // Takes the fullest pixel row, since an underscore is a thin line and the other rows of
        // the strip hold little or no ink. Both names have two underscores, so the row needs at
        // least the width of one.
        int inked = 0;
        for (int y = foot.top(); y <= foot.bottom(); ++y) {
            int inRow = 0;
            for (int x = foot.left(); x <= foot.right(); ++x) {
                const int gray = qGray(image.pixel(x, y));
                inRow += out ? gray > 0xE0 : gray < 0x90;
            }
            inked = std::max(inked, inRow);
        }
        const double underscore = QFontMetricsF(UICommon::getThinFont(14)).horizontalAdvance(u'_');
        EXPECT_GE(inked, int(c.fileName.count(u'_') * underscore / 2));
    }
}

TEST(ChatCellLayout, PictureBubbleTailOnTheAvatarSide)
{
    // The rectangle spans x from 64 to 164. The probe 5 inside the tail side, at x = 159 or 69, is
    // in the path at the tail's height, 26 below the top, and outside it at 50, where the body
    // ends 11 before the edge.
    const QRectF r(64, 10, 100, 80);
    const QPainterPath sent = MCAbstractCellDelegate::pictureBubblePath(r, true);
    const QPainterPath received = MCAbstractCellDelegate::pictureBubblePath(r, false);
    EXPECT_TRUE(sent.contains(QPointF(r.right() - 5, r.top() + 26))) << "sent tail on the right, 26 below the top";
    EXPECT_FALSE(sent.contains(QPointF(r.right() - 5, r.top() + 50))) << "the body ends 11 points short of the edge";
    EXPECT_TRUE(received.contains(QPointF(r.left() + 5, r.top() + 26))) << "received tail on the left";
    EXPECT_FALSE(received.contains(QPointF(r.left() + 5, r.top() + 50)));
    // On the side without a tail, the body reaches closer to the edge than 5 points.
    EXPECT_TRUE(sent.contains(QPointF(r.left() + 5, r.top() + 50)));
}

// Qt scales a picture drawn scaled on its global thread pool while the GUI thread waits; with
// that pool taken by the program's own background work (a directory change), a chat row with
// its sender's picture must still paint, the picture and all.
TEST(ChatCellLayout, ARowWithItsSendersPicturePaintsWhileThePoolIsTaken)
{
    TableFixture table(600, 400);
    const MCChatRow row = textRow(QStringLiteral("a"), 0);
    // Drawn once while the pool is still free, so the draw under test repeats one that has already
    // worked and differs only in the pool being taken.
    drawCell(table, row);

    QThreadPool* pool = QThreadPool::globalInstance();
    std::mutex lock;
    std::condition_variable changed;
    int taken = 0;
    bool released = false;
    bool gaveUp = false;
    // One task for each thread the pool may run leaves none free. Each task waits on the condition
    // variable, which gives up the mutex, so the others can enter and count themselves.
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([&] {
            std::unique_lock guard(lock);
            ++taken;
            changed.notify_all();
            // Let go after a while in any case, so a paint that waits for the pool ends.
            if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; })) {
                gaveUp = true;
            }
        });
    }
    {
        std::unique_lock guard(lock);
        // The same condition variable carries both the count and the release, so each waiter tests
        // its own condition and notify_all is used. Painting must not begin before the last thread
        // is taken.
        changed.wait(guard, [&] { return taken == pool->maxThreadCount(); });
    }
    const DrawnCell cell = drawCell(table, row);
    {
        std::lock_guard guard(lock);
        // Set under the mutex, so that a task cannot check the flag and then miss the notification
        // before it starts to wait.
        released = true;
    }
    changed.notify_all();
    // The tasks refer to local variables of this test, so they have to end before it returns.
    // After this wait gaveUp can be read without the mutex.
    pool->waitForDone();
    EXPECT_FALSE(gaveUp) << "the paint waited for the pool";
    // The placeholder's grey beside its head, inside the circle; white outside it.
    const QPoint avatar(14, 14);
    // The probe at (20, 34) lies inside the avatar's circle, and the one at (15, 15) lies in the
    // corner of its square that the circle leaves out.
    EXPECT_NE(cell.image.pixel(avatar + QPoint(6, 20)), qRgb(255, 255, 255)) << "the picture is drawn";
    EXPECT_EQ(cell.image.pixel(avatar + QPoint(1, 1)), qRgb(255, 255, 255)) << "cut to a circle";
}

// Qt fills and scales large areas in parallel on its global pool while the GUI thread waits:
// with every one of the program's workers busy (eight phone photos being decoded), a repaint
// of the chat, a large fill and a smooth scale still go at once.
TEST(ChatTableView, ARepaintDoesNotWaitBehindTheProgramsBackgroundWork)
{
    TableFixture table(600, 400);
    const MCChatRow row = textRow(QStringLiteral("a"), 0);
    drawCell(table, row);

    // The test relies on the global queue running one block per core at the same time. With fewer
    // threads, the first blocks would give up after 10 s to let the rest in, and gaveUp would not
    // stay 0.
    const int workers = QThread::idealThreadCount();
    std::mutex lock;
    std::condition_variable changed;
    int taken = 0;
    bool released = false;
    int gaveUp = 0;
    for (int i = 0; i < workers; ++i) {
        corvanel::Dispatch::global([&] {
            std::unique_lock guard(lock);
            ++taken;
            changed.notify_all();
            // Let go after a while in any case, so a paint that waits for the workers ends.
            if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; })) {
                ++gaveUp;
            }
        });
    }
    {
        std::unique_lock guard(lock);
        // The count has to be complete before the clock starts, or a worker still free could help
        // the paint and the test would show nothing.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return taken == workers; }));
    }
    QElapsedTimer painting;
    painting.start();
    const DrawnCell cell = drawCell(table, row);
    // The image is created with undefined content and filled whole, so the one colour holds
    // everywhere and the scaled copy can be checked at a single pixel.
    QImage large(2400, 1800, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&large);
        painter.fillRect(large.rect(), QColor(10, 120, 200));
    }
    const QImage scaled = large.scaled(1200, 900, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    table.view.grab();
    // Taken before the release, so time spent waiting for a worker would be part of it. The limit
    // of 5000 ms is half of what the workers wait before they give up.
    const qint64 tookMs = painting.elapsed();
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    // The wait comes first because the workers write gaveUp, which is then read without the mutex.
    ASSERT_TRUE(corvanel::Dispatch::waitForGlobal(30000));
    EXPECT_EQ(gaveUp, 0) << "the paint waited for the program's workers";
    EXPECT_LT(tookMs, 5000);
    // Both images are 4:3, so the copy is exactly 1200 by 900 and (600, 450) is its middle. Smooth
    // scaling of an opaque single colour has to return that colour.
    EXPECT_EQ(scaled.pixelColor(600, 450), QColor(10, 120, 200));
    EXPECT_FALSE(cell.image.isNull());
}

// Measuring a text means laying it out, which is too slow for 200,001 rows at once. The rows out
// of view take an estimated height until they are scrolled to.
TEST(ChatTableView, MeasuresOnlyTheRowsInViewOfAHundredThousand)
{
    TableFixture table(600, 400);
    QList<MCChatRow> many;
    many.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        many.append(textRow(QString::number(i), i * 60, QStringLiteral("第 %1 条").arg(i)));
    }
    table.model.applySnapshot(many);
    table.view.doItemsLayout();
    table.view.scrollToBottom();
    // A text row is at least 71 high, so a view 400 high holds few of them. The limit is well
    // above that number and far below the row count, so it fails if measuring depends on the
    // length of the list.
    EXPECT_LT(table.view.measuredCount(), 100) << "rows out of view are laid out at their estimate";
    EXPECT_TRUE(table.view.isAtBottom());
    const auto [first, last] = table.view.visibleRows();
    EXPECT_EQ(last, table.model.rowCount() - 1);
    for (int r = first; r <= last; ++r) {
        EXPECT_TRUE(table.view.isMeasured(r)) << "row " << r;
    }

    // Scrolling to the top measures the rows there, and only those.
    table.view.verticalScrollBar()->setValue(0);
    // Row 2 is the cell of the first message. The bar's move only brings it into view, and the
    // measuring may follow from the event loop, hence the wait.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return bool(table.view.isMeasured(2)); }));
    // Rows measured at the bottom still count, so the limit is twice the earlier one: two places
    // have been looked at, and the rows between them must have kept their estimates.
    EXPECT_LT(table.view.measuredCount(), 200);
}

TEST(ChatTableView, RowsMeasuredAboveTheViewKeepTheFirstVisibleRowInPlace)
{
    TableFixture table(600, 400);
    QList<MCChatRow> list;
    for (int i = 0; i < 400; ++i) {
        // Every third message is long and the others have two characters, so the real heights
        // differ widely and one estimate cannot fit them all. That makes the total height change
        // when rows are measured.
        list.append(textRow(QString::number(i), i * 600, QString(i % 3 == 0 ? 300 : 2, QChar(u'字'))));
    }
    table.model.applySnapshot(list);
    table.view.doItemsLayout();
    // Row 400 is the cell of message 199, in the middle of the list, so there is room to scroll
    // either way. Going 300 back up then brings rows into view that have not been measured.
    table.view.scrollTo(table.model.index(400), QAbstractItemView::PositionAtTop);
    table.view.verticalScrollBar()->setValue(table.view.verticalScrollBar()->value() - 300);
    // The rows now in view are still at their estimates; the first of them is the anchor.
    const int anchor = table.view.visibleRows().first;
    // Nothing may run the event loop between the scroll and this line, or the rows would be
    // measured before the starting position is noted.
    ASSERT_FALSE(table.view.isMeasured(anchor));
    // The anchor's distance from the top of the view, not its place in the content. When rows
    // change height both its top and the bar's value may change, but they have to change by the
    // same amount.
    const int before = table.view.rowTop(anchor) - table.view.verticalScrollBar()->value();
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return table.view.isMeasured(anchor); }));
    EXPECT_EQ(table.view.rowTop(anchor) - table.view.verticalScrollBar()->value(), before)
        << "measuring the rows in view keeps the first of them where it was";
}

TEST(ChatTableView, PinnedToTheBottomFollowsNewRowsAndScrolledUpStays)
{
    TableFixture table(600, 300);
    QList<MCChatRow> list;
    for (int i = 0; i < 50; ++i) {
        list.append(textRow(QString::number(i), i * 600));
    }
    table.model.applySnapshot(list);
    table.view.doItemsLayout();
    table.view.scrollToBottom();
    list.append(textRow(QStringLiteral("50"), 50 * 600));
    table.model.applySnapshot(list);
    // The new message arrives with an estimated height, and its real one changes the end of the
    // list. Checking the bottom only after the measuring proves that the view followed both
    // changes.
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return bool(table.view.isMeasured(table.model.rowCount() - 1)); }));
    EXPECT_TRUE(table.view.isAtBottom());

    table.view.scrollTo(table.model.index(10), QAbstractItemView::PositionAtTop);
    const int value = table.view.verticalScrollBar()->value();
    list.append(textRow(QStringLiteral("51"), 51 * 600));
    table.model.applySnapshot(list);
    // Compared at once, without running the event loop: adding a message at the end must not move
    // the bar by itself.
    EXPECT_EQ(table.view.verticalScrollBar()->value(), value) << "a list scrolled up does not jump";
    EXPECT_FALSE(table.view.isAtBottom());
}

TEST(ChatTableView, TextRowsMeasuredThroughTheBoundedCacheMatchAFreshMeasureAndKeepNoDocuments)
{
    TableFixture table(600, 400);
    // More rows than the cache holds sizes for (every drawn row takes two: its height and its
    // layout), of one to six lines, with faces and links, both directions.
    const int count = MCChatTextCellDelegate::kSizeCacheSize / 2 + 300;
    QList<MCChatRow> many;
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("第 %1 条 [微笑]").arg(i);
        for (int line = 0; line < i % 6; ++line) {
            text += QStringLiteral(" 一段会折行的文字 http://example.com/%1 and some words").arg(line);
        }
        many.append(textRow(QString::number(i), i * 60, text, i % 3 == 0 ? MCDirection::Outgoing : MCDirection::Incoming));
    }
    table.model.applySnapshot(many);
    table.view.doItemsLayout();

    // Scrolled through from the top to the end, every screen laid out and painted.
    QScrollBar* bar = table.view.verticalScrollBar();
    bar->setValue(0);
    while (true) {
        // Lets measuring that waits in the event loop run for this screen before it is painted,
        // which repaint() then does at once.
        QCoreApplication::processEvents();
        table.view.viewport()->repaint();
        // The maximum is read anew on each turn, as it changes when estimates give way to real
        // heights. setValue stops at the maximum, so the last screen is still processed and
        // painted before the loop ends.
        if (bar->value() >= bar->maximum()) {
            break;
        }
        bar->setValue(bar->value() + table.view.viewport()->height());
    }
    const int w = table.view.viewport()->width(); // less the scroll bar that came with the rows
    MCChatTextCellDelegate fresh(false, nullptr, nullptr, nullptr);
    auto* cached = static_cast<MCChatTextCellDelegate*>(table.view.itemDelegateForIndex(table.model.index(2)));
    int measured = 0;
    for (int i = 0; i < count; ++i) {
        const int row = MCChatRules::cellRowOf(i);
        const MCChatRow& message = table.model.messageAt(i);
        // This delegate sees each message here for the first time, so its height is a new
        // measurement and not the result of an earlier draw.
        const int afresh = fresh.rowHeight(message, w);
        if (table.view.isMeasured(row)) {
            ++measured;
            EXPECT_EQ(table.view.rowHeight(row), afresh) << "row " << i;
        }
        // Early rows have lost their cache entries by now and late ones may still have theirs.
        // Both ways have to give the same height, or a row would change size when it is scrolled
        // back into view.
        EXPECT_EQ(cached->rowHeight(message, w), afresh) << "row " << i << " measured again";
        EXPECT_EQ(cached->layout(message, QSizeF(w, afresh)).content, fresh.layout(message, QSizeF(w, afresh)).content)
            << "row " << i;
        // Checked last, after the row was drawn, measured and laid out, since any of these could
        // have left a document in the body. With long chats such documents would add up.
        const auto body = std::dynamic_pointer_cast<MCTextMessageBody>(message.body);
        ASSERT_TRUE(body);
        EXPECT_FALSE(body->keepsAttrText()) << "row " << i << " keeps a document of its own";
    }
    // Each step moves by one view height, so no row is passed over, and a row that leaves the view
    // has to keep its measured height.
    EXPECT_EQ(measured, count) << "every row was in view once";

    // A text that changes under the same id is measured anew, not taken from the cache.
    MCChatRow changed = many.at(count - 1);
    const int before = cached->rowHeight(changed, w);
    changed.text = QString(300, QChar(u'长'));
    changed.body = MCTextMessageBody::bodyWithStringText(changed.text);
    EXPECT_EQ(cached->rowHeight(changed, w), fresh.rowHeight(changed, w));
    // Both delegates have already measured the old text under this id, so if both reused it, the
    // equality above would still hold. Only the greater height proves that the new text was
    // measured.
    EXPECT_GT(cached->rowHeight(changed, w), before);
}

// A picture a pixel thin (1×65535, 65535×1) is drawn along its whole box, sent or received,
// while a photo keeps its bubble's rounded corners.
TEST(ChatCellLayout, AThinPictureIsDrawnAlongItsBox)
{
    struct Case {
        QSizeF size;
        qint64 direction;
        bool rounded;
    };
    const Case cases[] = {
        { QSizeF(1, 65535), MCDirection::Outgoing, false },
        { QSizeF(1, 65535), MCDirection::Incoming, false },
        { QSizeF(65535, 1), MCDirection::Outgoing, false },
        { QSizeF(65535, 1), MCDirection::Incoming, false },
        { QSizeF(4000, 3000), MCDirection::Outgoing, true },
    };
    const auto placeholder = [](QRgb p) { return p == qRgb(0xE9, 0xEB, 0xEF); };
    for (const Case& c : cases) {
        // A new table for each case, so the shared id of the image rows cannot bring over anything
        // from the case before.
        TableFixture table(600, 400);
        MCChatRow row = kindRow(MCMimeType::Image, c.direction);
        row.mediaSize = c.size;
        const DrawnCell cell = drawCell(table, row);
        const QRect box = cell.layout.picture.toAlignedRect();
        int covered = 0;
        // Used as a counter: ++covered runs only for pixels of the placeholder's colour, and the
        // returned box is ignored. No picture is given, so the placeholder fills the place where
        // it would be drawn.
        pixelsWhere(cell.image, box, [&](QRgb p) { return placeholder(p) && ++covered; });
        // The tenth that may be missing leaves room for a photo's rounded corners and for edges
        // that fall between pixels. A thin picture whose box is mostly cut away by the bubble's
        // shape stays far below the limit.
        EXPECT_GE(covered, box.width() * box.height() * 9 / 10)
            << c.size.width() << "x" << c.size.height() << " direction " << c.direction << ": " << covered
            << " pixels drawn in its " << box.width() << "x" << box.height() << " box";
        if (c.rounded) {
            // The top left corner is examined because the tail of a sent bubble is on the right.
            EXPECT_FALSE(placeholder(cell.image.pixel(box.topLeft()))) << "a photo's corner stays rounded off";
        }
    }
}

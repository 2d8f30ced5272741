// Typing after a right-to-left mention turned the whole input round: Qt takes a paragraph's
// direction from its first letter, the picked name's, though the name is isolated, so the words
// typed after it ran right to left. The input now takes it from the words outside the names, as
// the chat's bubbles do, and keeps each picked name one isolated run while the text around it is
// typed, deleted and undone. Beside it, the lists that draw such texts: a cut preview ends with
// its ellipsis where its reading ends, and a history row is as tall as the lines it draws.

#include "chat/MCChatSendRules.h"
#include "chat/MCChatTextView.h"
#include "chat/MCDialogCellDelegate.h"
#include "chat/MCDialogListModel.h"
#include "chat/MCHistoryMessagesVC.h"
#include "shell/IsolatedText.h"

#include "DrawnText.h"

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextMessageBody.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString kArabicName = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A \u062D\u0633\u0646"); // محمد علي حسن
const QString kHebrewName = QStringLiteral("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF \u05DC\u05D5\u05D9"); // דוד כהן לוי
const QString kOverrideName = QStringLiteral("\u202ELina Karim"); // shows as "miraK aniL"
const QString kMixedName = QStringLiteral("Anna Maria \u674E"); // Anna Maria 李

// The lines a conversation row draws at a width, as seen.
QStringList drawnRow(const MCDialogRow& row, int width)
{
    MCDialogCellDelegate delegate;
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(row), MCDialogListModel::RowRole);
    const QRect rect(0, 0, width, MCDialogCellDelegate::kRowHeight);
    return corvanel::test::DrawnText::visualLinesPainted(rect.size(), [&](QPainter& painter) {
        QStyleOptionViewItem option;
        option.rect = rect;
        delegate.paint(&painter, option, model.index(0, 0));
    });
}

bool isRightToLeftName(const QString& name)
{
    return name == kArabicName || name == kHebrewName;
}

// What a reader sees of a name on its own, left to right.
QString seenAlone(const QString& name)
{
    if (name == kMixedName) {
        return name;
    }
    QString reversed; // the right-to-left names and the overridden one: last character first
    for (auto c = name.crbegin(); c != name.crend(); ++c) {
        if (c->category() != QChar::Other_Format) {
            reversed += *c;
        }
    }
    return reversed;
}

// Types the text as key presses, as a keyboard does.
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == QLatin1Char('@') ? int(Qt::Key_At)
            : c == QLatin1Char(' ')           ? int(Qt::Key_Space)
            : (c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : 0);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void press(QWidget* widget, Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(widget, key, modifiers);
    }
}

// The input's first line as a reader sees it, left to right, spaces at the ends left out.
QString drawnLine(MCChatTextView& input)
{
    const QStringList lines = corvanel::test::DrawnText::visualLinesOf(input.viewport());
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) {
            return line.trimmed();
        }
    }
    return {};
}

// The direction the input's first paragraph was laid out in.
Qt::LayoutDirection laidOutDirection(MCChatTextView& input)
{
    input.document()->documentLayout()->documentSize(); // laid out
    const QTextBlock block = input.document()->firstBlock();
    return block.layout() ? block.layout()->textOption().textDirection() : Qt::LayoutDirectionAuto;
}

// Every mark the input put in pairs up in its paragraph, none holds an empty name.
bool marksPairUp(const QTextDocument& text)
{
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        int open = 0;
        int openedAt = -1;
        for (int p = block.position(); p < block.position() + block.length() - 1; ++p) {
            if (!MCChatMention::isMarkAt(text, p)) {
                continue;
            }
            if (text.characterAt(p) == IsolatedText::kPopDirectionalIsolate) {
                if (open == 0 || openedAt == p - 1) {
                    return false;
                }
                --open;
            } else {
                ++open;
                openedAt = p;
            }
        }
        if (open != 0) {
            return false;
        }
    }
    return true;
}

class RightToLeftInputTest : public ::testing::Test {
public: // the edits of a table reach them
    void SetUp() override
    {
        input.resize(900, 120);
        input.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));
        input.setFocus();
    }
    // Types "@" at the caret and picks the colleague, as the suggestion list does.
    void mention(const QString& name)
    {
        const EmployEntityPtr colleague = EmployEntity::employWithId(QStringLiteral("u7001"), name, QString(), QString(), QString());
        input.setAllMembers({ colleague });
        typeInto(&input, QStringLiteral("@"));
        input.atEmploy(colleague);
    }
    void moveCaret(int position)
    {
        QTextCursor cursor = input.textCursor();
        cursor.setPosition(position);
        input.setTextCursor(cursor);
    }

    MCChatTextView input;
};

} // namespace

// Each name × where it stands × what follows it: the paragraph reads in the direction of the
// words outside the name (the name's own when there are none), the name reads as on its own, and
// the words typed after it stay after it, in order.
TEST_F(RightToLeftInputTest, TheParagraphFollowsTheWordsOutsideTheName)
{
    const QString names[] = { kArabicName, kHebrewName, kOverrideName, kMixedName };
    const struct {
        const char* name;
        QString before; // typed first
        QString tail; // typed first too, after `before`; the name goes between them
    } positions[] = {
        { "start", QString(), QString() },
        { "middle", QStringLiteral("cc "), QStringLiteral(" ok") },
        { "end", QStringLiteral("cc "), QString() },
    };
    const struct {
        const char* name;
        QString text;
    } afters[] = {
        { "latin", QStringLiteral("please check the release notes") },
        { "chinese", QStringLiteral("\u8BF7\u67E5\u770B\u53D1\u5E03\u8BF4\u660E") }, // 请查看发布说明
        { "none", QString() },
    };
    for (const QString& name : names) {
        for (const auto& position : positions) {
            for (const auto& after : afters) {
                SCOPED_TRACE(testing::Message() << name.toStdString() << " / " << position.name << " / " << after.name);
                input.clear();
                typeInto(&input, position.before + position.tail);
                moveCaret(int(position.before.size()));
                mention(name);
                typeInto(&input, after.text);

                const QString outside = position.before + after.text + position.tail;
                const bool ownDirection = outside.trimmed().isEmpty();
                const Qt::LayoutDirection expected
                    = ownDirection && isRightToLeftName(name) ? Qt::RightToLeft : Qt::LeftToRight;
                EXPECT_EQ(laidOutDirection(input), expected);
                const QString seen = expected == Qt::RightToLeft
                    ? seenAlone(name) + QStringLiteral("@")
                    : (position.before + QStringLiteral("@") + seenAlone(name) + QStringLiteral(" ") + after.text + position.tail)
                          .trimmed();
                EXPECT_EQ(drawnLine(input), seen);
                EXPECT_TRUE(marksPairUp(*input.document()));
                // What leaves the input holds the text as written.
                EXPECT_EQ(MCChatMention::withoutMarks(*input.document())->toPlainText(),
                    position.before + QStringLiteral("@") + name + QStringLiteral(" ") + after.text + position.tail);
            }
        }
    }
}

// Deleting, cutting and undoing around a picked name: the name stays one isolated run (or stops
// being one as a whole), Backspace and Delete take the letter the reader sees rather than an
// invisible mark, and the paragraph keeps following the words outside the name.
TEST_F(RightToLeftInputTest, EditingAroundTheNameKeepsItWhole)
{
    const QString name = kArabicName;
    const QString typed = QStringLiteral(" please");
    const struct {
        const char* name;
        std::function<void(RightToLeftInputTest&)> edit;
        QString left; // the text as written afterwards
        QString seen; // as the reader sees it
        bool isolated; // the name (what is left of it) is still between marks
    } cases[] = {
        { "backspaceIntoTheName",
            [&](RightToLeftInputTest& t) { press(&t.input, Qt::Key_Backspace, int(typed.size()) + 1); },
            QStringLiteral("@") + name.chopped(1), seenAlone(name.chopped(1)) + QStringLiteral("@"), true },
        { "backspaceIntoTheNameThenType",
            [&](RightToLeftInputTest& t) {
                press(&t.input, Qt::Key_Backspace, int(typed.size()) + 1);
                typeInto(&t.input, QStringLiteral(" ok"));
            },
            QStringLiteral("@") + name.chopped(1) + QStringLiteral(" ok"),
            QStringLiteral("@") + seenAlone(name.chopped(1)) + QStringLiteral(" ok"), true },
        { "deleteAfterTheAt",
            [&](RightToLeftInputTest& t) {
                t.moveCaret(1);
                press(&t.input, Qt::Key_Delete);
            },
            QStringLiteral("@") + name.mid(1) + QStringLiteral(" ") + typed.mid(1),
            QStringLiteral("@") + seenAlone(name.mid(1)) + typed, true },
        { "cutFromInsideTheNameToTheEnd",
            [&](RightToLeftInputTest& t) {
                QTextCursor cursor = t.input.textCursor();
                cursor.setPosition(2 + 4); // "@", the mark and four letters
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                t.input.setTextCursor(cursor);
                t.input.cut();
                typeInto(&t.input, QStringLiteral(" ok"));
            },
            QStringLiteral("@") + name.left(4) + QStringLiteral(" ok"),
            QStringLiteral("@") + seenAlone(name.left(4)) + QStringLiteral(" ok"), true },
        { "cutFromTheStartIntoTheName",
            [&](RightToLeftInputTest& t) {
                QTextCursor cursor = t.input.textCursor();
                cursor.setPosition(0);
                cursor.setPosition(2 + 5, QTextCursor::KeepAnchor);
                t.input.setTextCursor(cursor);
                t.input.cut();
            },
            name.mid(5) + QStringLiteral(" ") + typed.mid(1), QString(), false },
        { "backspaceTheWholeName",
            [&](RightToLeftInputTest& t) {
                t.moveCaret(int(name.size()) + 3); // after the closing mark
                press(&t.input, Qt::Key_Backspace, int(name.size()));
            },
            QStringLiteral("@ ") + typed.mid(1), QStringLiteral("@ ") + typed.mid(1), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.clear();
        mention(name);
        typeInto(&input, typed.mid(1));
        c.edit(*this);
        EXPECT_EQ(MCChatMention::withoutMarks(*input.document())->toPlainText(), c.left);
        EXPECT_TRUE(marksPairUp(*input.document()));
        const QString plain = input.toPlainText();
        EXPECT_EQ(plain.count(IsolatedText::kFirstStrongIsolate) == 1, c.isolated) << plain.toStdString();
        if (!c.seen.isEmpty()) {
            EXPECT_EQ(drawnLine(input), c.seen);
        }
        EXPECT_EQ(laidOutDirection(input), IsolatedText::paragraphDirection(plain) == Qt::LayoutDirectionAuto
                ? input.document()->firstBlock().textDirection()
                : IsolatedText::paragraphDirection(plain));
        // Undone step by step, each state keeps the names whole and its direction.
        for (int step = 0; step < 100 && input.document()->isUndoAvailable(); ++step) {
            input.undo();
            EXPECT_TRUE(marksPairUp(*input.document())) << input.toPlainText().toStdString();
            const Qt::LayoutDirection rule = IsolatedText::paragraphDirection(input.toPlainText());
            if (rule != Qt::LayoutDirectionAuto) {
                EXPECT_EQ(laidOutDirection(input), rule) << input.toPlainText().toStdString();
            }
        }
        // Copied, it holds no mark.
        input.selectAll();
        input.copy();
        EXPECT_FALSE(std::any_of(QApplication::clipboard()->text().cbegin(), QApplication::clipboard()->text().cend(),
            [](QChar ch) { return IsolatedText::isIsolateControl(ch); }));
    }
}

// What a person sees of the input at one moment: the text with the names' marks, and the direction
// each paragraph is laid out in.
QString inputState(const QTextDocument& text)
{
    QString state = text.toPlainText();
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        state += block.textDirection() == Qt::RightToLeft ? QStringLiteral("|rtl") : QStringLiteral("|ltr");
    }
    return state;
}

// Undo and redo by keys go one step at a time both ways, whatever keeps the names whole after
// each edit. Every Ctrl+Z takes the input back to a state it had while it was written, further
// back each time, until it is empty; every Ctrl+Shift+Z brings those states back in turn until the
// text is whole. No state holds a name with one mark. Typing without names is grouped into steps
// as a plain text edit groups it.
TEST_F(RightToLeftInputTest, UndoAndRedoGoOneStepAtATimeBothWays)
{
    const auto paste = [](QTextEdit& edit, const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    };
    const auto composed = [](QTextEdit& edit, const QString& text) { // as an input method commits it
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&edit, &commit);
    };
    const struct {
        const char* name;
        std::function<void(QTextEdit&)> write; // `edit` is the input, or a plain text edit for a plain case
        bool plain; // no names: the same steps as a plain text edit
    } cases[] = {
        { "plainTextOverTwoLines",
            [](QTextEdit& edit) {
                typeInto(&edit, QStringLiteral("hello world"));
                press(&edit, Qt::Key_Return);
                typeInto(&edit, QStringLiteral("second line"));
            },
            true },
        { "aPastedText",
            [&](QTextEdit& edit) {
                typeInto(&edit, QStringLiteral("see "));
                paste(edit, QStringLiteral("the release notes\nby Friday"));
                typeInto(&edit, QStringLiteral(" ok"));
            },
            true },
        { "wordsFromAnInputMethod",
            [&](QTextEdit& edit) {
                composed(edit, QStringLiteral("\u8BF7\u67E5\u770B")); // 请查看
                composed(edit, QStringLiteral("\u53D1\u5E03\u8BF4\u660E")); // 发布说明
            },
            true },
        { "aPickedRightToLeftName",
            [this](QTextEdit&) {
                typeInto(&input, QStringLiteral("cc "));
                mention(kArabicName);
                typeInto(&input, QStringLiteral("please check"));
                press(&input, Qt::Key_Return);
                mention(kHebrewName);
            },
            false },
        { "backspaceIntoTheName",
            [this](QTextEdit&) {
                mention(kHebrewName);
                typeInto(&input, QStringLiteral("ok"));
                press(&input, Qt::Key_Backspace, 4); // "ok", the space, the name's last letter
                typeInto(&input, QStringLiteral(" go"));
            },
            false },
        { "inputMethodWordsAfterAName",
            [&](QTextEdit&) {
                mention(kArabicName);
                composed(input, QStringLiteral("\u8BF7\u67E5\u770B"));
                composed(input, QStringLiteral("\u53D1\u5E03\u8BF4\u660E"));
            },
            false },
        { "theMembersArriveAfterANameTypedByHand", // the name reads as one from then on
            [this](QTextEdit&) {
                input.setAllMembers({});
                typeInto(&input, QStringLiteral("@") + kArabicName + QStringLiteral(" ok"));
                input.setAllMembers({ EmployEntity::employWithId(
                    QStringLiteral("u7001"), kArabicName, QString(), QString(), QString()) });
            },
            false },
        { "aPasteAfterAName",
            [&](QTextEdit&) {
                mention(kArabicName);
                paste(input, QStringLiteral("the release notes\nby Friday"));
                typeInto(&input, QStringLiteral(" ok"));
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.clear();
        input.document()->clearUndoRedoStacks();
        // The states the input passes through while it is written.
        QStringList written { inputState(*input.document()) };
        const auto record = [&] {
            if (written.last() != inputState(*input.document())) {
                written.append(inputState(*input.document()));
            }
        };
        const auto recording = QObject::connect(input.document(), &QTextDocument::contentsChanged, record);
        c.write(input);
        QObject::disconnect(recording);
        const QString whole = inputState(*input.document());
        ASSERT_EQ(written.last(), whole);

        QStringList undone; // after each Ctrl+Z
        qsizetype reached = written.size() - 1;
        for (qsizetype i = 0; i < written.size() + 2 && input.document()->isUndoAvailable(); ++i) {
            press(&input, Qt::Key_Z, 1, Qt::ControlModifier);
            const QString state = inputState(*input.document());
            undone.append(state);
            EXPECT_TRUE(marksPairUp(*input.document())) << state.toStdString();
            reached = reached > 0 ? written.lastIndexOf(state, reached - 1) : -1;
            if (reached < 0) {
                ADD_FAILURE() << "Ctrl+Z " << i + 1 << " did not go back to an earlier state: "
                              << state.toStdString();
                break;
            }
        }
        EXPECT_TRUE(input.toPlainText().isEmpty()) << input.toPlainText().toStdString();
        EXPECT_FALSE(input.document()->isUndoAvailable());

        QStringList redone; // after each Ctrl+Shift+Z
        for (qsizetype i = 0; i < undone.size() + 2 && input.document()->isRedoAvailable(); ++i) {
            press(&input, Qt::Key_Z, 1, Qt::ControlModifier | Qt::ShiftModifier);
            redone.append(inputState(*input.document()));
            EXPECT_TRUE(marksPairUp(*input.document())) << redone.last().toStdString();
        }
        QStringList back = undone; // the states undone, the other way round, ending whole
        std::reverse(back.begin(), back.end());
        back = back.mid(1) + QStringList { whole };
        EXPECT_EQ(redone, back);
        EXPECT_EQ(inputState(*input.document()), whole);

        if (c.plain) {
            QTextEdit plainEdit;
            plainEdit.setAcceptRichText(false);
            c.write(plainEdit);
            EXPECT_EQ(inputState(*plainEdit.document()), whole);
            QStringList plainUndone;
            while (plainEdit.document()->isUndoAvailable()) {
                press(&plainEdit, Qt::Key_Z, 1, Qt::ControlModifier);
                plainUndone.append(inputState(*plainEdit.document()));
            }
            EXPECT_EQ(undone, plainUndone);
        }
    }
}

// A preview cut to the row's width ends with its ellipsis at the end of its words' reading order:
// on the left of right-to-left words, on the right of left-to-right ones, in a line that keeps
// running left to right with the sender first.
TEST(RightToLeftLists, ACutPreviewEndsWithItsEllipsisWhereItsReadingEnds)
{
    const QString hebrewWords = QStringLiteral("\u05D1\u05D1\u05E7\u05E9\u05D4 \u05DC\u05D7\u05EA\u05D5\u05DD \u05E2\u05DC \u05D8\u05D5\u05E4\u05E1 "
                                               "\u05D4\u05E9\u05D7\u05E8\u05D5\u05E8 ");
    const QString arabicWords = QStringLiteral("\u064A\u0631\u062C\u0649 \u0645\u0631\u0627\u062C\u0639\u0629 \u0645\u0644\u0627\u062D\u0638\u0627\u062A "
                                               "\u0627\u0644\u0625\u0635\u062F\u0627\u0631 ");
    const QChar ellipsis(0x2026);
    const struct {
        const char* name;
        QString preview;
        QString starts; // how the drawn line starts, as seen (empty: with the preview's words)
        bool ellipsisLast; // at the right end of the line
    } cases[] = {
        { "hebrew", hebrewWords.repeated(6), QString(ellipsis), false },
        { "arabic", arabicWords.repeated(6), QString(ellipsis), false },
        // The line runs left to right, the sender first; the cut words end at the ellipsis.
        { "hebrewAfterALatinSender",
            MCDialogRow::previewWithSenderIsolated(QStringLiteral("Anna: ") + hebrewWords.repeated(6), QStringLiteral("Anna")),
            QStringLiteral("Anna: ") + ellipsis, false },
        { "latinAfterAHebrewMention",
            MCChatMention::isolatedMentions(QStringLiteral("@") + kHebrewName + QStringLiteral(" please sign the release form").repeated(4),
                { kHebrewName }),
            QStringLiteral("@") + seenAlone(kHebrewName) + QStringLiteral(" please"), true },
        { "latin", QStringLiteral("please check the release notes ").repeated(6), QStringLiteral("please check"), true },
        // Cut right after a right-to-left sender: no word of the line is left to end.
        { "cutAfterARightToLeftSender",
            MCDialogRow::previewWithSenderIsolated(kArabicName + QStringLiteral(": ") + QString(40, QChar(0x2014)), kArabicName),
            seenAlone(kArabicName) + QStringLiteral(":"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCDialogRow row;
        row.conversationId = QStringLiteral("prv_u1003");
        row.title = QStringLiteral("t");
        row.preview = c.preview;
        const QStringList lines = drawnRow(row, 300);
        const QStringList cut = lines.filter(QChar(0x2026));
        ASSERT_EQ(cut.size(), 1) << lines.join(u'|').toStdString();
        const QString line = cut.first().trimmed();
        EXPECT_TRUE(line.startsWith(c.starts)) << line.toStdString();
        EXPECT_EQ(line.endsWith(ellipsis), c.ellipsisLast) << line.toStdString();
        EXPECT_EQ(line.count(ellipsis), 1) << line.toStdString();
    }
}

// A group row whose last message comes from a right-to-left sender, read or unread (the unread
// badge narrows the line), with or without the "@" notice before it, cut anywhere from inside
// the name to the words after it: the name stays one run and the ellipsis ends the line.
TEST(RightToLeftLists, ACutSenderNameStaysOneRunBeforeTheEllipsis)
{
    const QString words = QStringLiteral("客户端项目组的需求评审安排在明天上午十点");
    const QString notice = QStringLiteral("[有人@我] ");
    const struct {
        const char* name;
        QString sender;
        qint32 unread;
        bool mentioned;
    } cases[] = {
        { "arabicRead", kArabicName, 0, false },
        { "arabicUnread", kArabicName, 3, false },
        { "arabicUnreadMentioned", kArabicName, 3, true },
        { "hebrewUnread", kHebrewName, 12, false },
        { "hebrewReadMentioned", kHebrewName, 0, true },
    };
    const QChar ellipsis(0x2026);
    for (const auto& c : cases) {
        const QString content = MCDialogRow::previewWithSenderIsolated(c.sender + QStringLiteral(": ") + words, c.sender);
        for (int width = 150; width <= 330; width += 6) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            MCDialogRow row;
            row.conversationId = QStringLiteral("grp_1001");
            row.title = QStringLiteral("客户端项目组");
            row.unread = c.unread;
            row.someoneAtMe = c.mentioned;
            row.previewPrefix = c.mentioned ? notice.size() : 0;
            row.preview = (c.mentioned ? notice : QString()) + content;
            const QStringList lines = drawnRow(row, width);
            // The title is cut too at the narrowest widths; the preview's line holds the sender.
            const QStringList cut = lines.filter(ellipsis).filter(QRegularExpression(QStringLiteral("[\u0590-\u06FF]")));
            if (cut.isEmpty()) {
                continue; // only the notice fits
            }
            ASSERT_EQ(cut.size(), 1) << lines.join(u'|').toStdString();
            const QString line = cut.first().trimmed();
            EXPECT_TRUE(line.endsWith(ellipsis)) << line.toStdString();
            EXPECT_EQ(line.count(ellipsis), 1) << line.toStdString();
            // What shows of the name reads as a whole from its first letter, at the line's start.
            QString shownName = line.mid(line.startsWith(notice) ? notice.size() : 0);
            shownName = shownName.contains(QLatin1Char(':')) ? shownName.section(QLatin1Char(':'), 0, 0) : shownName.chopped(1);
            EXPECT_TRUE(seenAlone(c.sender).endsWith(shownName.trimmed())) << line.toStdString();
        }
    }
}

// A history row is as tall as the lines it draws: one line more for each line drawn, and no
// blank line under a text whose mention fits the drawn width but not a narrower one.
TEST(RightToLeftLists, AHistoryRowIsAsTallAsTheLinesItDraws)
{
    const auto textRow = [](const QString& text, const QStringList& names) {
        MCChatRow row;
        row.mimeType = MCMimeType::Text;
        row.senderName = QStringLiteral("x");
        row.body = MCTextMessageBody::bodyWithStringText(text);
        row.text = text;
        row.mentionNames = names;
        return row;
    };
    const QFontMetrics chat(MCMessageConfig::getChatFont());
    // The lines of text the row draws at that width, the sender's line left out.
    const auto drawnLines = [](const MCChatRow& row, int width) {
        MCHistoryCellDelegate delegate(nullptr);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), QVariant::fromValue(static_cast<const MCChatRow*>(&row)), MCHistoryMessagesModel::kRowRole);
        const QSize cell(width, MCHistoryCellDelegate::rowHeight(&row, width));
        return int(corvanel::test::DrawnText::visualLinesPainted(cell, [&](QPainter& painter) {
            QStyleOptionViewItem option;
            option.rect = QRect(QPoint(), cell);
            delegate.paint(&painter, option, model.index(0, 0));
        }).size()) - 1;
    };
    // What a line adds, from rows of one and two plain lines.
    const MCChatRow oneLine = textRow(QStringLiteral("ok"), {});
    const MCChatRow twoLines = textRow(QStringLiteral("ok\nok"), {});
    const struct {
        const char* name;
        QString text;
        QStringList names;
    } cases[] = {
        { "hebrewMention", QStringLiteral("@") + kHebrewName + QStringLiteral(" please sign the release form"), { kHebrewName } },
        { "arabicMention", QStringLiteral("@") + kArabicName + QStringLiteral(" \u8BF7\u786E\u8BA4\u4E00\u4E0B"), { kArabicName } },
        { "overrideMention", QStringLiteral("@") + kOverrideName + QStringLiteral(" please check the release notes"), { kOverrideName } },
        { "latin", QStringLiteral("please check the release notes before friday"), {} },
    };
    for (const auto& c : cases) {
        const MCChatRow row = textRow(c.text, c.names);
        const int natural = chat.horizontalAdvance(IsolatedText::withNamesIsolated(c.text, c.names));
        // Just wide enough for one line; then narrower, so the text wraps.
        for (const int width : { natural + 24 + 6, natural / 2 + 24, natural / 3 + 24 }) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << width);
            const int lines = drawnLines(row, width);
            ASSERT_GE(lines, 1);
            const int height = MCHistoryCellDelegate::rowHeight(&row, width);
            const int perLine = MCHistoryCellDelegate::rowHeight(&twoLines, width) - MCHistoryCellDelegate::rowHeight(&oneLine, width);
            ASSERT_GT(perLine, 0);
            const int expected = MCHistoryCellDelegate::rowHeight(&oneLine, width) + (lines - 1) * perLine;
            EXPECT_NEAR(height, expected, perLine / 2) << lines << " lines; a blank line under the text, or its last line cut";
        }
    }
}

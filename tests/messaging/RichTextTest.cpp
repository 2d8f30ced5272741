/*
 * Checks how chat text passes between its sent form and a QTextDocument, and how faces, links and
 * cut or measured text are handled along the way. In the sent form "[name]" stands for a face and
 * "[/" for a literal opening bracket. text2attrText parses that form into a document, and
 * stringFromAttributedString composes it again, so many tests run one against the other and
 * flatten the document with render() for comparison. The picture bundle, the chat font and the
 * face language are settings shared by the whole process, so a test that changes the bundle or the
 * language puts it back at its end.
 */
#include "TestSupport.h"

#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCEmojiTextAttachmentCell.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCTextUtil.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/SerialQueue.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

// The document as text with every face written "{alt}" and its image file noted.
struct Rendered {
    QString text;
    // One entry per face in document order, so a face that occurs twice is listed twice; only the
    // part after the last slash is kept.
    QStringList imageNames;
};

// Walks the blocks and, inside each, the fragments, which are runs of one character format. The
// result is a plain value, so it outlives the document it was read from.
Rendered render(const QTextDocument& document)
{
    Rendered out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The line break goes before each block but the first, so a text of one line gets none and
        // no break trails at the end.
        if (block != document.begin()) {
            out.text += QLatin1Char('\n');
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat()) {
                const QTextImageFormat image = fragment.charFormat().toImageFormat();
                // Qt can join neighbouring images of equal format into one fragment, with one
                // character for each image. "[微笑][微笑]" may thus arrive as a single fragment of
                // length 2, and taking it as one face would lose the second.
                for (int i = 0; i < fragment.length(); ++i) {
                    out.text += QLatin1Char('{') + image.property(QTextFormat::ImageAltText).toString()
                        + QLatin1Char('}');
                    out.imageNames.append(image.name().section(QLatin1Char('/'), -1));
                }
            } else {
                out.text += fragment.text();
            }
        }
    }
    return out;
}

// setPlainText interprets no markup and starts a new block at each line break, so brackets stay
// ordinary characters, as when typed by hand.
std::unique_ptr<QTextDocument> typed(const QString& text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(text);
    return document;
}

} // namespace

struct ComposeCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and made of
    // ASCII letters and digits.
    const char* name;
    QString typed;
    QString sent;
};

class ComposeTest : public ::testing::TestWithParam<ComposeCase> { };

// What the user typed becomes the plain text that is sent.
TEST_P(ComposeTest, TypedTextIsEscapedAndCleaned)
{
    const ComposeCase c = GetParam();
    // Two routes must agree: composing from a document and encoding the bare string. For
    // "x\ty\r\nz" the document has already turned "\r\n" into a block break, while
    // encodeForRichText meets the carriage return itself; both give "xy\nz".
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(*typed(c.typed)), c.sent);
    EXPECT_EQ(RichTextUtil::encodeForRichText(c.typed), c.sent);
}

// Only the opening bracket is escaped, so a typed "[微笑]" goes out as "[/微笑]" and is not taken for
// a face by the receiver. The control characters fall into two groups: some are dropped, while
// 0x0e, 0x0f, 0x1a, 0x1c and 0x1f pass through. The literal in "controls" is split before "a"
// because a hex escape would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(RichText, ComposeTest,
    ::testing::Values(ComposeCase { "bracket", QStringLiteral("a [b] c"), QStringLiteral("a [/b] c") },
        ComposeCase { "tabAndCr", QStringLiteral("x\ty\r\nz"), QStringLiteral("xy\nz") },
        ComposeCase { "controls",
            QString::fromUtf8("\x01\x0b\x0c\x10\x19\x1b"
                              "a\x0e\x0f\x1a\x1c\x1f"),
            QString::fromUtf8("a\x0e\x0f\x1a\x1c\x1f") },
        ComposeCase { "faceLookalike", QStringLiteral("[微笑]"), QStringLiteral("[/微笑]") },
        ComposeCase { "empty", QString(), QString() }),
    [](const auto& info) { return std::string(info.param.name); });

struct ShowCase {
    const char* name;
    QString received;
    QString shown; // faces as {alt}
    QStringList images; // image file of each face
    // Since empty means "same as received", a case cannot use this field to expect an empty text.
    QString resent = {}; // composed again from the document; empty: the received text
};

class ShowTest : public ::testing::TestWithParam<ShowCase> { };

// Received plain text becomes the shown document, and composing it again gives the same text.
TEST_P(ShowTest, ReceivedTextShowsFacesAndRoundTrips)
{
    const ShowCase c = GetParam();
    // The list starts with an entry to show that the conversion neither clears what the caller
    // passed nor adds to it for these texts.
    QStringList links { QStringLiteral("kept") };
    const auto document = RichTextUtil::text2attrText(c.received, &links);
    const Rendered shown = render(*document);
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_EQ(shown.imageNames, c.images);
    EXPECT_EQ(links, QStringList { QStringLiteral("kept") });
    // Codes without a face were shown as plain brackets, so they go out escaped.
    EXPECT_EQ(
        RichTextUtil::stringFromAttributedString(*document), c.resent.isEmpty() ? c.received : c.resent);
}

// A code's name starts after the first bracket: in "[[微笑]" it is "[微笑", which is no face, so the
// whole stays text and both brackets are escaped on resending. An English name finds the same
// picture as the Chinese one but keeps its own alt text, so "[Smile]" is resent as "[Smile]".
// Names without a picture of their own use a numbered file, such as ics_182.png for 笑哭.
INSTANTIATE_TEST_SUITE_P(RichText, ShowTest,
    ::testing::Values(
        ShowCase { "escapedBracket", QStringLiteral("a [/b] c"), QStringLiteral("a [b] c"), {} },
        ShowCase { "namedChinese", QStringLiteral("[微笑]"), QStringLiteral("{微笑}"),
            { QStringLiteral("微笑.png") } },
        ShowCase { "namedEnglish", QStringLiteral("ok [Smile]!"), QStringLiteral("ok {Smile}!"),
            { QStringLiteral("微笑.png") } },
        ShowCase { "numberedOnly", QStringLiteral("[笑哭][嘟嘴]"), QStringLiteral("{笑哭}{嘟嘴}"),
            { QStringLiteral("ics_182.png"), QStringLiteral("ics_1.png") } },
        ShowCase { "sameFaceTwice", QStringLiteral("[微笑][微笑]"), QStringLiteral("{微笑}{微笑}"),
            { QStringLiteral("微笑.png"), QStringLiteral("微笑.png") } },
        ShowCase { "escapedFace", QStringLiteral("[/微笑]"), QStringLiteral("[微笑]"), {} },
        ShowCase {
            "unknownName", QStringLiteral("[abc]"), QStringLiteral("[abc]"), {}, QStringLiteral("[/abc]") },
        ShowCase { "doubleBracket", QStringLiteral("[[微笑]"), QStringLiteral("[[微笑]"), {},
            QStringLiteral("[/[/微笑]") },
        ShowCase { "pathLikeName", QStringLiteral("[..\\..\\etc]"), QStringLiteral("[..\\..\\etc]"), {},
            QStringLiteral("[/..\\..\\etc]") },
        ShowCase { "lines", QStringLiteral("one\n[OK] two"), QStringLiteral("one\n{OK} two"),
            { QStringLiteral("OK.png") } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichText, FaceImagesComeFromTheLibrarysOwnResources)
{
    const auto document = RichTextUtil::text2attrText(QStringLiteral("[微笑][笑哭]"));
    QTextCursor cursor(document.get());
    // charFormat() describes the character before the cursor, so one step past the start makes it
    // describe the first face.
    cursor.movePosition(QTextCursor::NextCharacter);
    const QTextImageFormat face = cursor.charFormat().toImageFormat();
    ASSERT_TRUE(face.isValid());
    EXPECT_EQ(face.width(), 20);
    EXPECT_EQ(face.height(), 20);
    // Asks the document under the very name stored in the format, as Qt does when it paints the
    // image; a name that leads nowhere would leave a gap in the chat.
    const QVariant image = document->resource(QTextDocument::ImageResource, QUrl(face.name()));
    ASSERT_TRUE(image.canConvert<QImage>());
    EXPECT_FALSE(image.value<QImage>().isNull());
    EXPECT_FALSE(CLNMessageUICommon::imageNamed(QStringLiteral("ics_182.png")).isNull());
}

TEST(RichText, BuiltInPicturesAreDecodedOnceAndPicturesOnDiskReadAnew)
{
    // A built-in face: the same picture each time, decoded once.
    const QImage first = CLNMessageUICommon::imageNamed(QStringLiteral("ics_182.png"));
    // The extension may be left out. Equal cache keys mean that both images refer to the same
    // contents, which two separate decodings would not give.
    const QImage again = CLNMessageUICommon::imageNamed(QStringLiteral("ics_182"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(again.cacheKey(), first.cacheKey());

    // A bundle on disk may change under the program: its pictures are read as they are now.
    QTemporaryDir bundle;
    // The bundle path is shared by the whole process, so it is kept here and put back at the end;
    // otherwise later tests would look for faces in a deleted directory.
    const QString saved = CLNMessageUICommon::getBundle();
    CLNMessageUICommon::saveBundle(bundle.path());
    // ASSERT_TRUE needs a function that returns void, and here it leaves only the lambda, not the
    // test.
    const auto write = [&](QColor color) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(bundle.filePath(QStringLiteral("dot.png"))));
    };
    write(Qt::red);
    EXPECT_EQ(CLNMessageUICommon::imageNamed(QStringLiteral("dot")).pixelColor(1, 1), QColor(Qt::red));
    // Same path, new contents: the red picture has already been read once, so a cached copy would
    // show up as red in the next check.
    write(Qt::blue);
    EXPECT_EQ(CLNMessageUICommon::imageNamed(QStringLiteral("dot")).pixelColor(1, 1), QColor(Qt::blue));
    CLNMessageUICommon::saveBundle(saved);
}

TEST(RichText, DocumentCarriesChatFontAndParagraphStyle)
{
    // With all three values left out, the size of 16 expected below is the default.
    MCMessageConfig::setChatFont(std::nullopt, std::nullopt, std::nullopt);
    const auto document = RichTextUtil::text2attrText(QStringLiteral("abc\ndef"));
    QTextCursor cursor(document.get());
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().font().pointSize(), 16);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().bottomMargin(), 6);
        // With LineDistanceHeight the 6 is extra space between lines, not the height of a line.
        EXPECT_EQ(block.blockFormat().lineHeight(), 6);
        EXPECT_EQ(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    }
    // Empty input still yields a document, which callers can dereference without a check.
    EXPECT_TRUE(RichTextUtil::text2attrText(QString())->isEmpty());
}

TEST(RichText, ImageFileForFaceNames)
{
    // 干杯 has both a picture under its name and a number, and the named picture wins. The last
    // three show that matching is case-sensitive and that a file name or a path is not a face
    // name; they give an empty string.
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("微笑"), QStringLiteral("微笑.png") },
        { QStringLiteral("Smile"), QStringLiteral("微笑.png") },
        { QStringLiteral("笑哭"), QStringLiteral("ics_182.png") },
        { QStringLiteral("干杯"), QStringLiteral("干杯.png") },
        { QStringLiteral("破涕为笑"), QStringLiteral("破涕为笑.png") },
        { QStringLiteral("smile"), QString() },
        { QStringLiteral("faces.qrc"), QString() },
        { QStringLiteral("../ics_1"), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RichTextUtil::imgFileNameForText(c.first), c.second) << c.first.toStdString();
    }
}

TEST(RichText, NamedFaceWithoutImageFallsBackToItsNumber)
{
    // An empty directory as the bundle takes away the pictures stored under face names, which
    // leaves only the numbers to fall back on.
    QTemporaryDir emptyBundle;
    const QString saved = CLNMessageUICommon::getBundle();
    CLNMessageUICommon::saveBundle(emptyBundle.path());
    // 干杯 has index 113 in the face table and file numbers start at 1, hence ics_114.png. The
    // English name leads to the same number, while 破涕为笑 has none and so gives an empty string.
    EXPECT_EQ(RichTextUtil::imgFileNameForText(QStringLiteral("干杯")), QStringLiteral("ics_114.png"));
    EXPECT_EQ(RichTextUtil::imgFileNameForText(QStringLiteral("Cheers")), QStringLiteral("ics_114.png"));
    EXPECT_EQ(RichTextUtil::imgFileNameForText(QStringLiteral("破涕为笑")), QString());
    CLNMessageUICommon::saveBundle(saved);
}

TEST(RichText, FaceTableLookups)
{
    EXPECT_EQ(RichTextUtil::numberedFaceCount(), 182);
    EXPECT_EQ(RichTextUtil::faceAltForIndex(0), QStringLiteral("嘟嘴"));
    EXPECT_EQ(RichTextUtil::faceAltForIndex(113), QStringLiteral("干杯"));
    EXPECT_EQ(RichTextUtil::faceAltForIndex(181), QStringLiteral("笑哭"));
    // Valid indexes run from 0 to 181. Past either end the answer is the placeholder 未知, not an
    // empty string.
    EXPECT_EQ(RichTextUtil::faceAltForIndex(182), QStringLiteral("未知"));
    EXPECT_EQ(RichTextUtil::faceAltForIndex(-1), QStringLiteral("未知"));

    EXPECT_EQ(
        RichTextUtil::faceAltFromPerferredFilename(QStringLiteral("微笑.tiff")), QStringLiteral("微笑"));
    EXPECT_EQ(
        RichTextUtil::faceAltFromPerferredFilename(QStringLiteral("Smile.tiff")), QStringLiteral("Smile"));
    // 笑哭 has only a numbered picture, so its .tiff name is not recognised; the next check shows
    // that another extension is refused even for a named face.
    EXPECT_EQ(RichTextUtil::faceAltFromPerferredFilename(QStringLiteral("笑哭.tiff")), QString());
    EXPECT_EQ(RichTextUtil::faceAltFromPerferredFilename(QStringLiteral("微笑.png")), QString());

    EXPECT_EQ(RichTextUtil::_englishAlt4Alt(QStringLiteral("惊恐")), QStringLiteral("fright"));
    EXPECT_EQ(RichTextUtil::_englishAlt4Alt(QStringLiteral("笑哭")), QStringLiteral("笑哭"));
    // Each face is replaced by "HH" and an escaped bracket by a plain one, so the result holds no
    // codes.
    EXPECT_EQ(RichTextUtil::stringForRichString(QStringLiteral("a[微笑]b[/x]")), QStringLiteral("aHHb[x]"));
}

TEST(RichText, AttachmentsOtherThanFacesAddNothing)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a"));
    QTextImageFormat tiff;
    // The name is percent-encoded, so it has to be decoded before the face is recognised. This is
    // the one image of the four that leaves a code in the text.
    tiff.setName(QStringLiteral("file:///tmp/%E5%BE%AE%E7%AC%91.tiff")); // 微笑.tiff
    cursor.insertImage(tiff);
    QTextImageFormat numberedTiff;
    numberedTiff.setName(QStringLiteral("file:///tmp/笑哭.tiff"));
    cursor.insertImage(numberedTiff);
    QTextImageFormat picture;
    picture.setName(QStringLiteral("file:///tmp/photo.png"));
    cursor.insertImage(picture);
    QTextImageFormat bogusAlt;
    bogusAlt.setName(QStringLiteral("x.png"));
    // Put between brackets unchecked, this would be sent as "[x] [y]", two codes made from one
    // image. An alt text that names no face therefore adds nothing.
    bogusAlt.setProperty(QTextFormat::ImageAltText, QStringLiteral("x] [y"));
    cursor.insertImage(bogusAlt);
    cursor.insertText(QStringLiteral("b"));
    EXPECT_EQ(RichTextUtil::stringFromAttributedString(document), QStringLiteral("a[微笑]b"));
}

TEST(RichText, InsertedFaceUsesTheLanguageSwitch)
{
    for (const bool chineseOnly : { false, true }) {
        MCMessageConfig::setFaceAltUseChineseOnly(chineseOnly);
        QTextDocument document;
        document.setPlainText(QStringLiteral("abc"));
        QTextCursor cursor(&document);
        cursor.setPosition(1);
        // Selects "b", which the face must replace. An image takes one position, so the cursor
        // ends at 1 + 1 = 2; it stood there before as well, and the vanished selection tells the
        // two states apart.
        cursor.setPosition(2, QTextCursor::KeepAnchor);
        RichTextUtil::insertFace(
            CLNMessageUICommon::imageNamed(QStringLiteral("微笑")), QStringLiteral("微笑"), cursor);
        EXPECT_EQ(cursor.position(), 2);
        EXPECT_FALSE(cursor.hasSelection());
        EXPECT_EQ(RichTextUtil::stringFromAttributedString(document),
            chineseOnly ? QStringLiteral("a[微笑]c") : QStringLiteral("a[Smile]c"));
    }
    // The switch is shared by the process and the last round left it on.
    MCMessageConfig::setFaceAltUseChineseOnly(false);
}

TEST(RichText, DetectsLinksAndPhoneNumbersInTextOrder)
{
    QTextDocument document;
    // The text sets traps: a full stop right after a link, a link without a scheme, a number too
    // short for a phone, and a long run of digits inside a link.
    document.setPlainText(QStringLiteral("call 138-0013-8000, see https://example.com/a?b=1. or www.test.cn\n"
                                         "not a phone 12345, id https://x.cn/138001380001"));
    // Works on the document in place, giving the links their format, and returns the targets by
    // position, not by kind: the phone number comes first, without its hyphens.
    const QStringList links = RichTextUtil::_detectURLForAttributedString(document);
    EXPECT_EQ(links,
        (QStringList { QStringLiteral("tel://13800138000"), QStringLiteral("https://example.com/a?b=1"),
            QStringLiteral("http://www.test.cn"), QStringLiteral("https://x.cn/138001380001") }));
    QTextCursor cursor(&document);
    cursor.setPosition(int(document.toPlainText().indexOf(QLatin1String("example"))));
    EXPECT_TRUE(cursor.charFormat().isAnchor());
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.com/a?b=1"));
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
}

TEST(TextUtil, CutsAtCodePointBoundaries)
{
    // The emoji takes two UTF-16 units, so the text is 5 long. A limit of 3 would split the pair,
    // so the cut moves back to "ab".
    const QString text = QStringLiteral("ab😀c");
    EXPECT_EQ(MCTextUtil::truncated(text, 3), QStringLiteral("ab"));
    EXPECT_EQ(MCTextUtil::truncated(text, 4), QStringLiteral("ab😀"));
    EXPECT_EQ(MCTextUtil::truncated(text, 10), text);
    // The ellipsis uses one of the 4 units, and the 3 left would again split the emoji. A limit of
    // 5 fits the whole text, so no ellipsis is added.
    EXPECT_EQ(MCTextUtil::elided(text, 4), QStringLiteral("ab…"));
    EXPECT_EQ(MCTextUtil::elided(text, 5), text);
}

TEST(RichText, ConversionsRunSideBySideOnWorkerThreads)
{
    const QString received = QStringLiteral("a [/b] [微笑][Cheers][笑哭] c");
    // Made on the test's own thread before the queues start, so the workers are compared with a
    // result that no other conversion could disturb.
    const QString expected = render(*RichTextUtil::text2attrText(received)).text;
    QString onA;
    QString onB;
    {
        // The queues live only in this inner scope. onA and onB are read after it, which relies on
        // the queues having finished their work when they are destroyed.
        corvanel::SerialQueue a(QStringLiteral("_minaReadQueue"));
        corvanel::SerialQueue b(QStringLiteral("other"));
        a.async([&] {
            for (int i = 0; i < 50; ++i) {
                onA = render(*RichTextUtil::text2attrText(received)).text;
            }
        });
        b.async([&] {
            for (int i = 0; i < 50; ++i) {
                onB = render(*RichTextUtil::text2attrText(received)).text;
            }
        });
    }
    EXPECT_EQ(onA, expected);
    EXPECT_EQ(onB, expected);
    // Pins the reference itself; otherwise three equally wrong results would pass.
    EXPECT_EQ(expected, QStringLiteral("a [b] {微笑}{Cheers}{笑哭} c"));
}

TEST(RichText, EmojiCellDrawsItsImageInItsFrame)
{
    QImage face(20, 20, QImage::Format_ARGB32);
    face.fill(Qt::red);
    const MCEmojiTextAttachmentCell cell(face, QStringLiteral("微笑"));
    // The picture keeps its 20 by 20 size although 300 is available, and is moved by -5
    // vertically.
    EXPECT_EQ(cell.scaleImageSizeToWidth(300), QRectF(0, -5, 20, 20));

    QImage canvas(40, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the alpha check below means something only after
    // this fill.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        cell.draw(painter, QRectF(10, 10, 20, 20));
        // A cell without an image must draw nothing. Its frame covers (5, 5), which lies outside
        // the first cell's frame, so that pixel has to stay transparent.
        MCEmojiTextAttachmentCell(QImage(), QStringLiteral("x")).draw(painter, QRectF(0, 0, 10, 10));
    }
    EXPECT_EQ(canvas.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(5, 5).alpha(), 0);
}

TEST(MessageUICommon, TextSizeGrowsWithWrappedLines)
{
    const QFont font = MCMessageConfig::getChatFont();
    // Empty text measures zero in both directions, not the height of one blank line.
    EXPECT_EQ(CLNMessageUICommon::text(QString(), QSizeF(100, 1000), font), QSizeF(0, 0));
    const QSizeF one = CLNMessageUICommon::text(QStringLiteral("word"), QSizeF(1000, 1000), font);
    // The limit is derived from the measured word, so the test holds for whatever font is set. At
    // most two words fit in a line, so eight words need four lines or more, well over twice the
    // height of one.
    const QSizeF many = CLNMessageUICommon::text(
        QStringLiteral("word word word word word word word word"), QSizeF(one.width() * 2, 1000), font);
    EXPECT_GT(one.width(), 0);
    EXPECT_LE(many.width(), one.width() * 2);
    EXPECT_GT(many.height(), one.height() * 2);
}

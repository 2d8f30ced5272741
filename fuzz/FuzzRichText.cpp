// Chat text to the rich text shown and back: face codes ("[微笑]", numbered faces), web links,
// the escaping of rich text; nothing may crash or lose the text's own characters.
// Seeds: fuzz/corpus/rich_text (run: fuzz_rich_text fuzz/corpus/rich_text).
#include <CLNMessage/RichTextUtil.h>

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_rich_text";
    static char* argv[] = {name, nullptr};
    static bool ready = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
        return true;
    }();
    (void)ready;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const RichTextUtil::WebLink& link : RichTextUtil::webLinksInText(text)) {
        (void)link;
    }
    const QString encoded = RichTextUtil::encodeForRichText(text);
    RichTextUtil::decodeForRichText(encoded);
    RichTextUtil::stringForRichString(text);
    QStringList urls;
    if (const std::unique_ptr<QTextDocument> document = RichTextUtil::text2attrText(text, &urls)) {
        RichTextUtil::stringFromAttributedString(*document);
    }
    return 0;
}

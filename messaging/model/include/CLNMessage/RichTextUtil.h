#pragma once

#include "clnmessagedevezorur_export.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>

#include <memory>

class QTextCursor;
class QTextDocument;

// Chat text travels as plain text in which a face is "[" + name + "]" and a typed "[" is
// "[/"; on screen it is a QTextDocument in which every face is an image carrying its name as
// the format's alt text. This class converts between the two and owns the face table.
//
// Only names of the face table ever become images: a face code from a peer that names
// anything else stays visible as text.
class CLNMESSAGEDEVEZORUR_EXPORT RichTextUtil {
public:
    // The face code pattern, matched case-insensitively.
    static const QString& faceCodePattern();

    // Plain text of a document: faces as codes, other text escaped. Images that are not faces
    // (pasted pictures) add nothing.
    static QString stringFromAttributedString(const QTextDocument& document);
    // The document for plain text: known faces as images, "[/" shown as "[", the chat font and
    // paragraph style set. Empty text gives an empty document without a font. `urls` is neither
    // read nor written (the caller's link list stays as it is).
    static std::unique_ptr<QTextDocument> text2attrText(const QString& text, QStringList* urls = nullptr);
    // Inserts a face at the cursor, replacing its selection; the cursor ends just after it.
    static void insertFace(const QImage& image, const QString& alt, QTextCursor& cursor);
    // Inserts a whole document (one made by text2attrText) at the cursor, replacing its
    // selection, with the pictures of its faces: a fragment alone carries only their names.
    static void insertAttrText(const QTextDocument& text, QTextCursor& cursor);

    // The name to put into a code for a face picked by name.
    static QString altForfaceName(const QString& faceName);
    // "<name>.png" for a named face with an image resource, else "ics_<n>.png" for a numbered
    // face; empty for any name outside the face table.
    static QString imgFileNameForText(const QString& faceName);
    // The numbered face at a position counted from 0; "未知" outside 0..181.
    static QString faceAltForIndex(int index);
    // The face name of a "<name>.tiff" file name when it is a named face; empty otherwise.
    static QString faceAltFromPerferredFilename(const QString& fileName);

    // "[" -> "[/", then control characters removed (line feed kept).
    static QString encodeForRichText(const QString& text);
    // "[/" -> "[".
    static QString decodeForRichText(const QString& text);
    // Every face code replaced by "HH", then unescaped.
    static QString stringForRichString(const QString& text);

    // Line spacing 6, 6 after a paragraph, no indents, left aligned.
    static QTextBlockFormat chatTextParagraphStyle();

    // Web addresses in plain text ("http(s)://", "ftp://" or "www."), in text order, without
    // trailing sentence punctuation; `link` is the address ("www." ones with "http://").
    struct WebLink {
        qsizetype start = 0;
        qsizetype length = 0;
        QString link;
    };
    static QList<WebLink> webLinksInText(const QString& text);
    // Finds links and telephone numbers, marks them (blue, underlined, as anchors) and answers
    // them in text order; telephone numbers as "tel://" + digits.
    static QStringList _detectURLForAttributedString(QTextDocument& document);
    // Every "[/" of the document becomes "[".
    static void _decodeForAttributedString(QTextDocument& document);
    // The English name of a named face, else the name unchanged.
    static QString _englishAlt4Alt(const QString& alt);
    // Builds the face table (once; thread-safe).
    static void _initFaceAlts();

    // Number of numbered faces.
    static int numberedFaceCount();
};

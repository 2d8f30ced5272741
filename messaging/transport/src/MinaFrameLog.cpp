/*
 * Hides credentials and chat content in JSON frames before they reach a log line, by two routes
 * that share the same key tests. For a parsed frame, redacted() and redactedValue() call each
 * other down the tree and build a masked copy, which text() serializes. For raw text, maskedJson()
 * runs a Masker: value(), object() and list() recurse over the input, sharing one read position
 * and one output string. When any of them meets text it cannot follow it answers false, which
 * unwinds to run() and discards the partial output.
 */
#include "MinaFrameLog.h"

#include <platform/Json.h>
#include <platform/Logger.h>

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace mina::log {

namespace {

bool isSecretKey(QStringView key)
{
    // The device id key is compared whole, ignoring case, while the other words go through
    // containsAnyWord().
    return corvanel::containsAnyWord(key, { u"token", u"password", u"passwd", u"pwd", u"secret" })
        || key.compare(QStringView(u"deviceid"), Qt::CaseInsensitive) == 0;
}

// Keys whose text is message content (chat text, file names, places, Base64 of whole frames).
bool isContentKey(QStringView key)
{
    // These keys match exactly, including case, unlike the device id test above.
    static constexpr const char16_t* keys[] = {u"content", u"source", u"extAttr0", u"extAttr1", u"extAttr2",
        u"body", u"senderPic", u"sessionIcon"};
    for (const char16_t* k : keys) {
        if (key == QStringView(k)) {
            return true;
        }
    }
    return false;
}

// One pass over JSON text writing its compact form with the values redacted() would hide
// replaced. Strings are copied as written; a string's length counts its characters after
// unescaping, as the parsed value's would.
class Masker {
public:
    Masker(QStringView in, bool connectionFrame)
        : m_in(in)
        , m_connectionFrame(connectionFrame)
    {
        // The reservation stops at 512 characters because masking can make the output far shorter
        // than a large frame; longer output simply grows the string.
        m_out.reserve(std::min<qsizetype>(in.size(), 512));
    }

    QString run()
    {
        skipSpace();
        // Only an object or an array is accepted at the top, so a bare string or number gives a
        // null result. Text after the first value is not looked at.
        if (m_pos >= m_in.size() || (m_in[m_pos] != u'{' && m_in[m_pos] != u'[') || !value(nullptr, 0)) {
            return {};
        }
        return m_out;
    }

private:
    static constexpr int kMaxDepth = 64;

    void skipSpace()
    {
        while (m_pos < m_in.size()) {
            const char16_t c = m_in[m_pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                return;
            }
            ++m_pos;
        }
    }

    // The string at m_pos (its opening quote): the text between the quotes and its length
    // once unescaped.
    bool string(QStringView& raw, qsizetype& length, bool& escaped)
    {
        // m_pos is on the opening quote at entry. On success it ends just past the closing quote.
        const qsizetype start = ++m_pos;
        const char16_t* const text = m_in.utf16();
        const qsizetype size = m_in.size();
        qsizetype skipped = 0; // characters of escapes beyond the one each stands for
        escaped = false;
        for (qsizetype i = start; i < size;) {
            const char16_t c = text[i];
            if (c == u'"') {
                raw = m_in.mid(start, i - start);
                length = i - start - skipped;
                m_pos = i + 1;
                return true;
            }
            if (c != u'\\') {
                ++i;
                continue;
            }
            escaped = true;
            if (i + 1 >= size) {
                return false;
            }
            const qsizetype step = text[i + 1] == u'u' ? 6 : 2;
            skipped += step - 1;
            i += step;
        }
        return false;
    }

    static QString unescaped(QStringView raw)
    {
        QString out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'\\' || i + 1 >= raw.size()) {
                out += raw[i];
                continue;
            }
            const QChar next = raw[++i];
            switch (next.unicode()) {
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u':
                out += QChar(char16_t(raw.mid(i + 1, 4).toUInt(nullptr, 16)));
                i += 4;
                break;
            default: out += next;
            }
        }
        return out;
    }

    // A value; `key` is the key it belongs to, null for an element of a list (which, like
    // redacted(), keeps scalar elements as they are).
    bool value(const QStringView* key, int depth)
    {
        skipSpace();
        // The outermost value has depth 0 and each nesting adds one. A value at depth 65 fails the
        // whole text, which bounds the recursion on deeply nested input.
        if (m_pos >= m_in.size() || depth > kMaxDepth) {
            return false;
        }
        const char16_t c = m_in[m_pos].unicode();
        if (c == u'{') {
            return object(depth);
        }
        if (c == u'[') {
            return list(depth);
        }
        const qsizetype start = m_pos;
        qsizetype length = 0;
        bool isNull = false;
        if (c == u'"') {
            QStringView raw;
            bool escaped = false;
            if (!string(raw, length, escaped)) {
                return false;
            }
        } else {
            // A number or literal has no closing mark, so it ends at a separator, a closing
            // bracket or white space. That character is left unread for object() or list() to
            // judge.
            while (m_pos < m_in.size()) {
                const char16_t d = m_in[m_pos].unicode();
                if (d == u',' || d == u'}' || d == u']' || d == u' ' || d == u'\t' || d == u'\n' || d == u'\r') {
                    break;
                }
                ++m_pos;
            }
            length = m_pos - start;
            // Nothing stood where a value was due, as in {"a":} or after the comma in [1,].
            if (length == 0) {
                return false;
            }
            isNull = m_in.mid(start, length) == QLatin1String("null");
        }
        if (key) {
            // Tested before the content keys, so a secret does not even show its length. The
            // replacement is a quoted string even for a number or null, which keeps the output
            // valid JSON.
            if ((m_connectionFrame && *key != QLatin1String("markId")) || isSecretKey(*key)) {
                m_out += QLatin1String("\"***\"");
                return true;
            }
            // A null stays null, so the log tells a missing text from an empty one, which shows as
            // <0 chars>.
            if (isContentKey(*key) && !isNull) {
                m_out += QLatin1String("\"<") + QString::number(length) + QLatin1String(" chars>\"");
                return true;
            }
        }
        // The span from start includes a string's own quotes, so the value is copied exactly as
        // written.
        m_out += m_in.mid(start, m_pos - start);
        return true;
    }

    bool object(int depth)
    {
        ++m_pos;
        m_out += u'{';
        skipSpace();
        // The empty object is handled here because the loop below insists on a key, which also
        // makes a trailing comma an error.
        if (m_pos < m_in.size() && m_in[m_pos] == u'}') {
            ++m_pos;
            m_out += u'}';
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_pos >= m_in.size() || m_in[m_pos] != u'"') {
                return false;
            }
            QStringView raw;
            qsizetype length = 0;
            bool escaped = false;
            if (!string(raw, length, escaped)) {
                return false;
            }
            // The key view may point into this string, so it must live until value() returns.
            // Without escapes the view points straight into the input and nothing is allocated.
            const QString decoded = escaped ? unescaped(raw) : QString();
            const QStringView key = escaped ? QStringView(decoded) : raw;
            m_out += u'"';
            // The key is written in its original spelling; the decoded form serves only the tests.
            m_out += raw;
            m_out += QLatin1String("\":");
            skipSpace();
            if (m_pos >= m_in.size() || m_in[m_pos] != u':') {
                return false;
            }
            ++m_pos;
            if (!value(&key, depth + 1)) {
                return false;
            }
            skipSpace();
            if (m_pos >= m_in.size()) {
                return false;
            }
            const QChar next = m_in[m_pos++];
            if (next == u'}') {
                m_out += u'}';
                return true;
            }
            if (next != u',') {
                return false;
            }
            m_out += u',';
        }
    }

    bool list(int depth)
    {
        ++m_pos;
        m_out += u'[';
        skipSpace();
        if (m_pos < m_in.size() && m_in[m_pos] == u']') {
            ++m_pos;
            m_out += u']';
            return true;
        }
        for (;;) {
            if (!value(nullptr, depth + 1)) {
                return false;
            }
            skipSpace();
            if (m_pos >= m_in.size()) {
                return false;
            }
            const QChar next = m_in[m_pos++];
            if (next == u']') {
                m_out += u']';
                return true;
            }
            if (next != u',') {
                return false;
            }
            m_out += u',';
        }
    }

    // A view, not a copy: the caller's text must outlive the Masker.
    QStringView m_in;
    qsizetype m_pos = 0;
    bool m_connectionFrame = false;
    QString m_out;
};

QVariant redactedValue(const QString& key, const QVariant& value, bool connectionFrame)
{
    const auto type = value.typeId();
    // Containers go back to redacted() before the key rules apply, so the shape and keys of a
    // nested object stay readable even in a connection frame.
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList) {
        return redacted(value, connectionFrame);
    }
    if (connectionFrame && key != QLatin1String("markId")) {
        return QStringLiteral("***");
    }
    if (isSecretKey(key)) {
        return QStringLiteral("***");
    }
    if (isContentKey(key) && !corvanel::json::isNull(value)) {
        // The size counts UTF-16 units, so a character outside the basic plane counts as two, just
        // as its escaped surrogate pair does in Masker.
        return QStringLiteral("<%1 chars>").arg(value.toString().size());
    }
    return value;
}

} // namespace

QVariant redacted(const QVariant& value, bool connectionFrame)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so this route loses the order in which the keys
        // arrived, while Masker keeps it.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.insert(it.key(), redactedValue(it.key(), it.value(), connectionFrame));
        }
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& element : value.toList()) {
            out.append(redacted(element, connectionFrame));
        }
        return out;
    }
    // A scalar that arrives here has no key to judge it by and is returned unchanged.
    return value;
}

QString text(const QVariant& value, bool connectionFrame)
{
    return QString::fromUtf8(corvanel::json::toCompactJson(redacted(value, connectionFrame)));
}

QString maskedJson(QStringView json, bool connectionFrame)
{
    return Masker(json, connectionFrame).run();
}

} // namespace mina::log

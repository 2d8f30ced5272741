#pragma once

#include "corvanel_app_export.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>

class QFont;

// The application-wide helpers shared by the screens. This part: the shared alert, and the
// text checks, measures and formatting helpers (pure functions; the measures need the GUI
// application's font system and run on the main thread).
class CORVANEL_APP_EXPORT UICommon {
public:
    UICommon() = delete;

    // ---- the shared alert ------------------------------------------------------------------
    using AlertHandler = std::function<void(const QString& text)>;
    // The screens install the alert sheet here; until then alerts are only logged.
    static void setAlertHandler(AlertHandler handler);
    static void xalert(const QString& text);

    // ---- checks ----------------------------------------------------------------------------
    // Not null, not "" and not blank after trimming white space and line breaks.
    static bool notEmpty(const QString& text);
    // notEmpty() and ASCII digits only.
    static bool isNumberic(const QString& text);
    static bool isValidEmail(const QString& text);
    // Any of ^ / ; # % & : < > ~ ! $ * ? ( ) [ ] { } + = , | ' " ` and the backslash.
    static bool stringContainIllegalCharacter(const QString& text);
    // Eleven digits starting 13, 15, 16, 17 or 18; with the country code flag "+86" may lead,
    // and any other "+" code passes when the text is longer than 10 characters.
    static bool isValidMobilePhone(const QString& text, bool withCountryCode);
    // At least 8 characters, an optional leading "+", then 8 or more digits only.
    static bool isValidPhone(const QString& text);

    // ---- texts -----------------------------------------------------------------------------
    static QString notNullStr(const QString& text);
    // The two-character label drawn in place of a missing avatar.
    static QString shortName4FullName(const QString& name);
    static QString removeHyphenInPhoneNumber(const QString& text);
    // Decimal style of the current locale with at least two fraction digits.
    static QString formatCurrency(double number);
    // key=value&key=value into a map; values percent-decoded; malformed pieces skipped.
    static QVariantMap parameter2array(const QString& query);
    static QString msg4MinaError();

    // ---- measures --------------------------------------------------------------------------
    // The size the text needs in the font within maxSize, word-wrapped; (0, 0) for no text.
    static QSizeF text(const QString& text, const QSizeF& maxSize, const QFont& font);
    // rect's x and width, the text's height, y centred in a rectangle at y = 0.
    static QRectF rect4ValignMiddle(const QString& text, const QFont& font, const QRectF& rect);
};

// The emoji test of the chat input.
class CORVANEL_APP_EXPORT EmojiUtil {
public:
    EmojiUtil() = delete;
    // True when any user-perceived character of the text is an emoji.
    static bool stringContainsEmoji(const QString& text);
};

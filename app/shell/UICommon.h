#pragma once

#include "corvanel_app_export.h"

#include <CLNContact/ContactTypes.h>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAbstractButton;
class QPixmap;
class QScreen;
class QWidget;

// A button title: text, colour, font and alignment, set on a button in one step.
struct CORVANEL_APP_EXPORT ButtonTitle {
    QString text;
    QColor color;
    QFont font;
    Qt::Alignment alignment = Qt::AlignHCenter;

    void applyTo(QAbstractButton* button) const;
};

// The application-wide helpers shared by the screens: user feedback (HUDs, alert sheets,
// system notices), the current window and screen, colours and fonts, the blur cover, texts,
// device identity; text checks, measures and formatting helpers (pure functions). Main thread
// only.
class CORVANEL_APP_EXPORT UICommon {
public:
    UICommon() = delete;

    // ---- HUDs in the current window (FNHUD) ------------------------------------------------
    static void showSuccess(const QString& text);
    static void showError(const QString& text);
    static void showOnlyText(const QString& text);
    static void showLoading(const QString& text);
    // Hides every HUD shown, of every kind and in every view.
    static void hideLoading();
    static void showError(const QString& text, QWidget* view);
    static void showLoading(const QString& text, QWidget* view);
    static void hideLoadingInView(QWidget* view);

    // ---- alert sheets ----------------------------------------------------------------------
    using AlertHandler = std::function<void(const QString& text)>;
    // Tests and headless runs may take the alerts over; otherwise they become sheets.
    static void setAlertHandler(AlertHandler handler);
    // On the main window, else the first window; logged when there is no window at all.
    static void xalert(const QString& text);
    // A sheet titled "消息" with the text and one button "确定"; returns at once.
    static void xalert(const QString& text, QWidget* window);

    // ---- system notices --------------------------------------------------------------------
    // One desktop notice (plain text). Nothing for a null title or an empty text; the same
    // title and text again within kSysNotifyRepeatWindowMs is not delivered twice.
    static void sendSysNotify(const QString& title, const QString& informative, const QString& soundName,
        const QVariantMap& userInfo = {});
    // Forgets the last notice (at logout), so the next session's first notice always shows.
    static void resetSysNotifyHistory();
    static constexpr int kSysNotifyRepeatWindowMs = 5000;
    static QString defaultSoundName() { return QStringLiteral("message-new-instant"); }
    // A short text (plain) along the bottom of a window for kToastMs, over its content and
    // without taking the focus or replacing a HUD: on `view`'s window, else the current one.
    // A newer toast in the same window replaces the older one.
    static void toast(const QString& text);
    static void toast(const QString& text, QWidget* view);
    static constexpr int kToastMs = 3000;

    // ---- current window and screen ---------------------------------------------------------
    // The active window, else the first visible top-level window, else none (logged).
    static QWidget* currentWindow();
    static QScreen* currentScreen();
    static int screenWidth();
    static int screenHeight();
    static double screenScale() { return 1.0; }

    // ---- colours, fonts, titles ------------------------------------------------------------
    // "RRGGBB" (blanks and line breaks around it and a leading "0x" allowed, any case); grey
    // for anything else.
    static QColor colorWithHex(const QString& hex, double alpha = 1.0);
    static QFont getThinFont(double pointSize);
    // align: 0 left, 1 right, 2 centre, 3 justified, 4 natural.
    static ButtonTitle createButtonTitle(const QString& text, const QColor& color, const QFont& font, int align = 2);

    // ---- blur cover ------------------------------------------------------------------------
    // Lays a blurred, pale cover over the whole view and answers it; the cover takes no
    // clicks (callers disable the covered controls) and is removed by deleting it.
    static QWidget* addBlurToView(QWidget* view);

    // ---- texts and pictures ----------------------------------------------------------------
    // The translation of a Chinese-keyed text of the shared tables.
    static QString localized(const char* key);
    static QPixmap imageNamed(const QString& name);

    // ---- device ----------------------------------------------------------------------------
    static QString deviceIdentityCode();
    static QString machineName();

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

    // Chat starters: make sure the conversation is in the store, show the messages tab, and
    // select the conversation half a second later. Nothing happens for the user's own id.
    static void startPrivateChatWithEmployId(const QString& employId);
    static void startGroupChatWithGroupId(qint32 groupId);
    static void startEnterpriseNotice();
    static void startMarketNews();
    // Two or more employees: a group without a name is made on the server with them (loading
    // HUD meanwhile), then its conversation opens; a failure shows the server's text.
    static void createGroupChatWithEmploys(const QList<EmployEntityPtr>& employs);
    static constexpr int kChatSelectDelayMs = 500;

    // ---- link openers ------------------------------------------------------------------------
    // What the desktop may be handed: web and mail links; files of our own download folders
    // that are not programs, desktop entries or scripts. Such a file is only shown in its
    // folder; anything else is refused.
    enum class DesktopOpen { Open, ShowInFolder, Refuse };
    static DesktopOpen checkURLForDesktop(const QUrl& url);
    // The embedded browser over the current window (logged and skipped where it is not built).
    static void openURLByInnerBrowser(const QUrl& url);
    // Hands the URL to the desktop's default application when checkURLForDesktop allows it;
    // "无关联程序可以打开这个文档" when none takes it. A program file is offered in its folder.
    static void openURLByOtherApp(const QUrl& url);
    static void openURLBySystemBrowser(const QUrl& url) { openURLByOtherApp(url); }
    // Opens the file's folder (the file's own folder for a file, never the file itself).
    static void showInFinder(const QUrl& fileURL);
    // The service agreement shipped with the program.
    static QUrl licenseURL() { return QUrl(QStringLiteral("qrc:/pages/license.html")); }
};

// The emoji test of the chat input.
class CORVANEL_APP_EXPORT EmojiUtil {
public:
    EmojiUtil() = delete;
    // True when any user-perceived character of the text is an emoji.
    static bool stringContainsEmoji(const QString& text);
};

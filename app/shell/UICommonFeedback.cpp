// UICommon: user feedback, the current window and screen, colours and fonts, the blur cover,
// texts, pictures and the device identity.

#include "shell/UICommon.h"

#include "shell/DeviceInfo.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/SmallWidgets.h"

#include <platform/Clock.h>
#include <platform/DesktopNotifier.h>
#include <platform/Logger.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Gives the free functions and the class the same "UICommon" translation context. Without a
// matching translation Qt returns the source text.
QString tr(const char* text)
{
    return QCoreApplication::translate("UICommon", text);
}

// The handler lives in a function-local static, so it is constructed on first use and does not
// depend on the initialisation order of other files. It starts empty, which xalert() takes as
// "show a sheet".
UICommon::AlertHandler& alertHandler()
{
    static UICommon::AlertHandler handler;
    return handler;
}

// Remembers a single notice, not a history: the notices A, B, A within a second are all delivered,
// because B has replaced A by then.
struct LastNotice {
    QString key;
    qint64 atMs = 0;
};

LastNotice& lastNotice()
{
    static LastNotice notice;
    return notice;
}

// The cast fails for a console or GUI-only application object, and when there is none. Widgets and
// QApplication's window functions need a real QApplication, so callers ask this first.
bool widgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The share of each channel's distance from grey that is kept: 0 would give pure grey, 1 the
// unchanged colour.
constexpr double kBlurSaturation = 0.3;
constexpr double kBlurRadius = 3.5;

QImage blurred(const QImage& source)
{
    // Pale first (saturation 0.3), then blurred, as a colour filter and a blur would.
    QImage pale = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pale.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pale.scanLine(y));
        for (int x = 0; x < pale.width(); ++x) {
            const QRgb c = line[x];
            const int grey = qGray(c);
            // Moves a channel towards the pixel's grey. With grey 100, a channel of 200 becomes
            // 100 + 0.3 * 100 = 130 and one of 50 becomes 85. The result lies between the two
            // inputs, so it cannot leave 0 to 255.
            const auto mix = [grey](int v) { return static_cast<int>(grey + kBlurSaturation * (v - grey)); };
            line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
        }
    }
    // A graphics effect only acts while its item is painted, hence the off-screen scene. The scene
    // owns the item and the item owns the effect, so both go when the scene leaves scope.
    QGraphicsScene scene;
    auto* item = scene.addPixmap(QPixmap::fromImage(pale));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(kBlurRadius * 2);
    item->setGraphicsEffect(blur);
    QImage result(pale.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill they would show through wherever the
    // blur is not opaque.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The null source rectangle stands for the whole scene, which is fitted to the size of the
    // picture.
    scene.render(&painter, QRectF(), QRectF(0, 0, pale.width(), pale.height()));
    return result;
}

// The blur cover: a picture of what it covers, pale and blurred, taken again when the
// covered view changes size.
class BlurCover : public MCDisableView {
public:
    // The cover is a child of the view and is deleted with it. The filter is installed before the
    // first refresh, so a resize set off by that refresh already arrives here and is stopped by
    // m_refreshing.
    explicit BlurCover(QWidget* view)
        : MCDisableView(view)
    {
        setObjectName(QStringLiteral("UICommonBlurCover"));
        view->installEventFilter(this);
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The resize event is sent after the view has taken its new size, so refresh() can read
        // the size from the view.
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            refresh();
        }
        return MCDisableView::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

private:
    void refresh()
    {
        // Grabbing a view that was never shown first delivers its pending resize, which would
        // bring us back here.
        if (m_refreshing) {
            return;
        }
        m_refreshing = true;
        QWidget* view = parentWidget();
        setGeometry(view->rect());
        // grab() also paints visible children. A cover left showing would be part of its own
        // picture and get paler and more blurred with each resize.
        hide();
        // On a high-density screen the grab has more pixels than the view has units: a 400 by 300
        // view at scale 2 gives 800 by 600. Scaling back makes the picture fit when paintEvent()
        // draws it at 0, 0.
        m_picture = blurred(view->grab().toImage().scaled(view->size()));
        show();
        // Puts the cover above siblings that were added or raised since the last refresh.
        raise();
        update();
        m_refreshing = false;
    }

    QImage m_picture;
    // True only while refresh() runs. It works as a guard against re-entry on one thread, not as a
    // lock.
    bool m_refreshing = false;
};

} // namespace

// ---- HUDs -----------------------------------------------------------------------------------

void UICommon::showSuccess(const QString& text)
{
    FNHUD::showSuccess(text, currentWindow());
}

void UICommon::showError(const QString& text)
{
    FNHUD::showError(text, currentWindow());
}

void UICommon::showOnlyText(const QString& text)
{
    FNHUD::showMessage(text, currentWindow());
}

void UICommon::showLoading(const QString& text)
{
    FNHUD::showLoading(text, currentWindow());
}

void UICommon::hideLoading()
{
    FNHUD::hide();
}

void UICommon::showError(const QString& text, QWidget* view)
{
    FNHUD::showError(text, view);
}

void UICommon::showLoading(const QString& text, QWidget* view)
{
    FNHUD::showLoading(text, view);
}

void UICommon::hideLoadingInView(QWidget*)
{
    // Whatever the view: a HUD shown elsewhere goes too.
    FNHUD::hide();
}

// ---- alerts ---------------------------------------------------------------------------------

void UICommon::setAlertHandler(AlertHandler handler)
{
    // An empty handler gives the alerts back to the sheets.
    alertHandler() = std::move(handler);
}

void UICommon::xalert(const QString& text)
{
    if (alertHandler()) {
        alertHandler()(text);
        return;
    }
    if (widgetsAvailable()) {
        // Same search as in currentWindow(), but finding no window ends in the alert text being
        // logged instead of the diagnostic.
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isWindow() && top->isVisible()) {
                    window = top;
                    break;
                }
            }
        }
        if (window) {
            xalert(text, window);
            return;
        }
    }
    corvanel::logInfo(QStringLiteral("alert: %1").arg(text));
}

void UICommon::xalert(const QString& text, QWidget* window)
{
    if (!window || !widgetsAvailable()) {
        corvanel::logInfo(QStringLiteral("alert: %1").arg(text));
        return;
    }
    // The argument may be a nested widget, so the sheet is attached to its top-level window. The
    // box lives on the heap because open() returns before the user answers; WA_DeleteOnClose then
    // frees it.
    auto* box = new QMessageBox(window->window());
    box->setObjectName(QStringLiteral("UICommonAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText); // the text often comes from the server
    box->setWindowTitle(tr("消息"));
    box->setText(tr("消息"));
    box->setInformativeText(text + QLatin1Char('\n'));
    box->addButton(tr("确定"), QMessageBox::AcceptRole);
    // Blocks input to this window and its parents only; other top-level windows stay usable.
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// ---- system notices -------------------------------------------------------------------------

void UICommon::sendSysNotify(
    const QString& title, const QString& informative, const QString& soundName, const QVariantMap& userInfo)
{
    // Only a null title is refused. An empty but non-null one is delivered, provided there is a
    // text.
    if (title.isNull() || informative.isEmpty()) {
        return;
    }
    // Both texts go into one arg() call, which replaces in a single pass, so a "%2" inside the
    // title is not taken for a placeholder.
    const QString key = QStringLiteral("%1_%2").arg(title, informative);
    const qint64 now = corvanel::Clock::nowMsecsSinceEpoch();
    LastNotice& last = lastNotice();
    // One notice per event: the same one again only counts as new after a short while, so a
    // second forced logout or a later message with the same text still reaches the user.
    if (key == last.key && now - last.atMs < kSysNotifyRepeatWindowMs) {
        return;
    }
    // Reached only for notices that are delivered, so skipped repeats do not extend the window:
    // delivered at 0 ms, the same notice is dropped at 3000 ms and delivered again at 6000 ms.
    last.key = key;
    last.atMs = now;
    corvanel::DesktopNotifier::shared().deliver({ title, informative, soundName, userInfo });
}

void UICommon::resetSysNotifyHistory()
{
    // The empty key matches no notice, since a built key contains at least the underscore.
    lastNotice() = {};
}

void UICommon::toast(const QString& text)
{
    toast(text, nullptr);
}

void UICommon::toast(const QString& text, QWidget* view)
{
    // A given view is used through its top-level window. currentWindow() is asked only when
    // widgets exist, which spares headless runs its diagnostic.
    QWidget* window = view ? view->window() : (widgetsAvailable() ? currentWindow() : nullptr);
    if (text.isEmpty() || !window) {
        corvanel::logInfo(QStringLiteral("toast: %1").arg(text));
        return;
    }
    // Toasts are direct children of the window, so the search by name need not go deeper. They are
    // hidden at once because deleteLater() waits for the event loop and the old text would overlap
    // the new one until then.
    for (QLabel* older : window->findChildren<QLabel*>(QStringLiteral("UICommonToast"), Qt::FindDirectChildrenOnly)) {
        older->hide();
        older->deleteLater();
    }
    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("UICommonToast"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Clicks go through to the controls underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral(
        "QLabel#UICommonToast { background: rgba(0, 0, 0, 190); color: white; border-radius: 6px; padding: 8px 14px; }"));
    // Leaves 20 pixels on each side, but never limits the label to less than 120: a window 800
    // wide allows 760, one 100 wide allows 120.
    label->setMaximumWidth(std::max(120, window->width() - 40));
    // The position below is computed from the label's size, so the size must be settled first.
    label->adjustSize();
    // Centred, 60 pixels above the bottom edge: in an 800 by 600 window a 200 by 36 label lands at
    // 300, 504. The lower bound keeps its top visible in a very low window.
    label->move((window->width() - label->width()) / 2, std::max(0, window->height() - label->height() - 60));
    label->show();
    label->raise();
    // The label is the timer's context. If a newer toast or the closing window deletes it earlier,
    // the callback does not run and the captured pointer is not used.
    QTimer::singleShot(kToastMs, label, [label] {
        label->hide();
        label->deleteLater();
    });
}

// ---- window and screen ----------------------------------------------------------------------

QWidget* UICommon::currentWindow()
{
    // Callers must be ready for null, which comes back without a QApplication as well as without a
    // visible window.
    if (widgetsAvailable()) {
        if (QWidget* active = QApplication::activeWindow()) {
            return active;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isWindow() && top->isVisible()) {
                return top;
            }
        }
    }
    corvanel::Logger::instance().diagnostic(QStringLiteral("警告：没有发现任何NSWindow！！！"));
    return nullptr;
}

QScreen* UICommon::currentScreen()
{
    const auto screens = QGuiApplication::screens();
    // With a single screen the answer does not depend on a window, so none is looked up. The
    // primary screen is null when there is no screen, which the width and height helpers turn into
    // 0.
    if (screens.size() < 2) {
        return QGuiApplication::primaryScreen();
    }
    QWidget* main = widgetsAvailable() ? QApplication::activeWindow() : nullptr;
    if (main && main->screen()) {
        return main->screen();
    }
    return QGuiApplication::primaryScreen();
}

int UICommon::screenWidth()
{
    const QScreen* screen = currentScreen();
    return screen ? screen->geometry().width() : 0;
}

int UICommon::screenHeight()
{
    const QScreen* screen = currentScreen();
    return screen ? screen->geometry().height() : 0;
}

// ---- colours and fonts ----------------------------------------------------------------------

QColor UICommon::colorWithHex(const QString& hex, double alpha)
{
    // The fallback is opaque; alpha applies only to a colour that was parsed.
    const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
    QString text = hex.trimmed().toUpper();
    if (text.size() <= 5) {
        return grey;
    }
    // The text is already in upper case, so this catches "0x" too. " 0xff8000 " becomes
    // "0XFF8000", then "FF8000", and gives 255, 128, 0.
    if (text.startsWith(QLatin1String("0X"))) {
        text = text.mid(2);
    }
    if (text.size() != 6) {
        return grey;
    }
    int parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = text.mid(i * 2, 2).toInt(&ok, 16);
        if (!ok) {
            parts[i] = 0;
        }
    }
    return QColor::fromRgbF(parts[0] / 255.0f, parts[1] / 255.0f, parts[2] / 255.0f, static_cast<float>(alpha));
}

QFont UICommon::getThinFont(double pointSize)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    // The weight is set to Normal whatever weight the application font has; family and style are
    // kept.
    font.setWeight(QFont::Normal);
    return font;
}

ButtonTitle UICommon::createButtonTitle(const QString& text, const QColor& color, const QFont& font, int align)
{
    // Stays in force for 2 and for any value without a case below.
    Qt::Alignment alignment = Qt::AlignHCenter;
    switch (align) {
    case 0:
        alignment = Qt::AlignLeft;
        break;
    case 1:
        alignment = Qt::AlignRight;
        break;
    case 3:
        alignment = Qt::AlignJustify;
        break;
    case 4:
        // AlignLeading has the same value as AlignLeft in Qt, so applyTo() treats natural as left.
        alignment = Qt::AlignLeading;
        break;
    default:
        break;
    }
    return { text, color, font, alignment };
}

void ButtonTitle::applyTo(QAbstractButton* button) const
{
    if (!button) {
        return;
    }
    button->setText(text);
    button->setFont(font);
    // The style sheet is given three sides only, so a justified title is centred.
    const char* side = (alignment & Qt::AlignLeft) ? "left" : (alignment & Qt::AlignRight) ? "right" : "center";
    // color.name() yields #RRGGBB, so the colour's alpha is not carried over. The call replaces
    // any style sheet set on the button before.
    button->setStyleSheet(QStringLiteral("color: %1; text-align: %2;").arg(color.name(), QLatin1String(side)));
}

// ---- blur -----------------------------------------------------------------------------------

QWidget* UICommon::addBlurToView(QWidget* view)
{
    if (!view) {
        return nullptr;
    }
    return new BlurCover(view);
}

// ---- texts, pictures, device ----------------------------------------------------------------

QString UICommon::localized(const char* key)
{
    // Uses its own context, separate from the "UICommon" one of the helpers above. A key without a
    // translation comes back as it is.
    return QCoreApplication::translate("Localizable", key);
}

QPixmap UICommon::imageNamed(const QString& name)
{
    return QPixmap::fromImage(ImageUtil::loadWithName(name));
}

QString UICommon::deviceIdentityCode()
{
    return DeviceInfo::deviceIdentityCode();
}

QString UICommon::machineName()
{
    return DeviceInfo::machineName();
}

/*
 * Puts small overlay panels on a view, fades them in and out and tracks the ones still alive. The
 * public show calls differ only in the arguments they pass to showHUD(), which starts the fade of
 * earlier HUDs, measures the text, builds the widgets and appends the top one to shown(). Removal
 * runs through fadeOut() and then removeNow(), begun by hide() or the auto-hide timer; the
 * "fnhudFading" property keeps these two from starting it twice.
 */
#include "shell/FNHUD.h"

#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <platform/Dispatch.h>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include <cmath>
#include <optional>

namespace {

struct Appearance {
    QFont font;
    QColor background;
    QColor textColor;
    QPixmap success;
    QPixmap failure;
    int insets = FNHUD::kInset;
};

std::optional<Appearance>& appearance()
{
    static std::optional<Appearance> value;
    return value;
}

// Includes HUDs that are still fading out. A guarded pointer turns null when a view is destroyed
// along with its HUD, so readers must skip nulls.
QList<QPointer<QWidget>>& shown()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

constexpr int kFadeMs = 250;

// Keeps a HUD laid out over its view while the view resizes: the mask covers it, the panel
// stays centred.
class HUDPlacer : public QObject {
public:
    // Parented to `top`, so it goes with the HUD, and Qt then drops the filter from the view.
    // `top` must already have its parent, which is the widget being watched.
    HUDPlacer(QWidget* top, QWidget* panel, bool covers)
        : QObject(top)
        , m_top(top)
        , m_panel(panel)
        , m_covers(covers)
    {
        top->parentWidget()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_top->parentWidget()) {
            place();
        }
        return false;
    }

    void place()
    {
        const QSize view = m_top->parentWidget()->size();
        if (m_covers) {
            m_top->setGeometry(0, 0, view.width(), view.height());
        }
        // One sum serves both cases: the panel's parent is either the view or the mask, which sits
        // at 0,0 with the view's size.
        m_panel->move((view.width() - m_panel->width()) / 2, (view.height() - m_panel->height()) / 2);
    }

private:
    QWidget* m_top;
    QWidget* m_panel;
    bool m_covers;
};

// Uses deleteLater() because fadeOut() reaches this from the finished signal of an animation that
// is a child of `top`; deleting `top` directly would destroy the animation while it is emitting.
void removeNow(QWidget* top)
{
    shown().removeAll(QPointer<QWidget>(top));
    shown().removeAll(QPointer<QWidget>());
    top->hide();
    top->deleteLater();
}

// With no start value set, the animation begins at the current opacity, so a HUD dismissed during
// its fade-in dims from there. Without an effect the HUD is removed at once. A mask stays visible,
// and keeps taking clicks, until the fade ends.
void fadeOut(QWidget* top)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(top->graphicsEffect());
    if (!effect) {
        removeNow(top);
        return;
    }
    top->setProperty("fnhudFading", true);
    auto* animation = new QPropertyAnimation(effect, "opacity", top);
    animation->setDuration(kFadeMs);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, top, [top] { removeNow(top); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

enum class Picture { None, Success, Failure };

// An empty text or a null view returns before hide(), so the current HUD stays.
void showHUD(const QString& text, QWidget* view, Picture picture, bool mask, bool autoHide)
{
    if (text.isEmpty() || !view) {
        return;
    }
    if (!appearance()) {
        FNHUD::setup();
    }
    const Appearance& look = *appearance();
    // Must run before the new widget joins shown(), or hide() would fade that one too.
    FNHUD::hide();

    const bool hasImageArea = picture != Picture::None || !autoHide;
    const int imageArea = hasImageArea ? FNHUD::kImageArea : 0;
    const QSizeF measured = UICommon::text(
        text, QSizeF(FNHUD::kMaxTextWidth, FNHUD::kMaxTextHeight), look.font);
    const int tw = static_cast<int>(std::ceil(measured.width()));
    const int th = static_cast<int>(std::ceil(measured.height()));
    // A text measured at 100 by 20 gives a width of max(120, 100) + 40 = 160 and a height of 20 +
    // 40 = 60, or 118 with the image area. That area is 58 for a picture of 48, leaving 10 above
    // the text.
    const int width = std::max(FNHUD::kMinTextWidth, tw) + 2 * look.insets;
    const int height = th + imageArea + 2 * look.insets;

    QWidget* top = nullptr;
    QWidget* panelParent = view;
    if (mask) {
        top = new HUDNoMouseView(view);
        top->setObjectName(QStringLiteral("FNHUDMask"));
        top->setGeometry(0, 0, view->width(), view->height());
        panelParent = top;
    }
    auto* panel = new QWidget(panelParent);
    panel->setObjectName(QStringLiteral("FNHUDPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the rule on the panel; without it the labels inside would take on the
    // background too.
    panel->setStyleSheet(QStringLiteral("#FNHUDPanel { background-color: rgba(%1, %2, %3, %4); border-radius: 6px; }")
                             .arg(look.background.red())
                             .arg(look.background.green())
                             .arg(look.background.blue())
                             .arg(look.background.alpha()));
    panel->resize(width, height);
    if (!top) {
        top = panel;
    }

    auto* label = new QLabel(panel);
    label->setObjectName(QStringLiteral("FNHUDText"));
    label->setTextFormat(Qt::PlainText); // texts from servers and peers are never markup
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(look.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.textColor);
    label->setPalette(palette);
    const int labelWidth = std::min(FNHUD::kMaxTextWidth, tw + 10);
    label->setGeometry((width - labelWidth) / 2, look.insets + imageArea, labelWidth, th);

    const QRect imageFrame((width - FNHUD::kImageSide) / 2, look.insets, FNHUD::kImageSide, FNHUD::kImageSide);
    if (picture != Picture::None) {
        auto* image = new QLabel(panel);
        image->setObjectName(QStringLiteral("FNHUDImage"));
        image->setScaledContents(true);
        image->setPixmap(picture == Picture::Success ? look.success : look.failure);
        image->setGeometry(imageFrame);
    } else if (!autoHide) {
        auto* spinner = new HUDSpinner(panel);
        spinner->setObjectName(QStringLiteral("FNHUDSpinner"));
        spinner->setGeometry(imageFrame);
    }

    auto* placer = new HUDPlacer(top, panel, mask);
    placer->place();

    auto* effect = new QGraphicsOpacityEffect(top);
    effect->setOpacity(0.0);
    top->setGraphicsEffect(effect);
    top->show();
    top->raise();
    auto* fadeIn = new QPropertyAnimation(effect, "opacity", top);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    shown().append(top);

    if (autoHide) {
        // By the time the timer fires, a later HUD may have started this one's fade or the view
        // may be gone, hence both checks.
        QPointer<QWidget> weak(top);
        corvanel::Dispatch::after(FNHUD::kAutoHideMs, [weak] {
            if (weak && !weak->property("fnhudFading").toBool()) {
                fadeOut(weak);
            }
        });
    }
}

} // namespace

// Further calls only reset the insets; the font, colours and pictures already loaded are kept.
void FNHUD::setup()
{
    auto& look = appearance();
    if (!look) {
        look.emplace();
        QFont font;
        font.setPointSize(15);
        font.setBold(true);
        look->font = font;
        look->background = QColor(0, 0, 0, static_cast<int>(0.65 * 255));
        look->textColor = Qt::white;
        look->success = QPixmap::fromImage(ImageUtil::loadWithName(QStringLiteral("yy_hud_success")));
        look->failure = QPixmap::fromImage(ImageUtil::loadWithName(QStringLiteral("yy_hud_fail")));
    }
    look->insets = kInset;
}

void FNHUD::showMessage(const QString& text, QWidget* view)
{
    showHUD(text, view, Picture::None, false, true);
}

void FNHUD::showSuccess(const QString& text, QWidget* view)
{
    showHUD(text, view, Picture::Success, false, true);
}

void FNHUD::showError(const QString& text, QWidget* view)
{
    showHUD(text, view, Picture::Failure, false, true);
}

void FNHUD::showLoading(const QString& text, QWidget* view)
{
    showHUD(text, view, Picture::None, true, false);
}

void FNHUD::hide()
{
    // Loops over a copy, because fadeOut() can call removeNow() directly, which changes shown().
    const auto list = shown();
    for (const QPointer<QWidget>& top : list) {
        if (top && !top->property("fnhudFading").toBool()) {
            fadeOut(top);
        }
    }
}

QList<QWidget*> FNHUD::shownHUDs()
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& top : shown()) {
        if (top) {
            result.append(top);
        }
    }
    return result;
}

HUDNoMouseView::HUDNoMouseView(QWidget* parent)
    : QWidget(parent)
{
}

// QWidget's own handler ignores a press, which would pass it on to the parent view; accepting it
// ends it here.
void HUDNoMouseView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void HUDNoMouseView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

HUDSpinner::HUDSpinner(QWidget* parent)
    : QWidget(parent)
{
    startTimer(80);
}

void HUDSpinner::timerEvent(QTimerEvent*)
{
    m_step = (m_step + 1) % 12;
    update();
}

void HUDSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor color = Qt::white;
        // Adding 12 keeps the remainder from going negative. At step 3, spoke 2 gives 11 and is
        // opaque while spoke 3 gives 0 and has opacity 0.15, so the bright spoke travels clockwise
        // with its tail fading behind it.
        color.setAlphaF(0.15 + 0.85 * ((i + 12 - m_step) % 12) / 11.0);
        painter.setPen(QPen(color, radius / 6.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.rotate(30);
    }
}

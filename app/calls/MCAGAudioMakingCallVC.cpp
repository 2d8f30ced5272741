/*
 * Builds the panel shown while an outgoing call waits for an answer and lays it over its parent.
 * It is not in the parent's layout: an event filter follows the parent's size and fitParent sets
 * the geometry. The ring is tied to visibility, starting on show and stopping on hide or
 * destruction. A click on the button is only passed on as `cancelled`; the panel does not close
 * itself.
 */
#include "calls/MCAGAudioMakingCallVC.h"

#include "calls/CallWindowSupport.h"
#include "shell/AppNotifications.h"

#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSoundEffect>
#include <QVBoxLayout>

#include <algorithm>

MCAGAudioMakingCallVC::MCAGAudioMakingCallVC(const QString& callees, QWidget* parent)
    : QWidget(parent)
{
    corvanel::NotificationCenter::defaultCenter().post(kNotifyExitFullScreenIfNeed);
    setObjectName(QStringLiteral("MCAGAudioMakingCallVC"));
    // A QWidget subclass needs this attribute to paint the background its style sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAGAudioMakingCallVC { background: white; } #viewBlue { background: #44B6EB; }"
                                 " #viewButtons { background: #EAECF6; }"));
    auto* viewBlue = new QWidget(this);
    viewBlue->setObjectName(QStringLiteral("viewBlue"));
    viewBlue->setAttribute(Qt::WA_StyledBackground);
    auto* blue = new QVBoxLayout(viewBlue);
    blue->setContentsMargins(14, 40, 14, 24);
    blue->setSpacing(10);
    auto* labCallees = new QLabel(callees, viewBlue);
    labCallees->setObjectName(QStringLiteral("labCallees"));
    // Otherwise QLabel would guess the format and could render markup contained in a name.
    labCallees->setTextFormat(Qt::PlainText);
    labCallees->setWordWrap(true);
    labCallees->setAlignment(Qt::AlignCenter);
    labCallees->setStyleSheet(QStringLiteral("color: white; font-size: 18px; background: transparent;"));
    m_labState = new QLabel(QCoreApplication::translate("MCAGAudioMakingCallVC", "正在等待对方接听……"), viewBlue);
    m_labState->setAlignment(Qt::AlignCenter);
    m_labState->setWordWrap(true);
    m_labState->setStyleSheet(QStringLiteral("color: white; font-size: 13px; background: transparent;"));
    blue->addStretch();
    blue->addWidget(labCallees);
    blue->addWidget(m_labState);
    blue->addStretch();

    auto* viewButtons = new QWidget(this);
    viewButtons->setObjectName(QStringLiteral("viewButtons"));
    viewButtons->setAttribute(Qt::WA_StyledBackground);
    m_btnCancel = new QPushButton(QCoreApplication::translate("MCAGAudioMakingCallVC", "取消"), viewButtons);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setCursor(Qt::PointingHandCursor);
    m_btnCancel->setMinimumSize(96, 30);
    m_btnCancel->setStyleSheet(QStringLiteral("QPushButton#btnCancel { background: #FB4F4B; color: white; border: none;"
                                              " border-radius: 4px; font-size: 13px; padding: 4px 16px; }"));
    auto* buttons = new QVBoxLayout(viewButtons);
    buttons->setContentsMargins(10, 14, 10, 14);
    buttons->addWidget(m_btnCancel, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives the blue part all the spare height, so the button bar keeps its own.
    layout->addWidget(viewBlue, 1);
    layout->addWidget(viewButtons);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCAGAudioMakingCallVC::cancelled);

    // Qt drops the filter by itself when this panel is destroyed.
    if (parent) {
        parent->installEventFilter(this);
    }
    fitParent();
}

// Keeps a strip at the parent's bottom uncovered: with a parent 400 high, a margin of 60 leaves
// the panel 340. Negative values count as 0.
void MCAGAudioMakingCallVC::setBottomMargin(int height)
{
    m_bottomMargin = std::max(0, height);
    fitParent();
}

void MCAGAudioMakingCallVC::fitParent()
{
    if (QWidget* parent = parentWidget()) {
        setGeometry(parent->rect().adjusted(0, 0, 0, -m_bottomMargin));
    }
    // Siblings may have been stacked above since the last fit.
    raise();
}

MCAGAudioMakingCallVC::~MCAGAudioMakingCallVC()
{
    // The sound is owned by this panel, and child objects are deleted only after this body, so it
    // can still be stopped here.
    stopRinging();
}

bool MCAGAudioMakingCallVC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        fitParent();
    }
    // The event is only observed; the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void MCAGAudioMakingCallVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startRinging();
}

void MCAGAudioMakingCallVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopRinging();
}

bool MCAGAudioMakingCallVC::isRinging() const
{
    return callwindows::ringPlays(m_sound);
}

void MCAGAudioMakingCallVC::startRinging()
{
    // Keeping the returned object lets the next show reuse it instead of making a second one.
    m_sound = callwindows::playRingLoop(this, m_sound);
}

void MCAGAudioMakingCallVC::stopRinging()
{
    // There is no sound yet if the panel was never shown. Stopping keeps the object for a later
    // show.
    if (m_sound) {
        m_sound->stop();
    }
}

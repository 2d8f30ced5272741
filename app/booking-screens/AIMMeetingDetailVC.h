#pragma once

#include "booking/AIMAttachment.h"
#include "booking/AIMBiz.h"
#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>

class AIMNavigationController;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One row of the detail page: a key with its value, a value alone, or an attachment.
struct AIMDetailRow {
    enum Kind { KeyValue, Value, Attachment };
    Kind kind = KeyValue;
    QString key;
    QString value;
    bool needLine = true;
    AIMAttachmentPtr attachment;
};

// The details of one meeting of the booking tab with the actions its status and the user's
// role allow: extend and end (host of a running meeting), cancel and change (creator of a
// coming one), save as template and book again (creator of a finished one). Attachments are
// saved from their web address into a chosen file. GUI thread only.
class CORVANEL_APP_EXPORT AIMMeetingDetailVC : public QWidget {
    Q_OBJECT
public:
    static AIMMeetingDetailVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);
    ~AIMMeetingDetailVC() override;

    // Where an attachment is saved; the system's save panel by default. Empty: cancelled.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposedName)>;
    static void setSavePathChooser(SavePathChooser chooser);

    static QList<AIMDetailRow> rowsFor(const MeetingEntity& meeting);
    // The action buttons' titles, left to right, for the user `userId`.
    static QStringList actionTitles(const MeetingEntity& meeting, const QString& userId);
    // The buttons' frames inside an area `innerWidth` wide.
    static QList<QRectF> buttonRects(int count, double innerWidth);
    // A copy to book again: id 0, from the next quarter hour, as long as the original.
    static MeetingEntityPtr bookAgainCopy(const MeetingEntity& meeting);

    MeetingEntityPtr meeting() const { return m_meeting; }
    QList<QPushButton*> actionButtons() const { return m_buttons; }
    QWidget* viewBottomPanel() const { return m_viewBottomPanel; }
    void clickAtBottomButton(const QString& title);
    void saveAttachment(const AIMAttachmentPtr& attachment);
    // Rebuilds the rows and the action bar from the meeting as it is now.
    void reloadPage();

signals:
    void saveFinished(bool ok, const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AIMMeetingDetailVC(const MeetingEntityPtr& meeting);
    bool m_loadingShown = false;
    void _buildBottomPanel();
    void layoutButtons();
    void confirmThen(const QString& name, const QString& title, const QString& question, std::function<void()> action);
    void _endMeeting();
    void _cancelMeeting();
    // Asks, runs the action on the server, and leaves the page once it is done.
    void _confirmAndClose(const QString& alertName, const QString& title, const QString& question, const QString& busy,
        const QString& done, void (*action)(qint64, AIMBiz::ActionBlock));

    MeetingEntityPtr m_meeting;
    QVBoxLayout* m_rowsBox = nullptr;
    QWidget* m_viewBottomPanel = nullptr;
    QWidget* m_viewBottomInner = nullptr;
    QList<QPushButton*> m_buttons;
};

// Moves the end of a running meeting to a later quarter hour chosen on the hour grid.
class CORVANEL_APP_EXPORT AIMDelayVC : public QWidget {
    Q_OBJECT
public:
    static AIMDelayVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);

    class AIMTimeSelectView* timeSelectView() const { return m_timeSelectView; }
    QLabel* labTime() const { return m_labTime; }
    void clickAtPreviouseHour();
    void clickAtNextHour();
    void clickAtDelay();
    // The whole minutes between the current end and `newEnd`.
    static int delayMinutes(const QDateTime& currentEnd, const QDateTime& newEnd);

signals:
    void delayed();

private:
    explicit AIMDelayVC(const MeetingEntityPtr& meeting);
    void _updateMeetingTimeDisplay();

    MeetingEntityPtr m_meeting;
    class AIMTimeSelectView* m_timeSelectView = nullptr;
    QLabel* m_labTime = nullptr;
};

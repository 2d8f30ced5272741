#pragma once

#include "booking/AIMAttachment.h"
#include "booking/MCMeetingOutsideMember.h"
#include "booking/MeetingEntity.h"
#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class AIMTimeSelectView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One attachment under the booking form: icon (a spinner while the upload stage runs), the
// file name (red with a tooltip when its upload failed) and a delete button shown while the
// mouse is over the row.
class CORVANEL_APP_EXPORT AIMAttachmentCell : public QWidget {
    Q_OBJECT
public:
    explicit AIMAttachmentCell(QWidget* parent = nullptr);

    void setAttachment(const AIMAttachmentPtr& attachment);
    AIMAttachmentPtr attachment() const { return m_attachment; }
    void setUploading(bool uploading);

    QLabel* labFileName() const { return m_labFileName; }
    QLabel* imgIcon() const { return m_imgIcon; }
    QLabel* uploadingView() const { return m_uploadingView; }
    QPushButton* btnDelete() const { return m_btnDelete; }

    static constexpr int kHeight = 44;

signals:
    void deleteRequested(const AIMAttachmentPtr& attachment);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AIMAttachmentPtr m_attachment;
    QLabel* m_imgIcon = nullptr;
    QLabel* m_uploadingView = nullptr;
    QLabel* m_labFileName = nullptr;
    QPushButton* m_btnDelete = nullptr;
};

// The booking form of the meeting tab: subject, template, rooms, the span on the hour grid,
// host, attendees, outside attendees, reminder channels, remark and up to ten attachments. A
// meeting with an id is changed, one without is booked anew.
//
// The form edits a copy of the meeting it is given: leaving without saving changes nothing
// that another page shows. A span the meeting brings along (a day picked in the room list) is
// put on the quarter-hour grid and dropped unless every quarter of it could have been clicked.
// GUI thread only.
class CORVANEL_APP_EXPORT AIMCreateOrEditVC : public QWidget {
    Q_OBJECT
public:
    static AIMCreateOrEditVC* createInstanceWithMeeting(const MeetingEntityPtr& meeting);
    ~AIMCreateOrEditVC() override;

    // 0 a new booking, 1 a change.
    int mode() const { return m_mode; }
    // The form's own copy of the meeting.
    MeetingEntityPtr meeting() const { return m_meeting; }

    static constexpr int kMaxAttachments = 10;
    static constexpr qint64 kMaxAttachmentBytes = 20971520;

    // Where the add-attachment button gets its files; the system's open panel by default.
    using FileChooser = std::function<QStringList(QWidget* parent)>;
    static void setFileChooser(FileChooser chooser);
    // How long one attachment upload may take before it counts as failed.
    static void setUploadTimeoutMs(int milliseconds);
    static int uploadTimeoutMs();

    // ---- actions ---------------------------------------------------------------------------
    void clickAtSubmit();
    void clickAtSelectHost();
    void clickAtAddMember();
    void clickAtAddOutside();
    void clickAtSelectRoomsButton();
    void clickAtPreviouseHour();
    void clickAtNextHour();
    void clickAtChangeTemplate();
    void clickAtAddAttachments();

    // ---- what the pickers hand back --------------------------------------------------------
    void hostChosen(const EmployEntityPtr& host);
    void membersChosen(const QList<EmployEntityPtr>& members);
    void outsidesChosen(const QList<MCMeetingOutsideMemberPtr>& inviters);
    void roomsChosen(const QList<MeetingRoomEntityPtr>& rooms);
    // Rooms, subject, host and attendees of the template; everything else stays.
    void applyTemplate(const MeetingEntityPtr& meetingTemplate);
    // Files chosen on this computer (checked already), appended up to ten attachments.
    void uploadWithURLS(const QList<QUrl>& urls);
    // Removes every attachment with the same address.
    void removeAttachment(const AIMAttachmentPtr& attachment);

    // The first failing entry check's message, or a null text.
    QString checkEntries();
    // A span is chosen and its start lies in a minute gone by.
    bool startHasPassed() const;
    // The check of chosen files: the first failing message, or a null text.
    static QString checkChosenFile(const QString& path);

    bool uploadingAttachment() const { return m_uploadingAttachment; }
    QString uploadErrorFileName() const { return m_uploadErrorFileName; }

    // ---- parts, for the tests --------------------------------------------------------------
    QLineEdit* txtTopic() const { return m_txtTopic; }
    QLineEdit* txtRemark() const { return m_txtRemark; }
    QLabel* labRooms() const { return m_labRooms; }
    QLabel* labTime() const { return m_labTime; }
    QLabel* labHost() const { return m_labHost; }
    QLabel* txtMemberList() const { return m_txtMemberList; }
    QLabel* labMemberCount() const { return m_labMemberCount; }
    QLabel* txtOutsideList() const { return m_txtOutsideList; }
    QLabel* labOutsideCount() const { return m_labOutsideCount; }
    QLabel* labReminderType() const { return m_labReminderType; }
    AIMTimeSelectView* timeSelectView() const { return m_timeSelectView; }
    QPushButton* btnCreate() const { return m_btnCreate; }
    QList<AIMAttachmentCell*> attachmentCells() const;

    // The time label's text after "时间  ".
    static QString spanText(const QDateTime& begin, const QDateTime& end);

signals:
    // A booking went through (after the notifications or the return to the first page).
    void submitted();

private:
    explicit AIMCreateOrEditVC(const MeetingEntityPtr& meeting);
    void buildUI();
    void fillForm();
    void _updateMembersAndOutsides();
    void updateRoomsLabel();
    void updateTimeLabel();
    void timeSelectViewChanged();
    void _downloadAndUpdateBusyTime();
    void takeOverSpan();
    bool spanIsClickable(const QDateTime& begin, const QDateTime& end);
    void reloadAttachments();
    using UploadDone = std::function<void(bool ok, const QList<AIMAttachmentPtr>& attachments)>;
    void runUploadStage(const UploadDone& done);
    void sendBooking(const QString& subject, const QString& remark);

    MeetingEntityPtr m_meeting;
    // The room list's meeting: a new booking left unsent gives its entries back to it, so the
    // form opened again (another room) starts from them.
    MeetingEntityPtr m_origin;
    bool m_submitted = false;
    int m_mode = 0;
    bool m_spanToCheck = false;
    // Until the first schedule arrives: a new booking's grid may still move to the first
    // bookable time of the day.
    bool m_openAtFirstBookable = false;
    bool m_uploadingAttachment = false;
    QString m_uploadErrorFileName;

    QLineEdit* m_txtTopic = nullptr;
    QPushButton* m_btnTemplate = nullptr;
    QLabel* m_labRooms = nullptr;
    AIMTimeSelectView* m_timeSelectView = nullptr;
    QLabel* m_labTime = nullptr;
    QLabel* m_labHost = nullptr;
    QLabel* m_txtMemberList = nullptr;
    QLabel* m_labMemberCount = nullptr;
    QLabel* m_txtOutsideList = nullptr;
    QLabel* m_labOutsideCount = nullptr;
    QLabel* m_labReminderType = nullptr;
    QLineEdit* m_txtRemark = nullptr;
    QPushButton* m_btnAddAttachment = nullptr;
    QVBoxLayout* m_attachmentBox = nullptr;
    QPushButton* m_btnCreate = nullptr;
};

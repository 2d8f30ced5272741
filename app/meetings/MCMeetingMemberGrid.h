#pragma once

#include "booking/MCMeetingOutsideMember.h"
#include "corvanel_app_export.h"

#include <CLNContact/ContactTypes.h>

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUrl>

// One attendee chip: a directory entry with its picture, or an outside attendee with the
// placeholder picture.
struct MeetingMemberRow {
    QString name;
    QUrl photo;
    bool outside = false;
};

// The attendees of one grid, as snapshot rows. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingMemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCMeetingMemberModel(QObject* parent = nullptr);

    static MeetingMemberRow rowFor(const EmployEntityPtr& employ);
    static MeetingMemberRow rowFor(const MCMeetingOutsideMemberPtr& member);

    // Replaces the rows with these, changing only what differs.
    void setRows(const QList<MeetingMemberRow>& rows);
    QList<MeetingMemberRow> rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr int kPhotoRole = Qt::UserRole + 1;
    static constexpr int kOutsideRole = Qt::UserRole + 2;

private:
    void pictureLoaded(const QUrl& url);

    QList<MeetingMemberRow> m_rows;
};

// Draws a chip: the round picture (or the name's initials) over the name.
class CORVANEL_APP_EXPORT MCMeetingMemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MCMeetingMemberDelegate(int chipWidth, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_chipWidth;
};

// A grid of chips that never scrolls: its owner gives it the height of all its lines.
class CORVANEL_APP_EXPORT MCMeetingMemberGrid : public QListView {
    Q_OBJECT
public:
    // chipWidth: 80 in the detail panel, 90 in the booking form; lines are 80 high.
    explicit MCMeetingMemberGrid(int chipWidth, QWidget* parent = nullptr);
    MCMeetingMemberModel* memberModel() const { return m_model; }

    // The height of the grid for n attendees in a width: 0.001 (in effect hidden) without
    // attendees, else trunc(n × chipWidth ÷ width) × 80 + 80. A width of 0 or less (a table not
    // laid out yet) puts each chip on a line of its own.
    static double gridHeight(qsizetype count, int chipWidth, double width);
    static constexpr int kLineHeight = 80;

private:
    MCMeetingMemberModel* m_model;
};

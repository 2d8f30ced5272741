#pragma once

#include "directory/MCSelectModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class C2EmployState;

// How an employee is reachable, first match wins: in a meeting, at a computer, on a phone.
enum class MCContactPresence { Meeting, Computer, Phone, Offline };
MCContactPresence contactPresenceOf(const C2EmployState* state);

namespace MCContactRole {
enum : int {
    Presence = Id + 100, // MCContactPresence as int (people of the member lists)
    DeptAdmin,
};
}

// The member list of the contacts tab: the employees placed directly in one department, or
// the enterprise administrators, or one "no data" row when there are none. Rows are read off
// the GUI thread, and read again on each directory change, which is applied as removed, moved,
// inserted and changed rows so that the list keeps its place; a load that a newer one overtook
// is dropped. Offline people get a grey avatar.
class MCContactEntListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCContactEntListModel(QObject* parent = nullptr);

    void loadDept(const QString& deptId);
    void loadAdmins();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isLoaded() const { return m_loaded; }
    // The employee id of a row, empty for the "no data" row.
    QString employIdAt(int row) const;
    // The department's name and its ancestors', the outermost first, as read with the rows.
    QStringList deptPath() const { return m_deptPath; }

    struct Row {
        QString employId; // empty: the "no data" row
        QString name;
        QString job;
        QUrl photoURL;
        bool partTime = false;
        bool deptAdmin = false;
        MCContactPresence presence = MCContactPresence::Offline;

        bool operator==(const Row&) const = default;
    };

signals:
    // Each time rows were read and are in.
    void loaded();
    // Around rows read again: a view notes its place before and puts it back after.
    void aboutToApplyChange();
    void changeApplied();

private:
    struct ListRows;

    void start();
    void applyRows(int generation, const QList<Row>& rows, const QStringList& deptPath);
    void refreshPresence();
    void applyPresence(int generation, const QStringList& ids, const QList<MCContactPresence>& presences);
    void refreshAvatar(const QUrl& url);

    QList<Row> m_rows { Row {} };
    QStringList m_deptPath;
    bool m_admins = false;
    QString m_deptId;
    bool m_started = false;
    int m_generation = 0;
    bool m_loaded = false;
};

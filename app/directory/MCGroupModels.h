#pragma once

#include "directory/MCSelectModels.h"

#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCFileCacheMgr.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// The groups tab's list: the user's stored group chats (not dismissed or left, by pinyin),
// read off the GUI thread once per load(), or one "no data" row that cannot be picked. Rows
// use MCContactRole (Kind Group, Id the group id, PhotoURL and Avatar the group's icon).
class MCGroupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCGroupListModel(QObject* parent = nullptr);

    void load();
    bool isLoaded() const { return m_loaded; }
    // The group of a row as it was read; null for the "no data" row.
    ChatGroupEntityPtr groupAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    struct Row {
        ChatGroupEntityPtr group; // read only on the GUI thread once handed over
        QString title;            // "<name> (<member count>)"
        QUrl icon;
    };
    void applyRows(int generation, const QList<Row>& rows);

signals:
    void loaded();

private:
    void refreshAvatar(const QUrl& url);

    QList<Row> m_rows;
    int m_generation = 0;
    bool m_loaded = false;
};

// Members of one group as plain rows: the member tiles of the group details, the member and
// search tables of the group settings. With `noDataRow` an empty list shows one "no data"
// row (the search table); without it the list is simply empty. Rows use MCContactRole (Kind
// Person, Id the employee id, Subtitle the department); DecorationRole gives the round avatar
// for the tiles.
class MCGroupMemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCGroupMemberModel(bool noDataRow, QObject* parent = nullptr);

    void setMembers(const QList<EmployEntityPtr>& members);
    QList<EmployEntityPtr> members() const { return m_members; }
    // The member of a row; null for the "no data" row or outside the list.
    EmployEntityPtr memberAt(int row) const;
    // Tiles show the name alone under a larger avatar.
    void setTileMode(bool tiles) { m_tiles = tiles; }
    // Members whose tiles carry a check mark (MCContactRole::Checked).
    void setCheckedIds(const QStringList& ids);
    // Members whose tiles cannot be picked (drawn disabled), with the tool tip that says why.
    void setLockedIds(const QStringList& ids, const QString& toolTip);
    bool isLocked(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        QString employId;
        QString name;
        QString deptName;
        QUrl avatar;
    };
    void refreshAvatar(const QUrl& url);

    QList<EmployEntityPtr> m_members;
    QList<Row> m_rows;
    QStringList m_checked;
    QStringList m_locked;
    QString m_lockedToolTip;
    bool m_noDataRow;
    bool m_tiles = false;
};

namespace MCSharedFileRole {
enum : int {
    Name = Qt::UserRole + 1,
    Size,     // the size text ("<n> 字节", "<n> KB", "<n.n> MB")
    Date,     // year-month-day
    IconName, // picture name of the file's kind
    NoData,   // true for the "no data" row
};
}

// The shared files of one tab of the group shared-files panel, or one "no data" row.
class MCGroupSharedFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCGroupSharedFileModel(QObject* parent = nullptr);

    void setFiles(const QList<MCFileRecord>& files);
    QList<MCFileRecord> files() const { return m_files; }
    // The file of a row; nullopt for the "no data" row.
    std::optional<MCFileRecord> fileAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The kind of a file (MCFileMessageBody::FileType) follows its address, not its name.
    static int fileKind(const MCFileRecord& file);
    static QString iconName(const MCFileRecord& file);

private:
    QList<MCFileRecord> m_files;
};

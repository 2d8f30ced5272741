#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the directory's lists by their kind (MCContactRole::Kind): module and
// group headings as bold text, departments and contact groups as plain text, people and chat
// groups with a round avatar, the name, a grey second text and a check mark when picked.
// With `deleteButtons` set, person and group rows show a remove mark under the pointer.
class MCContactCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MCContactCellDelegate(QObject* parent = nullptr, bool deleteButtons = false);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the remove mark of a row lies.
    static QRect deleteRect(const QRect& row);

private:
    // A member list's person (rows that carry a presence): 70 high, the avatar grey when
    // offline, the name with the department administrator's badge over the job, and how the
    // person is reachable at the row's end.
    void paintMember(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool m_deleteButtons;
};

#pragma once

#include "booking/MCMeetingOutsideMember.h"
#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>

class QLineEdit;
class QListView;
class QPushButton;

// The user's outside attendees with a tick each: snapshot rows (name, ticked), one
// placeholder row while the list is empty.
class CORVANEL_APP_EXPORT AIMOutsideMemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, PlaceholderRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<MCMeetingOutsideMemberPtr>& members, const QList<MCMeetingOutsideMemberPtr>& selection);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    MCMeetingOutsideMemberPtr memberAt(int row) const { return m_members.value(row); }
    bool isEmptyList() const { return m_members.isEmpty(); }

private:
    QList<MCMeetingOutsideMemberPtr> m_members;
    QList<bool> m_selected;
};

// Draws a row: avatar circle, name, the tick of a chosen person, and "编辑" and "删除" links
// on the row under the mouse.
class CORVANEL_APP_EXPORT AIMOutsideMemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 50;
    static QRect editRect(const QRect& row);
    static QRect deleteRect(const QRect& row);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The outside-attendee picker: the user's list from the booking server with a tick per
// person, and fields to add a person or change one. The callback gets the ticked people when
// the user confirms; closing the window any other way calls nothing. GUI thread only.
class CORVANEL_APP_EXPORT MCMeetingSelectOutsideMemberVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    using SelectBlock = std::function<void(const QList<MCMeetingOutsideMemberPtr>& selection)>;

    // Opens the picker over `parent` and returns when its window has closed.
    static void showInParent(QWidget* parent, const QList<MCMeetingOutsideMemberPtr>& selected, SelectBlock block);
    static void showInParent(QWidget* parent, SelectBlock block);

    MCMeetingSelectOutsideMemberVC(const QList<MCMeetingOutsideMemberPtr>& selected, SelectBlock block,
        QWidget* parent = nullptr);
    ~MCMeetingSelectOutsideMemberVC() override;

    // The first failing check of an entry, or a null text.
    static QString checkEntry(const QString& name, const QString& phone, const QString& email);

    void loadList();
    void clickAtAddOk();
    void clickAtAddCancel();
    void clickAtSelectOk();
    void clickAtClose();
    // A click on row `row` ticks or unticks its person.
    void toggleRow(int row);
    void editMember(const MCMeetingOutsideMemberPtr& member);
    void deleteMember(const MCMeetingOutsideMemberPtr& member);

    QList<MCMeetingOutsideMemberPtr> selection() const { return m_selection; }
    QList<MCMeetingOutsideMemberPtr> allMembers() const { return m_allMembers; }
    qint64 editedUserId() const { return m_editedUserId; }
    AIMOutsideMemberModel* model() const { return m_model; }
    QListView* tableView() const { return m_tableView; }
    QLineEdit* txtName() const { return m_txtName; }
    QLineEdit* txtPhone() const { return m_txtPhone; }
    QLineEdit* txtEmail() const { return m_txtEmail; }
    QPushButton* btnAddOk() const { return m_btnAddOk; }

    static constexpr int kWidth = 560;
    static constexpr int kHeight = 560;

private:
    void reloadTable();
    void resetFields();

    QList<MCMeetingOutsideMemberPtr> m_allMembers;
    QList<MCMeetingOutsideMemberPtr> m_selection;
    SelectBlock m_block;
    qint64 m_editedUserId = 0;
    AIMOutsideMemberModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QLineEdit* m_txtName = nullptr;
    QLineEdit* m_txtPhone = nullptr;
    QLineEdit* m_txtEmail = nullptr;
    QPushButton* m_btnAddOk = nullptr;
    QPushButton* m_btnAddCancel = nullptr;
    QPushButton* m_btnSelectOk = nullptr;
};

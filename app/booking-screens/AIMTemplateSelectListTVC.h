#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class AIMNavigationController;
class QListView;

// One template as its row draws it.
struct AIMTemplateRow {
    QString summary;
};

// The templates of the selection list; one placeholder row while there is none.
class CORVANEL_APP_EXPORT AIMTemplateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PlaceholderRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    void setTemplates(const QList<MeetingEntityPtr>& templates, bool loading);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    MeetingEntityPtr templateAt(int row) const { return m_templates.value(row); }
    bool isEmptyList() const { return m_templates.isEmpty(); }

private:
    QList<MeetingEntityPtr> m_templates;
    QStringList m_summaries;
    bool m_loading = true;
};

// Draws a template's three-line summary in a white frame, or the placeholder row.
class CORVANEL_APP_EXPORT AIMSelectTemplateDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QFont summaryFont();
    // The row height of a summary laid out in `width`: text height + 60, at least 80.
    static int heightFor(const QString& summary, int width);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list from which the booking form takes a template: the user's templates, loaded each
// time the page shows; a click hands the template back once and closes the page.
class CORVANEL_APP_EXPORT AIMTemplateSelectListTVC : public QWidget {
    Q_OBJECT
public:
    using Block = std::function<void(const MeetingEntityPtr& meetingTemplate)>;

    static AIMTemplateSelectListTVC* showWithNVC(AIMNavigationController* nvc, Block block);

    // "主题: …\n地点: …\n参会人: …" of a template.
    static QString meetingDesc(const MeetingEntityPtr& meeting);

    void _downloadData();
    void clickAtRow(int row);
    bool loading() const { return m_loading; }
    QListView* tableView() const { return m_tableView; }
    AIMTemplateListModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit AIMTemplateSelectListTVC(Block block);

    Block m_block;
    bool m_loading = true;
    QList<MeetingEntityPtr> m_displayMeetings;
    AIMTemplateListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
};

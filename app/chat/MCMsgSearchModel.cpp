/*
 * Flattens the three lists of a search answer into numbered rows and answers the roles a view asks
 * for. Nothing is stored per row: sectionRows tells how many rows a section takes, locate walks
 * those counts, and the row lookups build on it. The result and the expanded flag decide the
 * layout between them, so both change inside a model reset.
 */
#include "chat/MCMsgSearchModel.h"

#include <QCoreApplication>

MCMsgSearchModel::MCMsgSearchModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

const QList<MCSearchHit>& MCMsgSearchModel::section(int index) const
{
    return index == 0 ? m_result.chat : index == 1 ? m_result.contact : m_result.system;
}

int MCMsgSearchModel::sectionRows(int index) const
{
    const qsizetype n = section(index).size();
    if (n == 0) {
        return 0;
    }
    // The extra row is the header. Three hits take 4 rows; twelve take 6 while collapsed and 13
    // when all are displayed.
    return (m_displayAll || n < kCollapsedCount) ? int(n) + 1 : kCollapsedCount + 1;
}

int MCMsgSearchModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    const int rows = sectionRows(0) + sectionRows(1) + sectionRows(2);
    // The single row of an empty result belongs to no section, so locate answers -1 for it.
    return rows == 0 ? 1 : rows;
}

std::pair<int, int> MCMsgSearchModel::locate(int row) const
{
    if (row < 0) {
        return {-1, 0};
    }
    // With two chats and one contact, row 4 passes the 3 chat rows and becomes 1, the first
    // contact. An empty section has 0 rows and is passed over.
    for (int s = 0; s < 3; ++s) {
        const int rows = sectionRows(s);
        if (row < rows) {
            return {s, row};
        }
        row -= rows;
    }
    return {-1, 0};
}

MCMsgSearchModel::RowKind MCMsgSearchModel::kindOf(int row) const
{
    if (!hasResult()) {
        return RowKind::NoData;
    }
    const auto [s, at] = locate(row);
    if (s < 0) {
        return RowKind::NoData;
    }
    return at == 0 ? RowKind::Header : RowKind::Entry;
}

const MCSearchHit* MCMsgSearchModel::hitAt(int row) const
{
    const auto [s, at] = locate(row);
    if (s < 0 || at == 0 || !hasResult()) {
        return nullptr;
    }
    // Position 0 is the header, so entries start one later than in the list. The pointer is good
    // until the next setResult.
    return &section(s).at(at - 1);
}

bool MCMsgSearchModel::expandable() const
{
    for (int s = 0; s < 3; ++s) {
        // Exactly five hits do not count: the collapsed section already shows them all.
        if (section(s).size() > kCollapsedCount) {
            return true;
        }
    }
    return false;
}

QString MCMsgSearchModel::sectionTitle(int s)
{
    switch (s) {
    case 0:
        return QCoreApplication::translate("MCMsgMainSearchVC", "聊天记录");
    case 1:
        return QCoreApplication::translate("MCMsgMainSearchVC", "通讯录");
    default:
        return QCoreApplication::translate("MCMsgMainSearchVC", "应用消息");
    }
}

Qt::ItemFlags MCMsgSearchModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Only entries can be selected.
    return kindOf(index.row()) == RowKind::Entry ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant MCMsgSearchModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int row = index.row();
    const RowKind kind = kindOf(row);
    const auto [s, at] = locate(row);
    switch (role) {
    case KindRole:
        return int(kind);
    case SectionRole:
        return s;
    case KeywordRole:
        return m_result.keyword;
    case DisplayAllRole:
        return m_displayAll;
    case ShowsExpandRole: {
        if (kind != RowKind::Header || !expandable()) {
            return false;
        }
        // Only on the first section present.
        int first = 0;
        // Without chat hits the switch moves to the contacts header, and without those to the
        // system one. An expandable section exists at this point, so the search ends below 3.
        while (first < 3 && sectionRows(first) == 0) {
            ++first;
        }
        return s == first;
    }
    case HitRole:
        if (const MCSearchHit* hit = hitAt(row)) {
            return QVariant::fromValue(*hit);
        }
        return {};
    case Qt::DisplayRole:
        if (kind == RowKind::NoData) {
            return QCoreApplication::translate("MCMsgMainSearchVC", "无搜索结果");
        }
        if (kind == RowKind::Header) {
            return sectionTitle(s);
        }
        if (const MCSearchHit* hit = hitAt(row)) {
            return hit->name;
        }
        return {};
    default:
        return {};
    }
}

void MCMsgSearchModel::setResult(const MCSearchResult& result)
{
    beginResetModel();
    m_result = result;
    // A new answer starts collapsed, whatever was chosen for the one before.
    m_displayAll = false;
    endResetModel();
}

void MCMsgSearchModel::setDisplayAll(bool displayAll)
{
    if (displayAll == m_displayAll) {
        return;
    }
    beginResetModel();
    m_displayAll = displayAll;
    endResetModel();
}

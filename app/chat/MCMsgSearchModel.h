#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// One hit of the messages tab's search, as plain values.
struct MCSearchHit {
    enum class Kind { Chat, Employ, Group, System };
    Kind kind = Kind::Chat;
    QString name; // the conversation, person or group name
    QString text; // the message text (chat, system)
    QStringList mentionNames; // the names a mention in the text can hold
    QString suffix; // " (department)" or " (12人)"
    QUrl imageURL;
    QString conversationId; // chat and system hits
    QString employId; // person hits
    qint32 groupId = 0; // group hits
};

// The three sections of one search, in order chat, contacts (people then groups), system.
struct MCSearchResult {
    QString keyword;
    QList<MCSearchHit> chat;
    QList<MCSearchHit> contact;
    QList<MCSearchHit> system;
    bool isEmpty() const { return chat.isEmpty() && contact.isEmpty() && system.isEmpty(); }
};

// The rows of the results: each non-empty section is a header followed by its entries, at
// most five while not all are displayed. With no result there is one "no result" row.
// GUI thread only.
class MCMsgSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kCollapsedCount = 5;
    enum class RowKind { NoData, Header, Entry };
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        SectionRole, // 0 chat, 1 contact, 2 system
        HitRole, // MCSearchHit (entries)
        KeywordRole,
        ShowsExpandRole, // headers: whether the expand switch shows
        DisplayAllRole,
    };

    explicit MCMsgSearchModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setResult(const MCSearchResult& result);
    const MCSearchResult& result() const { return m_result; }
    bool hasResult() const { return !m_result.isEmpty(); }
    void setDisplayAll(bool displayAll);
    bool displayAll() const { return m_displayAll; }

    // Rows of each section (header included; 0 when empty).
    int sectionRows(int section) const;
    RowKind kindOf(int row) const;
    bool isHeader(int row) const { return kindOf(row) == RowKind::Header; }
    // The entry of a row; nullptr for headers and rows out of range.
    const MCSearchHit* hitAt(int row) const;
    // Whether any section has more entries than a collapsed section shows.
    bool expandable() const;

    static QString sectionTitle(int section);

private:
    const QList<MCSearchHit>& section(int index) const;
    // (section, position within its rows) of a row; section -1 when out of range.
    std::pair<int, int> locate(int row) const;

    MCSearchResult m_result;
    bool m_displayAll = false;
};
Q_DECLARE_METATYPE(MCSearchHit)

#pragma once

#include "chat/MCChatRow.h"

#include <CLNMessage/MCConversation.h>

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class MCChatCellActions;
class MCChatMediaCache;
class QCalendarWidget;
class QLabel;
class QListView;
class QPushButton;

// The rows of the history panel: plain copies of one server page, oldest first. An empty page
// still has one row (the "no data" row). Rows cannot be selected.
class MCHistoryMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowRole = Qt::UserRole + 1; // const MCChatRow*, null for the empty row

    explicit MCHistoryMessagesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // `mentionNames`: the names a mention in the conversation can hold (MCChatRow::mentionNamesOf).
    void setMessages(const QList<MCMessagePtr>& messages, const QStringList& mentionNames = {});
    // Takes the message's row out (a recalled message); nothing for an id not shown.
    void removeMessage(const QString& msgId);
    const QList<MCChatRow>& rows() const { return m_rows; }
    // The server id of the first or last message shown; invalid without messages.
    QVariant firstMsgId() const;
    QVariant lastMsgId() const;

private:
    QList<MCChatRow> m_rows;
};

// Draws one history row: the sender and time on top, the content below, the same layout for
// sent and received messages. Rows of kinds without a history cell stay empty.
class MCHistoryCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MCHistoryCellDelegate(MCChatMediaCache* media, QObject* parent = nullptr);
    // What the voice and file rows show while a clip plays or a file downloads.
    void setActions(MCChatCellActions* actions);
    void setDownloadPercent(std::function<std::optional<int>(const QString& msgId)> percent)
    {
        m_percent = std::move(percent);
    }
    // A file row's size line: the size, or "下载中 (n%)" while it downloads below 100.
    static QString fileSizeLine(const MCChatRow& row, std::optional<int> percent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row height in a table `width` wide; null row: the "no data" row.
    static int rowHeight(const MCChatRow* row, int width);
    // Whether a kind has a history cell (others leave their row empty).
    static bool hasCell(qint64 mimeType);
    // "name  month-day hour:minute" and its colour by direction.
    static QString nameLine(const MCChatRow& row);
    static QString nameColorHex(const MCChatRow& row);
    // The voice bubble: 50 points for an empty clip, 200 from one minute on.
    static double voiceBubbleWidth(double durationSeconds);
    // Where a voice row's bubble and a card row's box lie in a cell of that size.
    static QRectF voiceBubbleRect(const QSize& cell, double durationSeconds);
    static QRectF cardRect(const QSize& cell);
    // Where a picture or video row draws its picture (its thumbnail size, a thin side kept).
    static QRectF pictureRect(const MCChatRow& row, const QSize& cell);
    // The mark over a picture that failed (a plain box is one still loading).
    static constexpr char kFailureColorHex[] = "F04848";
    static QFont noticeFont();
    static QString unsupportedText();

private:
    MCChatMediaCache* m_media;
    QPointer<MCChatCellActions> m_actions;
    std::function<std::optional<int>(const QString&)> m_percent;
};

// The history panel beside the chat: one conversation's messages as the server keeps them,
// page by page or for one chosen day. It opens through kNotifyHomeNeedShowHistoryMessage with
// the user info {kNotifyKeyConversation: MCConversationPtr} and closes itself through
// kNotifyHomeNeedHideHistoryMessage. Opening shows the newest page.
class MCHistoryMessagesVC : public QWidget {
    Q_OBJECT
public:
    MCHistoryMessagesVC(const MCConversationPtr& conversation, QWidget* parent = nullptr);
    ~MCHistoryMessagesVC() override;

    // The home view's panel factory: null when the user info holds no conversation.
    static QWidget* create(const QVariantMap& userInfo, QWidget* parent);

    // "FIRST", "PRE", "NEXT" or "END"; "PRE" and "NEXT" go from the first or last message shown.
    void loadMessageByPage(const QString& seekType);
    // The messages of that day (local midnight to midnight); days after today are not asked.
    void searchByDate(const QDate& day);

    // The parts, for tests.
    MCHistoryMessagesModel* model() const { return m_model; }
    QListView* tableView() const { return m_table; }
    QLabel* dateLabel() const { return m_dateLabel; }
    QCalendarWidget* datePicker() const { return m_picker; }
    QPushButton* pageButton(const QString& seekType) const;
    QPushButton* dateButton() const { return m_dateButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    MCChatMediaCache* media() const { return m_media; }
    MCChatCellActions* actions() const { return m_actions; }
    QDate selectedDate() const { return m_selectedDate; }
    // The percent of the file download that runs for the message, if one does.
    std::optional<int> downloadPercent(const QString& msgId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDatePicker();
    void handlePage(bool success, const QString& msg, const QList<MCMessagePtr>& messages);
    void scroll2bottom();
    void handleDay(bool success, const QString& msg, const QList<MCMessagePtr>& messages);
    void clickRow(const QModelIndex& index, const QPoint& pos);
    void downloadFile(const MCChatRow& row);
    void updateRow(const QString& msgId);
    QStringList mentionNames() const;

    MCConversationPtr m_conversation;
    MCHistoryMessagesModel* m_model;
    MCChatMediaCache* m_media;
    QListView* m_table;
    bool m_keepBottom = false; // a page was just shown: stay at its bottom until the user scrolls
    MCChatCellActions* m_actions;
    QLabel* m_dateLabel;
    QCalendarWidget* m_picker;
    QPushButton* m_dateButton;
    QPushButton* m_closeButton;
    QList<QPushButton*> m_pageButtons;
    QDate m_selectedDate;
    QHash<QString, int> m_downloadPercent;
    // Replies of an earlier request that arrive after a later one was sent are dropped.
    quint64 m_request = 0;
};

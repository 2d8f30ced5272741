#pragma once

#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCFileCacheMgr.h>

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class MCGroupSharedFileModel;
class QListView;
class QNetworkReply;
class QPushButton;
class QSaveFile;

// A shared-file row: the kind's picture, the name, the size and the date.
class MCGroupSharedFileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static constexpr int kRowHeight = 75;
};

// The shared files of one group chat, a side panel of the home view: four tabs (all, documents,
// pictures, others), a double click opens a picture in the desktop's viewer (web addresses
// only) or saves any other file, and the row menu saves any file where the user chooses.
// Saving streams the file (a copy of the cached file, else the download) into the target and
// replaces it only once complete.
class MCGroupSharedFileVC : public QWidget {
    Q_OBJECT
public:
    explicit MCGroupSharedFileVC(const ChatGroupEntityPtr& group, QWidget* parent = nullptr);
    ~MCGroupSharedFileVC() override;

    static MCGroupSharedFileVC* createWithGroup(const ChatGroupEntityPtr& group, QWidget* parent);

    // Asks where to save (a save dialog unless replaced by the tests): the proposed name in,
    // the chosen path out (empty: cancelled).
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposedName)>;
    static void setSavePathChooser(SavePathChooser chooser);

    // The name offered for a file: its display name, else the last part of its address,
    // reduced to a plain file name; empty when neither gives one.
    static QString proposedSaveName(const MCFileRecord& file);
    // The chosen path with the proposed name's extension when the user typed none.
    static QString targetPath(const QString& chosen, const QString& extension);

    qint64 tabIndex() const { return m_tabIndex; }
    QList<QPushButton*> buttons() const { return m_buttons; }
    QListView* tableView() const { return m_table; }
    MCGroupSharedFileModel* model() const { return m_model; }
    QPushButton* btnClose() const { return m_btnClose; }
    QList<MCFileRecord> all() const { return m_all; }

    void changeTabIndex(int index);
    void loadData();
    // The double click on a row.
    void openRow(int row);
    void downloadAndSaveFile(const MCFileRecord& file);
    void clickAtCloseButton();

signals:
    void loadFinished(bool success);
    // A save ended: the target written, or failed.
    void saveFinished(bool success, const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeTabLine();
    void showCurrent(bool scrollToTop);
    // The path of a whole copy of the file in the messaging library's file cache, or empty.
    static QString cachedCopyOf(const MCFileRecord& file);
    void saveFromCache(const QString& cachePath, const QString& target, const QString& successText);
    void download(const MCFileRecord& file, const QString& target, const QString& successText);

    ChatGroupEntityPtr m_group;
    qint64 m_tabIndex = 0;
    QList<MCFileRecord> m_all, m_docs, m_pics, m_others;
    QList<QPushButton*> m_buttons;
    QWidget* m_lineTab;
    QListView* m_table;
    MCGroupSharedFileModel* m_model;
    QPushButton* m_btnClose;
    QPointer<QNetworkReply> m_reply;
    QSaveFile* m_saveFile = nullptr;
};

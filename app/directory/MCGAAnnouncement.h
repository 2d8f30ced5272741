#pragma once

#include "shell/MCPopupWindowHelper.h"

#include <CLNMessage/CLNAnnouncement.h>

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

#include <functional>

class MCGAUploadBarrier;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;

namespace MCGARole {
enum : int {
    Kind = Qt::UserRole + 1, // MCGARowKind
    Title,
    Content,
    Footer,   // "<author> 发表于 <MM-dd>"
    Images,   // QList<QUrl>
    Expanded, // bool
};
}
enum class MCGARowKind { Placeholder, Announcement };

// The announcements of one group in the server's order, or one placeholder row ("正在加载"
// while the list is read, else "没有群公告"). Only the first one is expanded after a load.
class MCGAAnnouncementModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MCGAAnnouncementModel(QObject* parent = nullptr);

    void setDownloading(bool downloading);
    bool isDownloading() const { return m_downloading; }
    void setAnnouncements(const QList<CLNAnnouncementPtr>& announcements);
    QList<CLNAnnouncementPtr> announcements() const { return m_rows; }
    CLNAnnouncementPtr announcementAt(int row) const;
    void toggleExpanded(int row);
    void removeAnnouncement(const CLNAnnouncementPtr& announcement);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<CLNAnnouncementPtr> m_rows;
    bool m_downloading = false;
};

// Draws an announcement card: the title and its expand link, when expanded the body and the
// picture wall (3 a row, 116 high), and the footer with the author, the date and, for an
// administrator, "编辑" and "删除". Clicks on the links and pictures come out as signals.
class MCGAAnnouncementDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MCGAAnnouncementDelegate(bool isAdmin, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    enum class Part { None, Expand, Edit, Delete, Picture };
    struct Hit {
        Part part = Part::None;
        int picture = -1;
    };
    // Whether the footer offers "编辑" and "删除".
    void setAdmin(bool isAdmin);
    // What lies at a point of a row drawn in `rect`.
    Hit hitTest(const QRect& rect, const QModelIndex& index, const QPoint& point) const;

    static constexpr int kCollapsedHeight = 70;
    static constexpr int kPictureRowHeight = 116;
    static constexpr int kPlaceholderHeight = 42;
    static int pictureHeight(int count) { return count <= 0 ? 0 : ((count - 1) / 3) * kPictureRowHeight + kPictureRowHeight; }

signals:
    void expandClicked(int row);
    void editClicked(int row);
    void deleteClicked(int row);
    void pictureClicked(int row, int picture);

private:
    struct Layout {
        QRect card, title, expand, body, wall, footer, edit, remove;
    };
    Layout layoutFor(const QRect& rect, const QModelIndex& index) const;
    bool m_isAdmin;
};

// The announcement list of one group: a modal popup opened from the group settings. An
// administrator publishes, edits and deletes; everyone reads and expands. The controls follow
// the user's role as the group is fetched anew; a refusal because the role is gone says so in
// the list's own words.
class MCGAAnnoucementListVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    MCGAAnnoucementListVC(qint32 groupId, bool isAdmin, QWidget* parent = nullptr);

    // Opens the list over the parent's window; returns when it closes.
    static void showWithGroupId(qint32 groupId, bool isAdmin, QWidget* parent);

    QListView* tableView() const { return m_table; }
    MCGAAnnouncementModel* model() const { return m_model; }
    MCGAAnnouncementDelegate* delegate() const { return m_delegate; }
    QPushButton* btnCreate() const { return m_btnCreate; }
    bool isAdmin() const { return m_isAdmin; }
    void setAdmin(bool isAdmin);

    void downloadData();
    void clickAtExpand(int row);
    void clickAtAdminCreate();
    void clickAtEdit(int row);
    // Asks first (a window-modal question); "确定" deletes.
    void clickAtDelete(int row);

signals:
    void downloadFinished(bool success);
    void deleteFinished(bool success);

private:
    void deleteAnnouncement(const CLNAnnouncementPtr& announcement);

    qint32 m_groupId;
    bool m_isAdmin;
    QListView* m_table;
    MCGAAnnouncementModel* m_model;
    MCGAAnnouncementDelegate* m_delegate;
    QPushButton* m_btnCreate;
};

// One picture of the editor with its remove button. It draws what it is handed (a picture
// already made at its size on a worker) or the placeholder; it never reads a file.
class MCGAUploadImageItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 96;

    MCGAUploadImageItem(const QUrl& imageURL, const QImage& picture, QWidget* parent = nullptr);
    QUrl imageURL() const { return m_imageURL; }
    QPushButton* btnDelete() const { return m_btnDelete; }
    // A null picture shows the placeholder.
    void setPicture(const QImage& picture);
    // What it shows (tests); null while it shows the placeholder.
    QImage picture() const { return m_picture; }

signals:
    void deleteClicked(const QUrl& imageURL);
    // A click on the picture itself.
    void previewClicked(const QUrl& imageURL);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QUrl m_imageURL;
    QImage m_picture;
    QLabel* m_image;
    QPushButton* m_btnDelete;
};

// The announcement editor: a modal popup that creates an announcement for a group or edits
// one, with up to nine pictures. Saving checks the texts, uploads the pictures picked here and
// sends the announcement; the editor stays disabled until the answer.
class MCGAAnnoucementEditVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    // Creating for `groupId` when `announcement` is null, else editing it.
    MCGAAnnoucementEditVC(qint32 groupId, const CLNAnnouncementPtr& announcement, QWidget* parent = nullptr);

    static void showCreateWithGroupId(qint32 groupId, QWidget* parent);
    static void showEditWithAnnouncement(const CLNAnnouncementPtr& announcement, QWidget* parent);

    static constexpr int kMaxImages = 9;

    // Picks pictures (an open dialog unless replaced by the tests).
    using ImageChooser = std::function<QList<QUrl>(QWidget* parent)>;
    static void setImageChooser(ImageChooser chooser);

    bool addMode() const { return m_addMode; }
    QList<QUrl> images() const { return m_images; }
    QLineEdit* txtTitle() const { return m_txtTitle; }
    QPlainTextEdit* txtContent() const { return m_txtContent; }
    QLabel* labTitle() const { return m_labTitle; }
    QPushButton* btnOk() const { return m_btnOk; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QPushButton* btnAddImage() const { return m_btnAddImage; }
    QWidget* viewEditContent() const { return m_viewEditContent; }
    MCGAUploadBarrier* uploads() const { return m_uploads; }
    QList<MCGAUploadImageItem*> imageItems() const;

    void clickAtAddImage();
    // Pictures chosen on this computer, appended up to the limit.
    void addImages(const QList<QUrl>& urls);
    void removeImage(const QUrl& url);
    // Opens a picture of the editor in the desktop's viewer: one picked here, or a web address.
    void previewImage(const QUrl& url);
    void clickAtOk();
    void clickAtCancel();

signals:
    void saveFinished(bool success);

private:
    void reloadImages();
    // The tile's picture of a file picked here: made once, at the tile's size, on a worker.
    QImage tilePicture(const QUrl& url);
    void tilePictureMade(const QUrl& url, const QImage& picture);
    void send(const QList<QUrl>& images);
    void savingEnded(bool success, const QString& error);

    qint32 m_groupId;
    bool m_addMode;
    CLNAnnouncementPtr m_editAnnouncement;
    QList<QUrl> m_images;
    QSet<QUrl> m_picked; // the pictures chosen in this editor; only these are read and uploaded
    QHash<QUrl, QImage> m_tiles; // their tiles' pictures as made (null: no picture)
    QSet<QUrl> m_tilesMaking;
    MCGAUploadBarrier* m_uploads;
    QLabel* m_labTitle;
    QLineEdit* m_txtTitle;
    QPlainTextEdit* m_txtContent;
    QWidget* m_viewEditContent;
    QWidget* m_imageCollection;
    QGridLayout* m_imageGrid;
    QPushButton* m_btnAddImage;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

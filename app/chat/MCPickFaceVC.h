#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

class QButtonGroup;
class QListView;

// One face of the picker: a white rounded tile with the face's own picture.
class MCPickFaceColViewItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The face picker: the 92 built-in faces in pages of 80. Picking a face posts
// "notifyPickFaceCloseWithFace" {"image", "alt"}; a face without picture or text posts nothing.
class MCPickFaceVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFacesPerPage = 80;

    explicit MCPickFaceVC(QWidget* parent = nullptr);

    static const QStringList& faceNames();
    static int pageCount() { return (int(faceNames().size()) - 1) / kFacesPerPage + 1; }
    QListView* collectionView() const { return m_view; }
    // Scrolls the page's first face to the top left.
    void selectPage(int page);
    int currentPage() const { return m_page; }
    // Picks the face at that position.
    void pickFace(int index);

private:
    QListView* m_view = nullptr;
    QButtonGroup* m_pages = nullptr;
    int m_page = 0;
};

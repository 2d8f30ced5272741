#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

// A quick look at pictures without leaving the program: one window over the current one with
// the picture fitted in it, arrows and the ←/→ keys to page through the others, Esc or the
// close button to end. Web pictures load through the image cache, files of this computer are
// read directly; what is not a picture says so instead of showing nothing. One preview at a
// time: a new one replaces the open one.
class MCPicturePreview : public QWidget {
    Q_OBJECT
public:
    static MCPicturePreview* showPictures(const QList<QUrl>& urls, int index, QWidget* parent);
    static MCPicturePreview* current();

    ~MCPicturePreview() override;

    QList<QUrl> urls() const { return m_urls; }
    int index() const { return m_index; }
    void showIndex(int index);
    // The picture shown, or a null one while it loads or when it cannot be shown.
    QImage picture() const { return m_image; }
    QLabel* pictureLabel() const { return m_picture; }
    QPushButton* btnPrevious() const { return m_previous; }
    QPushButton* btnNext() const { return m_next; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MCPicturePreview(const QList<QUrl>& urls, QWidget* parent);
    void load();
    void display(const QImage& image, const QString& failure);
    void fit();

    QList<QUrl> m_urls;
    int m_index = 0;
    int m_generation = 0;
    QImage m_image;
    QLabel* m_picture;
    QLabel* m_count;
    QPushButton* m_previous;
    QPushButton* m_next;
    QPushButton* m_close;
};

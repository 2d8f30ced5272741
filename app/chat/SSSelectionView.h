#pragma once

#include <QPixmap>
#include <QWidget>

// The selected part of a capture: the matching cut-out of the captured picture drawn unshaded,
// framed in blue. Its geometry in the crop view is the selection.
class SSSelectionView : public QWidget {
    Q_OBJECT
public:
    explicit SSSelectionView(QWidget* parent = nullptr);

    void setFullImage(const QPixmap& image) { m_fullImage = image; }
    const QPixmap& fullImage() const { return m_fullImage; }

    static constexpr int kFrameWidth = 4;
    static QColor frameColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_fullImage;
};

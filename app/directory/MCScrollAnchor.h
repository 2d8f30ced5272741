#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPointer>

// Keeps the rows a user looks at in place while a model applies a change: before it, the rows
// in view are noted with their heights; after it, the first of them still shown is put back at
// its height, whatever came or went above it. A view at its top stays there, so that rows new
// at the top show.
class MCScrollAnchor {
public:
    explicit MCScrollAnchor(QAbstractItemView* view);

    // Connects hold() and restore() to a model's signals around its changes.
    template<typename Model> void follow(Model* model, void (Model::*about)(), void (Model::*applied)());

    void hold();
    void restore();

private:
    QPointer<QAbstractItemView> m_view;
    QList<QPair<QPersistentModelIndex, int>> m_rows; // row in view, its top
};

template<typename Model> void MCScrollAnchor::follow(Model* model, void (Model::*about)(), void (Model::*applied)())
{
    QObject::connect(model, about, m_view.data(), [this] { hold(); });
    QObject::connect(model, applied, m_view.data(), [this] { restore(); });
}

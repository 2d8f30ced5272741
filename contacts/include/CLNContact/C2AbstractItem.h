#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/C2SelectItem.h>
#include <CLNContact/ContactTypes.h>

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// Rows of the directory's outline views and picker lists: one id, up to three lines of text,
// a tag, a picture and the row's view state. Items are used on the main thread only.
class CLNCONTACTDEVEZORUR_EXPORT C2AbstractItem : public C2SelectItem {
public:
    C2AbstractItem();
    ~C2AbstractItem() override;

    // Subclasses may compute these from fields of their own; selectDisplayTitle() and
    // selectImageURL() always answer the stored title1 and photoURL.
    virtual QString itemId() const { return m_itemId; }
    void setItemId(const QString& value) { m_itemId = value; }
    virtual QString title1() const { return m_title1; }
    void setTitle1(const QString& value) { m_title1 = value; }
    virtual QString title2() const { return m_title2; }
    void setTitle2(const QString& value) { m_title2 = value; }
    virtual QString title3() const { return m_title3; }
    void setTitle3(const QString& value) { m_title3 = value; }
    QString tag1() const { return m_tag1; }
    void setTag1(const QString& value) { m_tag1 = value; }
    virtual QUrl photoURL() const { return m_photoURL; }
    void setPhotoURL(const QUrl& value) { m_photoURL = value; }
    virtual bool selected() const { return m_selected; }
    void setSelected(bool value) { m_selected = value; }
    bool visible() const { return m_visible; }
    void setVisible(bool value) { m_visible = value; }
    bool top() const { return m_top; }
    void setTop(bool value) { m_top = value; }
    int deep() const { return m_deep; }
    void setDeep(int value) { m_deep = value; }

    // Equal when both ids, cut before their first "{", are equal (items of any class).
    bool isEqual(const C2AbstractItem* other) const;
    bool isEqual(const EmployEntity* employ) const;

    virtual int itemCount() const { return 0; }
    virtual int visibleItemCount() const { return 0; }

    QString selectDisplayTitle() const override { return m_title1; }
    QUrl selectImageURL() const override { return m_photoURL; }

    virtual QString description() const;

protected:
    // The stored flag, below a department's computed selected().
    bool storedSelected() const { return m_selected; }

private:
    QString m_itemId;
    QString m_title1;
    QString m_title2;
    QString m_title3;
    QString m_tag1;
    QUrl m_photoURL;
    bool m_selected = false;
    bool m_visible = false;
    bool m_top = false;
    int m_deep = 0;
};

// A department node. Children are held strongly, the parent weakly, so a tree is dropped as
// a whole when its root is let go.
class CLNCONTACTDEVEZORUR_EXPORT C2DeptItem : public C2AbstractItem {
public:
    C2DeptItem();
    ~C2DeptItem() override;

    QList<C2AbstractItemPtr> subItems() const { return m_subItems; }
    void setSubItems(const QList<C2AbstractItemPtr>& value) { m_subItems = value; }
    C2DeptItemPtr parentDept() const { return m_parentDept.lock(); }
    void setParentDept(const C2DeptItemPtr& value) { m_parentDept = value; }
    bool expanded() const { return m_expanded; }
    // Opens or closes the node: each direct child becomes visible or hidden with it.
    void setExpanded(bool value);
    bool loadChildrenFinished() const { return m_loadChildrenFinished; }
    void setLoadChildrenFinished(bool value) { m_loadChildrenFinished = value; }
    int sumNumber() const { return m_sumNumber; }
    void setSumNumber(int value) { m_sumNumber = value; }

    // Ticks or unticks the department and everything below it; a department whose layer is
    // not loaded yet reads it from the directory first.
    void setDeptSelected(bool value);

    // NO until the children are loaded; then YES when every child is selected (the stored
    // flag when there are none).
    bool selected() const override;

    int itemCount() const override;
    int visibleItemCount() const override;

    // The visible item at `position` in a pre-order walk under `node` (node not counted),
    // skipping hidden items with their subtrees; null past the last visible item.
    static C2AbstractItemPtr indexAt(int position, const C2DeptItemPtr& node);

    // The titles from the root down to this department, joined with " / ".
    QString displayNameFull() const;

private:
    QList<C2AbstractItemPtr> m_subItems;
    std::weak_ptr<C2DeptItem> m_parentDept;
    bool m_expanded = false;
    bool m_loadChildrenFinished = false;
    int m_sumNumber = 0;
};

// An employee leaf of a tree, made by EmployEntity::toC2EmployItem().
class CLNCONTACTDEVEZORUR_EXPORT C2EmployItem : public C2AbstractItem {
public:
    C2EmployItem();
    ~C2EmployItem() override;

    QString deptId() const { return m_deptId; }
    void setDeptId(const QString& value) { m_deptId = value; }

    // "name(job)", or the name alone when the job title is empty.
    QString title1AndTitle2() const;

    // Presence of the person of itemId; offline() means there is no presence record.
    bool pcOnline() const;
    bool mobileOnline() const;
    bool meetingOnline() const;
    bool offline() const;

    int itemCount() const override { return 1; }
    int visibleItemCount() const override { return visible() ? 1 : 0; }

private:
    QString m_deptId;
};

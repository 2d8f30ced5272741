/*
 * Builds the rows of a contact tree, in which a department holds departments and employees as
 * children and both are handled through a common item interface. Selection, expansion and counting
 * run from a department down through its children, while the full display name is gathered upwards
 * through the parent links. A department's children may be loaded late: marking it selected
 * fetches them first, and until they are loaded it reports itself as not selected. Employee rows
 * keep no presence themselves but ask the directory service on each call.
 */
#include "ContactSupport.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/EmployEntity.h>

#include <QStringList>

#include <functional>

C2AbstractItem::C2AbstractItem() = default;
C2AbstractItem::~C2AbstractItem() = default;

bool C2AbstractItem::isEqual(const C2AbstractItem* other) const
{
    if (other == this) {
        return true;
    }
    if (!other) {
        return false;
    }
    // Both ids are mapped to their main id first, so two rows with different ids are equal when
    // they share one. A null mapping equals nothing but the very same object.
    const QString mine = EmployEntity::mainEmployIdWithEmployId(itemId());
    return !mine.isNull() && mine == EmployEntity::mainEmployIdWithEmployId(other->itemId());
}

bool C2AbstractItem::isEqual(const EmployEntity* employ) const
{
    if (!employ) {
        return false;
    }
    const QString mine = EmployEntity::mainEmployIdWithEmployId(itemId());
    // The record's own id is compared as it stands; only this item's id is mapped to its main id.
    return !mine.isNull() && mine == employ->employId();
}

QString C2AbstractItem::description() const
{
    return QStringLiteral("id = %1 title1 = %2").arg(itemId(), title1());
}

// ---- C2DeptItem ----------------------------------------------------------------------------

C2DeptItem::C2DeptItem() = default;
C2DeptItem::~C2DeptItem() = default;

void C2DeptItem::setExpanded(bool value)
{
    // Only direct children are switched. Deeper rows keep their own flag, and since counting and
    // indexAt() skip all that lies below a hidden row, reopening brings back the earlier
    // expansion.
    m_expanded = value;
    for (const C2AbstractItemPtr& child : std::as_const(m_subItems)) {
        if (child) {
            child->setVisible(value);
        }
    }
}

bool C2DeptItem::selected() const
{
    if (!m_loadChildrenFinished) {
        return false;
    }
    // A loaded department without children has nothing to derive the answer from, so the stored
    // flag decides. Otherwise it counts as selected only when every child does.
    if (m_subItems.isEmpty()) {
        return storedSelected();
    }
    for (const C2AbstractItemPtr& child : m_subItems) {
        if (!child || !child->selected()) {
            return false;
        }
    }
    return true;
}

void C2DeptItem::setDeptSelected(bool value)
{
    // Children must be present before the value is passed down, because selected() is worked out
    // from them. The recursion therefore loads the whole subtree on first use.
    if (!m_loadChildrenFinished) {
        m_subItems = C2Biz::buildConactLayerWithDeptId(itemId());
        m_loadChildrenFinished = true;
    }
    setSelected(value);
    for (const C2AbstractItemPtr& child : std::as_const(m_subItems)) {
        if (!child) {
            continue;
        }
        contacts::diag(QStringLiteral("setDeptSelected::%1").arg(child->title1()));
        if (auto dept = std::dynamic_pointer_cast<C2DeptItem>(child)) {
            dept->setDeptSelected(value);
        } else {
            child->setSelected(value);
        }
    }
}

int C2DeptItem::itemCount() const
{
    int count = 0;
    for (const C2AbstractItemPtr& child : m_subItems) {
        count += child ? child->itemCount() : 0;
    }
    return count;
}

int C2DeptItem::visibleItemCount() const
{
    // A hidden department hides its subtree, whatever flags its children carry. A visible one
    // counts itself as 1 before adding them.
    if (!visible()) {
        return 0;
    }
    int count = 1;
    for (const C2AbstractItemPtr& child : m_subItems) {
        count += child ? child->visibleItemCount() : 0;
    }
    return count;
}

C2AbstractItemPtr C2DeptItem::indexAt(int position, const C2DeptItemPtr& node)
{
    if (!node || position < 0) {
        return nullptr;
    }
    // Shared by all nested walks, so the count runs on across levels in display order, with `node`
    // itself not counted. With children A (holding A1, A2) and B all visible, position 0 is A, 2
    // is A2 and 3 is B.
    int seen = 0;
    std::function<C2AbstractItemPtr(const C2DeptItem&)> walk
        = [&](const C2DeptItem& dept) -> C2AbstractItemPtr {
        for (const C2AbstractItemPtr& child : dept.m_subItems) {
            if (!child || !child->visible()) {
                continue;
            }
            if (seen == position) {
                return child;
            }
            ++seen;
            if (auto sub = std::dynamic_pointer_cast<C2DeptItem>(child)) {
                if (C2AbstractItemPtr found = walk(*sub)) {
                    return found;
                }
            }
        }
        return nullptr;
    };
    return walk(*node);
}

QString C2DeptItem::displayNameFull() const
{
    // Titles are put in front while climbing, so the topmost department comes first, as in "Head /
    // Sales / North".
    QStringList titles;
    titles.prepend(title1().isNull() ? QStringLiteral("") : title1());
    // A parent chain that loops back would never end; stop at the first repeat.
    QList<const C2DeptItem*> seen { this };
    for (C2DeptItemPtr parent = parentDept(); parent && !seen.contains(parent.get());
         parent = parent->parentDept()) {
        seen.append(parent.get());
        titles.prepend(parent->title1().isNull() ? QStringLiteral("") : parent->title1());
    }
    return titles.join(QStringLiteral(" / "));
}

// ---- C2EmployItem --------------------------------------------------------------------------

C2EmployItem::C2EmployItem() = default;
C2EmployItem::~C2EmployItem() = default;

QString C2EmployItem::title1AndTitle2() const
{
    const QString name = title1();
    const QString job = title2();
    if (!job.isEmpty()) {
        return QStringLiteral("%1(%2)").arg(name, job);
    }
    return name.isNull() ? QStringLiteral("") : name;
}

bool C2EmployItem::pcOnline() const
{
    // Without a cached state the answer is false, as in the two methods below.
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(itemId());
    return state && state->pcOnline();
}

bool C2EmployItem::mobileOnline() const
{
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(itemId());
    return state && state->mobileOnline();
}

bool C2EmployItem::meetingOnline() const
{
    const C2EmployStatePtr state = C2Biz::findEmployStateByEmployId(itemId());
    return state && state->meetingOnline();
}

bool C2EmployItem::offline() const
{
    return !C2Biz::findEmployStateByEmployId(itemId());
}

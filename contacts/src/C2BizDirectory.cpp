// Trees, layers, search, presence and favourites of the directory service.

#include "C2BizCaches.h"
#include "ContactSupport.h"
#include "DirectorySearchIndex.h"

#include <CLNContact/C2AbstractItem.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2EmployState.h>
#include <CLNContact/CLNContactCacheMgr.h>
#include <CLNContact/CLNContactNetwork.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>

#include <SQLiteCpp/Statement.h>

#include <QSet>
#include <CLNContact/C2Notifications.h>

namespace json = corvanel::json;
using contacts::DirectoryCaches;

namespace {

constexpr char kFavorIdsFile[] = "FILE_FAVOR_CONTACT_IDS";

QString favorIdsPath()
{
    return CLNContactCacheMgr::path4relative(QString::fromLatin1(kFavorIdsFile));
}

// Reads the file anew on each call. A file that cannot be loaded gives an empty list, and entries
// are turned into text so that ids compare as strings.
QStringList cachedFavorIds()
{
    QStringList ids;
    if (const std::optional<QVariantList> list = CLNContactCacheMgr::loadArrayFromFile(favorIdsPath())) {
        for (const QVariant& id : *list) {
            ids.append(json::toString(id));
        }
    }
    return ids;
}

// Replaces the whole stored list, so a caller changing a single id has to read the list, alter it
// and pass all of it back.
void writeFavorIds(const QStringList& ids)
{
    QVariantList list;
    for (const QString& id : ids) {
        list.append(id);
    }
    CLNContactCacheMgr::writeFile(favorIdsPath(), list);
}

// The reply's "msg" when it holds a value, else the general network failure text.
QString favorFailureText(const QVariant& reply)
{
    // A msg that is missing, JSON null or empty must not reach the user as a blank message, so all
    // of these fall through to the general text.
    const QVariant msg = corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg"));
    if (!json::isNull(msg) && !json::toString(msg).isEmpty()) {
        return json::toString(msg);
    }
    return contacts::text("哎呀呀,网络通讯失败了,请稍候再试");
}

} // namespace

// ---- trees and layers --------------------------------------------------------------------

QList<C2DeptItemPtr> C2Biz::_queryDeptsByParentId(const QString& parentId)
{
    // Filled by reference from the work on the read queue. When the database is not open the work
    // does not run and the list stays empty, which a caller cannot tell from a department without
    // subdepartments.
    QList<C2DeptItemPtr> items;
    contacts::inFindQueue([&](corvanel::Database& db) {
        // The statement is cached and used again, so it has to be reset on every way out. In SQL a
        // NULL state is not "!= 1" either, so such rows are left out along with those of state 1.
        contacts::ResetOnExit stReset(db.cached("SELECT deptId, name, nameEng, sumNumber,deep FROM dept WHERE state != 1 "
                                          "AND parentId = ? AND deptId !=''"));
        SQLite::Statement& st = stReset.statement;
        // A null id is looked up as the empty text and so finds the rows whose parentId is empty.
        st.bind(1, contacts::utf8(parentId.isNull() ? QStringLiteral("") : parentId));
        while (st.executeStep()) {
            items.append(contacts::deptItemFromRow(st));
        }
    });
    return items;
}

QList<C2EmployItemPtr> C2Biz::_queryEmploysByDeptId(const QString& deptId)
{
    QList<C2EmployItemPtr> items;
    contacts::inFindQueue([&](corvanel::Database& db) {
        contacts::ResetOnExit stReset(db.cached("SELECT * FROM employ WHERE state != 1 AND deptId = ? ORDER BY orderNumber"));
        SQLite::Statement& st = stReset.statement;
        st.bind(1, contacts::utf8(deptId.isNull() ? QStringLiteral("") : deptId));
        while (st.executeStep()) {
            const contacts::RowReader r(st);
            auto item = std::make_shared<C2EmployItem>();
            item->setItemId(r.text("employId"));
            // Taken from the argument, not from the row; the query has already made sure the two
            // match.
            item->setDeptId(deptId);
            item->setTitle1(contacts::displayText(r.text("name"), r.text("nameEng")));
            item->setTitle2(contacts::displayText(r.text("job"), r.text("jobEng")));
            item->setTitle3(r.text("mobileNumber"));
            // The tag is set for administrators only; other rows keep whatever a new item starts
            // with.
            if (r.boolean("isAdmin")) {
                item->setTag1(QStringLiteral("1"));
            }
            item->setPhotoURL(CLNContactNetwork::url4image(r.text("photoUrl")));
            items.append(item);
        }
    });
    return items;
}

QList<C2AbstractItemPtr> C2Biz::buildConactLayerWithDeptId(const QString& deptId)
{
    // One level only: departments first, then employees by orderNumber.
    // C2DeptItem::setDeptSelected() uses this to load children on demand.
    QList<C2AbstractItemPtr> layer;
    for (const C2DeptItemPtr& dept : _queryDeptsByParentId(deptId)) {
        layer.append(dept);
    }
    for (const C2EmployItemPtr& employ : _queryEmploysByDeptId(deptId)) {
        layer.append(employ);
    }
    return layer;
}

namespace {

// Walks the departments from the root; a department met again (a cycle in server data) is
// not walked twice.
C2DeptItemPtr buildTree(bool withEmploys)
{
    // The root is made here and not read from a row, so it gets an id and a depth but no title.
    auto root = std::make_shared<C2DeptItem>();
    root->setItemId(C2Biz::findRootDeptId());
    // Children get their parent's depth plus one, so starting at -1 puts the top departments at 0
    // and their subdepartments at 1.
    root->setDeep(-1);
    QList<C2DeptItemPtr> stack { root };
    QSet<QString> walked;
    while (!stack.isEmpty()) {
        // Taking from the end walks depth first, last child first: with A and B under the root, B
        // and all below it are walked before A. The order of rows in the tree is not affected, as
        // each child list is set in query order.
        const C2DeptItemPtr item = stack.takeLast();
        // The repeated item has already been placed in its parent's list and stays there, without
        // children from this walk. Skipping it is what lets the loop end.
        if (walked.contains(item->itemId())) {
            continue;
        }
        walked.insert(item->itemId());
        const QList<C2DeptItemPtr> depts = C2Biz::_queryDeptsByParentId(item->itemId());
        QList<C2AbstractItemPtr> subItems;
        for (const C2DeptItemPtr& child : depts) {
            // Parent links are set only in the tree without employees;
            // C2DeptItem::displayNameFull() climbs these links.
            if (!withEmploys) {
                child->setParentDept(item);
            }
            child->setDeep(item->deep() + 1);
            subItems.append(child);
        }
        if (withEmploys) {
            for (const C2EmployItemPtr& employ : C2Biz::_queryEmploysByDeptId(item->itemId())) {
                employ->setDeep(item->deep() + 1);
                subItems.append(employ);
            }
        }
        item->setSubItems(subItems);
        // These are the same shared items that were just put into the child list, so filling them
        // in later rounds completes the tree already hanging from the root.
        stack.append(depts);
    }
    // Only the root and its direct children are made visible here. Deeper rows are shown when
    // C2DeptItem::setExpanded() opens their department.
    root->setVisible(true);
    for (const C2AbstractItemPtr& child : root->subItems()) {
        child->setVisible(true);
        child->setTop(true);
    }
    return root;
}

} // namespace

C2DeptItemPtr C2Biz::buildDeptTree()
{
    return buildTree(false);
}

C2DeptItemPtr C2Biz::buildFullContactTree()
{
    return buildTree(true);
}

// ---- search and selection ----------------------------------------------------------------

QList<EmployEntityPtr> C2Biz::searchWithKey(const QString& key)
{
    // An empty key finds nobody instead of everybody, and the index is not touched.
    if (key.isEmpty()) {
        return {};
    }
    // Searches whichever index is current without waiting for a rebuild, so just after an import
    // the results may still be those of the earlier one.
    return contacts::DirectorySearchIndex::current()->search(key);
}

void C2Biz::warmUpSearchIndex()
{
    contacts::DirectorySearchIndex::warmUp();
}

void C2Biz::forEachSearchedName(const std::function<void(std::string_view)>& name)
{
    // The wait has to come before current() is asked for, or the names could come from the index
    // that is about to be replaced.
    contacts::DirectorySearchIndex::waitForRebuild();
    contacts::DirectorySearchIndex::current()->forEachName(name);
}

void C2Biz::waitForSearchIndex()
{
    contacts::DirectorySearchIndex::waitForRebuild();
}

void C2Biz::employDeepSelect(const EmployEntityPtr& employ, bool selected, QList<EmployEntityPtr>& selectedSet)
{
    if (!employ) {
        return;
    }
    // The flag is set on groups as well as on single records, but only records whose type is not 0
    // enter the list.
    employ->setExtSelected(selected);
    if (employ->type() != 0) {
        // Compares the objects, not their ids: selecting the same object twice adds it once, while
        // two objects carrying one id would both be listed.
        const auto same = [&employ](const EmployEntityPtr& other) { return other.get() == employ.get(); };
        if (selected) {
            if (std::none_of(selectedSet.cbegin(), selectedSet.cend(), same)) {
                selectedSet.append(employ);
            }
        } else {
            selectedSet.removeIf(same);
        }
        return;
    }
    // A record of type 0 acts as a group and hands the value on to its children, at any depth.
    for (const EmployEntityPtr& child : employ->children()) {
        employDeepSelect(child, selected, selectedSet);
    }
}

// ---- presence ----------------------------------------------------------------------------

void C2Biz::updateEmployStateAndNotifyUI()
{
    CLNContactNetwork::getUserOnlineInfo([](const CLNRequestTaskPtr&, const QVariant& reply) {
        // Going by its use here, a true answer means the reply failed. The cached states are then
        // left as they were and no notification goes out.
        if (CLNContactNetwork::checkErrorAbsent(reply)) {
            contacts::diag(QStringLiteral("更新通讯录状态错误 %1")
                               .arg(QString::fromUtf8(json::toCompactJson(reply))));
            return;
        }
        QHash<QString, C2EmployStatePtr> states;
        const QVariantList raws = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"));
        for (const QVariant& raw : raws) {
            const C2EmployStatePtr state = C2EmployState::stateWithRaw(raw.toMap());
            // The cache is keyed by the id; a record without one can never be asked for.
            if (!state->employId().isEmpty()) {
                states.insert(state->employId(), state);
            }
        }
        // The whole table is swapped rather than merged, so an employee missing from the reply
        // loses the earlier state and C2EmployItem::offline() becomes true for them.
        DirectoryCaches::instance().replaceStates(std::move(states));
        // Posted after the swap, so that observers asking for a state in response find the new
        // table.
        corvanel::NotificationCenter::defaultCenter().postOnMain(kNotifyContactEmployStateChanged);
    });
}

void C2Biz::employStateChangeWithEmployId(const QString& employId, bool pc, bool mobile, bool meeting)
{
    if (employId.isEmpty()) {
        return;
    }
    // A new object replaces the cached one instead of changing it, since other threads may still
    // hold and read the old one. No notification is posted here.
    auto state = std::make_shared<C2EmployState>();
    state->setEmployId(employId);
    state->setPcOnline(pc);
    state->setMobileOnline(mobile);
    state->setMeetingOnline(meeting);
    DirectoryCaches::instance().storeState(employId, state);
}

C2EmployStatePtr C2Biz::findEmployStateByEmployId(const QString& employId)
{
    return DirectoryCaches::instance().state(employId);
}

// ---- favourites --------------------------------------------------------------------------

void C2Biz::addFavor(const QStringList& employIds, FavorBlock block)
{
    CLNContactNetwork::commonPostRequest(QStringLiteral("helper/contacts/saveContactsCommonly"),
        { { QStringLiteral("userId"), employIds.join(QLatin1Char(';')) } },
        [employIds, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            // The local list is changed only once the server has accepted the request, so a
            // failure leaves it alone. The block may be empty and is checked before each call.
            if (CLNContactNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, favorFailureText(reply));
                }
                return;
            }
            writeFavorIds(cachedFavorIds() + employIds);
            if (block) {
                block(true, QString());
            }
        });
}

void C2Biz::deleteFavor(const QString& employId, FavorBlock block)
{
    CLNContactNetwork::commonPostRequest(QStringLiteral("helper/contacts/deleteContactsCommonly"),
        { { QStringLiteral("userId"), employId } },
        [employId, block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNContactNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, favorFailureText(reply));
                }
                return;
            }
            // Read when the reply arrives and not when the request is sent, so changes written to
            // the file in between are kept.
            QStringList ids = cachedFavorIds();
            // Removes every occurrence, because addFavor() appends ids without looking for ones
            // already there.
            ids.removeAll(employId);
            writeFavorIds(ids);
            if (block) {
                block(true, QString());
            }
        });
}

void C2Biz::loadFavorsFromServer(FavorListBlock block)
{
    CLNContactNetwork::commonPostRequest(QStringLiteral("helper/contacts/getContactsCommonly"),
        { { QStringLiteral("offsetId"), 0 }, { QStringLiteral("length"), 10000 } },
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (CLNContactNetwork::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, favorFailureText(reply), {});
                }
                return;
            }
            const QString data = json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("data")));
            // The server sends the ids as one text joined by commas, so "u1,u2" gives two ids.
            // Note that addFavor() sends its ids joined by semicolons.
            const QStringList ids = data.split(QLatin1Char(','));
            QList<EmployEntityPtr> employs;
            for (const QString& id : ids) {
                // An id without a directory record is left out of the list handed to the block,
                // yet it stays among the ids written to the file below.
                if (const EmployEntityPtr employ = findEmployById(id)) {
                    employs.append(employ);
                }
            }
            writeFavorIds(ids);
            if (block) {
                block(true, QString(), employs);
            }
        });
}

void C2Biz::isFavorUser(const QString& employId, std::function<void(bool favor)> block)
{
    // Answered from the local file without asking the server, and the block runs before this
    // method returns.
    if (block) {
        block(cachedFavorIds().contains(employId));
    }
}

void C2Biz::_getCachedFavorsId(std::function<void(const QSet<QString>& ids)> block)
{
    if (!block) {
        return;
    }
    // Turning the list into a set drops repeated ids and their order. The block is called before
    // this method returns.
    const QStringList ids = cachedFavorIds();
    block(QSet<QString>(ids.cbegin(), ids.cend()));
}

QVariantList C2Biz::loadMyFavor()
{
    // These favourites live in a file of their own, apart from the id list used above. A file that
    // cannot be loaded gives an empty list.
    QVariantList favors;
    const std::optional<QVariantList> stored
        = CLNContactCacheMgr::loadArrayFromFile(CLNContactCacheMgr::path4relative(CLNContactCacheMgr::filename4favor()));
    if (!stored) {
        return favors;
    }
    for (const QVariant& entry : *stored) {
        // Keeps the first of equal entries and the order of the rest, so a, b, a is answered as a,
        // b.
        if (!favors.contains(entry)) {
            favors.append(entry);
        }
    }
    return favors;
}

void C2Biz::saveMyFavor(const QVariantList& favors)
{
    // Written as given, repeats included; loadMyFavor() drops those on reading.
    CLNContactCacheMgr::writeFile(
        CLNContactCacheMgr::path4relative(CLNContactCacheMgr::filename4favor()), favors);
}

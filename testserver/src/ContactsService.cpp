/*
 * Serves contact data out of the company model: directory updates, online states, each user's
 * personal groups and contacts, and favourites. registerForUser resolves the session before a
 * handler runs, and the handler then fetches the contacts data anew from the server's company. A
 * personal book holds its contacts once, and groups refer to them by contactId, so one contact can
 * sit in several groups. Handlers that write keep the two in step by checking ids against the book
 * before adding them to a group.
 */
#include "ContactsService.h"
#include "ServiceSupport.h"

#include <testserver/Company.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QDateTime>

#include <algorithm>

namespace corvanel::testserver {

// Gives null for an unknown id. The pointer refers into groups and is for changes in place; adding
// or removing groups may leave it dangling.
PersonalGroup* PersonalBook::group(int id)
{
    const auto it
        = std::find_if(groups.begin(), groups.end(), [id](const PersonalGroup& g) { return g.id == id; });
    return it == groups.end() ? nullptr : &*it;
}

// Searches the book's contacts, not the groups, so it also finds a contact that is in no group at
// the moment.
const PersonalContact* PersonalBook::contact(const QString& contactId) const
{
    const auto it = std::find_if(
        contacts.begin(), contacts.end(), [&](const PersonalContact& c) { return c.contactId == contactId; });
    return it == contacts.end() ? nullptr : &*it;
}

namespace {

const QString kNoSuchGroup = QStringLiteral("联系人分组不存在");
const QString kNoSuchContact = QStringLiteral("联系人不存在");

// Derived from the employee alone, so adding the same person again yields the same id and is
// recognised as a duplicate: agoraId 7 gives "p_7". Outside contacts use the prefix "o_c" instead,
// which keeps the two kinds apart.
QString employeeContactId(const Employee& employee)
{
    return QStringLiteral("p_%1").arg(employee.agoraId);
}

QVariantMap memberJson(const PersonalContact& contact)
{
    return { { QStringLiteral("userType"), contact.userType },
        { QStringLiteral("contactId"), contact.contactId }, { QStringLiteral("userName"), contact.name },
        { QStringLiteral("mobile"), contact.mobile }, { QStringLiteral("mail"), contact.mail } };
}

// Lists the members in the order of contactIds, which is the order the user set. Ids without a
// contact in the book are passed over.
QVariantMap groupJson(const PersonalBook& book, const PersonalGroup& group)
{
    QVariantList users;
    for (const QString& id : group.contactIds) {
        if (const PersonalContact* contact = book.contact(id)) {
            users.append(memberJson(*contact));
        }
    }
    return { { QStringLiteral("groupId"), group.id }, { QStringLiteral("groupName"), group.name },
        { QStringLiteral("users"), users } };
}

// Blank parts can remain after the split, hence the second removal after trimming: " 3, ,5" gives
// "3" and "5". Repeated ids are kept, and callers have to deal with them.
QStringList splitIds(const QString& joined, QChar separator = QLatin1Char(','))
{
    QStringList ids = joined.split(separator, Qt::SkipEmptyParts);
    for (QString& id : ids) {
        id = id.trimmed();
    }
    ids.removeAll(QString());
    return ids;
}

// Copies the employee's details, so a later change to the employee doesn't reach a contact already
// stored in a book.
PersonalContact employeeContact(const Employee& employee)
{
    PersonalContact contact;
    contact.contactId = employeeContactId(employee);
    contact.userType = 1;
    contact.userId = employee.id;
    contact.name = employee.name;
    contact.mobile = employee.mobile;
    contact.mail = employee.email;
    return contact;
}

// The handler for one path: the session's user id and that user's data, or a failure.
using UserHandler = std::function<HttpReply(const HttpRequestRecord&, const QString& userId)>;

// Wraps a handler so that it runs only with a known session and gets the user id as an argument.
// The stored function keeps a plain pointer to the server, which has to outlive it.
void registerForUser(TestServer& server, const QString& path, UserHandler handler)
{
    TestServer* s = &server;
    server.registerHandler(path, [s, handler = std::move(handler)](const HttpRequestRecord& request) {
        const QString userId = s->sessionForRequest(request);
        if (userId.isEmpty()) {
            return HttpReply::failure(kNotLoggedIn);
        }
        return handler(request, userId);
    });
}

} // namespace

ContactsData demoContactsData(const Company& company)
{
    ContactsData data;
    // A fixed moment in UTC, so the stamp is the same on every machine and in every run.
    data.directoryTimeStamp = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    const QString demoUser = QString::fromLatin1(kDemoAccount.userId);
    // The three numbers are the pc, mobile and meeting states, in that order.
    data.presence.insert(demoUser, Presence { 1, 0, 0 });
    data.presence.insert(QStringLiteral("u1003"), Presence { 0, 1, 0 });
    data.presence.insert(QStringLiteral("u1004"), Presence { 1, 1, 0 });
    data.presence.insert(QStringLiteral("u1005"), Presence { 1, 0, 1 });

    PersonalBook book;
    PersonalGroup team { book.nextGroupId++, QStringLiteral("常用联系人"), {} };
    for (const char* id : { "u1003", "u1004" }) {
        // An employee missing from the given company is skipped, so the group simply comes out
        // smaller.
        if (const Employee* employee = company.employee(QString::fromLatin1(id))) {
            book.contacts.append(employeeContact(*employee));
            team.contactIds.append(book.contacts.last().contactId);
        }
    }
    PersonalGroup outside { book.nextGroupId++, QStringLiteral("外部联系人"), {} };
    book.contacts.append(PersonalContact { QStringLiteral("o_c%1").arg(book.nextContactId++), 2, QString(),
        QStringLiteral("张律师"), QStringLiteral("13900001111"),
        QStringLiteral("lawyer.zhang@example.com") });
    outside.contactIds.append(book.contacts.last().contactId);
    // The groups are copied here and the book just below, so their ids and contacts must be
    // complete by this point; later changes to the local variables would be lost.
    book.groups = { team, outside };
    data.books.insert(demoUser, book);
    data.favourites.insert(demoUser, { QStringLiteral("u1003"), QStringLiteral("u1005") });
    return data;
}

void ContactsService::install(TestServer& server)
{
    TestServer* s = &server;
    // Returns a reference to the live data on each call. Handlers must keep it as a reference,
    // since a copy would lose their writes.
    const auto data = [s]() -> ContactsData& { return s->company().contacts; };

    // Directory time stamp: nothing new for a client at or past it, the changed rows for a client
    // at the stamp of a recorded change set, else the whole archive.
    registerForUser(server, QStringLiteral("vclient/contacts/checkUpdate"),
        [s, data](const HttpRequestRecord& request, const QString&) {
            const qint64 clientStamp = request.param(QStringLiteral("timeStamp")).toLongLong();
            const ContactsData& contacts = data();
            // A stamp of 0, which also results from text that isn't a number, doesn't count as
            // current, so a client without data gets the archive whatever the directory's stamp
            // is.
            const bool current = clientStamp >= contacts.directoryTimeStamp && clientStamp > 0;
            // A client at the stamp of a recorded change set gets just those rows.
            if (!current && contacts.increment && clientStamp > 0 && clientStamp == contacts.increment->since) {
                return HttpReply::ok({ { QStringLiteral("resObj"),
                    QVariantMap { { QStringLiteral("mode"), 1 },
                        { QStringLiteral("timeStamp"), contacts.directoryTimeStamp },
                        { QStringLiteral("increData"), contacts.increment->increData } } } });
            }
            // Mode -1 means nothing new and comes without a url, mode 0 means fetch the whole
            // archive from the url, and mode 1 above carries the rows themselves.
            QVariantMap resObj { { QStringLiteral("mode"), current ? -1 : 0 },
                { QStringLiteral("timeStamp"), contacts.directoryTimeStamp } };
            if (!current) {
                resObj.insert(QStringLiteral("url"), s->baseUrl().toString() + contacts.archivePath);
            }
            return HttpReply::ok({ { QStringLiteral("resObj"), resObj } });
        });

    registerForUser(server, QStringLiteral("vclient/contacts/getUserOnlineInfo"),
        [data](const HttpRequestRecord&, const QString&) {
            QVariantList states;
            const ContactsData& contacts = data();
            QStringList ids = contacts.presence.keys();
            // Sorted by user id, so repeated calls list the same users in the same order.
            ids.sort();
            for (const QString& id : ids) {
                const Presence p = contacts.presence.value(id);
                states.append(QVariantMap { { QStringLiteral("userId"), id },
                    { QStringLiteral("activeStateOfPc"), p.pc },
                    { QStringLiteral("activeStateOfMobile"), p.mobile },
                    { QStringLiteral("activeStateOfMeeting"), p.meeting } });
            }
            return HttpReply::ok({ { QStringLiteral("resObjs"), states } });
        });

    registerForUser(server, QStringLiteral("vclient/contacts/getPersonalGroupsAndUsers"),
        [data](const HttpRequestRecord&, const QString& user) {
            // value() gives an empty book to a user who has none and stores nothing. The writing
            // handlers use the subscript instead, which creates the book.
            const PersonalBook book = data().books.value(user);
            QVariantList groups;
            for (const PersonalGroup& group : book.groups) {
                groups.append(groupJson(book, group));
            }
            return HttpReply::ok({ { QStringLiteral("resObjs"), groups } });
        });

    registerForUser(server, QStringLiteral("vclient/contacts/savePersonalGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            const QString name = request.param(QStringLiteral("groupName")).trimmed();
            if (name.isEmpty()) {
                return HttpReply::failure(QStringLiteral("分组名称不能为空"));
            }
            PersonalBook& book = data().books[user];
            // The id is taken only after the name has passed, so a refused request uses none up.
            // It comes from a counter, so deleting a group doesn't free its id for another one.
            const PersonalGroup group { book.nextGroupId++, name, {} };
            book.groups.append(group);
            return HttpReply::ok({ { QStringLiteral("resObj"), groupJson(book, group) } });
        });

    registerForUser(server, QStringLiteral("vclient/contacts/updatePersonalGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalGroup* group = data().books[user].group(request.param(QStringLiteral("groupId")).toInt());
            const QString name = request.param(QStringLiteral("groupName")).trimmed();
            // The group is checked before the name, so a request wrong in both gets the message
            // about the group.
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            if (name.isEmpty()) {
                return HttpReply::failure(QStringLiteral("分组名称不能为空"));
            }
            group->name = name;
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/deletePersonalGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            const int id = request.param(QStringLiteral("groupId")).toInt();
            if (!book.group(id)) {
                return HttpReply::failure(kNoSuchGroup);
            }
            // Only the group goes. Its contacts stay in the book and can still be added to another
            // group by their id.
            book.groups.removeIf([id](const PersonalGroup& g) { return g.id == id; });
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/updatePersonalGroupOrder"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            // Built as a new list and swapped in at the end. With groups 1, 2, 3 and the request
            // "3,1" the result is 3, 1, 2; ids that name no group are ignored.
            QList<PersonalGroup> ordered;
            for (const QString& id : splitIds(request.param(QStringLiteral("groupId")))) {
                if (PersonalGroup* group = book.group(id.toInt())) {
                    ordered.append(*group);
                }
            }
            // Groups the request left out keep their place after the named ones.
            for (const PersonalGroup& group : std::as_const(book.groups)) {
                if (std::none_of(ordered.cbegin(), ordered.cend(),
                        [&](const PersonalGroup& g) { return g.id == group.id; })) {
                    ordered.append(group);
                }
            }
            book.groups = ordered;
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/savePersonalUser"),
        [s, data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            // This pointer stays valid through the handler, because only book.contacts and the
            // group's own id list grow below, not book.groups.
            PersonalGroup* group = book.group(request.param(QStringLiteral("groupId")).toInt());
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            PersonalContact contact;
            // Type "1" takes an employee's details from the company and ignores the name, mobile
            // and mail sent; another value creates an outside contact from those fields.
            if (request.param(QStringLiteral("userType")) == QLatin1String("1")) {
                const Employee* employee = s->company().employee(request.param(QStringLiteral("userId")));
                if (!employee) {
                    return HttpReply::failure(kNoSuchContact);
                }
                contact = employeeContact(*employee);
                // An employee is stored once per book, however many groups hold them.
                if (!book.contact(contact.contactId)) {
                    book.contacts.append(contact);
                }
            } else {
                const QString name = request.param(QStringLiteral("userName")).trimmed();
                if (name.isEmpty()) {
                    return HttpReply::failure(QStringLiteral("联系人姓名不能为空"));
                }
                // Each such request makes a new contact with its own id, even if name and number
                // match an existing one.
                contact = PersonalContact { QStringLiteral("o_c%1").arg(book.nextContactId++), 2, QString(),
                    name, request.param(QStringLiteral("mobile")), request.param(QStringLiteral("mail")) };
                book.contacts.append(contact);
            }
            // Adding an employee who is already in the group succeeds without a second entry.
            if (!group->contactIds.contains(contact.contactId)) {
                group->contactIds.append(contact.contactId);
            }
            return HttpReply::ok({ { QStringLiteral("resObj"), memberJson(contact) } });
        });

    registerForUser(server, QStringLiteral("vclient/contacts/addPersonalUserToGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            PersonalGroup* group = book.group(request.param(QStringLiteral("groupId")).toInt());
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            for (const QString& id : splitIds(request.param(QStringLiteral("contactId")))) {
                // Ids not in the book and ids already in the group are passed over silently, and
                // the rest are still added. addPersonalUserListToGroup below is stricter and
                // refuses the request for an unknown id.
                if (book.contact(id) && !group->contactIds.contains(id)) {
                    group->contactIds.append(id);
                }
            }
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/removePersonalUserFromGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalGroup* group = data().books[user].group(request.param(QStringLiteral("groupId")).toInt());
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            for (const QString& id : splitIds(request.param(QStringLiteral("contactId")))) {
                // Takes the id out of this group only; the contact remains in the book and in its
                // other groups. An id that isn't in the group changes nothing.
                group->contactIds.removeAll(id);
            }
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/deletePersonalUser"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            // One id, taken as sent; no list is split here.
            const QString id = request.param(QStringLiteral("contactId"));
            if (!book.contact(id)) {
                return HttpReply::failure(kNoSuchContact);
            }
            book.contacts.removeIf([&](const PersonalContact& c) { return c.contactId == id; });
            // The id has to leave every group as well, or groups would go on referring to a
            // contact that no longer exists.
            for (PersonalGroup& group : book.groups) {
                group.contactIds.removeAll(id);
            }
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("vclient/contacts/updatePersonalUserOrder"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalGroup* group = data().books[user].group(request.param(QStringLiteral("groupId")).toInt());
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            QStringList ordered;
            for (const QString& id : splitIds(request.param(QStringLiteral("contactId")))) {
                // Ids outside the group and repeats are dropped, so reordering can neither add a
                // member nor double one.
                if (group->contactIds.contains(id) && !ordered.contains(id)) {
                    ordered.append(id);
                }
            }
            // Members the request left out follow in their old order, so none is lost: a group a,
            // b, c with the request "c,x,c" becomes c, a, b.
            for (const QString& id : std::as_const(group->contactIds)) {
                if (!ordered.contains(id)) {
                    ordered.append(id);
                }
            }
            group->contactIds = ordered;
            return HttpReply::ok();
        });

    // Moves a contact out of every other group into the given one.
    registerForUser(server, QStringLiteral("vclient/contacts/addPersonalUserListToGroup"),
        [data](const HttpRequestRecord& request, const QString& user) {
            PersonalBook& book = data().books[user];
            const int target = request.param(QStringLiteral("groupId")).toInt();
            PersonalGroup* group = book.group(target);
            if (!group) {
                return HttpReply::failure(kNoSuchGroup);
            }
            const QStringList ids = splitIds(request.param(QStringLiteral("contactId")));
            // All ids are checked before the first removal, so one unknown id leaves every group
            // as it was.
            for (const QString& id : ids) {
                if (!book.contact(id)) {
                    return HttpReply::failure(kNoSuchContact);
                }
            }
            for (PersonalGroup& other : book.groups) {
                // The target group is left alone, so contacts already in it keep their position
                // and only the new ones go to its end.
                if (other.id != target) {
                    for (const QString& id : ids) {
                        other.contactIds.removeAll(id);
                    }
                }
            }
            for (const QString& id : ids) {
                if (!group->contactIds.contains(id)) {
                    group->contactIds.append(id);
                }
            }
            return HttpReply::ok();
        });

    // Favourite contacts (POST, form fields).
    registerForUser(server, QStringLiteral("helper/contacts/saveContactsCommonly"),
        [s, data](const HttpRequestRecord& request, const QString& user) {
            // Favourites are employees' user ids, not contactIds, and are kept apart from the
            // personal book. They need no contact there.
            QStringList& favourites = data().favourites[user];
            // This list is separated by ';', while the personal group paths use ','.
            for (const QString& id : splitIds(request.param(QStringLiteral("userId")), QLatin1Char(';'))) {
                // Ids that aren't an employee's and repeats are skipped, and the reply is still a
                // success.
                if (s->company().employee(id) && !favourites.contains(id)) {
                    favourites.append(id);
                }
            }
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("helper/contacts/deleteContactsCommonly"),
        [data](const HttpRequestRecord& request, const QString& user) {
            // Removes a single id. One that isn't a favourite leaves the list unchanged and still
            // gets a success.
            data().favourites[user].removeAll(request.param(QStringLiteral("userId")));
            return HttpReply::ok();
        });

    registerForUser(server, QStringLiteral("helper/contacts/getContactsCommonly"),
        [data](const HttpRequestRecord& request, const QString& user) {
            const QStringList favourites = data().favourites.value(user);
            // An index into the list, despite the parameter's name; a negative one is raised to 0.
            const int offset = std::max(0, request.param(QStringLiteral("offsetId")).toInt());
            const QString lengthText = request.param(QStringLiteral("length"));
            // An empty length means the whole list, while negative or unreadable text becomes 0
            // and yields nothing. The clamp matters because mid() reads a negative length as
            // everything up to the end.
            const int length
                = lengthText.isEmpty() ? int(favourites.size()) : std::max(0, lengthText.toInt());
            // With favourites u1003 and u1005, offset 1 and length 1 give "u1005"; an offset past
            // the end gives an empty text. The ids go out joined by ',' although they are saved
            // with ';'.
            return HttpReply::ok(
                { { QStringLiteral("data"), favourites.mid(offset, length).join(QLatin1Char(',')) } });
        });
}

} // namespace corvanel::testserver

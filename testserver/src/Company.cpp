/*
 * Looks up departments, employees and groups by id and lists the direct members and children of a
 * department. The lookups go through one template and give null when nothing matches. The pointers
 * refer into the company's own lists, so they hold only until the list in question changes.
 */
#include <testserver/Company.h>

#include <algorithm>

namespace corvanel::testserver {

namespace {

// The return type follows the list: a const list gives a pointer to const, a mutable one a pointer
// for editing. first() is only named inside decltype and isn't run, so an empty list is fine. If
// an id occurs twice, the first entry wins.
template <typename List>
auto findById(List& list, const QString& id) -> decltype(&list.first())
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

const Department* Company::department(const QString& id) const { return findById(departments, id); }
const Employee* Company::employee(const QString& id) const { return findById(employees, id); }
Employee* Company::employee(const QString& id) { return findById(employees, id); }
const Group* Company::group(const QString& id) const { return findById(groups, id); }
Group* Company::group(const QString& id) { return findById(groups, id); }

// Goes by the employee's own departmentId, so staff of departments further down are not included.
QList<const Employee*> Company::employeesOf(const QString& departmentId) const
{
    QList<const Employee*> out;
    for (const auto& employee : employees) {
        if (employee.departmentId == departmentId) {
            out.append(&employee);
        }
    }
    return out;
}

// One level only; a caller that wants the whole tree has to repeat this for each child.
QList<const Department*> Company::childrenOf(const QString& parentId) const
{
    QList<const Department*> out;
    for (const auto& department : departments) {
        if (department.parentId == parentId) {
            out.append(&department);
        }
    }
    return out;
}

} // namespace corvanel::testserver

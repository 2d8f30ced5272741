#pragma once

// Shared-pointer aliases of the directory records; records cross library boundaries by
// reference counting.

#include <memory>

class EmployEntity;
class C2EmployState;
class C2AbstractItem;
class C2DeptItem;
class C2EmployItem;
class C2ContactGroupMember;
class C2ContactGroup;

using EmployEntityPtr = std::shared_ptr<EmployEntity>;
using C2EmployStatePtr = std::shared_ptr<C2EmployState>;
using C2AbstractItemPtr = std::shared_ptr<C2AbstractItem>;
using C2DeptItemPtr = std::shared_ptr<C2DeptItem>;
using C2EmployItemPtr = std::shared_ptr<C2EmployItem>;
using C2ContactGroupMemberPtr = std::shared_ptr<C2ContactGroupMember>;
using C2ContactGroupPtr = std::shared_ptr<C2ContactGroup>;

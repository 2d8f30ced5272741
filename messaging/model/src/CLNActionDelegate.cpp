/*
 * Empty default bodies: logging in or out does nothing here.
 */
#include <CLNMessage/CLNActionDelegate.h>

CLNActionDelegate::~CLNActionDelegate() = default;

void CLNActionDelegate::pcLogout() { }

void CLNActionDelegate::pcLogin(bool) { }

/*
 * Holds the one process-wide hook table, created on first use.
 */
#include "shell/ShellHooks.h"

ShellHooks& ShellHooks::instance()
{
    static ShellHooks hooks;
    return hooks;
}

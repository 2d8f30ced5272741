/*
 * Creates the registry on first use, one for the process.
 */
#include "shell/HomeRegistry.h"

HomeRegistry& HomeRegistry::instance()
{
    static HomeRegistry registry;
    return registry;
}

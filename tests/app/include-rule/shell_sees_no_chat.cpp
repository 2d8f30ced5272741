// The shell is built before every other area.
#include "shell/ShellHooks.h"
#include "chat/MCDialogListModel.h"

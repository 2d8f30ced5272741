// The last area of the chain sees the shell and itself.
#include "chat/MCDialogListModel.h"
#include "shell/ShellHooks.h"

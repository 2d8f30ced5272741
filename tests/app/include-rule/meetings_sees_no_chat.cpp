// Meetings are built before chat.
#include "chat/MCDialogListModel.h"

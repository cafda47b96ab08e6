// The group editor of the device page: add, rename and delete groups.

#include "skydesk/ui/mainwnd.h"

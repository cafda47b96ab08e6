// The sign-up page: the form's checks, the SMS code and its countdown, the registration.

#include "skydesk/ui/mainwnd.h"

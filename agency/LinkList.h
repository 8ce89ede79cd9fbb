// The process-wide connection list the library reads while devices are open. The scope manager's device
// manager publishes it when devices open and withdraws it before they close. Any thread may call the
// readers at any time; they never talk to a device: texts and identifiers come from what the links
// learnt when they were opened, so a reader cannot mix its traffic with the driver's worker. Outside
// the list (or with nothing published) they answer 0 or the empty text.
//   LinkCount(index < 0)  the number of open links
//   LinkCount(i)          the bytes waiting on link i
//   LinkSpecText(i)       link i's full link specification text
//   LinkIdentText(i)      link i's identity text (as read when it was opened)
//   LinkModelId(i)        link i's model identifier (as read when it was opened)
#pragma once

#include "link/KelConMan.h"

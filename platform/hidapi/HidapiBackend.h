#pragma once
// The product's HID backend: hidapi with its hidraw backend (Debian's
// libhidapi-hidraw). hidraw does not report report lengths, so they are read
// from each node's report descriptor (platform/HidDescriptor.h).

#include "platform/HidBackend.h"

// The one hidapi backend of the process. The program entry installs it with
// SetHidBackend(&GetHidapiBackend()) before the first connection.
THidBackend& GetHidapiBackend();

#pragma once

// Everything the tests of the socket component share, for a test folder's own support header
// to include at once.

#include "tests/support/BoundAddress.h"
#include "tests/support/BytePattern.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/OwnerWindow.h"
#include "tests/support/QueuePump.h"

#pragma once

// The cost of one message through the window message router, to 1 and to 10 subscribers,
// against the same message handed to a plain window procedure.

namespace bench::dispatch {

// Nanoseconds per message, each over `messages` messages sent on the window's own thread.
[[nodiscard]] double PlainProcedure(int messages);
[[nodiscard]] double Router(int messages, int subscribers);

}

#pragma once

// The cost of one message through the window message router, to 1 and to 10 subscribers (socket
// components, the router's subscribers in this system), against the same message handed to a
// plain window procedure. In both cases the window's own procedure counts the message.

namespace pondmark {

namespace bench::dispatch {

// Nanoseconds per message, each over `messages` messages sent on the window's own thread.
[[nodiscard]] double PlainProcedure(int messages);
[[nodiscard]] double Router(int messages, int subscribers);

}

}  // namespace pondmark

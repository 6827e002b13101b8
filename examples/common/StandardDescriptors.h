#pragma once

// Standard input, output and error as a program finds them. A parent may start it with one of
// them closed (`<&-`, `>&-`); the first descriptors the program opened itself (its queue's
// eventfd, its sockets) would then take their numbers, and its input would be read from, or its
// output written into, one of its own descriptors.

namespace pondmark {

namespace example {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, as standard tools do.
// Call it first thing in main(), before anything opens a descriptor. False when one of them
// could not be opened (the program cannot then run safely).
[[nodiscard]] bool OpenMissingStandardDescriptors() noexcept;

}

}  // namespace pondmark

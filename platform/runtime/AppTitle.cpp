/*
 * Returns a fixed title as a view of a literal, which stays valid throughout the run.
 */
#include "platform/runtime/AppTitle.h"

namespace pondmark {

namespace runtime {

std::u16string_view AppTitle() noexcept
{
    return u"Pondmark";
}

}

}  // namespace pondmark

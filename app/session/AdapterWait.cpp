/*
 * The call that first finds the adapter absent returns nothing; later calls return the match.
 */
#include "AdapterWait.h"

std::optional<std::string> TAdapterWait::DeviceToTry(const std::vector<TAdapterIdentity>& present) {
    const auto found = FindAdapter(Lost, present);
    if (!SeenGone) {
        SeenGone = !found.has_value();
        return std::nullopt;
    }
    return found;
}

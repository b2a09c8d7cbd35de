/*
 * Both functions parse the address text themselves and choose by the kind found, so the link made
 * and the abilities reported agree. Text that does not parse is treated like a device path.
 */
#include "AnyLink.h"

#include "PortAddress.h"
#include "Rfc2217Link.h"
#include "SocketLink.h"
#include "TtyLink.h"

std::unique_ptr<TPortLink> MakeAnyLink(const std::string& address) {
    const TPortEntry entry = ParsePortAddress(address);
    if (entry.Address && entry.Address->Kind == TPortKind::Rfc2217)
        return std::make_unique<TRfc2217Link>();
    if (entry.Address && entry.Address->Kind == TPortKind::RawTcp)
        return std::make_unique<TSocketLink>();
    return MakeTtyLink(address);
}

TPortAbilities PortAbilities(const std::string& address) {
    const TPortEntry entry = ParsePortAddress(address);
    if (entry.Address && entry.Address->Kind == TPortKind::RawTcp)
        return {false, false,
                "A raw TCP port carries bytes only: its line settings and modem lines are the "
                "server's (use rfc2217:// to set them)"};
    // The defaults allow everything, and Reason stays empty.
    return {};
}

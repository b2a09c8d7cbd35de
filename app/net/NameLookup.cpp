/*
 * Resolves a host by the cheapest way that fits: a name under .invalid fails in the constructor, a
 * numeric address finishes there, and another name goes to getaddrinfo_a and stays Running until
 * Poll sees it end. Finish sets the final state, copies the addresses and frees glibc's list. A
 * request that glibc still holds at destruction is parked in a list which the next constructor
 * sweeps.
 */
#include "NameLookup.h"

#include "ErrorText.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

// What glibc's lookup thread reads and writes: it must stay where it is
// until the lookup has ended, even when nobody wants the answer any more.
struct TNameLookup::TRequest {
    std::string Host;
    std::string Service;
    addrinfo Hints{};
    gaicb Block{};
};

namespace {
// Lookups that were given up while glibc still worked on them: freed once
// glibc is done. Never destroyed, so a lookup still running at exit never
// writes into freed memory.
std::vector<std::unique_ptr<TNameLookup::TRequest>>* Abandoned =
    new std::vector<std::unique_ptr<TNameLookup::TRequest>>;

void FreeFinished() {
    for (auto it = Abandoned->begin(); it != Abandoned->end();) {
        if (gai_error(&(*it)->Block) != EAI_INPROGRESS) {
            freeaddrinfo((*it)->Block.ar_result);
            it = Abandoned->erase(it);
        } else {
            ++it;
        }
    }
}

bool UnderInvalid(std::string host) {
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    for (char& c : host)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::string tld = "invalid";
    // The dot is part of the comparison: "a.invalid" matches, "notinvalid" does not. Trailing dots
    // are gone by now, so "a.invalid." matches too.
    return host == tld ||
           (host.size() > tld.size() &&
            host.compare(host.size() - tld.size() - 1, std::string::npos, "." + tld) == 0);
}
} // namespace

TNameLookup::TNameLookup(const std::string& host, uint16_t port) {
    FreeFinished();
    if (UnderInvalid(host)) {
        Finish(EAI_NONAME, nullptr);
        return;
    }
    Request = std::make_unique<TRequest>();
    Request->Host = host;
    Request->Service = std::to_string(port);
    Request->Hints.ai_family = AF_UNSPEC;
    Request->Hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes the first call refuse names instead of looking them up, so it does not
    // wait on the network.
    Request->Hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* list = nullptr;
    // A numeric address needs no lookup.
    if (getaddrinfo(host.c_str(), Request->Service.c_str(), &Request->Hints, &list) == 0) {
        Request.reset();
        Finish(0, list);
        return;
    }
    Request->Hints.ai_flags = AI_NUMERICSERV;
    // These point into the request's own copies, since the caller's string may be gone while the
    // helper thread still reads.
    Request->Block.ar_name = Request->Host.c_str();
    Request->Block.ar_service = Request->Service.c_str();
    Request->Block.ar_request = &Request->Hints;
    gaicb* list_[] = {&Request->Block};
    const int started = getaddrinfo_a(GAI_NOWAIT, list_, 1, nullptr);
    if (started != 0) {
        Request.reset();
        Finish(started, nullptr);
    }
}

TNameLookup::~TNameLookup() {
    if (!Request)
        return;
    // Any answer but EAI_CANCELED can mean glibc is still using the block, so the request is
    // parked, not freed.
    if (gai_error(&Request->Block) == EAI_INPROGRESS && gai_cancel(&Request->Block) != EAI_CANCELED)
        Abandoned->push_back(std::move(Request));
    else
        freeaddrinfo(Request->Block.ar_result);
}

TNameLookup::TState TNameLookup::Poll() {
    if (State != TState::Running || !Request)
        return State;
    const int result = gai_error(&Request->Block);
    if (result == EAI_INPROGRESS)
        return State;
    addrinfo* list = Request->Block.ar_result;
    // Dropping the request leaves the result list alive; Finish takes it over.
    Request.reset();
    Finish(result, list);
    return State;
}

void TNameLookup::Finish(int result, addrinfo* list) {
    if (result != 0) {
        State = TState::Failed;
        // The sign tells the two sorts of code apart: EAI_* are negative, errno values positive.
        // ErrorText relies on it.
        Code = result == EAI_SYSTEM ? errno : result;
    } else {
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
            if (a->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            TSocketAddress address;
            std::memcpy(&address.Address, a->ai_addr, a->ai_addrlen);
            address.Length = a->ai_addrlen;
            Found.push_back(address);
        }
        State = Found.empty() ? TState::Failed : TState::Done;
        Code = Found.empty() ? EAI_NONAME : 0;
    }
    freeaddrinfo(list);
}

std::string TNameLookup::ErrorText() const {
    return Code < 0 ? gai_strerror(Code) : SerialErrorText(Code);
}

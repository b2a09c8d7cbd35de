#pragma once
// A host name turned into addresses without freezing the caller: glibc's
// getaddrinfo_a runs the lookup on its own helper thread and we look at
// the result when asked. Numeric addresses are read at once, and names
// under .invalid (RFC 6761) fail at once without asking the network.

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSocketAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

class TNameLookup {
  public:
    enum class TState { Running, Done, Failed };

    TNameLookup(const std::string& host, uint16_t port);
    ~TNameLookup();
    TNameLookup(const TNameLookup&) = delete;
    TNameLookup& operator=(const TNameLookup&) = delete;

    // Looks, does not wait.
    TState Poll();
    // The addresses found, in the order to try them (after Done).
    const std::vector<TSocketAddress>& Addresses() const { return Found; }
    // After Failed: a getaddrinfo code (EAI_*, negative) or, for
    // EAI_SYSTEM, the errno; and its text.
    int32_t Error() const { return Code; }
    std::string ErrorText() const;

    // What glibc works on; see the source.
    struct TRequest;

  private:
    void Finish(int result, struct addrinfo* list);

    TState State = TState::Running;
    int32_t Code = 0;
    std::vector<TSocketAddress> Found;
    std::unique_ptr<TRequest> Request;
};

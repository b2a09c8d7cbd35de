#pragma once
// Views that read the received bytes beside the console (a plot, a speed
// search): each gets every chunk as it is read, before any display. An empty
// list costs the read one check.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class TReceiveTaps {
  public:
    using TTap = std::function<void(std::string_view bytes)>;

    // The handle removes the tap again.
    int Add(TTap tap) {
        Taps.emplace_back(++LastHandle, std::move(tap));
        return LastHandle;
    }
    void Remove(int handle) {
        std::erase_if(Taps, [handle](const auto& entry) { return entry.first == handle; });
    }
    bool Empty() const { return Taps.empty(); }
    void Feed(std::string_view bytes) const {
        for (const auto& entry : Taps)
            entry.second(bytes);
    }

  private:
    std::vector<std::pair<int, TTap>> Taps;
    int LastHandle = 0;
};

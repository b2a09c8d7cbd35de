#pragma once
// Views that read the received bytes beside the console (a plot, a speed
// search): each gets every chunk as it is read, before any display. An empty
// list costs the read one check. A prompt tap wants the bytes soon after
// they came, as a live view or a timed search does; one that only counts
// lets the reader gather them as it would for the console alone.

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

class TReceiveTaps {
  public:
    using TTap = std::function<void(std::string_view bytes)>;

    enum class TPace { Prompt, AsRead };

    // The handle removes the tap again.
    int Add(TTap tap, TPace pace = TPace::Prompt) {
        Taps.push_back({++LastHandle, pace, std::move(tap)});
        return LastHandle;
    }
    void Remove(int handle) {
        std::erase_if(Taps, [handle](const TEntry& entry) { return entry.Handle == handle; });
    }
    bool Empty() const { return Taps.empty(); }
    bool WantPrompt() const {
        return std::any_of(Taps.begin(), Taps.end(),
                           [](const TEntry& entry) { return entry.Pace == TPace::Prompt; });
    }
    void Feed(std::string_view bytes) const {
        for (const TEntry& entry : Taps)
            entry.Tap(bytes);
    }

  private:
    struct TEntry {
        int Handle;
        TPace Pace;
        TTap Tap;
    };
    std::vector<TEntry> Taps;
    int LastHandle = 0;
};

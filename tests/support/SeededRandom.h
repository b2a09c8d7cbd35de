#pragma once
// A small repeatable random source for property tests: a seed gives the
// same cases on every machine and every run, so a failing round reruns.

#include <cstdint>

class TSeededRandom {
  public:
    explicit TSeededRandom(uint32_t seed) : Seed(seed) {}
    // A number in [0, bound).
    uint32_t Next(uint32_t bound) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 8) % bound;
    }

  private:
    uint32_t Seed;
};

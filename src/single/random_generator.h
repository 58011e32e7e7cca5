// The randomized exchange solver's private random generator (splitmix64): small,
// deterministic for a given seed on every platform, and independent of R's
// random-number state.
#ifndef QUILLON_SINGLE_RANDOM_GENERATOR_H
#define QUILLON_SINGLE_RANDOM_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace certified {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Fisher-Yates shuffle driven by next().
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(next() % i)]);
  }

 private:
  std::uint64_t state_;
};

}  // namespace certified

#endif

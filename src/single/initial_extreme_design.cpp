#include "single/initial_extreme_design.h"

#include <algorithm>
#include <cmath>

#include "host.h"

namespace {

// Columns read between two interrupt checks.
constexpr arma::uword kBlock = 16384;

struct Entry {
  double value;
  arma::uword column;
};

// The order of the start: by value, NaN above every number, equal values by
// candidate number.
bool before(const Entry& a, const Entry& b) {
  const bool na = std::isnan(a.value), nb = std::isnan(b.value);
  if (na != nb) return nb;
  if (!na && a.value != b.value) return a.value < b.value;
  return a.column < b.column;
}

bool after(const Entry& a, const Entry& b) { return before(b, a); }

// The `capacity` first (or last) entries of one row seen so far, as a heap
// whose top is the one to give up next.
class Extremes {
 public:
  Extremes(std::size_t capacity, bool smallest) : capacity_(capacity), smallest_(smallest) {
    heap_.reserve(capacity);
  }
  void offer(const Entry& e) {
    if (heap_.size() < capacity_) {
      heap_.push_back(e);
      push();
    } else if (capacity_ > 0 && (smallest_ ? before(e, heap_.front()) : before(heap_.front(), e))) {
      pop();
      heap_.back() = e;
      push();
    }
  }
  // The kept entries in ascending order.
  std::vector<Entry> ascending() const {
    std::vector<Entry> out = heap_;
    std::sort(out.begin(), out.end(), before);
    return out;
  }

 private:
  // Smallest side: a max-heap (top = largest kept); largest side: a min-heap.
  void push() {
    if (smallest_) std::push_heap(heap_.begin(), heap_.end(), before);
    else std::push_heap(heap_.begin(), heap_.end(), after);
  }
  void pop() {
    if (smallest_) std::pop_heap(heap_.begin(), heap_.end(), before);
    else std::pop_heap(heap_.begin(), heap_.end(), after);
  }
  std::size_t capacity_;
  bool smallest_;
  std::vector<Entry> heap_;
};

// The e smallest and e largest remaining candidates of a row from its kept
// extremes, when the e + 1 first and the e + 1 last of them have distinct
// numeric values: then they are what any sort of the remaining candidates
// puts first and last, in the same order.  False (nothing picked) otherwise.
bool distinct_extremes(const Extremes& low, const Extremes& high, const std::vector<char>& taken, std::size_t e,
                       std::vector<arma::uword>& picked) {
  std::vector<Entry> first, last;
  for (const Entry& x : low.ascending()) {
    if (first.size() == e + 1) break;
    if (!taken[x.column]) first.push_back(x);
  }
  const std::vector<Entry> hi = high.ascending();
  for (auto x = hi.rbegin(); x != hi.rend() && last.size() < e + 1; ++x)
    if (!taken[x->column]) last.push_back(*x);
  if (first.size() < e + 1 || last.size() < e + 1) return false;
  for (std::size_t i = 0; i <= e; ++i)
    if (std::isnan(first[i].value) || std::isnan(last[i].value)) return false;
  for (std::size_t i = 0; i < e; ++i)
    if (!(first[i].value < first[i + 1].value) || !(last[i].value > last[i + 1].value)) return false;
  for (std::size_t i = 0; i < e; ++i) picked.push_back(first[i].column);
  for (std::size_t i = e; i-- > 0;) picked.push_back(last[i].column);
  return true;
}

// Where equal values meet at the extremes of a row, the remaining candidates
// (in ascending order) are sorted by value as they always were, NaN last, and
// the e first and e last taken: ties then fall as that sort lets them fall.
// The values are sorted next to their candidate numbers, so the sort reads
// memory in order; its comparisons, and so its result, are the same.
std::vector<arma::uword> sorted_extremes(const arma::mat& X, arma::uword row, const std::vector<char>& taken,
                                         std::size_t e) {
  std::vector<Entry> order;
  for (arma::uword j = 0; j < X.n_cols; ++j)
    if (!taken[j]) order.push_back(Entry{X.at(row, j), j});
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (std::isnan(a.value)) return false;
    return std::isnan(b.value) || a.value < b.value;
  });
  std::vector<arma::uword> picked;
  for (std::size_t i = 0; i < e; ++i) picked.push_back(order[i].column);
  for (std::size_t i = order.size() - e; i < order.size(); ++i) picked.push_back(order[i].column);
  return picked;
}

}  // namespace

std::vector<int> initial_extreme_design(const arma::mat& X, arma::uword first_row, arma::uword target) {
  const arma::uword N = X.n_cols;
  const arma::uword rows = X.n_rows > first_row ? X.n_rows - first_row : 0;
  std::vector<int> chosen;
  std::vector<char> taken(N, 0);
  std::size_t left = N;
  const double per_row = rows > 0 ? std::floor(static_cast<double>(target) * 0.5 / static_cast<double>(rows)) : 0.0;

  if (per_row >= 1.0 && N >= 2) {
    // Row t can lose at most 2 * per_row * t candidates to the rows before it,
    // so its per_row * (2t + 1) + 1 first and last candidates hold its choice
    // and tell whether equal values meet at its extremes.
    std::vector<Extremes> low, high;
    low.reserve(rows);
    high.reserve(rows);
    for (arma::uword t = 0; t < rows; ++t) {
      const double wanted = per_row * (2.0 * static_cast<double>(t) + 1.0) + 1.0;
      const std::size_t capacity = wanted < static_cast<double>(N) ? static_cast<std::size_t>(wanted) : N;
      low.emplace_back(capacity, true);
      high.emplace_back(capacity, false);
    }
    for (arma::uword first = 0; first < N; first += kBlock) {
      host::check_interrupt();
      const arma::uword last = std::min(N, first + kBlock);
      for (arma::uword j = first; j < last; ++j) {
        const double* f = X.colptr(j) + first_row;
        for (arma::uword t = 0; t < rows; ++t) {
          const Entry e{f[t], j};
          low[t].offer(e);
          high[t].offer(e);
        }
      }
    }
    for (arma::uword t = 0; t < rows; ++t) {
      const double e_value = std::min(per_row, std::floor(static_cast<double>(left) / 2.0));
      if (!(e_value >= 1.0)) break;
      const std::size_t e = static_cast<std::size_t>(e_value);
      std::vector<arma::uword> picked;
      if (!distinct_extremes(low[t], high[t], taken, e, picked)) {
        host::check_interrupt();
        picked = sorted_extremes(X, first_row + t, taken, e);
      }
      for (arma::uword c : picked) {
        chosen.push_back(static_cast<int>(c + 1));
        taken[c] = 1;
      }
      left -= picked.size();
    }
  }
  for (arma::uword j = 0; chosen.size() < target && j < N; ++j)
    if (!taken[j]) chosen.push_back(static_cast<int>(j + 1));
  return chosen;
}

/*
 * Computes the sensitivities of the remaining candidates, bounds the efficiency of a design from
 * their maximum, and uses them to drop candidates or propose new support points. full_pass fills
 * the shared Screening; remove_hopeless_candidates and best_new_candidates then read it, so a
 * usable pass must come first. The first live entries of d belong to the candidates of alive in
 * the same order, and whatever changes one must change the other. Positions in alive and candidate
 * columns are different numbers once the set is reduced; alive.col translates.
 */
#include "single/candidate_screening.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "criteria/efficiency_bound.h"
#include "common/quadratic_forms.h"
#include "host.h"
#include "criteria/estimability.h"

namespace certified {

double alive_sensitivities(const arma::mat& A, double t, double s, const CertifiedProblem& pr, const Alive& alive,
                           arma::vec& d) {
  const arma::uword rows = pr.candidates->n_rows, n = alive.count(pr.N);
  // The vector is resized only when the count changes, so repeated passes over the same set reuse
  // its memory.
  if (d.n_elem != n) d.set_size(n);
  // The slice aims at a fixed number of matrix entries, but at least 1024 columns and at most n.
  // With 10 rows that is 104857 columns read in place or 13107 gathered ones; with 200 rows a
  // reduced set gets 1024, not 655. For n = 0 the loop does not run and the result is -infinity.
  const arma::uword width =
      std::min<arma::uword>(n, std::max<arma::uword>(1024, (alive.everyone ? 1048576 : 131072) / std::max<arma::uword>(rows, 1)));
  arma::mat buffer;
  if (!alive.everyone) buffer.set_size(rows, width);
  double best = -kInf;
  bool ok = true;
  for (arma::uword first = 0; first < n; first += width) {
    const arma::uword count = std::min(width, n - first);
    const double* data = pr.candidates->colptr(alive.everyone ? first : 0);
    if (!alive.everyone) {
      for (arma::uword j = 0; j < count; ++j)
        std::memcpy(buffer.colptr(j), pr.candidates->colptr(alive.cols[first + j]), rows * sizeof(double));
      data = buffer.memptr();
    }
    host::check_interrupt();
    // A view of the data without a copy. The constructor wants a non-const pointer, but the slice
    // is const and only read.
    const arma::mat slice(const_cast<double*>(data), rows, count, false, true);
    const arma::vec q = candidate_quadratic_forms(A, slice, pr.matrix_mode);
    double* out = d.memptr() + first;
    for (arma::uword j = 0; j < count; ++j) {
      const double v = (q[j] - t) * s;
      out[j] = v;
      ok &= v - v == 0.0;  // false for NaN and infinities
      // A NaN compares false and would be passed over here, so the maximum alone cannot reveal it;
      // the flag ok does.
      best = v > best ? v : best;
    }
  }
  if (!ok) fail_non_finite();
  return best;
}

std::vector<arma::uword> top_candidates(const arma::vec& d, const Alive& alive, const std::vector<arma::uword>& exclude,
                                        std::size_t count) {
  using Entry = std::pair<double, arma::uword>;
  // Holds the best count entries so far, the weakest on top to be pushed out. For d = 3, 1, 5, 4
  // and count = 2, the 5 drives out the 1 and the 4 drives out the 3; reversing the pops gives
  // positions 2, 3. Fewer come back when too few candidates qualify.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;  // smallest on top
  for (arma::uword i = 0; i < d.n_elem; ++i) {
    const double v = d[i];
    // The cheap comparison comes first, so that most of the searches through exclude can be spared
    // once the heap is full.
    if (heap.size() == count && !(v > heap.top().first)) continue;
    if (std::binary_search(exclude.begin(), exclude.end(), alive.col(i))) continue;
    heap.push({v, i});
    if (heap.size() > count) heap.pop();
  }
  std::vector<arma::uword> out;
  while (!heap.empty()) {
    out.push_back(heap.top().second);
    heap.pop();
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void remove_hopeless_candidates(const CertifiedProblem& pr, double max_d, const std::vector<arma::uword>& col,
                                const std::vector<double>& w, Screening& screening) {
  const double md = static_cast<double>(pr.m), e = max_d;
  // The bound of the header less m, because d holds sensitivities that are already centred. With m
  // = 4 and e = 1 the root is 2 and the limit 4 * 0.5 - 4 = -2. The limit rises towards 0 as e
  // shrinks, so better designs remove more.
  const double limit = md * (1.0 + 0.5 * e - 0.5 * std::sqrt(e * (4.0 + e - 4.0 / md))) - md;
  std::vector<arma::uword> support_cols;
  for (std::size_t i = 0; i < col.size(); ++i)
    if (w[i] > 0) support_cols.push_back(col[i]);
  std::sort(support_cols.begin(), support_cols.end());
  Alive& alive = screening.alive;
  arma::vec& d = screening.d;
  const arma::uword n = alive.count(pr.N);
  arma::uword removable = 0;
  // Support columns below the limit are counted too although they stay, hence the extra room
  // reserved in kept. Of 1000 candidates, 750 must fall below the limit when starting from
  // everyone, but only 126 when starting from a reduced set.
  for (arma::uword i = 0; i < n; ++i) removable += d[i] < limit;
  // Worth a smaller set: from all candidates once at most a quarter remain
  // (the list of the rest then adds at most a quarter of d's size), from a
  // smaller set once an eighth goes.
  if (alive.everyone ? removable >= n - n / 4 : removable > n / 8) {
    std::vector<arma::uword> kept;
    kept.reserve(n - removable + support_cols.size());
    // The sensitivities of the rest move to the front of d, in place.
    arma::uword j = 0;
    // j never passes i, so an entry is read before its place is overwritten. Going upwards also
    // keeps kept ascending, as Alive requires. alive may change only after the loop, since
    // alive.col(i) still reads the old set.
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword c = alive.col(i);
      if (d[i] >= limit || std::binary_search(support_cols.begin(), support_cols.end(), c)) {
        kept.push_back(c);
        d[j++] = d[i];
      }
    }
    alive.everyone = false;
    alive.cols.swap(kept);
    screening.live = j;
  }
}

PassResult full_pass(const CertifiedProblem& pr, const arma::mat& information, const arma::mat& total, double target,
                     Screening& screening) {
  const double hd = static_cast<double>(pr.h);
  const SensitivityKernel kernel = kernel_of(pr, total);
  // The trace of A times the information, without forming the product. In vector mode with weights
  // summing to one it is the weighted mean of the quadratic forms, so the sensitivities average to
  // zero over the design.
  const double t = arma::accu(information % kernel.A.t());
  PassResult r;
  r.value = criterion_of_information(pr, total);
  r.usable = kernel.A.is_finite() && finite_number(kernel.s) && finite_number(t);
  r.certifiable = combinations_estimable(pr.p, *pr.wb, total);
  Alive& alive = screening.alive;
  if (r.usable) {
    r.max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, alive, screening.d);
    screening.live = screening.d.n_elem;
    screening.pass_cost =
        static_cast<double>(alive.count(pr.N)) * static_cast<double>(pr.candidates->n_rows) * static_cast<double>(pr.m);
    ++screening.passes;
  } else {
    // d and live keep what the last usable pass left in them.
    r.max_d = kInf;
  }
  r.bound = r.certifiable && finite_number(r.value) ? efficiency_bound(pr.p, r.value, r.max_d, hd) : 0.0;

  if (r.bound >= target && !alive.everyone) {
    // The removed candidates are not in any optimal design, so the bound over
    // the rest already holds; the reported one covers every candidate. The
    // pass writes into d, so no second vector of the candidate set's size is
    // held.
    host::check_interrupt();
    const Alive all;
    // This fills d for all N candidates while alive is still the reduced set. Both branches below
    // restore the agreement: either everyone returns, or d is emptied.
    r.max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, all, screening.d);
    ++screening.passes;
    r.bound = efficiency_bound(pr.p, r.value, r.max_d, hd);
    if (r.bound < target) {
      alive = all;
      screening.live = screening.d.n_elem;
      screening.may_delete = false;
    } else {
      screening.d.reset();
      screening.live = 0;
    }
  }
  return r;
}

std::vector<arma::uword> best_new_candidates(const Screening& screening, std::vector<arma::uword> support,
                                             std::size_t count) {
  std::sort(support.begin(), support.end());
  std::vector<arma::uword> added;
  // A view of the first live entries only: after a removal d is still longer, and its tail holds
  // stale values.
  const arma::vec live_d(const_cast<double*>(screening.d.memptr()), screening.live, false, true);
  for (arma::uword i : top_candidates(live_d, screening.alive, support, count))
    added.push_back(screening.alive.col(i));
  return added;
}

}  // namespace certified

// R entry point of the exact-design exchange (call frame as in
// single_routines.cpp; the checks of its arguments: argument_checks.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/rcpp_arma.h"
#include "exact/exact_exchange.h"
#include "interface/argument_checks.h"
#include "interface/call_frame.h"
#include "interface/routines.h"

namespace {

// Runs an exact-design search for R: it checks the arguments, builds the problem, the settings and
// a starting design, calls the exchange engine and returns the design as a list. The entry point
// at the end converts the R objects and passes them to the work function. Points count from 1 in R
// and from 0 in the engine, and criterion values are per run in R but unnormalised in the engine,
// so both are converted on the way in and back on the way out.
RunCounts counts_of(const Rcpp::IntegerVector& idx) {
  // Sorts a copy, since an Rcpp vector shares its memory with the R object and sorting in place
  // would reorder the caller's vector.
  std::vector<int> sorted(idx.begin(), idx.end());
  std::sort(sorted.begin(), sorted.end());
  RunCounts out;
  // Sorting puts equal numbers side by side, so comparing with the last point is enough to merge
  // repeats: {3, 1, 3} gives points {0, 2} with counts {1, 2}, and an empty vector gives empty
  // counts.
  for (int v : sorted) {
    const arma::uword j = static_cast<arma::uword>(v - 1);
    if (!out.point.empty() && out.point.back() == j) ++out.count.back();
    else {
      out.point.push_back(j);
      out.count.push_back(1);
    }
  }
  return out;
}

Rcpp::List exact_exchange_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                              const arma::mat& base, Rcpp::IntegerVector start_idx, int runs, int max_count,
                              Rcpp::IntegerVector approx_idx, Rcpp::NumericVector approx_w, int starts, double seed,
                              bool verbose, double proven_value) {
  const std::vector<int> start_numbers(start_idx.begin(), start_idx.end());
  const std::vector<int> approx_numbers(approx_idx.begin(), approx_idx.end());
  const std::vector<double> approx_weights(approx_w.begin(), approx_w.end());
  // Must stay ahead of the index and seed conversions below: an index of 0 would wrap to a huge
  // unsigned number, and casting a negative or oversized double to 64 bits is undefined.
  check_exact_arguments(wb, matrix_mode, candidates, base, start_numbers, runs, max_count, approx_numbers,
                        approx_weights, starts, seed);
  StartWeights weights;
  for (std::size_t k = 0; k < approx_numbers.size(); ++k) {
    // Points of zero weight are dropped, so weights.point is empty both when no approximate design
    // was given and when none of its weights is positive.
    if (approx_weights[k] > 0) {
      weights.point.push_back(static_cast<arma::uword>(approx_numbers[k] - 1));
      weights.weight.push_back(approx_weights[k]);
    }
  }

  const ExactProblem problem = make_exact_problem(p, wb, matrix_mode, candidates, base, runs, max_count);
  // The value per run that proves a design optimal (NA or -Inf: none), as a loss of M itself.
  double proven_loss = -std::numeric_limits<double>::infinity();
  // The conversion is the inverse of the one applied to the result's value below. With runs = 10,
  // a proven value of 5 becomes 5 - log(10) = 2.697 for p = 0 and 5 / 10 = 0.5 for any other p.
  // NaN and +Inf also leave the bound at -Inf.
  if (std::isfinite(proven_value)) {
    proven_loss = p == 0 ? proven_value - std::log(static_cast<double>(runs))
                         : proven_value / static_cast<double>(runs);
  }
  // At most 100 accepted exchanges per run and 1000 more per start (in 64 bits, and
  // at most the largest int, for runs near the int range).
  const int max_exchanges = static_cast<int>(
      std::min<long long>(100LL * runs + 1000, static_cast<long long>(std::numeric_limits<int>::max())));
  // For 12 runs max_exchanges is 100 * 12 + 1000 = 2200; the int limit takes over from 21474827
  // runs.
  const ExactSettings settings{starts, static_cast<std::uint64_t>(seed), max_exchanges, verbose, proven_loss};
  RunCounts start = counts_of(start_idx);
  // A given start is used as it stands. Without one, the empty counts are replaced by a random
  // start drawn from a generator seeded with the same seed as the settings; its third argument is
  // true when there are no positive weights to draw on.
  if (start_idx.size() == 0) {
    StartGenerator rng(static_cast<std::uint64_t>(seed));
    start = random_start(problem, weights, weights.point.empty(), rng);
  }
  const ExactResult result = exact_exchange(problem, settings, start, weights);

  std::vector<int> index;
  for (std::size_t k = 0; k < result.design.point.size(); ++k) {
    index.push_back(static_cast<int>(result.design.point[k] + 1));
  }
  // The loss per run: V per run is runs times the unnormalised one.  Taken
  // from the engine's own inverse, which stays accurate at a singular design
  // whose combinations of interest are estimable (a c-optimal one, say).
  const double value = p == 0 ? result.loss + std::log(static_cast<double>(runs))
                              : result.loss * static_cast<double>(runs);
  return Rcpp::List::create(Rcpp::Named("index") = Rcpp::IntegerVector(index.begin(), index.end()),
                            Rcpp::Named("count") = Rcpp::IntegerVector(result.design.count.begin(),
                                                                       result.design.count.end()),
                            Rcpp::Named("value") = value,
                            Rcpp::Named("singular") = result.singular,
                            Rcpp::Named("start_loss") = Rcpp::NumericVector(result.start_loss.begin(),
                                                                            result.start_loss.end()),
                            Rcpp::Named("best_start") = result.best_start + 1,
                            Rcpp::Named("exchanges") = result.exchanges,
                            Rcpp::Named("starts") = result.starts_made,
                            Rcpp::Named("proven") = result.proven,
                            Rcpp::Named("unimproved") = result.unimproved,
                            Rcpp::Named("repeats") = result.repeats,
                            Rcpp::Named("stopped") = std::string(result.stopped));
}

}  // namespace

// The parameters are matched by position, so their order must agree with the R call and their
// number with the declaration in routines.h.
SEXP _Quillon_exact_exchange_cpp(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP, SEXP baseSEXP,
                                 SEXP start_idxSEXP, SEXP runsSEXP, SEXP max_countSEXP, SEXP approx_idxSEXP,
                                 SEXP approx_wSEXP, SEXP startsSEXP, SEXP seedSEXP, SEXP verboseSEXP,
                                 SEXP proven_valueSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);
  Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type base(baseSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type start_idx(start_idxSEXP);
  Rcpp::traits::input_parameter<int>::type runs(runsSEXP);
  Rcpp::traits::input_parameter<int>::type max_count(max_countSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type approx_idx(approx_idxSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type approx_w(approx_wSEXP);
  Rcpp::traits::input_parameter<int>::type starts(startsSEXP);
  Rcpp::traits::input_parameter<double>::type seed(seedSEXP);
  Rcpp::traits::input_parameter<bool>::type verbose(verboseSEXP);
  Rcpp::traits::input_parameter<double>::type proven_value(proven_valueSEXP);
  rcpp_result_gen = Rcpp::wrap(exact_exchange_cpp(p, wb, matrix_mode, candidates, base, start_idx, runs, max_count,
                                                  approx_idx, approx_w, starts, seed, verbose, proven_value));
  QUILLON_CALL_RETURN
}

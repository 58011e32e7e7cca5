// R entry point of the exact-design exchange, with the checks of its inputs.
#include <cmath>
#include <limits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillon_arma.h"
#include "exact/exact_exchange.h"
#include "interface/routines.h"
#include "interface/thread_option.h"
#include "single/design_information.h"

namespace {

void require(bool ok, const std::string& message) {
  if (!ok) throw std::invalid_argument(message);
}

// The diagonal of the candidates' mean point information; zero entries
// (parameters no candidate informs) take the largest entry, so a ridge built
// from it is positive.
arma::vec mean_information_diagonal(const arma::mat& X, int matrix_mode, int m) {
  arma::vec diag(static_cast<arma::uword>(m), arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    const double* x = X.colptr(j);
    for (int i = 0; i < m; ++i) diag[i] += matrix_mode == 0 ? x[i] * x[i] : x[i * m + i];
  }
  diag /= static_cast<double>(std::max<arma::uword>(X.n_cols, 1));
  const double largest = diag.max();
  for (auto& v : diag)
    if (!(v > 0.0)) v = largest > 0.0 ? largest : 1.0;
  return diag;
}

RunCounts counts_of(const Rcpp::IntegerVector& idx) {
  std::vector<int> sorted(idx.begin(), idx.end());
  std::sort(sorted.begin(), sorted.end());
  RunCounts out;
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
  const arma::uword n = candidates.n_cols;
  require(n >= 1, "candidates: at least one candidate (column) is needed");
  require(candidates.n_rows >= 1, "candidates: the candidates have no rows");
  const int m = parameter_dimension(candidates, matrix_mode);
  if (matrix_mode != 0) {
    require(candidates.n_rows == static_cast<arma::uword>(m) * static_cast<arma::uword>(m),
            "candidates: in matrix mode every column must hold an m x m matrix (m * m rows)");
  }
  require(candidates.is_finite(), "candidates: every entry must be finite");
  require(wb.n_rows >= 1 && wb.n_cols == static_cast<arma::uword>(m) && wb.is_finite(),
          "wb: must be a finite matrix with one column per parameter and at least one row");
  require(base.n_rows == static_cast<arma::uword>(m) && base.n_cols == static_cast<arma::uword>(m) && base.is_finite(),
          "base: must be a finite m x m information matrix");
  require(runs >= 1 && runs != NA_INTEGER, "runs: must be a positive whole number");
  require(max_count >= 1 && max_count != NA_INTEGER, "max_count: must be a positive whole number");
  require(static_cast<double>(max_count) * static_cast<double>(n) >= static_cast<double>(runs),
          "max_count: too small for the number of runs: max_count times the number of candidates must be at least runs");
  require(starts >= 1 && starts != NA_INTEGER, "starts: must be a positive whole number");
  require(std::isfinite(seed) && seed >= 0 && seed < 18446744073709551616.0, "seed: must be a non-negative number");
  require(start_idx.size() == 0 || start_idx.size() == runs,
          "start_idx: must be empty or hold one candidate number per run");
  for (int v : start_idx) {
    require(v != NA_INTEGER && v >= 1 && static_cast<arma::uword>(v) <= n,
            "start_idx: candidate numbers must lie between 1 and the number of candidates");
  }
  require(approx_idx.size() == approx_w.size(), "approx_w: must have one weight per entry of approx_idx");
  StartWeights weights;
  for (R_xlen_t k = 0; k < approx_idx.size(); ++k) {
    const int v = approx_idx[k];
    require(v != NA_INTEGER && v >= 1 && static_cast<arma::uword>(v) <= n,
            "approx_idx: candidate numbers must lie between 1 and the number of candidates");
    require(std::isfinite(approx_w[k]) && approx_w[k] >= 0, "approx_w: weights must be finite and non-negative");
    if (approx_w[k] > 0) {
      weights.point.push_back(static_cast<arma::uword>(v - 1));
      weights.weight.push_back(approx_w[k]);
    }
  }

  ExactProblem problem{p, &wb, matrix_mode, &candidates, m, 0.5 * (base + base.t()), runs, max_count,
                       mean_information_diagonal(candidates, matrix_mode, m)};
  // The value per run that proves a design optimal (NA or -Inf: none), as a loss of M itself.
  double proven_loss = -std::numeric_limits<double>::infinity();
  if (std::isfinite(proven_value)) {
    proven_loss = p == 0 ? proven_value - std::log(static_cast<double>(runs))
                         : proven_value / static_cast<double>(runs);
  }
  const ExactSettings settings{starts, static_cast<std::uint64_t>(seed), 100 * runs + 1000, verbose, proven_loss};
  RunCounts start = counts_of(start_idx);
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

SEXP _Quillon_exact_exchange_cpp(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP, SEXP baseSEXP,
                                 SEXP start_idxSEXP, SEXP runsSEXP, SEXP max_countSEXP, SEXP approx_idxSEXP,
                                 SEXP approx_wSEXP, SEXP startsSEXP, SEXP seedSEXP, SEXP verboseSEXP,
                                 SEXP proven_valueSEXP) {
  BEGIN_RCPP
  apply_thread_option();
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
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
  return rcpp_result_gen;
  END_RCPP
}

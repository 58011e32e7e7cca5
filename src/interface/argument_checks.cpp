/*
 * Tests the arguments of the solvers one by one and throws std::invalid_argument at the first that
 * fails, so the message names one problem even when several exist. Nothing is corrected or
 * returned: a normal return means that every test passed. The order matters, since the shape tests
 * come before those that read contents by these shapes. The symmetry check stands apart: it looks
 * only for the entry to blame and does nothing when the matrix is not square or not finite.
 */
#include "interface/argument_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "criteria/problem.h"

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

// The message string is built before the test, even when it passes, so the callers here hand over
// fixed texts; composed messages sit behind an if and call fail directly.
void require(bool ok, const std::string& message) {
  if (!ok) fail(message);
}

constexpr int kNA = std::numeric_limits<int>::min();  // R's NA for integers

std::string dims(arma::uword r, arma::uword c) {
  std::ostringstream s;
  s << r << " x " << c;
  return s.str();
}

}  // namespace

void check_certified_arguments(int p, const arma::mat& wb, int matrix_mode, const arma::mat& X,
                               const arma::mat& infor0, const std::vector<int>& init_idx, double efficiency,
                               int max_iter, double seed) {
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  // The bound is 2^64, the first value an unsigned 64-bit integer cannot hold. Fractions such as
  // 2.5 pass.
  if (!(seed >= 0 && seed < 18446744073709551616.0)) fail("seed must be a non-negative number");
  const bool mm = matrix_mode != 0;
  const arma::uword m = static_cast<arma::uword>(parameter_dimension(X, matrix_mode));
  if (p < -1) fail("order below -1");
  if (!(efficiency > 0.0 && efficiency < 1.0)) fail("efficiency must lie strictly between 0 and 1");
  if (max_iter < 1) fail("max_iter must be at least 1");
  if (X.n_cols == 0) fail("the candidate set is empty");
  if (X.n_rows == 0) fail("the candidates have no rows");
  // A count such as 10 is refused here, as no whole m gives m * m = 10.
  if (mm && X.n_rows != m * m)
    fail("in matrix mode every candidate column must hold an m x m matrix (" + std::to_string(X.n_rows) +
         " rows is not a square number)");
  if (wb.n_cols != m)
    fail("wb must have " + std::to_string(m) + " columns (one per parameter), not " + std::to_string(wb.n_cols));
  if (wb.n_rows < 1 || wb.n_rows > m)
    fail("wb must have between 1 and " + std::to_string(m) + " rows, not " + std::to_string(wb.n_rows));
  if (infor0.n_rows != m || infor0.n_cols != m)
    fail("infor0 must be " + dims(m, m) + ", not " + dims(infor0.n_rows, infor0.n_cols));
  if (!wb.is_finite()) fail("wb holds non-finite values");
  if (!infor0.is_finite()) fail("infor0 holds non-finite values");
  {
    arma::vec lambda;
    const arma::mat sym = 0.5 * (infor0 + infor0.t());
    // The tolerance grows with the largest absolute eigenvalue but never drops below 1e-10: with
    // eigenvalues 1000 and -5e-8 the limit is -1e-7 and the matrix passes, with 1 and -5e-8 it is
    // -1e-10 and the matrix is refused. A zero matrix passes. A failed decomposition gives the
    // same message.
    if (!arma::eig_sym(lambda, sym) ||
        (lambda.n_elem > 0 && lambda.min() < -1e-10 * std::max(1.0, arma::abs(lambda).max())))
      fail("infor0 must be positive semidefinite");
  }
  for (int number : init_idx) {
    // Tested before the range, which would also refuse NA but print it as a large negative number.
    if (number == kNA) fail("init_idx holds NA");
    if (number < 1 || static_cast<arma::uword>(number) > X.n_cols)
      fail("init_idx holds " + std::to_string(number) + ", not a candidate number in 1.." + std::to_string(X.n_cols));
  }
}

void check_exact_arguments(const arma::mat& wb, int matrix_mode, const arma::mat& candidates, const arma::mat& base,
                           const std::vector<int>& start_idx, int runs, int max_count,
                           const std::vector<int>& approx_idx, const std::vector<double>& approx_w, int starts,
                           double seed) {
  const arma::uword n = candidates.n_cols;
  require(n >= 1, "candidates: at least one candidate (column) is needed");
  require(candidates.n_rows >= 1, "candidates: the candidates have no rows");
  const arma::uword m = static_cast<arma::uword>(parameter_dimension(candidates, matrix_mode));
  if (matrix_mode != 0) {
    require(candidates.n_rows == m * m,
            "candidates: in matrix mode every column must hold an m x m matrix (m * m rows)");
  }
  require(candidates.is_finite(), "candidates: every entry must be finite");
  require(wb.n_rows >= 1 && wb.n_cols == m && wb.is_finite(),
          "wb: must be a finite matrix with one column per parameter and at least one row");
  require(base.n_rows == m && base.n_cols == m && base.is_finite(), "base: must be a finite m x m information matrix");
  require(runs >= 1 && runs != kNA, "runs: must be a positive whole number");
  require(max_count >= 1 && max_count != kNA, "max_count: must be a positive whole number");
  // Multiplied as doubles, because the product of two large counts can overflow an int. With 5
  // candidates and max_count 2 at most 10 runs fit, so runs = 11 is refused.
  require(static_cast<double>(max_count) * static_cast<double>(n) >= static_cast<double>(runs),
          "max_count: too small for the number of runs: max_count times the number of candidates must be at least runs");
  require(starts >= 1 && starts != kNA, "starts: must be a positive whole number");
  require(std::isfinite(seed) && seed >= 0 && seed < 18446744073709551616.0, "seed: must be a non-negative number");
  require(start_idx.empty() || start_idx.size() == static_cast<std::size_t>(runs),
          "start_idx: must be empty or hold one candidate number per run");
  for (int v : start_idx) {
    require(v != kNA && v >= 1 && static_cast<arma::uword>(v) <= n,
            "start_idx: candidate numbers must lie between 1 and the number of candidates");
  }
  // Must come before the loop, which reads approx_w at the positions of approx_idx. Both may be
  // empty; repeated numbers and zero weights pass.
  require(approx_idx.size() == approx_w.size(), "approx_w: must have one weight per entry of approx_idx");
  for (std::size_t k = 0; k < approx_idx.size(); ++k) {
    const int v = approx_idx[k];
    require(v != kNA && v >= 1 && static_cast<arma::uword>(v) <= n,
            "approx_idx: candidate numbers must lie between 1 and the number of candidates");
    require(std::isfinite(approx_w[k]) && approx_w[k] >= 0, "approx_w: weights must be finite and non-negative");
  }
}

void check_base_information_symmetric(const arma::mat& infor0) {
  if (!infor0.is_square() || !infor0.is_finite()) return;
  // Relative to the largest entry: if that is 200, entries may differ from their mirror images by
  // up to 2e-6.
  const double tolerance = 1e-8 * arma::abs(infor0).max();
  for (arma::uword j = 0; j < infor0.n_cols; ++j)
    for (arma::uword i = j + 1; i < infor0.n_rows; ++i)
      if (std::abs(infor0(i, j) - infor0(j, i)) > tolerance) {
        std::ostringstream s;
        // Indices are shifted by one to match R's numbering.
        s << "infor0 must be a symmetric matrix (a base information): its entry [" << i + 1 << ", " << j + 1
          << "] is " << infor0(i, j) << " but entry [" << j + 1 << ", " << i + 1 << "] is " << infor0(j, i)
          << ", and its symmetric part gives no criterion value";
        fail(s.str());
      }
}

#include "interface/argument_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

std::string dims(arma::uword r, arma::uword c) {
  std::ostringstream s;
  s << r << " x " << c;
  return s.str();
}

}  // namespace

void check_certified_arguments(int p, const arma::mat& wb, int matrix_mode, const arma::mat& X,
                               const arma::mat& infor0, const std::vector<int>& init_idx, double efficiency,
                               int max_iter, double seed) {
  if (!(seed >= 0 && seed < 18446744073709551616.0)) fail("seed must be a non-negative number");
  const bool mm = matrix_mode != 0;
  const arma::uword m = mm ? static_cast<arma::uword>(std::lround(std::sqrt(static_cast<double>(X.n_rows))))
                           : X.n_rows;
  if (p < -1) fail("order below -1");
  if (!(efficiency > 0.0 && efficiency < 1.0)) fail("efficiency must lie strictly between 0 and 1");
  if (max_iter < 1) fail("max_iter must be at least 1");
  if (X.n_cols == 0) fail("the candidate set is empty");
  if (X.n_rows == 0) fail("the candidates have no rows");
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
    if (!arma::eig_sym(lambda, sym) ||
        (lambda.n_elem > 0 && lambda.min() < -1e-10 * std::max(1.0, arma::abs(lambda).max())))
      fail("infor0 must be positive semidefinite");
  }
  for (int number : init_idx) {
    if (number == std::numeric_limits<int>::min()) fail("init_idx holds NA");
    if (number < 1 || static_cast<arma::uword>(number) > X.n_cols)
      fail("init_idx holds " + std::to_string(number) + ", not a candidate number in 1.." + std::to_string(X.n_cols));
  }
}

void check_base_information_symmetric(const arma::mat& infor0) {
  if (!infor0.is_square() || !infor0.is_finite()) return;
  const double tolerance = 1e-8 * arma::abs(infor0).max();
  for (arma::uword j = 0; j < infor0.n_cols; ++j)
    for (arma::uword i = j + 1; i < infor0.n_rows; ++i)
      if (std::abs(infor0(i, j) - infor0(j, i)) > tolerance) {
        std::ostringstream s;
        s << "infor0 must be a symmetric matrix (a base information): its entry [" << i + 1 << ", " << j + 1
          << "] is " << infor0(i, j) << " but entry [" << j + 1 << ", " << i + 1 << "] is " << infor0(j, i)
          << ", and its symmetric part gives no criterion value";
        fail(s.str());
      }
}

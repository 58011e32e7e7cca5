// R entry point of the descent of the structured exchange (blocked and
// split-plot designs; call frame as in single_routines.cpp). The starts and
// the choice of the best design are R's (R/structured-exchange.R), so that a
// user's future plan can spread the starts.
#include <string>
#include <vector>

#include "interface/rcpp_arma.h"
#include "structured/structured_exchange.h"
#include "interface/call_frame.h"
#include "interface/routines.h"

namespace {

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// 1-based point numbers of R (NA where allowed: -1) as 0-based ints, each
// checked to be a point number of N.
std::vector<int> point_numbers(const Rcpp::IntegerVector& v, arma::uword N, const char* name, bool na_ok) {
  std::vector<int> out(v.size());
  for (R_xlen_t i = 0; i < v.size(); ++i) {
    if (v[i] == NA_INTEGER) {
      if (!na_ok) refuse(std::string(name) + " must hold point numbers from 1 to the number of points, not NA.");
      out[i] = -1;
    } else if (v[i] < 1 || static_cast<arma::uword>(v[i]) > N) {
      refuse(std::string(name) + " must hold point numbers from 1 to " + std::to_string(N) + ".");
    } else {
      out[i] = v[i] - 1;
    }
  }
  return out;
}

Rcpp::List structured_descent_cpp(const arma::mat& F, Rcpp::IntegerVector index, Rcpp::IntegerVector group,
                                  const arma::vec& c_g, const arma::mat& K, int order, Rcpp::List neighbours,
                                  Rcpp::LogicalVector hard, Rcpp::List pools, Rcpp::IntegerVector pool_of,
                                  double ridge, int max_passes) {
  const arma::uword p = F.n_rows, N = F.n_cols;
  if (p == 0 || N == 0 || !F.is_finite()) refuse("F must be a finite matrix with one column per point.");
  if (index.size() == 0) refuse("index must give the point of at least one run.");
  if (group.size() != index.size()) refuse("group must give the group of every run in index.");
  if (c_g.n_elem == 0 || !c_g.is_finite() || arma::any(c_g < 0)) refuse("c_g must be finite weights >= 0, one per group.");
  if (K.n_rows == 0 || K.n_cols != p || !K.is_finite()) refuse("K must be a finite matrix with one column per row of F.");
  if (order < 0 || order == NA_INTEGER) refuse("order must be 0 (D) or a positive whole number.");
  if (hard.size() != neighbours.size()) refuse("hard must say of every variable of neighbours whether it is hard to change.");
  if (pool_of.size() != static_cast<R_xlen_t>(N)) refuse("pool_of must give the pool of every point.");
  if (!(ridge >= 0) || !std::isfinite(ridge)) refuse("ridge must be a finite number >= 0.");
  if (max_passes < 1 || max_passes == NA_INTEGER) refuse("max_passes must be at least 1.");

  const std::vector<int> start = point_numbers(index, N, "index", false);
  std::vector<arma::uword> runs(start.begin(), start.end());
  std::vector<arma::uword> groups(group.size());
  for (R_xlen_t i = 0; i < group.size(); ++i) {
    if (group[i] == NA_INTEGER || group[i] < 1 || static_cast<arma::uword>(group[i]) > c_g.n_elem) {
      refuse("group must hold group numbers from 1 to the length of c_g.");
    }
    groups[i] = static_cast<arma::uword>(group[i] - 1);
  }
  StructuredSpace space{F, {}, {}, {}, {}};
  for (R_xlen_t v = 0; v < neighbours.size(); ++v) {
    if (hard[v] == NA_LOGICAL) refuse("hard must be TRUE or FALSE for every variable.");
    space.hard.push_back(hard[v] == TRUE);
    Rcpp::IntegerMatrix nb = Rcpp::as<Rcpp::IntegerMatrix>(neighbours[v]);
    if (static_cast<arma::uword>(nb.nrow()) != N || nb.ncol() < 1) {
      refuse("neighbours must hold one matrix per variable with a row per point and a column per level.");
    }
    const Rcpp::IntegerVector values(nb);
    const std::vector<int> numbers = point_numbers(values, N, "neighbours", true);
    space.neighbours.emplace_back(numbers.data(), nb.nrow(), nb.ncol());
  }
  for (R_xlen_t k = 0; k < pools.size(); ++k) {
    const std::vector<int> members = point_numbers(Rcpp::as<Rcpp::IntegerVector>(pools[k]), N, "pools", false);
    if (members.empty()) refuse("pools must not hold an empty pool.");
    space.pools.emplace_back(members.begin(), members.end());
  }
  for (R_xlen_t j = 0; j < pool_of.size(); ++j) {
    if (pool_of[j] == NA_INTEGER || pool_of[j] < 1 || pool_of[j] > pools.size()) {
      refuse("pool_of must hold pool numbers from 1 to the length of pools.");
    }
    space.pool_of.push_back(static_cast<arma::uword>(pool_of[j] - 1));
  }
  const StructuredCriterion criterion{K, order};
  const StructuredDescent d = structured_descent(space, criterion, runs, groups, c_g, ridge, max_passes);
  Rcpp::IntegerVector out(d.index.size());
  for (std::size_t i = 0; i < d.index.size(); ++i) out[i] = static_cast<int>(d.index[i]) + 1;
  return Rcpp::List::create(Rcpp::Named("index") = out, Rcpp::Named("loss") = d.loss,
                            Rcpp::Named("passes") = d.passes, Rcpp::Named("converged") = d.converged);
}

}  // namespace

SEXP _Quillon_structured_descent_cpp(SEXP FSEXP, SEXP indexSEXP, SEXP groupSEXP, SEXP c_gSEXP, SEXP KSEXP,
                                     SEXP orderSEXP, SEXP neighboursSEXP, SEXP hardSEXP, SEXP poolsSEXP,
                                     SEXP pool_ofSEXP, SEXP ridgeSEXP, SEXP max_passesSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<const arma::mat&>::type F(FSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type index(indexSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type group(groupSEXP);
  Rcpp::traits::input_parameter<const arma::vec&>::type c_g(c_gSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type K(KSEXP);
  Rcpp::traits::input_parameter<int>::type order(orderSEXP);
  Rcpp::traits::input_parameter<Rcpp::List>::type neighbours(neighboursSEXP);
  Rcpp::traits::input_parameter<Rcpp::LogicalVector>::type hard(hardSEXP);
  Rcpp::traits::input_parameter<Rcpp::List>::type pools(poolsSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type pool_of(pool_ofSEXP);
  Rcpp::traits::input_parameter<double>::type ridge(ridgeSEXP);
  Rcpp::traits::input_parameter<int>::type max_passes(max_passesSEXP);
  rcpp_result_gen = Rcpp::wrap(structured_descent_cpp(F, index, group, c_g, K, order, neighbours, hard, pools,
                                                      pool_of, ridge, max_passes));
  QUILLON_CALL_RETURN
}

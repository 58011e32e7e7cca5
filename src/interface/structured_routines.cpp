// R entry points of the descents of the structured exchange (blocked and
// split-plot designs) and of its nested form (split-split-plot designs); call
// frame as in single_routines.cpp. The starts and the choice of the best
// design are R's (R/structured-exchange.R), so that a user's future plan can
// spread the starts.
#include <string>
#include <vector>

#include "interface/rcpp_arma.h"
#include "structured/stratified_exchange.h"
#include "structured/structured_exchange.h"
#include "interface/call_frame.h"
#include "interface/routines.h"

namespace {

// Runs one descent per call on input that has first been checked and renumbered. An exported
// wrapper converts its R arguments and hands them to the matching *_cpp function. That function
// calls check_descent first, then turns the 1-based numbers of R into 0-based ones, fills a space
// and a criterion, and passes them to the descent. descent_result turns the outcome back into
// 1-based numbers in an R list. A failed check throws through refuse before the descent starts, so
// the engines may index by these numbers without a range test.
[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// 1-based point numbers of R (NA where allowed: -1) as 0-based ints, each
// checked to be a point number of N.
std::vector<int> point_numbers(const Rcpp::IntegerVector& v, arma::uword N, const char* name, bool na_ok) {
  // The result has the length and order of v. With N = 5, the values 1, 5, NA become 0, 4, -1
  // where NA is allowed, and 6 is refused.
  std::vector<int> out(v.size());
  for (R_xlen_t i = 0; i < v.size(); ++i) {
    // NA_INTEGER is the smallest int, so it must be caught before the range test, which would
    // refuse it as a number below 1. The range test in turn looks for values below 1 before its
    // cast, since a negative number cast to unsigned would become a huge one.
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

// The neighbour tables (one N x L_v matrix of 1-based point numbers or NA
// per variable) as 0-based tables with -1 for NA.
std::vector<arma::Mat<int>> point_moves(const Rcpp::List& neighbours, arma::uword N) {
  std::vector<arma::Mat<int>> out;
  for (R_xlen_t v = 0; v < neighbours.size(); ++v) {
    Rcpp::IntegerMatrix nb = Rcpp::as<Rcpp::IntegerMatrix>(neighbours[v]);
    // The row count must be N because the row is the point whose neighbours are listed. A matrix
    // without columns would leave its variable with no level to look up.
    if (static_cast<arma::uword>(nb.nrow()) != N || nb.ncol() < 1) {
      refuse("neighbours must hold one matrix per variable with a row per point and a column per level.");
    }
    // The matrix is read as one flat vector, column by column, which is also the order in which
    // Armadillo stores a matrix.
    const Rcpp::IntegerVector values(nb);
    const std::vector<int> numbers = point_numbers(values, N, "neighbours", true);
    // This constructor copies from the pointer, so the table outlives numbers. With N = 3, the
    // entry for the first point and second level is numbers[3] and lands in row 0, column 1.
    out.emplace_back(numbers.data(), nb.nrow(), nb.ncol());
  }
  return out;
}

// The pools (1-based point numbers) as 0-based point lists.
std::vector<std::vector<arma::uword>> point_pools(const Rcpp::List& pools, arma::uword N) {
  std::vector<std::vector<arma::uword>> out;
  for (R_xlen_t k = 0; k < pools.size(); ++k) {
    // NA is refused here, so no -1 can reach the conversion to unsigned point numbers below.
    const std::vector<int> members = point_numbers(Rcpp::as<Rcpp::IntegerVector>(pools[k]), N, "pools", false);
    // An empty pool is refused here, while an empty list of pools passes. pool_numbers then
    // refuses the latter, because no number from 1 up is <= 0 and check_descent has made sure
    // there is at least one point.
    if (members.empty()) refuse("pools must not hold an empty pool.");
    out.emplace_back(members.begin(), members.end());
  }
  return out;
}

// The pool of every point, 0-based.
std::vector<arma::uword> pool_numbers(const Rcpp::IntegerVector& pool_of, R_xlen_t pools) {
  std::vector<arma::uword> out;
  for (R_xlen_t j = 0; j < pool_of.size(); ++j) {
    // The upper limit is the length of the pools list, so the 0-based result is a valid position
    // in the output of point_pools.
    if (pool_of[j] == NA_INTEGER || pool_of[j] < 1 || pool_of[j] > pools) {
      refuse("pool_of must hold pool numbers from 1 to the length of pools.");
    }
    out.push_back(static_cast<arma::uword>(pool_of[j] - 1));
  }
  return out;
}

// The common checks of both descents.
void check_descent(const arma::mat& F, R_xlen_t runs, const arma::mat& K, int order, R_xlen_t pool_of,
                   double ridge, int max_passes) {
  // Must run before the numbers are converted: it establishes that there is at least one point,
  // and N is the limit for the point numbers. p, the row count of F, is what the columns of K must
  // match.
  const arma::uword p = F.n_rows, N = F.n_cols;
  if (p == 0 || N == 0 || !F.is_finite()) refuse("F must be a finite matrix with one column per point.");
  if (runs == 0) refuse("index must give the point of at least one run.");
  if (K.n_rows == 0 || K.n_cols != p || !K.is_finite()) refuse("K must be a finite matrix with one column per row of F.");
  if (order < 0 || order == NA_INTEGER) refuse("order must be 0 (D) or a positive whole number.");
  // With this length fixed, pool_numbers returns exactly N entries and can be indexed by any point
  // number.
  if (pool_of != static_cast<R_xlen_t>(N)) refuse("pool_of must give the pool of every point.");
  // The negated comparison also refuses NaN, for which ridge >= 0 is false; the second test
  // refuses infinity.
  if (!(ridge >= 0) || !std::isfinite(ridge)) refuse("ridge must be a finite number >= 0.");
  if (max_passes < 1 || max_passes == NA_INTEGER) refuse("max_passes must be at least 1.");
}

// Point 4 of the engine is reported as 5, undoing the shift of point_numbers. The order of the
// runs is kept, so entry i of the result still belongs to run i of the start and to its group.
Rcpp::List descent_result(const StructuredDescent& d) {
  Rcpp::IntegerVector out(d.index.size());
  for (std::size_t i = 0; i < d.index.size(); ++i) out[i] = static_cast<int>(d.index[i]) + 1;
  return Rcpp::List::create(Rcpp::Named("index") = out, Rcpp::Named("loss") = d.loss,
                            Rcpp::Named("passes") = d.passes, Rcpp::Named("converged") = d.converged);
}

// The form with a single grouping of the runs: one group number per run, one weight in c_g per
// group and a yes-or-no flag per variable. The length checks come first because the loops below
// index group and hard by the positions of index and neighbours.
Rcpp::List structured_descent_cpp(const arma::mat& F, Rcpp::IntegerVector index, Rcpp::IntegerVector group,
                                  const arma::vec& c_g, const arma::mat& K, int order, Rcpp::List neighbours,
                                  Rcpp::LogicalVector hard, Rcpp::List pools, Rcpp::IntegerVector pool_of,
                                  double ridge, int max_passes) {
  const arma::uword N = F.n_cols;
  check_descent(F, index.size(), K, order, pool_of.size(), ridge, max_passes);
  if (group.size() != index.size()) refuse("group must give the group of every run in index.");
  // The finiteness test is needed beside the sign test, since NaN < 0 is false and would pass.
  if (c_g.n_elem == 0 || !c_g.is_finite() || arma::any(c_g < 0)) refuse("c_g must be finite weights >= 0, one per group.");
  if (hard.size() != neighbours.size()) refuse("hard must say of every variable of neighbours whether it is hard to change.");

  const std::vector<int> start = point_numbers(index, N, "index", false);
  // The conversion to unsigned cannot wrap, since point_numbers was called without allowing NA and
  // so returned no -1.
  std::vector<arma::uword> runs(start.begin(), start.end());
  std::vector<arma::uword> groups(group.size());
  for (R_xlen_t i = 0; i < group.size(); ++i) {
    // The limit is the number of weights. With three entries in c_g the groups 1 to 3 become 0 to
    // 2, and 4 is refused. A group that no run uses is accepted.
    if (group[i] == NA_INTEGER || group[i] < 1 || static_cast<arma::uword>(group[i]) > c_g.n_elem) {
      refuse("group must hold group numbers from 1 to the length of c_g.");
    }
    groups[i] = static_cast<arma::uword>(group[i] - 1);
  }
  // The fields are set by position, so their order must follow the struct. The initializers run
  // from left to right: faulty neighbours are reported before faulty pools, and those before a
  // faulty pool_of.
  StructuredSpace space{F, point_moves(neighbours, N), {}, point_pools(pools, N), pool_numbers(pool_of, pools.size())};
  for (R_xlen_t v = 0; v < neighbours.size(); ++v) {
    // An R logical is an int with a third value for NA. Without this test the comparison with TRUE
    // below would silently take NA for FALSE.
    if (hard[v] == NA_LOGICAL) refuse("hard must be TRUE or FALSE for every variable.");
    space.hard.push_back(hard[v] == TRUE);
  }
  const StructuredCriterion criterion{K, order};
  return descent_result(structured_descent(space, criterion, runs, groups, c_g, ridge, max_passes));
}

// The form with several groupings of the same runs: column s of groups and of weights and element
// s of c together describe stratum s. Instead of a flag, a variable carries the number of the
// stratum it is held in, or 0.
Rcpp::List stratified_descent_cpp(const arma::mat& F, Rcpp::IntegerVector index, Rcpp::IntegerMatrix groups,
                                  const arma::mat& weights, Rcpp::List c, const arma::mat& K, int order,
                                  Rcpp::List neighbours, Rcpp::IntegerVector held, Rcpp::List pools,
                                  Rcpp::IntegerVector pool_of, double ridge, int max_passes) {
  const arma::uword N = F.n_cols;
  check_descent(F, index.size(), K, order, pool_of.size(), ridge, max_passes);
  const R_xlen_t n = index.size();
  if (groups.nrow() != n || groups.ncol() < 1) refuse("groups must have a row per run and a column per stratum.");
  if (static_cast<R_xlen_t>(weights.n_rows) != n || weights.n_cols != static_cast<arma::uword>(groups.ncol()) ||
      !weights.is_finite()) {
    refuse("weights must be finite, a row per run and a column per stratum.");
  }
  // c is indexed by the columns of groups below, so the two counts must agree before the loop
  // starts.
  if (c.size() != groups.ncol()) refuse("c must hold the weights of the groups of every stratum.");
  if (held.size() != neighbours.size()) refuse("held must give for every variable of neighbours its stratum or 0.");
  const std::vector<int> start = point_numbers(index, N, "index", false);
  std::vector<Stratum> strata;
  for (R_xlen_t s = 0; s < groups.ncol(); ++s) {
    // The group vector gets its n slots now and is filled run by run below. The stratum is built
    // afresh in each round, so moving it into strata at the end leaves nothing behind that is used
    // again.
    Stratum st{std::vector<arma::uword>(n), weights.col(s), Rcpp::as<arma::vec>(c[s])};
    if (st.c.n_elem == 0 || !st.c.is_finite() || arma::any(st.c < 0)) {
      refuse("c must hold finite weights >= 0, one per group of each stratum.");
    }
    for (R_xlen_t r = 0; r < n; ++r) {
      const int g = groups(r, s);
      // The limit is that of the stratum at hand. If c holds 2 weights for the first stratum and 6
      // for the second, group 3 is refused in the first column and accepted in the second.
      if (g == NA_INTEGER || g < 1 || static_cast<arma::uword>(g) > st.c.n_elem) {
        refuse("groups must hold group numbers from 1 to the length of the stratum's weights in c.");
      }
      st.group[r] = static_cast<arma::uword>(g - 1);
    }
    strata.push_back(std::move(st));
  }
  StratifiedSpace space{F, point_moves(neighbours, N), {}, point_pools(pools, N), pool_numbers(pool_of, pools.size())};
  for (R_xlen_t v = 0; v < held.size(); ++v) {
    // The upper limit is the number of strata, so that after the shift the number is a valid
    // position in strata.
    if (held[v] == NA_INTEGER || held[v] < 0 || held[v] > groups.ncol()) {
      refuse("held must hold 0 or a stratum number for every variable.");
    }
    // 0 becomes -1, which marks a variable held in no stratum; 1 and 2 become the positions 0 and
    // 1 in strata.
    space.held.push_back(held[v] - 1);
  }
  const StructuredCriterion criterion{K, order};
  return descent_result(stratified_descent(space, criterion, std::vector<arma::uword>(start.begin(), start.end()),
                                           strata, ridge, max_passes));
}

}  // namespace

// .Call passes arguments by position, so the R side must give these twelve in this order. The
// parameter objects carry the conversion to C++ types; value checks are left to
// structured_descent_cpp.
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
  // rcpp_result_gen is not declared in this function: it comes from QUILLON_CALL_BEGIN, so the
  // assignment has to stand between the two macros.
  rcpp_result_gen = Rcpp::wrap(structured_descent_cpp(F, index, group, c_g, K, order, neighbours, hard, pools,
                                                      pool_of, ridge, max_passes));
  QUILLON_CALL_RETURN
}

// Takes thirteen arguments: groups is a matrix here, weights comes in after it, c is a list, and
// held stands where the other entry point has hard. A change to the signature of
// stratified_descent_cpp must be repeated in the parameter types and in the call below.
SEXP _Quillon_stratified_descent_cpp(SEXP FSEXP, SEXP indexSEXP, SEXP groupsSEXP, SEXP weightsSEXP, SEXP cSEXP,
                                     SEXP KSEXP, SEXP orderSEXP, SEXP neighboursSEXP, SEXP heldSEXP, SEXP poolsSEXP,
                                     SEXP pool_ofSEXP, SEXP ridgeSEXP, SEXP max_passesSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<const arma::mat&>::type F(FSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type index(indexSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerMatrix>::type groups(groupsSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type weights(weightsSEXP);
  Rcpp::traits::input_parameter<Rcpp::List>::type c(cSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type K(KSEXP);
  Rcpp::traits::input_parameter<int>::type order(orderSEXP);
  Rcpp::traits::input_parameter<Rcpp::List>::type neighbours(neighboursSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type held(heldSEXP);
  Rcpp::traits::input_parameter<Rcpp::List>::type pools(poolsSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type pool_of(pool_ofSEXP);
  Rcpp::traits::input_parameter<double>::type ridge(ridgeSEXP);
  Rcpp::traits::input_parameter<int>::type max_passes(max_passesSEXP);
  rcpp_result_gen = Rcpp::wrap(stratified_descent_cpp(F, index, groups, weights, c, K, order, neighbours, held, pools,
                                                      pool_of, ridge, max_passes));
  QUILLON_CALL_RETURN
}

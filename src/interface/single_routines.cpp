// R entry points of the single-criterion engine.
//
// Each entry point runs the call frame of interface/call_frame.h (Rcpp's:
// R's random-number scope, then the arguments).  Matrices taken as `const arma::mat&` are converted where they are
// declared (first to last); the other arguments are converted when the work
// function is called, which GCC does from the last argument to the first.
// Engine failures become R conditions; an interrupt becomes R's interrupt.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "interface/rcpp_arma.h"
#include "interface/argument_checks.h"
#include "interface/call_frame.h"
#include "interface/routines.h"
#include "criteria/criterion.h"
#include "criteria/design_information.h"
#include "single/exchange.h"
#include "single/optimize_weights.h"
#include "single/randomized_exchange.h"
#include "criteria/sensitivity.h"
#include "common/first_maximum.h"
#include "common/output_pages.h"

namespace {

// Connects R to the single-criterion engine: evaluating a design, computing sensitivities,
// optimizing weights and searching for a design. Each entry point wraps its R arguments, calls the
// work function of the same name in the unnamed namespace and wraps what that returns. The work
// functions copy index and weight vectors into the engine's types, call the engine and build the R
// result, while matrices are passed through by reference. Starting indices go to the engine as R
// numbers them; the position of a maximum is counted from 0 and is shifted by one on the way out.
std::vector<int> to_support(const Rcpp::IntegerVector& idx) { return std::vector<int>(idx.begin(), idx.end()); }

// This Armadillo constructor copies the values by default, so the engine's weights are independent
// of R's vector. The length is cast because R sizes are signed and arma::uword is not.
arma::vec to_weights(const Rcpp::NumericVector& w) {
  return arma::vec(w.begin(), static_cast<arma::uword>(w.size()));
}

Rcpp::IntegerVector as_r_integers(const std::vector<int>& x) { return Rcpp::IntegerVector(x.begin(), x.end()); }

// Built from the iterators to get a plain R vector; wrapping an arma::vec directly would give a
// one-column matrix with a dim attribute.
Rcpp::NumericVector as_r_vector(const arma::vec& x) { return Rcpp::NumericVector(x.begin(), x.end()); }

double criterion_cpp(int p, Rcpp::IntegerVector idx, Rcpp::NumericVector w, int matrix_mode,
                     const arma::mat& candidates, const arma::mat& wb, const arma::mat& infor0) {
  const std::vector<int> support = to_support(idx);
  const arma::vec weights = to_weights(w);
  // The parameter count is not an argument from R; it follows from the candidates and matrix_mode,
  // so both must be the ones the criterion is then evaluated with.
  const int m = parameter_dimension(candidates, matrix_mode);
  const double value = criterion_value(p, support, weights, matrix_mode, candidates, m, wb, infor0);
  // An asymmetric infor0 is used through its symmetric part; NaN from that
  // part is the asymmetry's fault and is reported as such.
  if (std::isnan(value)) check_base_information_symmetric(infor0);
  // If the symmetry check returns normally, the NaN itself goes back to R, so the caller has to
  // expect it.
  return value;
}

// Reduces the sensitivities of the candidates to their maximum and where it lies, without
// returning the vector itself. Note that the engine takes info and infor0 ahead of wb and
// candidates, unlike this signature; all four are matrices of one type, so a swap would compile
// silently.
Rcpp::List verify_equiv_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                            const arma::mat& info, const arma::mat& infor0) {
  const arma::vec d = sensitivity_vector(p, info, infor0, wb, candidates, matrix_mode);
  const FirstMaximum best = first_maximum(d);
  // A maximum at position 4 of the vector is reported as index 5, the column number of that
  // candidate in R.
  return Rcpp::List::create(Rcpp::Named("index") = static_cast<int>(best.position + 1),
                            Rcpp::Named("max_d") = best.value);
}

// An N x 1 numeric matrix, as a wrapped column vector comes back, written in
// place: the pass's result is neither allocated twice nor copied.
Rcpp::NumericMatrix directional_deriv_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                          const arma::mat& info, const arma::mat& infor0) {
  // The matrix starts with unset memory, so the pass below has to write every entry before it is
  // returned. It has one row per candidate, that is, per column of candidates.
  Rcpp::NumericMatrix d = Rcpp::no_init_matrix(static_cast<int>(candidates.n_cols), 1);
  // The size is in bytes: 1000 candidates give 1000 * 8 = 8000. This comes before the pass because
  // it concerns the memory the pass is about to fill.
  prepare_output_pages(d.begin(), static_cast<std::size_t>(d.size()) * sizeof(double));
  // Only a bare pointer is passed, with no length, so d must hold at least candidates.n_cols
  // doubles.
  sensitivity_vector_into(p, info, infor0, wb, candidates, matrix_mode, d.begin());
  return d;
}

// Takes no starting support, unlike the two searches below; index and weight in the result are
// parallel, the k-th weight belonging to the k-th index.
Rcpp::List optimize_weights_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                const arma::mat& infor0, int min_support) {
  const WeightedDesign design = optimize_weights(p, wb, matrix_mode, candidates, infor0, min_support);
  return Rcpp::List::create(Rcpp::Named("index") = as_r_integers(design.index),
                            Rcpp::Named("weight") = as_r_vector(design.weight),
                            Rcpp::Named("value") = design.value);
}

Rcpp::List appro_opt_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                         const arma::mat& infor0, Rcpp::IntegerVector init_idx, int min_support, int max_iter,
                         double tol, bool verbose, int weight_method, int max_add) {
  // The fields are filled by position, so this list must follow the order of the struct's members.
  // Several are ints, and exchanging two of them, such as min_support and max_iter, would not be
  // caught by the compiler.
  const ExchangeSettings settings{min_support, max_iter, tol, verbose, weight_method, max_add};
  const OptimalDesign design = appro_opt(p, wb, matrix_mode, candidates, infor0, to_support(init_idx), settings);
  return Rcpp::List::create(Rcpp::Named("index") = as_r_integers(design.index),
                            Rcpp::Named("weight") = as_r_vector(design.weight),
                            Rcpp::Named("sensitivity") = design.sensitivity,
                            Rcpp::Named("iter") = design.iter,
                            Rcpp::Named("value") = design.value);
}

// Unlike the other work functions here, this one checks its arguments itself before it calls the
// engine, and it takes a seed. R has no 64-bit integer type, so the seed arrives as a double,
// which holds whole numbers exactly up to 2^53.
Rcpp::List randomized_exchange_cpp(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                   const arma::mat& infor0, Rcpp::IntegerVector init_idx, double efficiency,
                                   int max_iter, bool verbose, double seed) {
  const std::vector<int> start = to_support(init_idx);
  // Has to precede the settings, because converting a double outside the range of std::uint64_t is
  // undefined behaviour. A fractional seed would lose its fraction in that cast: 7.9 becomes 7.
  check_certified_arguments(p, wb, matrix_mode, candidates, infor0, start, efficiency, max_iter, seed);
  const CertifiedSettings settings{efficiency, max_iter, verbose, static_cast<std::uint64_t>(seed)};
  const CertifiedDesign design = randomized_exchange(p, wb, matrix_mode, candidates, infor0, start, settings);
  // The design is returned whether or not it converged; the caller has to read converged, and the
  // efficiency next to it, to tell the two cases apart.
  return Rcpp::List::create(Rcpp::Named("index") = as_r_integers(design.index),
                            Rcpp::Named("weight") = as_r_vector(design.weight),
                            Rcpp::Named("value") = design.value,
                            Rcpp::Named("max_d") = design.max_d,
                            Rcpp::Named("efficiency") = design.efficiency,
                            Rcpp::Named("iter") = design.iter,
                            Rcpp::Named("passes") = design.passes,
                            Rcpp::Named("converged") = design.converged);
}

}  // namespace

// The order differs from the other entry points: idx and w come second and third, and candidates
// comes before wb. Both are matrices, so a call written in the usual order would still convert and
// fail only later, or give a wrong value.
SEXP _Quillon_criterion_cpp(SEXP pSEXP, SEXP idxSEXP, SEXP wSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP,
                            SEXP wbSEXP, SEXP infor0SEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type idx(idxSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type w(wSEXP);
  Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);
  // For a matrix of doubles RcppArmadillo gives a view of R's own memory, not a copy, so the
  // matrices must stay unmodified throughout the call.
  Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type infor0(infor0SEXP);
  rcpp_result_gen = Rcpp::wrap(criterion_cpp(p, idx, w, matrix_mode, candidates, wb, infor0));
  QUILLON_CALL_RETURN
}

// The two sensitivity routines take the same six arguments.
#define QUILLON_SENSITIVITY_ENTRY_POINT(name)                                                                   \
  SEXP _Quillon_##name(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP, SEXP infoSEXP,       \
                       SEXP infor0SEXP) {                                                                       \
    QUILLON_CALL_BEGIN                                                                                          \
    Rcpp::traits::input_parameter<int>::type p(pSEXP);                                                          \
    Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);                                           \
    Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);                                      \
    Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);                           \
    Rcpp::traits::input_parameter<const arma::mat&>::type info(infoSEXP);                                       \
    Rcpp::traits::input_parameter<const arma::mat&>::type infor0(infor0SEXP);                                   \
    rcpp_result_gen = Rcpp::wrap(name(p, wb, matrix_mode, candidates, info, infor0));                           \
    QUILLON_CALL_RETURN                                                                                         \
  }

// The name serves twice, as the suffix of the exported symbol and as the work function called:
// this line defines _Quillon_verify_equiv_cpp, which calls verify_equiv_cpp. Renaming a work
// function therefore renames its symbol, which must still match routines.h. One returns a list and
// the other a matrix, and Rcpp::wrap accepts both.
QUILLON_SENSITIVITY_ENTRY_POINT(verify_equiv_cpp)
QUILLON_SENSITIVITY_ENTRY_POINT(directional_deriv_cpp)

SEXP _Quillon_optimize_weights_cpp(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP,
                                   SEXP infor0SEXP, SEXP min_supportSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);
  Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type infor0(infor0SEXP);
  Rcpp::traits::input_parameter<int>::type min_support(min_supportSEXP);
  // The wrapper objects convert to the parameter types of the work function in this call, so a
  // wrong type named in a declaration above can still compile through an implicit conversion, such
  // as double to int.
  rcpp_result_gen = Rcpp::wrap(optimize_weights_cpp(p, wb, matrix_mode, candidates, infor0, min_support));
  QUILLON_CALL_RETURN
}

// Twelve arguments, of which the last seven concern the search and not the criterion; all but
// init_idx end up in ExchangeSettings.
SEXP _Quillon_appro_opt_cpp(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP, SEXP infor0SEXP,
                            SEXP init_idxSEXP, SEXP min_supportSEXP, SEXP max_iterSEXP, SEXP tolSEXP,
                            SEXP verboseSEXP, SEXP weight_methodSEXP, SEXP max_addSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);
  Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type infor0(infor0SEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type init_idx(init_idxSEXP);
  Rcpp::traits::input_parameter<int>::type min_support(min_supportSEXP);
  Rcpp::traits::input_parameter<int>::type max_iter(max_iterSEXP);
  Rcpp::traits::input_parameter<double>::type tol(tolSEXP);
  Rcpp::traits::input_parameter<bool>::type verbose(verboseSEXP);
  Rcpp::traits::input_parameter<int>::type weight_method(weight_methodSEXP);
  Rcpp::traits::input_parameter<int>::type max_add(max_addSEXP);
  rcpp_result_gen = Rcpp::wrap(appro_opt_cpp(p, wb, matrix_mode, candidates, infor0, init_idx, min_support, max_iter,
                                             tol, verbose, weight_method, max_add));
  QUILLON_CALL_RETURN
}

// The seed is an explicit argument, so the search's settings do not take it from R's random-number
// state.
SEXP _Quillon_randomized_exchange_cpp(SEXP pSEXP, SEXP wbSEXP, SEXP matrix_modeSEXP, SEXP candidatesSEXP,
                                      SEXP infor0SEXP, SEXP init_idxSEXP, SEXP efficiencySEXP, SEXP max_iterSEXP,
                                      SEXP verboseSEXP, SEXP seedSEXP) {
  QUILLON_CALL_BEGIN
  Rcpp::traits::input_parameter<int>::type p(pSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type wb(wbSEXP);
  Rcpp::traits::input_parameter<int>::type matrix_mode(matrix_modeSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type candidates(candidatesSEXP);
  Rcpp::traits::input_parameter<const arma::mat&>::type infor0(infor0SEXP);
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type init_idx(init_idxSEXP);
  Rcpp::traits::input_parameter<double>::type efficiency(efficiencySEXP);
  Rcpp::traits::input_parameter<int>::type max_iter(max_iterSEXP);
  Rcpp::traits::input_parameter<bool>::type verbose(verboseSEXP);
  Rcpp::traits::input_parameter<double>::type seed(seedSEXP);
  // The arguments are passed in the order they are declared. efficiency and max_iter sit side by
  // side and convert into each other, so swapping them would compile and cut the efficiency down
  // to an integer.
  rcpp_result_gen = Rcpp::wrap(randomized_exchange_cpp(p, wb, matrix_mode, candidates, infor0, init_idx, efficiency,
                                                       max_iter, verbose, seed));
  QUILLON_CALL_RETURN
}

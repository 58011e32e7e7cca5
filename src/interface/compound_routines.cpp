// R entry points of the compound-criterion engine (call frame as in
// single_routines.cpp; these routines take no bare matrices, so every argument
// is converted when the work function is called, from the last to the first).
#include <list>
#include <vector>

#include "interface/rcpp_arma.h"
#include "compound/compound_engine.h"
#include "interface/call_frame.h"
#include "interface/routines.h"

namespace {

// The component lists as R passes them; each matrix element is converted to a
// double matrix only when the validation reaches it (with the conversion
// messages of a matrix argument: "Not a matrix." before a type error).  The
// candidate matrices are not copied: a double matrix is viewed in R's memory,
// any other type converted once, and the converted objects are kept (and so
// protected) as long as the source lives; wb and infor0 are small copies.
class RComponentSource : public CmpComponentSource {
 public:
  RComponentSource(const Rcpp::List& candidates, const Rcpp::IntegerVector& matrix_mode, const Rcpp::List& wb,
                   const Rcpp::List& infor0, const Rcpp::IntegerVector& p, const Rcpp::NumericVector& lambda)
      : candidates_(candidates), matrix_mode_(matrix_mode), wb_(wb), infor0_(infor0), p_(p), lambda_(lambda) {}

  std::size_t n_candidates() const override { return candidates_.size(); }
  std::size_t n_matrix_mode() const override { return matrix_mode_.size(); }
  std::size_t n_wb() const override { return wb_.size(); }
  std::size_t n_infor0() const override { return infor0_.size(); }
  std::size_t n_p() const override { return p_.size(); }
  std::size_t n_lambda() const override { return lambda_.size(); }
  int p(std::size_t k) const override { return p_[k]; }
  int matrix_mode(std::size_t k) const override { return matrix_mode_[k]; }
  double lambda(std::size_t k) const override { return lambda_[k]; }
  arma::mat candidates(std::size_t k) const override {
    const SEXP element = candidates_[k];
    const Rcpp::Shield<SEXP> dims(Rf_getAttrib(element, R_DimSymbol));
    if (Rf_isNull(dims) || Rf_length(dims) != 2) throw Rcpp::not_a_matrix();
    kept_.push_back(Rcpp::NumericMatrix(element));
    Rcpp::NumericMatrix& x = kept_.back();
    // Strict: the engine reads it in place and can never resize it.
    return arma::mat(x.begin(), static_cast<arma::uword>(x.nrow()), static_cast<arma::uword>(x.ncol()), false, true);
  }
  arma::mat wb(std::size_t k) const override { return Rcpp::as<arma::mat>(wb_[k]); }
  arma::mat infor0(std::size_t k) const override { return Rcpp::as<arma::mat>(infor0_[k]); }

 private:
  const Rcpp::List& candidates_;
  const Rcpp::IntegerVector& matrix_mode_;
  const Rcpp::List& wb_;
  const Rcpp::List& infor0_;
  const Rcpp::IntegerVector& p_;
  const Rcpp::NumericVector& lambda_;
  mutable std::list<Rcpp::NumericMatrix> kept_;  // stable addresses
};

// The components of one call, read and validated, with the R objects their
// candidate matrices view.
class Components {
 public:
  Components(const Rcpp::List& candidates, const Rcpp::IntegerVector& matrix_mode, const Rcpp::List& wb,
             const Rcpp::List& infor0, const Rcpp::IntegerVector& p, const Rcpp::NumericVector& lambda)
      : source_(candidates, matrix_mode, wb, infor0, p, lambda), comps_(cmp_read_components(source_)) {}
  Components(const Components&) = delete;
  Components& operator=(const Components&) = delete;
  const std::vector<CmpComp>& operator()() const { return comps_; }

 private:
  RComponentSource source_;
  std::vector<CmpComp> comps_;
};

std::vector<int> to_support(const Rcpp::IntegerVector& idx) { return std::vector<int>(idx.begin(), idx.end()); }

arma::vec to_weights(const Rcpp::NumericVector& w) {
  return arma::vec(w.begin(), static_cast<arma::uword>(w.size()));
}

Rcpp::IntegerVector as_r_integers(const std::vector<int>& x) { return Rcpp::IntegerVector(x.begin(), x.end()); }

Rcpp::NumericVector as_r_vector(const arma::vec& x) { return Rcpp::NumericVector(x.begin(), x.end()); }

#define QUILLON_COMPONENT_PARAMS                                                                        \
  Rcpp::List candidates, Rcpp::IntegerVector matrix_mode, Rcpp::List wb, Rcpp::List infor0,           \
      Rcpp::IntegerVector p, Rcpp::NumericVector lambda
#define QUILLON_COMPONENT_ARGS candidates, matrix_mode, wb, infor0, p, lambda

double compound_criterion_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx, Rcpp::NumericVector w) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  return compound_criterion(comps, to_support(idx), to_weights(w));
}

Rcpp::NumericVector compound_psi_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx, Rcpp::NumericVector w) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  return as_r_vector(compound_psi(comps, to_support(idx), to_weights(w)));
}

Rcpp::NumericVector compound_dirderiv_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx,
                                          Rcpp::NumericVector w) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  return as_r_vector(compound_dirderiv(comps, to_support(idx), to_weights(w)));
}

Rcpp::List compound_verify_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx, Rcpp::NumericVector w) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  const CmpVerification v = compound_verify(comps, to_support(idx), to_weights(w));
  return Rcpp::List::create(Rcpp::Named("index") = v.index, Rcpp::Named("max_d") = v.max_d,
                            Rcpp::Named("value") = v.value, Rcpp::Named("euler") = v.euler);
}

Rcpp::List compound_grad_hess_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx, Rcpp::NumericVector w) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  const CmpGradientHessian gh = compound_grad_hess(comps, to_support(idx), to_weights(w));
  return Rcpp::List::create(Rcpp::Named("gradient") = as_r_vector(gh.gradient),
                            Rcpp::Named("hessian") = Rcpp::wrap(gh.hessian));
}

Rcpp::List compound_weights_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector idx, Rcpp::NumericVector w,
                                int min_support) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  const CmpWeights r = compound_weights(comps, to_support(idx), to_weights(w), min_support);
  return Rcpp::List::create(Rcpp::Named("index") = as_r_integers(r.index),
                            Rcpp::Named("weight") = as_r_vector(r.weight), Rcpp::Named("value") = r.value);
}

Rcpp::List compound_appro_opt_cpp(QUILLON_COMPONENT_PARAMS, Rcpp::IntegerVector init_idx, int min_support,
                                  int max_iter, double tol, bool verbose) {
  const Components read(QUILLON_COMPONENT_ARGS);
  const std::vector<CmpComp>& comps = read();
  const CmpDesign r = compound_appro_opt(comps, to_support(init_idx), min_support, max_iter, tol, verbose);
  return Rcpp::List::create(Rcpp::Named("index") = as_r_integers(r.index),
                            Rcpp::Named("weight") = as_r_vector(r.weight),
                            Rcpp::Named("sensitivity") = r.sensitivity, Rcpp::Named("iter") = r.iter,
                            Rcpp::Named("value") = r.value, Rcpp::Named("psi") = as_r_vector(r.psi));
}

}  // namespace

namespace {

// A list argument: a list is taken as is, any other object is converted by
// base R's as.list.  The object reaches as.list as a quoted value, so a symbol
// or a call passed as an argument is converted, never evaluated (Rcpp's own
// conversion puts it into the call unquoted and so evaluates it); a failing
// conversion, or one that gives no list, fails with the frame's conversion
// message.  Converted where the work function is called, like Rcpp's
// input parameters, so the order of conversions is unchanged.
class ListArgument {
 public:
  explicit ListArgument(SEXP x) : x_(x) {}
  operator Rcpp::List() const {
    if (TYPEOF(x_) == VECSXP) return Rcpp::List(x_);
    // Base's own functions, not whatever the session names so.
    Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_findFun(Rf_install("quote"), R_BaseNamespace), x_));
    Rcpp::Shield<SEXP> call(Rf_lang2(Rf_findFun(Rf_install("as.list"), R_BaseNamespace), quoted));
    int failed = 0;
    const SEXP converted = R_tryEvalSilent(call, R_GlobalEnv, &failed);
    if (failed || converted == nullptr || TYPEOF(converted) != VECSXP) {
      throw Rcpp::not_compatible("Could not convert using R function: %s.", "as.list");
    }
    return Rcpp::List(converted);
  }

 private:
  SEXP x_;
};

}  // namespace

#define QUILLON_DECLARE_COMPONENT_PARAMETERS                                                   \
  const ListArgument candidates(candidatesSEXP);                                               \
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type matrix_mode(matrix_modeSEXP);       \
  const ListArgument wb(wbSEXP);                                                               \
  const ListArgument infor0(infor0SEXP);                                                       \
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type p(pSEXP);                           \
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type lambda(lambdaSEXP);

#define QUILLON_DESIGN_ENTRY_POINT(name)                                                                        \
  SEXP _Quillon_##name(SEXP candidatesSEXP, SEXP matrix_modeSEXP, SEXP wbSEXP, SEXP infor0SEXP, SEXP pSEXP,     \
                       SEXP lambdaSEXP, SEXP idxSEXP, SEXP wSEXP) {                                             \
    QUILLON_CALL_BEGIN                                                                                          \
    QUILLON_DECLARE_COMPONENT_PARAMETERS                                                                        \
    Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type idx(idxSEXP);                                      \
    Rcpp::traits::input_parameter<Rcpp::NumericVector>::type w(wSEXP);                                          \
    rcpp_result_gen = Rcpp::wrap(name(candidates, matrix_mode, wb, infor0, p, lambda, idx, w));                \
    QUILLON_CALL_RETURN                                                                                        \
  }

QUILLON_DESIGN_ENTRY_POINT(compound_criterion_cpp)
QUILLON_DESIGN_ENTRY_POINT(compound_psi_cpp)
QUILLON_DESIGN_ENTRY_POINT(compound_dirderiv_cpp)
QUILLON_DESIGN_ENTRY_POINT(compound_verify_cpp)
QUILLON_DESIGN_ENTRY_POINT(compound_grad_hess_cpp)

SEXP _Quillon_compound_weights_cpp(SEXP candidatesSEXP, SEXP matrix_modeSEXP, SEXP wbSEXP, SEXP infor0SEXP,
                                   SEXP pSEXP, SEXP lambdaSEXP, SEXP idxSEXP, SEXP wSEXP, SEXP min_supportSEXP) {
  QUILLON_CALL_BEGIN
  QUILLON_DECLARE_COMPONENT_PARAMETERS
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type idx(idxSEXP);
  Rcpp::traits::input_parameter<Rcpp::NumericVector>::type w(wSEXP);
  Rcpp::traits::input_parameter<int>::type min_support(min_supportSEXP);
  rcpp_result_gen =
      Rcpp::wrap(compound_weights_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w, min_support));
  QUILLON_CALL_RETURN
}

SEXP _Quillon_compound_appro_opt_cpp(SEXP candidatesSEXP, SEXP matrix_modeSEXP, SEXP wbSEXP, SEXP infor0SEXP,
                                     SEXP pSEXP, SEXP lambdaSEXP, SEXP init_idxSEXP, SEXP min_supportSEXP,
                                     SEXP max_iterSEXP, SEXP tolSEXP, SEXP verboseSEXP) {
  QUILLON_CALL_BEGIN
  QUILLON_DECLARE_COMPONENT_PARAMETERS
  Rcpp::traits::input_parameter<Rcpp::IntegerVector>::type init_idx(init_idxSEXP);
  Rcpp::traits::input_parameter<int>::type min_support(min_supportSEXP);
  Rcpp::traits::input_parameter<int>::type max_iter(max_iterSEXP);
  Rcpp::traits::input_parameter<double>::type tol(tolSEXP);
  Rcpp::traits::input_parameter<bool>::type verbose(verboseSEXP);
  rcpp_result_gen = Rcpp::wrap(compound_appro_opt_cpp(candidates, matrix_mode, wb, infor0, p, lambda, init_idx,
                                                      min_support, max_iter, tol, verbose));
  QUILLON_CALL_RETURN
}

// The randomized exchange solver's design on its working set (a few hundred
// candidates at most) and the pairwise exchanges that improve it: exact
// closed-form steps for D in vector mode, Woodbury-updated root searches for
// the other orders, full information updates in matrix mode, and whole-weight
// moves for the linear order -1.
#ifndef QUILLON_SINGLE_WORKING_DESIGN_H
#define QUILLON_SINGLE_WORKING_DESIGN_H

#include <cstddef>
#include <functional>
#include <vector>

#include "arma.h"
#include "single/certified_problem.h"
#include "single/random_generator.h"

namespace certified {

class WorkingDesign {
 public:
  explicit WorkingDesign(const CertifiedProblem& pr) : pr_(pr) {}

  std::vector<arma::uword> col;  // candidate columns
  std::vector<double> w;         // weights, summing to 1

  void set(const std::vector<arma::uword>& cols, const std::vector<double>& weights);

  // Appends candidates at weight zero.
  void append(const std::vector<arma::uword>& cols);

  // Keeps only the points with positive weight.
  void drop_zero_weights();

  // Recomputes the total information and its derived matrices from the weights.
  void refresh();

  const arma::mat& information() const { return info_; }  // without infor0
  const arma::mat& total() const { return S_; }

  // Sensitivities (the engine's, scaled) of the working-set points at the
  // current design, and the criterion value.
  arma::vec sensitivities(double& value) const;

  // Moves the best amount of weight from point l to point k (positions);
  // returns whether the design changed.
  bool exchange(std::size_t k, std::size_t l);


 private:
  const CertifiedProblem& pr_;
  std::vector<arma::mat> F_;  // matrix mode: point information of every working-set point
  arma::mat info_, S_, Sigma_, Bw_, V_, W0_;
  arma::vec sk_, sl_;
  arma::vec ck_, cl_;  // the downdate's coefficients per column
  // sl_ = Sigma_ f_l holds for f_l = sl_source_ while Sigma_ is unchanged:
  // the sweeps try one l with many k in a row.
  const double* sl_source_ = nullptr;

  // The matrix between u = wb inv(S) f and u' in the (unscaled) sensitivity.
  arma::mat middle(const arma::mat& V) const;

  // Finds the step a in [-w_k, w_l] where g (decreasing, g(0) = g0) changes
  // sign: safeguarded regula falsi (Illinois) with bisection where g cannot be
  // evaluated.  Returns 0 when no useful step exists.
  double root(double g0, double lo_end, double hi_end, const std::function<double(double)>& g) const;

  // Applies S += a (f_k f_k' - f_l f_l') through the 2 x 2 Woodbury form T
  // of the update: inv(S) -= [s_k s_l] T [s_k s_l]', s = inv(S) f.  The
  // information matrices themselves are brought up to date by refresh().
  bool apply_vector(std::size_t k, std::size_t l, double a, const double* G, const arma::mat* Z);

  void move_weight(std::size_t k, std::size_t l, double a);

  // T(a) = a J inv(I + a G J), J = diag(1, -1), G = [f_k f_l]' inv(S) [f_k f_l]
  // (2 x 2, column-major arrays); false when the updated information would not
  // stay positive definite.
  static bool woodbury(double a, const double* G, double* T);

  // s = inv(S) f for the two points, and G.
  void prepare(const double* fk, const double* fl, double* G);

  bool exchange_vector(std::size_t k, std::size_t l);

  // The linear criterion improves along the whole segment towards the point
  // with the larger f' K f: all weight moves there.
  bool exchange_linear(std::size_t k, std::size_t l);

  bool exchange_matrix(std::size_t k, std::size_t l);
};

// Estimated cost of `pairs` pairwise exchanges, in multiply-adds (a pass costs
// about rows * m per candidate): the closed-form step updates an m x m inverse;
// the other steps take about ten evaluations of the sensitivity difference.
double sweep_cost(const CertifiedProblem& pr, std::size_t pairs);

// Randomized exchanges on the working set, sweep by sweep (at most eight) while
// their estimated cost stays below half that of the last pass over the
// candidates (so that neither part dominates, and the run stays reproducible),
// until the working set's own bound is within a tenth of the way to `target`:
// the leading exchange between the largest sensitivity and the support's
// smallest, then every support point against every working-set point in the
// generator's order.  With D's closed-form step, a sweep stops after the
// support point at which it has cost four passes (and at least a million
// multiply-adds): on a small candidate set with a large support (a degenerate
// optimum, such as the many orthogonal arrays of a two-level factorial) a new
// pass then steers the working set sooner.
void run_sweeps(WorkingDesign& design, const CertifiedProblem& pr, Generator& rng, double target, double pass_cost);
}  // namespace certified

#endif

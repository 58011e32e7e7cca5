#include "compound/compound_components.h"

#include "compound/compound_failure.h"

std::vector<CmpComp> cmp_read_components(const CmpComponentSource& source) {
  const std::size_t K = source.n_candidates();
  if (source.n_wb() != K || source.n_infor0() != K || source.n_p() != K || source.n_lambda() != K ||
      source.n_matrix_mode() != K) {
    cmp_fail("compound: component lists must all have the same length.");
  }
  std::vector<CmpComp> comps(K);
  for (std::size_t k = 0; k < K; ++k) {
    CmpComp& c = comps[k];
    const int p = source.p(k);
    const int matrix_mode = source.matrix_mode(k);
    c.lambda = source.lambda(k);
    // Converted one at a time, so a bad element is reported before later ones are touched.
    c.candidate_matrix = source.candidates(k);  // moved: a view stays a view
    c.wb_matrix = source.wb(k);
    c.infor0_matrix = source.infor0(k);
    // Unsigned, so negative kinds and R's NA (INT_MIN) are rejected too.
    if (static_cast<unsigned>(p) > 1u) cmp_fail("compound: each component's p must be 0 (D) or 1 (A).");
    static_cast<Problem&>(c) = make_problem(p, c.wb_matrix, matrix_mode, c.candidate_matrix, c.infor0_matrix);
    const arma::uword m = static_cast<arma::uword>(c.m);
    if (c.wb->n_cols != m) cmp_fail("compound: wb for a component has the wrong number of columns.");
    if (c.infor0->n_rows != m || c.infor0->n_cols != m) {
      cmp_fail("compound: infor0 for a component has the wrong dimension.");
    }
    if (k > 0 && c.candidates->n_cols != comps[k - 1].candidates->n_cols) {
      cmp_fail("compound: all components must use the same candidate set.");
    }
  }
  return comps;
}

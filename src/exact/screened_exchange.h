// Exchanges for the criteria without a cheap exact update (phi_p orders other
// than 0 and 1, and point information of rank above one): the candidates are
// screened by their sensitivity at the current design, and the exchanges of a
// design point for the best few are evaluated exactly.
#ifndef QUILLON_EXACT_SCREENED_EXCHANGE_H
#define QUILLON_EXACT_SCREENED_EXCHANGE_H

#include <vector>

#include "exact/exchange_step.h"

// The candidates to try (with room for a run), best sensitivity first, and
// every candidate's leverage tr(M^-1 I(x)) for the order of the design points.
struct Screen {
  std::vector<arma::uword> best;
  arma::vec leverage;
};

// One pass for the sensitivities and one for the leverages, through the
// threaded kernel; `keep` candidates are kept.
Screen screen_candidates(const ExactProblem& problem, const RunInformation& state, const DesignRuns& design,
                         arma::uword keep);

// The best exchange of one run at design point `out` for a screened candidate.
ExchangeChoice best_screened_exchange(const ExactProblem& problem, const RunInformation& state,
                                      const Screen& screen, arma::uword out);

#endif

// Fedorov's exchange for D on a working set of candidates, with the cross
// terms kept up to date by rank-two updates.
//
// For the design points t and the working candidates c the exchange search
// reads d(c) and the cross terms G(t, c) = f(t)' M^-1 f(c); an exchange of
// `out` for `in` (U = M^-1 [f(in), f(out)], K = diag(1, -1) + [f(in),
// f(out)]' U) changes them by
//   d'(c) = d(c) - u(c)' K^-1 u(c),  G'(t, c) = G(t, c) - u(t)' K^-1 u(c),
// with u(c) = U' f(c): two inner products per working candidate instead of
// one per design point.  Each exchange is confirmed on the design's
// information recomputed from scratch.
#ifndef QUILLON_EXACT_WORKING_SET_EXCHANGE_H
#define QUILLON_EXACT_WORKING_SET_EXCHANGE_H

#include <vector>

#include "exact/exchange_step.h"

// Makes best-pair exchanges between the design's points and the candidates
// `work` (ascending, containing every design point) until none raises the
// determinant or `budget` exchanges are made; returns the exchanges made.
// Only for D with every parameter of interest and regressor vectors.
int working_set_exchanges(const ExactProblem& problem, const std::vector<arma::uword>& work, int budget,
                          DesignRuns& design, RunInformation& state);

#endif

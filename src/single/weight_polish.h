// The randomized exchange solver's last step near the optimum: the weights of
// the working set optimised by the Newton method of the exchange loop.
#ifndef QUILLON_SINGLE_WEIGHT_POLISH_H
#define QUILLON_SINGLE_WEIGHT_POLISH_H

#include <cstddef>

#include "single/certified_problem.h"
#include "single/working_design.h"

namespace certified {

// Newton polish of the weights on the support and the working-set points that
// could improve it (at most `limit` points; not for the linear order -1), kept
// only when it improves the criterion: on nearly parallel points the weight
// optimiser may stop on a split it cannot resolve, and the sweeps then still
// make progress.  Points whose weight vanishes leave the working set.
void polish_weights(WorkingDesign& design, const CertifiedProblem& pr, std::size_t limit);

}  // namespace certified

#endif

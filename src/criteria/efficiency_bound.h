// The equivalence-theorem lower bound on a design's efficiency, from its
// criterion value and the largest sensitivity over the candidates.
//
// Why it holds: the criterion is convex in the information and, on the scale
// of its efficiency, homogeneous of degree -1, so the largest directional
// derivative towards a single candidate bounds how much any design can improve
// on this one.  With the sensitivities scaled as the engine scales them this
// gives efficiency >= value / (value + max_d) for p != 0 and, for p = 0 (the
// log-determinant per combination, whose sensitivity is on the scale of the
// h combinations of interest), efficiency >= h / (h + max_d).
#ifndef QUILLON_CRITERIA_EFFICIENCY_BOUND_H
#define QUILLON_CRITERIA_EFFICIENCY_BOUND_H

// h / (h + max_d) for p = 0 and value / (value + max_d) otherwise; 1 when
// max_d <= 0, 0 when the bound cannot be formed (non-finite or non-positive
// base, non-finite max_d).
double efficiency_bound(int p, double value, double max_d, double h);

#endif

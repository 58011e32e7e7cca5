// The exchange loop's default start: the extreme candidates of every regressor.
#ifndef QUILLON_SINGLE_INITIAL_EXTREME_DESIGN_H
#define QUILLON_SINGLE_INITIAL_EXTREME_DESIGN_H

#include <vector>

#include "arma.h"

// Initial support from the extremes of rows first_row.. of X (read in place):
// for each row in turn, the remaining candidates ordered by value (NaN last),
// and the e first and the e last of that order taken, e = floor(target / (2 *
// rows)) limited by half of what is left; then filled up in candidate order to
// `target` points.  Returns 1-based numbers: per row the e smallest in
// ascending order, then the e largest in ascending order.
//
// One read of the candidate set, column by column and with interrupt checks,
// keeps for every row only the few candidates that can be chosen there (e for
// each point the rows before it take, on either side, and one more).  Where
// their values are distinct the choice is read off them, with no sort.  Where
// equal values meet at a row's extremes, that row's remaining candidates are
// sorted as before (an unstable sort, whose treatment of the ties decides),
// so the start is the same in every case.
std::vector<int> initial_extreme_design(const arma::mat& X, arma::uword first_row, arma::uword target);

#endif

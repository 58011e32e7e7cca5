// The point information rule both engines share.
#ifndef QUILLON_CRITERIA_POINT_INFORMATION_H
#define QUILLON_CRITERIA_POINT_INFORMATION_H

#include "arma.h"

// M += weight * (point information of candidate column `column`), without
// forming the point information: vector mode adds weight * f f' with f the
// column (M must have its row count as order); matrix mode adds
// weight * (P + P') / 2 with P filled column by column from the first
// min(rows, m*m) entries of the column (M is m x m).  `column` must be valid.
void accumulate_point_information(arma::mat& M, double weight, const arma::mat& candidates, bool matrix_mode,
                                  arma::uword column);

#endif

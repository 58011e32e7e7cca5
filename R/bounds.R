# The certified lower bound on a design's efficiency: the one place in R
# where the equivalence theorem turns the largest sensitivity into a bound.
# The engine computes the same quantity in C++ (efficiency_bound() of
# src/common/efficiency_bound.h): its solvers stop on it inside their
# iterations, where calling back into R would cost a round trip per step. The
# two must agree; the R side bounds what the engine does not compute itself
# (designs given by the user, designs on a region, exact and compound
# designs) and reports every bound a design carries.
#
# Why it holds. Let phi be a criterion to maximise that is concave in the
# information matrix (base information fixed), and d_j its sensitivity at a
# design xi: the derivative of phi towards the one-point design at candidate
# j. For any design xi' = sum_j w'_j delta_j, concavity along the move from xi
# to xi' gives phi(xi') <= phi(xi) + sum_j w'_j d_j(xi) <= phi(xi) + max_j d_j,
# so no design does better than phi(xi) + max d, and the design's efficiency
# phi(xi) / phi* is at least phi(xi) / (phi(xi) + max d).
#   * Single criteria: phi is the information function exp(-Psi) for D and
#     1/Psi for the other orders, and the engine's sensitivity is scaled so
#     that the bound reads h / (h + max d) for D and Psi / (Psi + max d)
#     otherwise (h the number of combinations of interest).
#   * Compound criteria: phi is Phi = sum_k lambda_k e_k, a sum of concave
#     efficiencies. Where an objective's information can be singular the
#     engine differentiates a ridged value; that value is concave too and
#     bounds the unridged one from above, so the best compound value is at
#     most (engine value + max d), and the bound is Phi / (engine value + max d).
# Only concavity is used, so the bound holds with base information too.

# The bound `reached / (attainable + max d)`, in [0, 1]; 0 when any part is
# not finite or nothing is reached.
efficiency_bound <- function(reached, max_d, attainable = reached) {
  if (!is.finite(reached) || !is.finite(max_d) || !is.finite(attainable) || reached <= 0) return(0)
  bound <- reached / (attainable + max(max_d, 0))
  if (!is.finite(bound) || bound < 0) 0 else min(bound, 1)
}

# The bound of a single-criterion design with criterion value `value` (D:
# reached and attainable are both h, see above).
single_bound <- function(order, value, max_d, h) {
  if (!is.finite(value)) return(0)
  efficiency_bound(if (order == 0L) h else value, max_d)
}

# The native exchange algorithm for exact designs.  Internal.
#
# Finds `runs` runs on the candidate columns (at most `max_count` per
# candidate) that minimise the loss of order `p` of wb ((M / runs)^-1) wb',
# where M = runs * base + the runs' information: from the start `start_idx`
# (one candidate number per run) and `starts - 1` random starts drawn from the
# approximate design (`approx_idx`, `approx_w`) or uniformly, `seed` fixing
# them.  Returns list(index, count, value, singular, start_loss, best_start,
# exchanges): the distinct candidates with their run counts and the criterion
# value per run.
exact_exchange_cpp <- function(p, wb, matrix_mode, candidates, base, start_idx, runs, max_count, approx_idx,
                               approx_w, starts, seed, verbose) {
    .Call(`_Quillon_exact_exchange_cpp`, p, wb, matrix_mode, candidates, base, start_idx, runs, max_count,
          approx_idx, approx_w, starts, seed, verbose)
}

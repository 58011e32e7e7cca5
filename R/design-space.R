# The design space: where the points of a design may go. It is a protocol of
# S3 generics on the candidate object that candidates() returns, with two
# implementations:
#   quillon_candidates         a finite candidate set, the rows of a data
#                              frame (R/candidate-space.R)
#   quillon_region_candidates  a continuous region (R/region-space.R; the
#                              region itself in R/region.R, its candidate
#                              object in R/region-candidates.R)
# Every kind of design (R/design-class.R) is written once against this
# protocol and never asks which space it is on.
#
# A location is where one point of a design sits in the space: a row number
# of a finite set; on a region the row of a pair list(Z, g) of free
# coordinates Z (a matrix, one row per point) and level rows g (rows of the
# region's level grid). `at` holds the locations of several points. A design
# keeps the user's own candidate object as `$candidates` and its support as
# locations on it: the rows `$index` of a finite set, the points `$at` of a
# region (support_at() gives either).

# Designs on a finite set are certified by checking every candidate, those on
# a region by a search: the search result says which (`certain`), and the
# kinds use it, never the class of the space.
#
# The generics and their contracts:
#   space_regressors(x, at)     the engine's columns (regressor vectors or
#                               point information, the layout of
#                               x$engine$matrix_mode) at `at`; on a finite
#                               set `at = NULL` means every candidate.
#   space_points(x, at, vars, extra)
#                               the points `at` as a data frame of the
#                               variables `vars`, with the columns `extra`.
#   space_locate(x, points, name)
#                               the locations of a data frame of the user's
#                               points (an error naming `name` when one is
#                               not in the space).
#   space_design_locations(x, d)
#                               the locations in the space of `x` of the
#                               support of the design `d` (an error when they
#                               are not in it).
#   space_sort(x, at, weight)   the support `at` and its weights in the
#                               order a design shows them.
#   space_solve(x, setup, control)
#                               the approximate optimum for a criterion
#                               set-up: once on a finite set, in rounds of
#                               solves, searches and polish on a region. A
#                               list of the support `at` and `weight`, the
#                               `certificate` (criterion value, largest
#                               sensitivity), `iterations`, `settled` (the
#                               support stopped moving) and `search` (NULL
#                               on a finite set), and what the space's own
#                               space_exact_runs() needs (on a region the
#                               points explored last).
#   space_exact_solve(x, setup, control)
#                               the approximate optimum an exact design is
#                               certified against, in the form of
#                               space_solve(): space_solve() itself on a
#                               finite set; on a region the optimum on a
#                               lattice of it, refined around its support
#                               and certified by a search (with the
#                               `lattice`, for space_exact_runs()).
#   space_search(x, sensitivity, support)
#                               the largest sensitivity over the space of
#                               the function `sensitivity(at)` and how it was
#                               found: every candidate checked (`certain`),
#                               or a search of the region from `support`
#                               and quasi-random points. A list of `max_d`,
#                               the locations `at` searched with their
#                               sensitivities `d`, `certain`, `search` (the
#                               numbers of a search, NULL on a finite set) and
#                               `sentence` (how the maximum was found).
#   space_violators(x, found, tol)
#                               the points of a search whose sensitivity
#                               exceeds `tol`, largest first.
#   space_check_support(x, d, broken)
#                               the support locations of a design object,
#                               checked to be locations of the space (or
#                               `broken(what)` is called).
#   space_max_count(x, max_count, runs)
#                               the cap on the runs at one point of an exact
#                               design, checked for the space.
#   space_exact_runs(x, setup, approx, runs, max_count, control, solved)
#                               the runs of an exact design: the exchange
#                               algorithm from the rounded approximate
#                               optimum (`approx`, found by `solved`, the
#                               result of space_solve()), then the
#                               refinement of the runs
#                               (none on a finite set; coordinate exchange on
#                               a region). A list of the locations `at`, their
#                               `count`, the criterion `value` per run, the
#                               exchange's result `exchange`, the
#                               refinement's `refined` (NULL when none),
#                               `iterations` and `converged` (and what the
#                               status of the refinement tells; on a region
#                               with practical levels `restricted`, their
#                               cost against the runs without them).
#   space_exact_compound_runs(x, objs, approx, weights, maximin, runs,
#                             max_count, control)
#                               the runs of an exact compound (`maximin`:
#                               maximin) design for the objectives `objs`
#                               under `weights`, from their approximate
#                               optimum `approx` (R/compound-exact.R): the
#                               compound exchange over the space's points,
#                               then (on a region) coordinate exchange. A
#                               list as from space_exact_runs().
#   space_combine_runs(x, whole, prior, earlier, new)
#                               the runs of an earlier design (`earlier`,
#                               whole numbers) and of a new exact design as
#                               one set of runs, with their criterion value
#                               under `whole`; NULL when the earlier design
#                               is not on the space.
#   space_prior(x, prior, n_prior)
#                               the stage arguments as base_information()
#                               takes them.
#   space_shared(x, objs), space_solve_compound(x, objs, lambda, control),
#   space_tradeoff(x, objs, weights, control)
#                               compound designs: the objectives share the
#                               space; the compound or maximin design; the
#                               designs of a trade-off.
#   space_sensitivity(x, sensitivity, ...)
#                               what sensitivity() returns: the values at
#                               every candidate, or on a region a function
#                               of its points (or its values at `points`).
#   space_lattice(x)            the space as a finite set of points with an
#                               integer level code per variable, for the
#                               exchanges of blocked and split-plot designs
#                               that move one variable of a run at a time:
#                               list(points, codes, regressors (p x N), at).
#                               The candidate set itself; on a region a
#                               lattice of 5 levels per continuous variable
#                               inside it.
#   space_refine_runs(x, at, held, loss)
#                               the runs `at` of a blocked or split-plot
#                               design found on the lattice, refined where
#                               the space is continuous: `held` names for
#                               each variable held within groups the group
#                               of every run, `loss(F)` is the criterion of
#                               the runs' columns F (p x runs).
#                               Unchanged on a candidate set; on a region a
#                               continuous coordinate exchange
#                               (R/structured-coordinates.R). Returns
#                               list(at, moves).
#   space_domain(x)             where the I-criterion averages, in words.
#   space_title(x), space_summary(x), space_labels(x, d),
#   space_support_columns(x, d, vars, show, digits),
#   space_support_note(x, d), space_print_order(x, d),
#   space_plot(x, d, type, dots)
#                               how designs on the space are shown: the word
#                               after the kind, what summary() adds, the
#                               labels of the support rows, the formatted
#                               coordinates of the printed support, a note
#                               under the support of an approximate design
#                               (on a grid: points split between neighbours),
#                               the order in which the support is printed
#                               (on a region: by levels, then coordinates),
#                               and the pictures particular to the space
#                               (FALSE when the common ones serve).

space_regressors <- function(x, at = NULL) UseMethod("space_regressors")
space_points <- function(x, at, vars = x$variables, extra = list()) UseMethod("space_points")
space_locate <- function(x, points, name = "points") UseMethod("space_locate")
space_design_locations <- function(x, d) UseMethod("space_design_locations")
space_sort <- function(x, at, weight) UseMethod("space_sort")
space_solve <- function(x, setup, control) UseMethod("space_solve")
space_exact_solve <- function(x, setup, control) UseMethod("space_exact_solve")
space_search <- function(x, sensitivity, support) UseMethod("space_search")
space_violators <- function(x, found, tol) UseMethod("space_violators")
space_check_support <- function(x, d, broken) UseMethod("space_check_support")
space_max_count <- function(x, max_count, runs) UseMethod("space_max_count")
space_exact_runs <- function(x, setup, approx, runs, max_count, control, solved) UseMethod("space_exact_runs")
space_exact_compound_runs <- function(x, objs, approx, weights, maximin, runs, max_count, control) {
  UseMethod("space_exact_compound_runs")
}
space_combine_runs <- function(x, whole, prior, earlier, new) UseMethod("space_combine_runs")
space_prior <- function(x, prior, n_prior) UseMethod("space_prior")
space_shared <- function(x, objs) UseMethod("space_shared")
space_solve_compound <- function(x, objs, lambda, control) UseMethod("space_solve_compound")
space_tradeoff <- function(x, objs, weights, control) UseMethod("space_tradeoff")
space_sensitivity <- function(x, sensitivity, ...) UseMethod("space_sensitivity")
space_domain <- function(x) UseMethod("space_domain")
space_title <- function(x) UseMethod("space_title")
space_summary <- function(x) UseMethod("space_summary")
space_labels <- function(x, d) UseMethod("space_labels")
space_support_columns <- function(x, d, vars, show, digits) UseMethod("space_support_columns")
space_print_order <- function(x, d) UseMethod("space_print_order")
space_support_note <- function(x, d) UseMethod("space_support_note")
space_plot <- function(x, d, type, dots) UseMethod("space_plot")
space_lattice <- function(x, ...) UseMethod("space_lattice")
space_refine_runs <- function(x, at, held, loss) UseMethod("space_refine_runs")

# The support of a design: its locations. A design on a finite set keeps
# them as its rows $index, one on a region as $at.
support_at <- function(d) d$at %||% d$index

# The locations `i` of `at` (row numbers, or the rows of list(Z, g)).
location_subset <- function(at, i) {
  if (is.list(at)) list(Z = at$Z[i, , drop = FALSE], g = at$g[i]) else at[i]
}

# Integer codes of the values of each variable, in sorted order.
lattice_codes <- function(points) {
  as.data.frame(lapply(points, function(v) match(v, sort(unique(v)))))
}

# The distinct locations of `at` (one per run) in their first order, how
# many runs each has, and the distinct location of every run.
location_distinct <- function(at) {
  key <- if (is.list(at)) do.call(paste, c(list(at$g), lapply(seq_len(ncol(at$Z)), function(j) at$Z[, j]))) else at
  first <- !duplicated(key)
  of <- match(key, key[first])
  list(at = location_subset(at, which(first)), count = tabulate(of, sum(first)), of = of)
}

# The number of locations in `at` (row numbers, or the rows of list(Z, g)).
location_count <- function(at) if (is.list(at)) length(at$g) else length(at)

# The engine's data for the points `at` of the space: the columns there, in
# the layout the engine reads (indices into it are then 1, 2, ...).
engine_at <- function(x, at) {
  list(matrix = space_regressors(x, at), matrix_mode = x$engine$matrix_mode, m = x$engine$m)
}

# The information sum_i w_i I(x_i) of the support `at` with weights `weight`.
information_at <- function(x, at, weight) {
  design_information(engine_at(x, at), seq_along(weight), weight, x$parameters)
}

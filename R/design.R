# Computing approximate optimal designs: the settings, design() and its
# method for a candidate set, and the single-criterion solvers.

#' Settings of the design search
#'
#' @param efficiency The certified efficiency to reach: the run stops once the
#'   lower bound on the design's efficiency against the optimum reaches it.
#'   A number in (0, 1).
#' @param max_iter The largest number of iterations (full passes over the
#'   candidates). On a region also the largest number of rounds (of at
#'   most 60): a run stopped by it ends with the search of the region for
#'   the design it has, so its bound is certified as any other.
#' @param trace Print one progress line per iteration (iteration, support
#'   size, efficiency bound).
#' @param solver `"randomized"` (default): randomized exchange on the support
#'   and the most promising candidates, with candidates removed for good once
#'   they provably carry no weight and a Newton polish of the final weights;
#'   `"exchange"`: the classic exchange algorithm of [appro_opt_cpp()], which
#'   adds the best candidate and re-optimises all weights at every step.
#' @param seed Seed of the randomized exchange's own random numbers, a whole
#'   number from 0 to 2147483647 (R's random-number state is not used or
#'   changed); for exact designs also the seed of the random starts and of
#'   the random run order.
#' @param max_count Exact designs ([design()] with `runs`): the largest
#'   number of runs at any one candidate point (1: no point twice; on a
#'   region, runs within 1e-4 of each range count as one point). `NULL`: no
#'   cap.
#' @param starts Exact designs: the largest number of starts of the exchange
#'   algorithm (the first is the rounded approximate optimum, the others are
#'   drawn at random from its weights); the best design found is kept. The
#'   starts stop early when a design is proven optimal (certified efficiency
#'   1), when three quarters of `starts` in a row find nothing better, or
#'   when six starts have reached the best design.
#' @param ... Reserved; unknown settings are an error.
#' @return A list of class `quillon_control`.
#' @seealso [design()]
#' @examples
#' design_control(efficiency = 0.9999, trace = TRUE)
#' @export
design_control <- function(efficiency = 0.999999, max_iter = 1000, trace = FALSE, solver = c("randomized", "exchange"),
                           seed = 1L, max_count = NULL, starts = 40L, ...) {
  extra <- list(...)
  if (length(extra)) {
    stop(sprintf("unknown setting(s) %s in design_control().", quote_names(names(extra) %||% "?")), call. = FALSE)
  }
  if (!is.numeric(efficiency) || length(efficiency) != 1L || !is.finite(efficiency) || efficiency <= 0 ||
      efficiency >= 1) {
    stop("'efficiency' must be a single number strictly between 0 and 1, such as 0.999999.", call. = FALSE)
  }
  if (!is.numeric(max_iter) || length(max_iter) != 1L || !is.finite(max_iter) || max_iter < 1 ||
      max_iter != round(max_iter) || max_iter > .Machine$integer.max) {
    stop("'max_iter' must be a single whole number of at least 1.", call. = FALSE)
  }
  if (!is.logical(trace) || length(trace) != 1L || is.na(trace)) stop("'trace' must be TRUE or FALSE.", call. = FALSE)
  solver <- match.arg(solver)
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed) || seed < 0 ||
      seed > .Machine$integer.max) {
    stop(sprintf("'seed' must be a single whole number from 0 to %d.", .Machine$integer.max), call. = FALSE)
  }
  if (!is.null(max_count)) max_count <- check_runs(max_count, "max_count")
  starts <- check_runs(starts, "starts")
  structure(list(efficiency = efficiency, max_iter = as.integer(max_iter), trace = trace, solver = solver,
                 seed = as.integer(seed), max_count = max_count, starts = starts), class = "quillon_control")
}

#' Approximate optimal design
#'
#' Computes an approximate optimal design on a candidate set: the support
#' points and the share of the observations each one gets. The run stops once
#' the certified lower bound on the design's efficiency reaches
#' `control$efficiency`, and the result always reports that bound and why the
#' run stopped.
#'
#' @section Criteria:
#' With \eqn{V = K S^{-1} K'} the covariance (per observation) of the \eqn{h}
#' combinations of interest \eqn{K} (`interest`) and \eqn{S} the total
#' information, the criterion value \eqn{\Psi} is \eqn{\ln\det(V)/h} for D and
#' \eqn{(\mathrm{tr}\,V^p/h)^{1/p}} for the order-\eqn{p} criterion (1 is A);
#' smaller is better.
#' * `"D"`: the determinant (with `interest` naming a subset: Ds-optimality).
#' * `"A"`: the mean variance of the combinations of interest.
#' * `"I"`: the average prediction variance over the candidate set (A on
#'   the combinations `chol` of the candidates' mean point information).
#' * `"c"`: the variance of one combination (`interest` a numeric vector of
#'   coefficients, or one parameter name).
#' * an integer order \eqn{p \ge -1} of Kiefer's \eqn{\phi_p} family (0 is D,
#'   1 is A). Orders below -1 are refused: the criterion is not concave there
#'   and no design could be certified. Order -1, and any problem whose optimum
#'   is singular, can be certified only where base information keeps the total
#'   information nonsingular; otherwise the run stops at `max_iter` and
#'   reports the bound it reached. High orders whose criterion cannot be held
#'   in double precision on the candidates (the variances to the power p
#'   overflow) are refused with the largest order that fits.
#'
#' @section Efficiency bound:
#' With \eqn{d(x)} the sensitivity of candidate \eqn{x} (see
#' [sensitivity()]), the efficiency of the design against the optimum
#' (\eqn{\exp(\Psi^* - \Psi)} for D, \eqn{\Psi^*/\Psi} otherwise) is at least
#' \eqn{h/(h + \max d)} for D and \eqn{\Psi/(\Psi + \max d)} for the other
#' orders. The bound holds with base information too.
#'
#' @section Progress:
#' Runs that may take seconds report their progress through progressr: the
#' rounds of the solver on a region, the passes of the coordinate exchange of
#' exact designs on a region and the starts of blocked and split-plot designs
#' (also from inside parallel future workers). Nothing shows unless asked
#' for: wrap the call in `progressr::with_progress()`, or call
#' `progressr::handlers(global = TRUE)` once to see the progress of every
#' call, and `progressr::handlers()` chooses how it shows (a text bar, a
#' beep, the RStudio job pane, ...). `options(progressr.enable = FALSE)`
#' turns the reporting off altogether; without a handler it costs a few
#' microseconds a step. `trace` of [design_control()] prints the solvers'
#' own lines instead.
#'
#' @section Designs in stages:
#' `prior` is an earlier design run with `n_prior` observations, or the
#' matrix of the total information of the earlier observations; `n` is the
#' number of observations of the stage being planned. The base information is
#' `n_prior / n` times the earlier design's information (or the matrix divided
#' by `n`), and the design found is the best continuation.
#'
#' @section Exact designs:
#' With `runs = n` the result is an exact design of `n` runs (class
#' `quillon_exact_design`): a whole number of runs at each point. It is found
#' by the exchange algorithm (Fedorov's exchange with rank-one updates, from
#' the efficient rounding of the approximate optimum and `starts - 1` random
#' starts, see [design_control()]; with two or more threads, see
#' [quillon.threads], the next starts run on a second thread, and the design
#' is the same for any thread count). Its `$efficiency` is a certified lower
#' bound on its efficiency against the best exact design of `n` runs: its
#' efficiency against the certified approximate optimum (`$approximate`),
#' times that optimum's own bound, capped at 1. With `max_count` (at most
#' that many runs per point) it bounds the efficiency against the best exact
#' design with the same cap. `$points` holds the distinct points with a
#' `count` column; `$count`, `$runs` and `$weight` (`count / runs`) go with
#' `$index`; `$value` is the criterion per run. [as.data.frame()] gives one
#' row per run, in random or grouped order.
#'
#' With `prior` (an exact design, or any design with `n_prior`), the `runs`
#' new runs are the best continuation of the earlier ones; `$combined` is the
#' exact design of all runs together when the earlier counts are whole
#' numbers.
#'
#' On a region ([region()]) the runs may lie anywhere in it (an exact design of
#' the same class as on a data frame of points). The approximate optimum it is
#' certified against is the optimum on a lattice of the region (about 10,000
#' points; the points outside projected onto its faces), refined on finer
#' grids around its support and by the local maxima of the sensitivity, with
#' its bound from a search of the region. The start is the best exact design,
#' by the exchange algorithm from `starts` starts, on that lattice and the
#' optimum's support; coordinate exchange (Meyer
#' and Nachtsheim 1995) then moves each run in turn (the replicates of a point
#' first together, then one of them alone) to the best point of each
#' line through it (along each continuous variable, and for a mixture also
#' trading each pair of components), found on 41 points of the line, finer
#' grids around the best and a parabola through the last three, and tries
#' every combination of the levels of the categorical variables; after each
#' pass the move of all runs together is searched as one more line (designs of
#' up to 2,000 runs), and on a box (no constraints, no mixture) all runs are
#' moved together by a quasi-Newton method (L-BFGS-B) while single runs still
#' move (designs whose runs squared times continuous variables is at most
#' 1e5). The passes end
#' when one moves no run by an improvement above a relative 1e-14, or after
#' 10,000 runs tried (the status then says so). Runs
#' then within 1e-4 of each range of each other are moved to their mean point
#' when that raises the criterion by at most a relative 1e-13 (runs of one
#' optimal point along a flat direction of the criterion), and the passes
#' resume. Where no move along a line improves, each run is tried at every
#' point of the lattice and the optimum's support, and pairs of runs are
#' moved together (designs of up to 200 and 60 runs). Runs within 1e-7 of
#' each range of each other are one point with their count. The certificate
#' is as above, against the certified optimum on the region, whose own bound
#' rests on a search of the region (see the section Designs on a region).
#' `max_count` caps the runs at one point of the region, runs within 1e-4 of
#' each range of each other counting as one point. Practical levels
#' (`region(step = )`) restrict the runs to the allowed values; the status
#' then states the efficiency against the design found without them.
#'
#' @param x A candidate set from [candidates()], or, for a compound design, a
#'   named list of objectives from [objective()] (or a list of candidate sets
#'   from [candidates()] with a matrix `theta`).
#' @param criterion `"D"`, `"A"`, `"I"`, `"c"` or an integer order \eqn{p
#'   \ge -1}; `"T"` or `"KL"` for a discrimination design (with `rivals`).
#' @param interest The combinations of interest: parameter names, or a
#'   numeric matrix whose rows are linear combinations (columns named after
#'   the parameters, or in their order). Default: all parameters.
#' @param prior An earlier design ([design()] or [as_design()] on the same
#'   candidate set), or the total information matrix of earlier observations.
#' @param n_prior The number of observations of the earlier design.
#' @param n The number of observations of the stage being planned.
#' @param control Settings from [design_control()].
#' @param runs For an exact design: the number of runs, a positive whole
#'   number (see the section Exact designs). `n` may then be omitted. With a
#'   list of objectives (compound, robust and maximin designs) `runs` gives
#'   the exact compound design (see [objective()], section Exact designs);
#'   it must be at least what each objective's combinations of interest need.
#' @param lambda For compound designs: the weights of the objectives, or
#'   `"maximin"` (see [objective()]). For discrimination designs against
#'   several rivals: their weights, or `"maximin"`.
#' @param blocks For a blocked exact design: the number of blocks of equal
#'   size, or a vector of the block sizes (adding up to `runs`). See the
#'   section Blocks and split plots.
#' @param whole_plots For a split-plot design: the number of whole plots of
#'   equal size, or a vector of their sizes (adding up to `runs`).
#' @param hard For a split-plot design: the names of the hard-to-change
#'   variables, which keep one value within each whole plot (within each
#'   sub-plot, with `sub_plots`).
#' @param variance_ratio \eqn{\eta}, the variance of the block or whole-plot
#'   effects over the residual variance, a number \eqn{\ge 0}. For blocks,
#'   `NULL` (the default) makes the block effects fixed; for whole plots the
#'   default is 1. With `sub_plots`: the whole-plot and the sub-plot ratios,
#'   `c(1, 1)` by default (one number for both).
#' @param sub_plots,very_hard For a split-split-plot design: the number of
#'   sub-plots of equal size (in all), or a vector of their sizes, nested in
#'   the whole plots; and the names of the very hard-to-change variables,
#'   which keep one value within each whole plot while the `hard` ones keep
#'   one value within each sub-plot.
#' @param rivals For a discrimination design (`criterion = "T"` or `"KL"`):
#'   a named list of rival models, each a one-sided formula in the design
#'   variables and its own parameters (the names that are not columns of
#'   the candidates), or `list(model = <formula>, start = <named starting
#'   values>, link = <link name>)`. See the section Discrimination designs.
#' @param ... The arguments above, by the method for the class of `x`: a
#'   candidate set gives a single-criterion design, a list of objectives a
#'   compound (class `quillon_compound_design`) or maximin
#'   (`quillon_maximin_design`) design.
#' @return An object of class `quillon_design`: `$points` (the support in the
#'   design variables with a `weight` column), `$index` (rows of the candidate
#'   set), `$weight`, `$criterion`, `$value`, `$efficiency` (the certified
#'   lower bound), `$max_sensitivity`, `$iterations`, `$status` (why the run
#'   stopped), `$information` and what [verify()], [plot()][plot.quillon_design]
#'   and a later stage need.
#' @seealso [candidates()], [verify()], [efficiency()], [round_design()]
#' @section Blocks and split plots:
#' With `blocks` the runs fall into blocks (days, batches) whose effects
#' enter the model: fixed effects by default, so that the intercept is
#' absorbed by the blocks and the criterion is on the other parameters (or
#' `interest`), or random effects with `variance_ratio = eta`, the
#' information then being \eqn{X'V^{-1}X} with \eqn{V = I + \eta Z Z'}
#' (\eqn{Z} the runs' block indicators). With `whole_plots` and `hard` the
#' hard-to-change variables keep one value within each whole plot, whose
#' effects are random (`variance_ratio`, default 1). With `sub_plots` and
#' `very_hard` as well, the design is a split-split plot: the very hard
#' variables keep one value per whole plot, the hard ones per sub-plot, and
#' \eqn{V = I + \eta_1 Z_1 Z_1' + \eta_2 Z_2 Z_2'}; its exchange moves the
#' levels of each whole plot and each sub-plot together, each run to its best
#' point with the same held levels, and runs between sub-plots, every trial
#' an update of the information by the rows it moves. All are found by an
#' exchange algorithm (Goos and Vandebroek 2001, 2003; Jones and Goos 2007)
#' from `starts` random starts: the hard variables of each whole plot move
#' together to their best level, each run is exchanged for the best point
#' with its whole plot's hard levels (all candidates screened at once by the
#' determinant lemma and Woodbury's identity for D, A, I and c), and runs of
#' different groups trade places; passes repeat until none improves, and
#' the result is the same for a seed. The starts run through
#' [future.apply::future_lapply()], so a parallel future plan the user has
#' set (say `future::plan("multisession")`) spreads them over its workers,
#' with the same design for any plan; progress is reported through progressr.
#' On a region the exchange runs on a lattice inside it (5 levels of each
#' continuous variable; for mixtures the multiples of 1/20, 1/10 or 1/6 of
#' the components within their bounds, and the bounds), and then every
#' continuous coordinate moves over the whole interval the region allows it,
#' a whole plot's or sub-plot's held coordinates together (continuous
#' coordinate exchange, Jones and Goos 2007): 11 values of the interval, the
#' best refined by golden-section search, a move kept only when it improves.
#' Mixture components keep the lattice's points.
#' Where an orthogonally blocked design exists it is optimal for fixed blocks
#' and every `variance_ratio`, and the exchange finds it on small problems.
#' The certificate is the efficiency against the certified approximate
#' optimum for independent runs (`$approximate`), whose information bounds
#' that of every blocked or split-plot design of as many runs, times that
#' optimum's own bound: a lower bound on the efficiency against the best
#' design with the same structure. The result (class
#' `quillon_blocked_design` or `quillon_split_plot_design`, over
#' `quillon_exact_design`) keeps the runs in their groups (`$run_points`,
#' `$group`, `$structure`); [as.data.frame()] gives one row per run with a
#' `block` or `whole_plot` column, the groups in random order and the runs in
#' random order within each, reproducible from the seed without touching R's
#' random state. [evaluate()] gives the power of each term under the
#' structure.
#'
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.05)))
#' design(x)                   # 1/3 at -1, 0 and 1
#' design(x, criterion = "A")  # 1/4, 1/2, 1/4
#' design(x, "c", interest = "I(x^2)")
#' design(x, runs = 7)         # 3, 2, 2 runs at -1, 0, 1 in some order
#' # runs anywhere in [-1, 1]: 2 at each of -1, 0 and 1
#' design(candidates(~ x + I(x^2), region(x = c(-1, 1))), runs = 6)
#' # the 2^3 factorial in two blocks of four: abc confounded with blocks
#' cube <- candidates(~ (a + b + c)^2, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
#' design(cube, runs = 8, blocks = 2)
#' # a split plot: temperature changed only between the 4 whole plots
#' oven <- candidates(~ (temp + time)^2, expand.grid(temp = c(-1, 0, 1), time = c(-1, 0, 1)))
#' as.data.frame(design(oven, runs = 12, whole_plots = 4, hard = "temp"))
#' # a split-split plot: temp per whole plot, time per sub-plot, speed per run
#' line <- candidates(~ temp + time + speed, expand.grid(temp = c(-1, 1), time = c(-1, 1), speed = c(-1, 1)))
#' design(line, runs = 16, whole_plots = 4, sub_plots = 8, very_hard = "temp", hard = "time")
#' # telling a quadratic from a line: 1/4, 1/2, 1/4 at -1, 0, 1 and T = 1/4
#' truth <- candidates(~ t0 + t1 * x + t2 * x^2, data.frame(x = seq(-1, 1, by = 0.1)),
#'                     theta = c(t0 = 1, t1 = 0.5, t2 = 1))
#' design(truth, criterion = "T", rivals = list(linear = ~ b0 + b1 * x))
#' @order 1
#' @export
design <- function(x, ...) UseMethod("design")

#' @section Discrimination designs:
#' With `criterion = "T"` and `rivals`, the design is T-optimal (Atkinson
#' and Fedorov 1975) for telling the model of `x`, taken as true, from each
#' rival. The true mean \eqn{\eta_t} is the mean of the candidates' model
#' at its `theta`: a nonlinear formula or function (a quadratic is written
#' `~ t0 + t1 * x + t2 * x^2` with `theta = c(t0 = , t1 = , t2 = )`; a
#' linear formula without `theta` has no mean and is refused), or a GLM's
#' inverse link of its linear predictor at `theta`. The criterion is
#' \deqn{T(\xi) = \min_\beta \sum_i w_i (\eta_t(x_i) - \eta_r(x_i, \beta))^2,}
#' the rival fitted to the true means on the design: in closed form
#' (weighted least squares) when the rival is linear in its parameters,
#' otherwise by Levenberg-Marquardt from its `start`. With `link`, the
#' formula is the rival's linear predictor and its mean the inverse link
#' of it. Its directional derivative at \eqn{x} is \eqn{\psi(x) =
#' (\eta_t(x) - \eta_r(x, \hat\beta))^2}; the design is optimal when
#' \eqn{\max \psi \le T}, and its T-efficiency is at least
#' \eqn{T(\xi) / \max_x \psi(x)} (`$efficiency`). For a nonlinear rival
#' the bound takes the fit found to be the least-squares fit (the global
#' minimum).
#'
#' `criterion = "KL"` replaces the squared difference by the
#' Kullback-Leibler divergence between the true and the rival distributions
#' (Lopez-Fidalgo, Tommasi and Trandafir 2007), for candidates of a
#' binomial (Bernoulli responses) or Poisson GLM, and for normal errors of
#' variance 1 otherwise (where it is T / 2); the rival is fitted by
#' maximum likelihood to the true distributions (Fisher scoring).
#'
#' With several rivals, the criterion is \eqn{\sum_j \lambda_j
#' T_j(\xi)/T_j^*} (`lambda` the weights, equal by default), \eqn{T_j^*}
#' the value of rival \eqn{j}'s own T-optimal design (computed first), or
#' with `lambda = "maximin"` the smallest of the \eqn{T_j(\xi)/T_j^*}; the
#' bound is the value over the largest weighted sum of the
#' \eqn{\psi_j/T_j^*} (for maximin with the rivals' weights that balance
#' the design, `$rival_weights`).
#'
#' The weights on the support are found by Newton's method with the rivals
#' refitted inside (the derivative of the fit in the weights), and the
#' candidate of the largest \eqn{\psi} joins the support until the bound
#' reaches `control$efficiency`. The result has class
#' `quillon_discrimination_design`: `$value`, `$rival_values` (each
#' \eqn{T_j}), `$rival_parameters` (each rival's fit on the design),
#' `$normalisers` and `$true_mean`. With `runs`, the exact design
#' (`quillon_exact_design` over `quillon_discrimination_design`) starts
#' from the efficient rounding of the approximate optimum and moves one run
#' at a time (to the approximate support and the 30 candidates of largest
#' \eqn{\psi}) while the criterion improves; its bound against the best
#' exact design of as many runs is its value over the approximate
#' optimum's, times that optimum's own bound. A region, `interest`,
#' `prior`, blocks and candidate `weights` are refused.
#'
#' @section Designs on a region:
#' When `x` comes from [candidates()] on a [region()], the support points
#' may lie anywhere in the region. The weights are solved on a finite set
#' of points by the same solver as on grids, starting from a modest grid
#' (quasi-random points in many factors, a simplex lattice for mixtures)
#' with the vertices of the region and the centroids of its faces; then, in
#' rounds, the local maxima of the sensitivity are found by gradient ascent
#' from every support point and from the best points, moving along the
#' faces (bounds and constraints) a point meets and leaving a face where the
#' gradient points inside, added to the set, and the support points and
#' weights are moved together by Newton's method near the optimum, each
#' point along the face it sits on; points within 1e-6 of each range merge.
#' The run ends when the efficiency bound reaches the target and the support
#' no longer moves (by more than 1e-7 of each range, or it stalls within
#' 1e-6 on a flat criterion), or when `max_iter` rounds have run, after a
#' final check: the sensitivity at every vertex of the region, on points of
#' every edge and face (in many factors, where the faces are too many, of
#' the vertices and edges alone), on quasi-random points and on the lattice
#' of bounds and midpoints of every continuous variable, for every
#' combination of the levels, followed by local maximisation from the best
#' of them, the best point of the best faces and every support point. The
#' bound uses the largest sensitivity found by this search. It is a search,
#' not a proof: a very narrow peak of the sensitivity that none of the
#' starts reaches would be missed. `$status` says how the maximum was found
#' and `$search` holds the numbers.
#' Criterion `"I"` averages over the region with the uniform measure (levels
#' of categorical variables weighted equally): by tensor Gauss-Legendre
#' quadrature on boxes and on mixture simplices (the cube mapped onto the
#' simplex), refined until it no longer changes (exact for polynomial
#' models), and by quasi-Monte Carlo with a stated error on regions cut by
#' constraints or by bounds of mixture components that cut the simplex (see
#' `print()` of the candidate set).
#' @rdname design
#' @order 2
#' @export
design.quillon_candidates <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL,
                                      control = design_control(), lambda = NULL, runs = NULL, blocks = NULL,
                                      whole_plots = NULL, hard = NULL, variance_ratio = NULL, sub_plots = NULL,
                                      very_hard = NULL, rivals = NULL, ...) {
  call <- generic_call(match.call())
  check_control(control)
  check_no_dots(...)
  if (is_discrimination(criterion, rivals)) {
    check_discrimination_arguments(interest, prior, n_prior, n, blocks, whole_plots, hard, variance_ratio,
                                   sub_plots, very_hard)
    return(discrimination_design(x, criterion, rivals, lambda, control, call, runs))
  }
  if (!is.null(lambda)) stop("'lambda' is only used for compound designs (a list of objectives).", call. = FALSE)
  structure <- run_groups(x, runs, blocks, whole_plots, hard, variance_ratio, sub_plots, very_hard)
  if (!is.null(structure)) {
    return(structured_design(x, criterion, interest, prior, n_prior, n, runs, structure, control, call))
  }
  if (!is.null(runs)) return(exact_design(x, criterion, interest, prior, n_prior, n, runs, control, call))
  stage <- space_prior(x, prior, n_prior)
  setup <- criterion_setup(x, criterion, interest, stage$prior, stage$n_prior, n)
  result <- approximate_design(x, setup, control, call)
  if (inherits(prior, "quillon_design")) {
    result$prior <- prior
    result$n_prior <- n_prior
  }
  result
}

#' @export
design.default <- function(x, ...) {
  stop("'x' must be a candidate set from candidates() (or a list of objectives for a compound design).",
       call. = FALSE)
}

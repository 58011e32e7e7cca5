# The design object: its constructor and the kinds of design.
#
# Every design is a list made by new_design(), of class "quillon_design" at
# the end of its class vector. The base fields: the support ($points, $index,
# $weight, and on a region $at), the criterion ($criterion, $order,
# $interest, $base, $value), the certificate ($efficiency,
# $max_sensitivity, and on a region $search), how the run went
# ($iterations, $status, $converged, $call), $information, $candidates (the
# candidate set the user gave, a finite set or a region) and the stage
# ($prior, $n_prior, $n).
#
# Which kind of design is wanted is one axis, where its points may go (the
# design space, R/design-space.R) the other: each kind is written once
# against the space's protocol, so a kind on a region has the same class as
# on a data frame of points. The kinds:
#   quillon_design           approximate designs: a weight per support point
#                            (the base class; R/approximate-design.R, made by
#                            design() and as_design())
#   quillon_given_design     a design the user gave (as_design()): judged,
#                            never optimised; only its heading differs
#   quillon_exact_design     a whole number of runs per point ($count, $runs,
#                            $approximate, $combined; R/exact-design.R, made
#                            by design() with `runs`)
#   quillon_compound_design  several objectives weighed by their efficiencies
#                            ($components, $objectives; R/compound.R and
#                            R/compound-design.R), robust designs over
#                            parameter guesses among them
#   quillon_maximin_design   a compound design that maximises the smallest
#                            efficiency ($maximin; R/maximin.R and
#                            R/compound-design.R)
#   quillon_blocked_design, quillon_split_plot_design,
#   quillon_split_split_plot_design
#                            exact designs whose runs fall into blocks, whole
#                            plots or whole plots and sub-plots ($structure,
#                            $group, $sub_group, $run_points;
#                            R/structured-design.R, found by
#                            R/structured-exchange.R)
#   quillon_bayesian_design  the prior mean of log det M over the nodes of
#                            an integration rule ($prior, $rule,
#                            $integration; R/bayesian-design.R)
#   quillon_discrimination_design
#                            T- or KL-optimal designs against rival models
#                            ($rivals; R/discrimination.R and
#                            R/discrimination-design.R; exact ones are
#                            quillon_exact_design first)
# Exact compound and maximin designs are both kinds at once, the exact kind
# first: c("quillon_exact_design", ["quillon_maximin_design",]
# "quillon_compound_design") (R/compound-exact.R), so that the runs print,
# convert and plot as an exact design's and the value, components and
# sensitivity are the compound design's.
#
# To add a kind: build it
# with new_design(fields, c("quillon_<kind>_design", <the classes of its
# parent kind>)), using only the space's generics (space_solve(),
# space_search(), space_points(), ...) to reach the points, and give it
# methods only where it differs from its parent:
#   sensitivity_function()                  its sensitivity at locations of
#                                           the space (R/sensitivity.R);
#                                           sensitivity(), plot() and the
#                                           space's search use it
#   verify(), efficiency()                  the equivalence-theorem check and
#                                           the comparison of two designs
#   design_title(), design_heading()        the kind in words ("D-optimal",
#                                           "D-optimal design")
#   print_support(), print_value(), print_certificate(), print_stage()
#                                           the pieces print() shows in turn
#   summary_details()                       what summary() adds to print()
#   support_amount()                        what plot() shows at each point
#   validate_design()                       the checks of a design object on
#                                           entry to the methods (R/validation.R)
# print(), summary(), plot() and as.data.frame() are built from these pieces
# and take a new kind unchanged, on either space.

new_design <- function(fields, class = character()) {
  base <- list(points = NULL, index = integer(), weight = numeric(), criterion = "", order = NA_integer_,
               interest = NULL, base = NULL, information = NULL, value = NA_real_, efficiency = NA_real_,
               max_sensitivity = NA_real_, iterations = NA_integer_, status = "", converged = NA,
               candidates = NULL, prior = NULL, n_prior = NULL, n = NULL, call = NULL)
  base[names(fields)] <- fields
  structure(base, class = unique(c(class, "quillon_design")))
}

# The support of a design as a data frame of the design variables `vars`
# with a weight column, and its rows sorted by candidate.
sort_support <- function(index, weight) {
  index <- as.integer(index)
  ord <- order(index)
  list(index = index[ord], weight = as.numeric(weight)[ord])
}

support_points <- function(x, vars, index, weight) point_rows(x, vars, index, list(weight = weight))

# Rows `index` of the candidates' variables `vars`, with the columns `extra`
# added and the candidate numbers as row names. Plain columns are taken
# directly: subsetting the data frame costs more than the rest of a small
# design.
point_rows <- function(x, vars, index, extra) {
  columns <- unclass(x$points)[vars]
  if (!all(vapply(columns, function(v) is.atomic(v) && is.null(dim(v)), logical(1L)))) {
    points <- x$points[index, vars, drop = FALSE]
    points[names(extra)] <- extra
    rownames(points) <- index
    return(points)
  }
  structure(c(lapply(columns, `[`, index), extra), row.names = as.integer(index), class = "data.frame")
}

# sum_i w_i I(x_i) for a support.
design_information <- function(engine, index, weight, parameters) {
  X <- engine$matrix[, index, drop = FALSE]
  m <- engine$m
  if (engine$matrix_mode == 0L) {
    info <- X %*% (weight * t(X))
  } else {
    info <- matrix(X %*% weight, m, m)
  }
  info <- (info + t(info)) / 2
  dimnames(info) <- list(parameters, parameters)
  info
}

# The call of a design() method as the user wrote it: design(...).
generic_call <- function(call) {
  call[[1L]] <- as.name("design")
  call
}

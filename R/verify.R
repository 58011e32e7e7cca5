# The equivalence-theorem check of a design, and the efficiency of one design
# against another: the generics verify() and efficiency() and their methods
# for single-criterion designs (those of compound designs are in
# R/compound-design.R).

#' Check a design with the equivalence theorem
#'
#' Computes the sensitivity of every candidate for a design (on a region: a
#' search of the region), its largest value and the certified lower bound on
#' the design's efficiency, and lists the candidates whose sensitivity
#' exceeds `tol` (none, at the optimum).
#' A compound or maximin design is checked against its own objectives and
#' weights.
#'
#' @param d A design from [design()] or [as_design()].
#' @param criterion,interest,prior,n_prior,n As in [design()]; each one not
#'   given is the design's own (so `verify(d, criterion = "A")` keeps the
#'   design's earlier stage). Not for compound designs.
#' @param tol Candidates whose sensitivity exceeds `tol` are listed as
#'   violators. The default 1e-4 lists the points that could still raise a
#'   D-efficiency by about 1e-4 / h.
#' @param ... Arguments of the methods, as above.
#' An exact design is judged as an approximate one (its weights the counts
#' over the runs) against the approximate optimum; its own certificate
#' against the best exact design of as many runs is reported beside it
#' (`exact_efficiency`).
#' @return An object of class `quillon_verification` (printed as a short
#'   report): a list with `max_sensitivity`, `efficiency` (the certified lower
#'   bound) and `violators`, a data frame of the candidates whose sensitivity
#'   exceeds `tol`, with their sensitivity (zero rows when there are none;
#'   on a region the distinct points of the search), `search`, a sentence
#'   saying how the largest sensitivity was found (every candidate point
#'   checked, or a search of the region), and, for single-criterion designs,
#'   `not_estimable`: the combinations of
#'   interest the design cannot estimate. A singular design (one that cannot
#'   estimate some combination) has, for D, A and orders \eqn{p \ge 0},
#'   criterion value `Inf`, efficiency 0 and sensitivity `Inf` at the
#'   candidates that would add what it lacks. For an exact design also
#'   `runs` and `exact_efficiency`, and `tol` as given.
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' verify(design(x))
#' verify(as_design(x, c(1, 21)))   # two points cannot estimate three parameters well
#' @export
verify <- function(d, ...) {
  check_design_arg(d)
  UseMethod("verify")
}

#' @rdname verify
#' @export
verify.quillon_design <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL, n = NULL,
                                  tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  setup <- design_setup(d, criterion, interest, prior, n_prior, n)
  x <- d$candidates
  at <- support_at(d)
  cert <- design_certificate(engine_at(x, at), setup$order, setup$wb, setup$base, seq_along(d$weight), d$weight,
                             d$information, sensitivities = FALSE)
  found <- space_search(x, single_sensitivity(x, setup, d$information), at)
  out <- verify_result(d, found, single_bound(setup$order, cert$value, found$max_d, nrow(setup$wb)), tol)
  out$not_estimable <- cert$not_estimable
  out$search <- found$sentence
  out
}

# What verify() returns, from the search of the space `found`
# (space_search()) and the bound.
verify_result <- function(d, found, bound, tol) {
  structure(list(max_sensitivity = found$max_d, efficiency = bound,
                 violators = space_violators(d$candidates, found, tol), tol = tol),
            class = "quillon_verification")
}

# An exact design is judged here as an approximate one (its weights the
# counts over the runs) against the approximate optimum; its own certificate
# (against the best exact design of as many runs) is reported beside it.
#' @rdname verify
#' @export
verify.quillon_exact_design <- function(d, ...) {
  out <- NextMethod()
  out$runs <- d$runs
  own <- c("criterion", "interest", "prior", "n_prior", "n")
  if (!any(vapply(list(...)[intersect(names(list(...)), own)], Negate(is.null), TRUE))) {
    out$exact_efficiency <- d$efficiency
  }
  out
}

#' @export
print.quillon_verification <- function(x, ...) {
  exact <- !is.null(x$runs)
  cat("Equivalence-theorem check", if (exact) " of an exact design, judged as an approximate one" else "", "\n",
      sep = "")
  cat(sprintf("Largest sensitivity %s; efficiency >= %s%s\n", format(x$max_sensitivity, digits = 3),
              format_bound(x$efficiency),
              if (exact) sprintf(" (its weights the counts over the %d runs, against the approximate optimum)", x$runs)
              else ""))
  if (exact && length(x$exact_efficiency) == 1L && !is.na(x$exact_efficiency)) {
    cat(sprintf("Its certificate as an exact design: efficiency >= %s against the best exact design of %d runs%s\n",
                format_bound(x$exact_efficiency), x$runs,
                if (x$exact_efficiency >= 1 - 1e-12) ": it is optimal among them" else ""))
  }
  if (length(x$not_estimable)) cat("It cannot estimate ", quote_names(x$not_estimable), ".\n", sep = "")
  n_viol <- NROW(x$violators)
  if (n_viol) {
    cat(sprintf("%d point%s where the sensitivity exceeds %s (%s):\n", n_viol, if (n_viol == 1L) "" else "s",
                format(x$tol), if (exact) "runs there would raise the approximate efficiency" else
                  "weight there would raise the efficiency"))
    print(x$violators, row.names = FALSE)
  } else {
    cat(sprintf("No point where the sensitivity exceeds %s.\n", format(x$tol)))
  }
  if (length(x$search)) cat(x$search, "\n")
  invisible(x)
}

# The criterion set-up of a design, or a new one where arguments are
# given: each argument not given is the design's own (the stage too, so that
# a design planned after earlier runs is checked with their information).
design_setup <- function(d, criterion, interest, prior, n_prior, n) {
  if (is.null(criterion) && is.null(interest) && is.null(prior) && is.null(n_prior) && is.null(n)) {
    return(list(label = d$criterion, order = d$order, wb = d$interest, base = d$base, prior = d$prior,
                n_prior = d$n_prior, n = d$n))
  }
  same_criterion <- is.null(criterion)
  if (same_criterion) criterion <- if (d$criterion %in% c("D", "A", "I", "c")) d$criterion else d$order
  if (is.null(interest) && !identical(criterion, "I") && (same_criterion || d$criterion != "I")) {
    interest <- d$interest
  }
  if (is.null(prior)) {
    prior <- d$prior
    if (is.null(n_prior)) n_prior <- d$n_prior
  } else if (is.null(n_prior) && inherits(prior, "quillon_design")) {
    n_prior <- d$n_prior
  }
  if (is.null(n) && !is.null(prior)) n <- d$n
  criterion_setup(d$candidates, criterion, interest, prior, n_prior, n)
}

#' Efficiency of one design against another
#'
#' The efficiency of `d` against `reference`, under the reference's
#' criterion, combinations of interest and base information:
#' \eqn{\exp(\Psi_{ref} - \Psi_d)} for D (the ratio of the determinants to the
#' power 1/h) and \eqn{\Psi_{ref}/\Psi_d} otherwise. Against an optimal
#' reference it is the efficiency of `d`; above 1 means `d` is better.
#'
#' @param d A design on the same candidate set as `reference`.
#' @param reference A design from [design()] (or [as_design()]).
#' Against a discrimination design (criterion `"T"` or `"KL"`) it is the
#' ratio of the criterion values, with the rivals refitted on `d`: any design
#' on the same candidate points can be judged, the D-optimal one among them.
#' @return A number. A compound design cannot be the reference.
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
#' efficiency(as_design(x, 1:9), design(x))
#' @export
efficiency <- function(d, reference) {
  check_design_arg(d)
  check_design_arg(reference, "reference")
  UseMethod("efficiency", reference)
}

#' @export
efficiency.quillon_design <- function(d, reference) {
  x <- reference$candidates
  gaps <- not_estimable(reference$information + reference$base, reference$interest)
  at <- space_design_locations(x, d)
  if (!is.finite(reference$value) && length(gaps)) {
    stop("'reference' is a singular design: it cannot estimate ", quote_names(gaps),
         ", so no efficiency is measured against it.", call. = FALSE)
  }
  engine <- engine_at(x, at)
  info <- design_information(engine, seq_along(d$weight), d$weight, x$parameters)
  cert <- design_certificate(engine, reference$order, reference$interest, reference$base, seq_along(d$weight),
                             d$weight, info, sensitivities = FALSE)
  if (length(cert$not_estimable) && !is.finite(cert$value)) {
    warning(sprintf(paste("'d' is a singular design under the reference's criterion: it cannot estimate %s;",
                          "its efficiency is 0."),
                    quote_names(cert$not_estimable)), call. = FALSE)
    return(0)
  }
  if (reference$order == 0L) exp(reference$value - cert$value) else reference$value / cert$value
}

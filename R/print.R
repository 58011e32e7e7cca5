# Printing, summarising and converting designs and candidate sets. print()
# of a design shows in turn the pieces design_title(), print_support(),
# print_value(), print_certificate(), print_stage() and the status; each is
# an S3 generic, so a kind of design overrides only the pieces that differ
# (see R/design-class.R).

# The criterion in words, from the label a design carries.
criterion_title <- function(label) {
  switch(label,
         D = "D-optimal",
         A = "A-optimal",
         I = "I-optimal",
         c = "c-optimal",
         if (startsWith(label, "phi_")) sprintf("phi_p-optimal (p = %s)", substring(label, 5L)) else
           sprintf("%s-optimal", label))
}

# Numbers of one column, formatted together, with values within rounding of
# zero (against `scale`, the size of the column's values) shown as 0;
# anything else as text.
format_column <- function(v, digits, scale = max(abs(v[is.finite(v)]), 0), zap = 1e-10) {
  if (!is.numeric(v)) return(format(as.character(v)))
  v[is.finite(v) & abs(v) <= zap * scale] <- 0
  format(signif(v, digits), digits = digits, drop0trailing = TRUE, trim = FALSE)
}

# Numbers in fixed notation to a resolution `tol`: as many decimals as
# resolve it, values within it of 0 as 0, and the trailing zeros that every
# entry shares dropped, so that the column keeps one number of decimals.
format_fixed <- function(v, tol) {
  places <- max(0L, min(10L, as.integer(ceiling(-log10(tol)))))
  v[is.finite(v) & abs(v) < tol] <- 0
  out <- formatC(v, format = "f", digits = places)
  fin <- is.finite(v)
  while (places > 0L && all(endsWith(out[fin], "0"))) {
    places <- places - 1L
    out[fin] <- substr(out[fin], 1L, nchar(out[fin]) - if (places == 0L) 2L else 1L)
  }
  format(out, justify = "right")
}

# Weights in fixed notation, with the fewest decimals (at least 4, at most 8)
# that show the smallest weight to two significant digits and let the
# printed weights add up to their total within one unit of the last decimal.
format_weights <- function(w, total = sum(w)) {
  w <- as.numeric(w)
  places <- 4L
  small <- if (any(w > 0)) min(w[w > 0]) else 1
  while (places < 8L && (small < 10^(1 - places) ||
                         abs(sum(round(w, places)) - total) > 10^-places * (1 + 1e-9))) {
    places <- places + 1L
  }
  formatC(round(w, places), format = "f", digits = places)
}

# The largest sensitivity, 0 when it is within rounding of zero against the
# size of the criterion (h for D, the value otherwise).
format_sensitivity <- function(x, digits = 3) {
  d <- x$max_sensitivity
  size <- max(1, NROW(x$interest), if (is.numeric(x$value) && is.finite(x$value)) abs(x$value))
  if (is.numeric(d) && length(d) == 1L && is.finite(d) && abs(d) <= 1e-10 * size) d <- 0
  format(d, digits = digits)
}

# A lower bound, rounded down to six decimals so that it stays a lower bound.
format_bound <- function(b) {
  if (length(b) != 1L || is.na(b)) return("NA")
  sprintf("%.6f", floor(b * 1e6 + 1e-6) / 1e6)
}

# The kind of design in words, as in "D-optimal design".
design_title <- function(x) UseMethod("design_title")

#' @exportS3Method
design_title.quillon_design <- function(x) criterion_title(x$criterion)

# The kind and the space of a design in words, as in "D-optimal continuous"
# (the heading of print() and plot()).
design_heading <- function(x) UseMethod("design_heading")

#' @exportS3Method
design_heading.quillon_design <- function(x) paste0(design_title(x), space_title(x$candidates), " design")

# A design the user gave is not optimal for anything: it is headed as such.
#' @exportS3Method
design_heading.quillon_given_design <- function(x) sprintf("Design given by the user, %s-criterion", x$criterion)

# The support table: the support's location columns (on a finite set the
# candidate row and the design variables, on a region its coordinates) and
# its weight.
print_support <- function(x, digits, max_points) UseMethod("print_support")

#' @exportS3Method
print_support.quillon_design <- function(x, digits, max_points) {
  show <- print_support_table(x, "weight", format_weights(x$weight), digits, max_points)
  if (length(show) < nrow(x$points)) {
    cat(sprintf("... and %d more support points (weight %s); as.data.frame() gives them all.\n",
                nrow(x$points) - length(show), format(sum(x$weight[-show]), digits = 4)))
  }
  space_support_note(x$candidates, x)
}

# The table of a design's support: the columns of its space
# (space_support_columns()) and one column of amounts (`values`, already
# formatted, named `amount`), for the first `max_points` points; returns the
# rows shown.
print_support_table <- function(x, amount, values, digits, max_points) {
  pts <- x$points
  vars <- setdiff(names(pts), amount)
  show <- space_print_order(x$candidates, x)[seq_len(min(nrow(pts), max_points))]
  cols <- c(space_support_columns(x$candidates, x, vars, show, digits), stats::setNames(list(values[show]), amount))
  tab <- do.call(cbind, cols)
  colnames(tab) <- names(cols)
  rownames(tab) <- rep("", length(show))
  print(tab, quote = FALSE, right = TRUE)
  show
}

# Names of the combinations of interest when they are not all the parameters
# (the I-criterion's combinations are internal: it is about predictions).
interest_note <- function(x) {
  wb <- x$interest
  pars <- colnames(wb)
  if (identical(x$criterion, "I")) return(NULL)
  if (is.null(wb) || (nrow(wb) == ncol(wb) && isTRUE(all.equal(unname(wb), diag(ncol(wb)))))) return(NULL)
  nm <- rownames(wb)
  if (is.null(nm)) nm <- paste0("combination ", seq_len(nrow(wb)))
  paste(nm, collapse = ", ")
}

#' Print, summarise and convert an optimal design
#'
#' `print()` shows the support of a design as a table (candidate row, design
#' variables, weight) followed by the criterion, its value, the certified
#' lower bound on the efficiency and why the computation stopped.
#' `summary()` adds the condition number of the information matrix, the
#' standard errors of the combinations of interest and the details of the
#' stop. `as.data.frame()` returns the support as a data frame.
#'
#' The efficiency bound follows from the equivalence theorem: no design on
#' the candidate set is better than the printed design by more than this
#' factor. The criterion value is a loss (smaller is better): for D it is
#' \eqn{\log\det(V)/h}, otherwise \eqn{(\mathrm{tr}\, V^p / h)^{1/p}}, with
#' \eqn{V = K (M + B)^{-1} K'}, \eqn{K} the \eqn{h} combinations of interest
#' (`x$interest`), \eqn{M} the design's information per observation and
#' \eqn{B} the base information from earlier observations (`x$base`).
#'
#' The standard errors in `summary()` are \eqn{\sqrt{\mathrm{diag}(V)}}: those
#' of the estimated combinations from a single observation with unit error
#' variance. With \eqn{n} observations of the design and error standard
#' deviation \eqn{\sigma} they are \eqn{\sigma/\sqrt{n}} times these. When
#' \eqn{M + B} is singular (a c-optimal design, for instance) they are taken
#' from its pseudo-inverse, and are `NA` for combinations the design cannot
#' estimate. For an I-optimal design they are those of the parameters.
#'
#' @param x,object A design from [design()] or [as_design()].
#' @param digits Significant digits of the design variables.
#' @param max_points Largest number of support points printed.
#' @param row.names,optional Ignored (the rows are numbered 1, 2, ...).
#' @param ... Ignored.
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `summary.quillon_design`: a list with `design` (the design),
#'   `condition_number` (of \eqn{M + B}, exactly: the ratio of its largest
#'   to its smallest singular value, `Inf` when singular), `standard_errors` (named by the combinations of interest),
#'   `iterations`, `max_sensitivity`, `efficiency`, `status` and `converged`.
#'   `as.data.frame()` returns one row per support point: `index` (the row of
#'   the candidate set), the design variables and `weight`.
#' @seealso [design()], [plot.quillon_design()], [sensitivity()],
#'   [round_design()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' d <- design(x)
#' d
#' summary(d)
#' as.data.frame(d)
#' @export
print.quillon_design <- function(x, digits = 4, max_points = 50, ...) {
  k <- length(x$index)
  cat(sprintf("%s: %d support point%s\n\n", design_heading(x), k, if (k == 1L) "" else "s"))
  print_support(x, digits, max_points)
  cat("\n")
  print_value(x)
  print_certificate(x)
  print_stage(x)
  if (length(x$status) && nzchar(x$status)) cat("Status: ", x$status, "\n", sep = "")
  invisible(x)
}

# The criterion and its value.
print_value <- function(x) UseMethod("print_value")

#' @exportS3Method
print_value.quillon_design <- function(x) {
  note <- interest_note(x)
  if (!is.null(note)) cat("Combinations of interest: ", note, "\n", sep = "")
  cat(sprintf("Criterion %s, value %s (smaller is better)\n  %s\n", x$criterion, format(x$value, digits = 6),
              criterion_meaning(x)))
  if (identical(x$order, 0L)) {
    cat(sprintf("  determinant per %s %s = %s (larger is better)\n",
                if (is.null(note)) "parameter" else "combination of interest",
                if (is.null(note) && !any(x$base != 0)) "det(M)^(1/m)" else "det(V)^(-1/h)",
                format(exp(-x$value), digits = 6)))
  }
}

# What the criterion value of a design is, in words; V is the covariance of
# the estimates per observation.
criterion_meaning <- function(x) {
  h <- NROW(x$interest)
  what <- if (is.null(interest_note(x))) "the parameters" else "the combinations of interest"
  switch(x$criterion,
         D = sprintf("log det(V) / %d, V the covariance of %s per observation", h, what),
         A = sprintf("tr(V) / %d, the mean variance of %s per observation", h, what),
         I = sprintf("the mean variance of the predicted mean over %s per observation (%s), divided by %d",
                     space_domain(x$candidates), format(x$value * h, digits = 6), h),
         c = "the variance of the estimated combination of interest per observation",
         sprintf("(tr(V^%d) / %d)^(1/%d), V the covariance of %s per observation", x$order, h, x$order, what))
}

# The certified efficiency bound.
print_certificate <- function(x) UseMethod("print_certificate")

#' @exportS3Method
print_certificate.quillon_design <- function(x) {
  cat(sprintf("Efficiency >= %s (largest sensitivity %s)\n", format_bound(x$efficiency), format_sensitivity(x)))
  if (!is.null(x$interest) && !is.null(x$information)) {
    gaps <- not_estimable(x$information + x$base, x$interest)
    if (length(gaps)) {
      S <- x$information + x$base
      cat(sprintf("Singular design (information of rank %d of %d): it cannot estimate %s%s.\n",
                  sum(scaled_spectrum(S)$keep), nrow(S), quote_names(gaps),
                  if (!is.finite(x$value)) " (criterion value Inf, efficiency 0)" else ""))
    }
  }
}

# The stage a design continues, when it was planned after earlier runs.
print_stage <- function(x) UseMethod("print_stage")

#' @exportS3Method
print_stage.quillon_design <- function(x) {
  if (!is.null(x$n_prior) || !is.null(x$n)) {
    new <- if (is.null(x$n)) "New runs" else sprintf("%s runs", format(x$n))
    earlier <- if (is.null(x$n_prior)) "earlier runs whose information was given as a matrix ('prior')" else
      sprintf("%s earlier runs", format(x$n_prior))
    cat(sprintf("Stage: %s planned after %s\n", new, earlier))
  }
}

# The standard errors sqrt(diag(V)), V = interest inv(information + base)
# interest', from the generalised inverse when the matrix is singular, with
# NA for the combinations it cannot estimate (R/estimability.R).
# The I-criterion's combinations are internal: its standard errors are those
# of the parameters.
interest_covariance <- function(x) {
  wb <- x$interest
  if (identical(x$criterion, "I")) wb <- matrix(diag(1, ncol(wb)), ncol(wb), dimnames = list(colnames(x$information), NULL))
  est <- estimability(x$information + x$base, wb)
  se <- if (length(est$values)) sqrt(pmax(diag(estimable_covariance(est)), 0)) else rep(NA_real_, nrow(wb))
  se[!est$estimable] <- NA_real_
  names(se) <- rownames(wb)
  se
}

# Exact 2-norm condition number, from the singular values; Inf when singular
# (kappa(exact = TRUE) leaves zero singular values out).
condition_number <- function(S) {
  s <- svd(S, nu = 0L, nv = 0L)$d
  if (!length(s) || min(s) <= 0) return(Inf)
  max(s) / min(s)
}

#' @rdname print.quillon_design
#' @export
summary.quillon_design <- function(object, ...) {
  structure(c(list(design = object), summary_details(object),
              list(iterations = object$iterations, max_sensitivity = object$max_sensitivity,
                   efficiency = object$efficiency, status = object$status, converged = object$converged)),
            class = "summary.quillon_design")
}

# What summary() adds to print(): a list of named pieces that
# print.summary.quillon_design() shows when they are there.
summary_details <- function(object) UseMethod("summary_details")

#' @exportS3Method
summary_details.quillon_design <- function(object) {
  c(list(condition_number = condition_number(object$information + object$base),
         standard_errors = interest_covariance(object)),
    space_summary(object$candidates))
}

#' @rdname print.quillon_design
#' @export
print.summary.quillon_design <- function(x, digits = 4, max_points = 50, ...) {
  print(x$design, digits = digits, max_points = max_points)
  if (!is.null(x$condition_number)) {
    cat(sprintf("\nCondition number of the information matrix: %s\n", format(x$condition_number, digits = 4)))
  }
  se <- x$standard_errors
  if (!is.null(x$runs_standard_errors)) {
    se <- x$runs_standard_errors
    cat(sprintf("\nStandard errors from its %s runs (error standard deviation 1; multiply by sigma):\n",
                format(x$total_runs)))
  } else if (!is.null(se)) {
    cat("\nStandard errors per observation (unit error variance; divide by sqrt(n) for n runs):\n")
  }
  if (!is.null(se)) {
    tab <- matrix(format(se, digits = digits), nrow = 1L, dimnames = list("", names(se)))
    print(tab, quote = FALSE, right = TRUE)
    if (anyNA(se)) cat("(NA: not estimable from this design)\n")
  }
  cat(sprintf("\nIterations: %s   largest sensitivity: %s   converged: %s\n", format(x$iterations),
              format_sensitivity(x$design), format(x$converged)))
  invisible(x)
}

#' @rdname print.quillon_design
#' @export
as.data.frame.quillon_design <- function(x, row.names = NULL, optional = FALSE, ...) {
  labels <- space_labels(x$candidates, x)
  out <- if (length(labels)) data.frame(labels, x$points, check.names = FALSE) else x$points
  rownames(out) <- NULL
  out
}

# The first line of a candidate set's print(): what the points are.
candidates_heading <- function(x) UseMethod("candidates_heading")

#' @exportS3Method
candidates_heading.quillon_candidates <- function(x) {
  N <- nrow(x$points)
  paste0(sprintf("Candidate set: %s point%s", format(N, big.mark = ","), if (N == 1L) "" else "s"),
         if (length(x$variables)) paste(" in", paste(x$variables, collapse = ", ")))
}

#' Print a candidate set
#'
#' Shows how many candidate points there are, the design variables, the
#' parameters and the kind of model: linear, nonlinear (linearised at
#' `theta`), generalised linear (with its family and `theta`) or given by
#' point information matrices.
#'
#' @param x A candidate set from [candidates()].
#' @param ... Ignored.
#' @return `x`, invisibly.
#' @seealso [candidates()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' x
#' @export
print.quillon_candidates <- function(x, ...) {
  cat(candidates_heading(x), "\n", sep = "")
  m <- length(x$parameters)
  cat(sprintf("Parameters (%d): %s\n", m, paste(x$parameters, collapse = ", ")))
  model <- describe_model(x$model)
  kind <- switch(x$kind,
                 linear = "linear",
                 nonlinear = "nonlinear, locally optimal",
                 glm = paste0("generalised linear, ", describe_family(x$family), ", locally optimal"),
                 information = sprintf("given by point information matrices, %d x %d per candidate", m, m),
                 x$kind)
  cat("Model: ", if (!is.null(model)) paste0(model, " "), "(", kind, ")\n", sep = "")
  if (!is.null(x$theta) && x$kind %in% c("nonlinear", "glm")) {
    th <- x$theta
    nm <- names(th)
    if (is.null(nm)) nm <- x$parameters[seq_along(th)]
    values <- vapply(as.numeric(th), format, character(1), digits = 4)
    cat("  at theta: ", paste(nm, values, sep = " = ", collapse = ", "), "\n", sep = "")
  }
  if (!is.null(x$weights)) cat("Each point's information is multiplied by its weight (efficiency function).\n")
  invisible(x)
}

describe_model <- function(model) {
  if (is.null(model)) return(NULL)
  if (inherits(model, "formula")) return(paste(deparse(model, width.cutoff = 500L), collapse = " "))
  if (is.function(model)) return("mean given as a function(data, theta)")
  NULL
}

describe_family <- function(family) {
  if (is.function(family)) family <- tryCatch(family(), error = function(e) NULL)
  if (inherits(family, "family")) return(sprintf("%s family with %s link", family$family, family$link))
  if (is.character(family)) return(paste(family[1L], "family"))
  "family not given"
}

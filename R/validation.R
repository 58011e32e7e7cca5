# Argument checks shared by the exported functions: each stops with a message
# that names the argument and says what is expected, and returns the value
# (converted where that helps) invisibly.

check_candidates_arg <- function(x, name = "x") {
  if (!inherits(x, "quillon_candidates")) {
    stop(sprintf("'%s' must be a candidate set from candidates().", name), call. = FALSE)
  }
  invisible(x)
}

check_design_arg <- function(d, name = "d", information = TRUE) {
  if (!inherits(d, "quillon_design")) {
    stop(sprintf("'%s' must be a design from design() or as_design(), not %s.", name, describe_class(d)),
         call. = FALSE)
  }
  validate_design(d, name, information)
  invisible(d)
}

# A design object altered after it was made must still be whole: a support of
# distinct locations of its space (R/design-space.R), weights summing to 1, and (unless `information` is
# FALSE, for uses of the support alone) the information of that support.
# Anything else stops here, before it reaches the engine. A kind of design
# whose fields differ gives its own method.
validate_design <- function(d, name = "d", information = TRUE) UseMethod("validate_design")

#' @exportS3Method
validate_design.quillon_design <- function(d, name = "d", information = TRUE) {
  broken <- function(what) {
    stop(sprintf("'%s' is not a valid design: %s. Make designs with design() or as_design().", name, what),
         call. = FALSE)
  }
  x <- d$candidates
  if (!inherits(x, "quillon_candidates")) broken("its $candidates is not a candidate set from candidates()")
  m <- length(x$parameters)
  index <- d$index
  at <- space_check_support(x, d, broken)
  w <- d$weight
  if (!is.numeric(w) || length(w) != length(index)) broken("its $weight must have one entry per support point")
  if (any(!is.finite(w)) || any(w < 0)) broken("its $weight must be finite and non-negative")
  if (abs(sum(w) - 1) > 1e-6) broken(sprintf("its $weight must sum to 1, not %s", format(sum(w), digits = 8)))
  for (f in c("information", "base")) {
    v <- d[[f]]
    if (is.null(v) && f == "base") next
    if (!is.numeric(v) || !is.matrix(v) || !all(dim(v) == c(m, m)) || any(!is.finite(v))) {
      broken(sprintf("its $%s must be a finite %d x %d matrix", f, m, m))
    }
  }
  if (!is.null(d$interest) && (!is.numeric(d$interest) || !is.matrix(d$interest) || ncol(d$interest) != m ||
                               !nrow(d$interest) || nrow(d$interest) > m || any(!is.finite(d$interest)))) {
    broken(sprintf("its $interest must be a finite matrix of 1 to %d rows and %d columns", m, m))
  }
  if (!is.null(d$interest) && !(is.numeric(d$order) && length(d$order) == 1L && is.finite(d$order))) {
    broken("its $order must be a single number")
  }
  if (!information) return(invisible(d))
  info <- information_at(x, at, as.numeric(w))
  if (max(abs(info - d$information)) > 1e-8 * max(1, max(abs(info)))) {
    broken("its $information is not that of its support and weights")
  }
  invisible(d)
}

check_control <- function(control) {
  if (!inherits(control, "quillon_control")) stop("'control' must come from design_control().", call. = FALSE)
  invisible(control)
}

check_tol <- function(tol) {
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol)) stop("'tol' must be a single number.", call. = FALSE)
  invisible(tol)
}

check_count <- function(value, name, zero_ok = FALSE) {
  ok <- is.numeric(value) && length(value) == 1L && is.finite(value) && (value > 0 || zero_ok && value == 0)
  if (!ok) stop(sprintf("'%s' must be a single positive number of observations.", name), call. = FALSE)
  as.numeric(value)
}

# A whole number of runs n >= 1, given as the argument `name`.
check_runs <- function(n, name = "n") {
  if (missing(n)) stop(sprintf("'%s', the number of runs, is missing.", name), call. = FALSE)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || !is.finite(n) || n < 1 || n != round(n) ||
      n > .Machine$integer.max) {
    shown <- if (is.numeric(n) && length(n) == 1L) format(n) else describe_value(n)
    stop(sprintf("'%s' must be a single positive whole number of runs, not ", name), shown, ".", call. = FALSE)
  }
  as.integer(n)
}

# Methods take `...` for their generic; nothing may arrive there.
check_no_dots <- function(...) {
  if (...length()) {
    given <- names(list(...)) %||% rep("", ...length())
    given[!nzchar(given)] <- "(unnamed)"
    stop(sprintf("unused argument(s) %s.", quote_names(given)), call. = FALSE)
  }
  invisible(TRUE)
}

# Argument checks shared by the exported functions: each stops with a message
# that names the argument and says what is expected, and returns the value
# (converted where that helps) invisibly.

check_candidates_arg <- function(x, name = "x") {
  if (!inherits(x, "quillon_candidates")) {
    stop(sprintf("'%s' must be a candidate set from candidates().", name), call. = FALSE)
  }
  invisible(x)
}

check_design_arg <- function(d, name = "d") {
  if (!inherits(d, "quillon_design")) {
    stop(sprintf("'%s' must be a design from design() or as_design(), not %s.", name, describe_class(d)),
         call. = FALSE)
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

# A whole number of runs n >= 1.
check_runs <- function(n) {
  if (missing(n)) stop("'n', the number of runs, is missing.", call. = FALSE)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || !is.finite(n) || n < 1 || n != round(n) ||
      n > .Machine$integer.max) {
    shown <- if (is.numeric(n) && length(n) == 1L) format(n) else describe_value(n)
    stop("'n' must be a single positive whole number of runs, not ", shown, ".", call. = FALSE)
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

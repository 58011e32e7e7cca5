# Matching design points to candidate points: one rule for when two values
# of a design variable are the same point (numbers within 1e-8 relative,
# anything else as text), used to find a user's support among the
# candidates and to check that objectives share their candidates.

# Elementwise: are the values `a` and `b` of one variable the same? NA only
# matches NA.
same_values <- function(a, b) {
  same <- if (is.numeric(a) && is.numeric(b)) {
    abs(a - b) <= 1e-8 * (1 + pmax(abs(a), abs(b)))
  } else {
    as.character(a) == as.character(b)
  }
  same[is.na(same)] <- FALSE
  same | (is.na(a) & is.na(b))
}

# The candidate row of every row of the data frame `points`.
match_points <- function(x, points) {
  vars <- x$variables
  missing_vars <- setdiff(vars, names(points))
  if (length(missing_vars)) {
    stop(sprintf("'points' lacks the design variable(s) %s.", quote_names(missing_vars)), call. = FALSE)
  }
  if (nrow(points) == 0L) stop("'points' has no rows.", call. = FALSE)
  cand <- x$points[, vars, drop = FALSE]
  rows <- integer(nrow(points))
  for (i in seq_len(nrow(points))) {
    hit <- rep(TRUE, nrow(cand))
    for (v in vars) hit <- hit & same_values(cand[[v]], points[[v]][i]) & !is.na(cand[[v]])
    found <- which(hit)
    if (length(found) == 0L) {
      stop(sprintf("row %d of 'points' (%s) is not a candidate point.", i,
                   paste(vars, vapply(vars, function(v) format(points[[v]][i]), ""), sep = " = ", collapse = ", ")),
           call. = FALSE)
    }
    rows[i] <- found[1L]
  }
  rows
}

# All objectives must be on the same candidate points, row for row.
check_same_points <- function(objs) {
  first <- objs[[1L]]$candidates$points
  for (k in seq_along(objs)[-1L]) {
    other <- objs[[k]]$candidates$points
    what <- sprintf("objectives %s and %s", quote_names(names(objs)[1L]), quote_names(names(objs)[k]))
    if (nrow(other) != nrow(first)) {
      stop(sprintf("%s are on different candidate sets (%d and %d points); all objectives must use the same points.",
                   what, nrow(first), nrow(other)), call. = FALSE)
    }
    common <- intersect(names(first), names(other))
    if (length(common) == 0L) {
      stop(sprintf("%s share no candidate variable, so their points cannot be matched.", what), call. = FALSE)
    }
    for (v in common) {
      row <- which(!same_values(first[[v]], other[[v]]))[1L]
      if (!is.na(row)) {
        stop(sprintf(paste("%s are on different candidate points: variable '%s' differs at row %s;",
                           "all objectives must use the same points in the same order."), what, v, row),
             call. = FALSE)
      }
    }
  }
  invisible(TRUE)
}

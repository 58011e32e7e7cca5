# Efficient rounding of an approximate design into an exact design.

#' Round an approximate design into an exact design of n runs
#'
#' Turns the weights of an approximate design into whole numbers of runs by
#' the efficient rounding of Pukelsheim and Rieder (1992). With \eqn{l}
#' support points and weights \eqn{w_i}, every point first gets
#' \eqn{n_i = \lceil \max(n - l/2, 0)\, w_i \rceil} runs; then, while the
#' total is below \eqn{n}, a run is added to a point with the smallest
#' \eqn{n_j / w_j}, and while it is above \eqn{n}, a run is removed from a
#' point with the largest \eqn{(n_j - 1) / w_j}. Ties in adding a run go to
#' the point with the larger weight, ties in taking one away to the point
#' with the smaller weight (so the points that matter most keep their runs),
#' then to the earlier support point.
#'
#' The result makes the smallest ratio \eqn{n_i / (n w_i)} as large as any
#' allocation of \eqn{n} runs can, so its efficiency relative to the
#' approximate design is at least that ratio for every criterion that
#' depends on the information matrix in the usual (isotonic, homogeneous)
#' way. When \eqn{n} is smaller than the number of support points some
#' points get no run: the larger weights are served first.
#'
#' @param d A design from [design()] or [as_design()].
#' @param n The number of runs: a single positive whole number.
#' @return A data frame (class `quillon_rounding`) with the support points
#'   that get at least one run (points with no run are left out), in the
#'   design variables, and an integer column `count` summing to `n`. Row
#'   names are the rows of the candidate set. `attr(, "efficiency")` is the
#'   efficiency of the rounded design (weights `count / n`) against `d` under
#'   `d`'s criterion, which `print` shows; rounding is not optimisation:
#'   [design()] with `runs = n` finds the best exact design.
#' @references Pukelsheim, F. and Rieder, S. (1992). Efficient rounding of
#'   approximate designs. *Biometrika* 79, 763--770.
#' @seealso [design()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' d <- design(x, criterion = "A")   # weights 1/4, 1/2, 1/4
#' round_design(d, 4)                # 1, 2, 1 runs
#' round_design(d, 10)
#' @export
round_design <- function(d, n) {
  check_design_arg(d, information = FALSE)
  n <- check_runs(n)
  count <- efficient_counts(as.numeric(d$weight), n)
  out <- d$points[, setdiff(names(d$points), "weight"), drop = FALSE]
  out$count <- count
  out <- out[count > 0L, , drop = FALSE]
  attr(out, "efficiency") <- rounding_efficiency(d, count, n)
  class(out) <- c("quillon_rounding", class(out))
  out
}

# Efficiency of the rounded design (weights count / n on d's support) against
# d, under d's criterion and base information; 0 when the rounded design
# cannot estimate what d estimates. Each kind of design gives its own.
rounding_efficiency <- function(d, count, n) UseMethod("rounding_efficiency")

#' @exportS3Method
rounding_efficiency.quillon_design <- function(d, count, n) {
  if (is.null(d$candidates$engine) || is.null(d$order) || is.null(d$interest)) return(NA_real_)
  e <- engine_at(d$candidates, support_at(d))
  support <- seq_along(d$weight)
  keep <- count > 0L
  value <- function(index, weight) {
    criterion_cpp(d$order, as.integer(index), as.numeric(weight), e$matrix_mode, e$matrix, d$interest, d$base)
  }
  rounded <- value(support[keep], count[keep] / n)
  reference <- value(support, d$weight / sum(d$weight))
  information <- design_information(e, support[keep], count[keep] / n, d$candidates$parameters) + d$base
  estimable <- estimable_by(information, d$interest)
  if (!estimable || !is.finite(rounded) || !is.finite(reference)) return(0)
  eff <- if (d$order == 0L) exp(reference - rounded) else reference / rounded
  if (!is.finite(eff) || eff < 0) 0 else eff
}

#' @export
print.quillon_rounding <- function(x, ...) {
  eff <- attr(x, "efficiency")
  print(structure(x, class = setdiff(class(x), "quillon_rounding"), efficiency = NULL), ...)
  if (!is.null(eff) && !is.na(eff)) {
    cat(sprintf("Efficiency against the approximate design: %s (%d runs).\n", format(eff, digits = 4),
                sum(x$count)))
  }
  invisible(x)
}

# Counts n_i for weights w and n runs.
efficient_counts <- function(w, n) {
  l <- length(w)
  if (l == 0L) stop("The design has no support points.", call. = FALSE)
  if (anyNA(w) || any(w < 0) || sum(w) <= 0) stop("The design's weights must be non-negative and not all zero.",
                                                  call. = FALSE)
  w <- w / sum(w)
  first <- max(n - l / 2, 0) * w
  # A product that is a whole number up to rounding counts as that number.
  count <- as.integer(ceiling(first - 1e-9 * pmax(first, 1)))
  pick <- function(ratio, best, larger) {
    # Points whose ratio ties the best one, then the larger (adding) or the
    # smaller (taking away) weight, then the first.
    tied <- which(abs(ratio - best) <= 1e-10 * max(abs(best), 1) | ratio == best)
    tied <- if (larger) tied[w[tied] >= max(w[tied]) * (1 - 1e-10)] else tied[w[tied] <= min(w[tied]) * (1 + 1e-10)]
    tied[1L]
  }
  total <- sum(count)
  if (total < n) {
    ratio <- count / w
    ratio[!(w > 0)] <- Inf
    for (step in seq_len(n - total)) {
      j <- pick(ratio, min(ratio), larger = TRUE)
      count[j] <- count[j] + 1L
      ratio[j] <- count[j] / w[j]
    }
  } else if (total > n) {
    ratio <- (count - 1) / w
    ratio[!(count > 0L & w > 0)] <- -Inf
    for (step in seq_len(total - n)) {
      j <- pick(ratio, max(ratio), larger = FALSE)
      count[j] <- count[j] - 1L
      ratio[j] <- if (count[j] > 0L && w[j] > 0) (count[j] - 1) / w[j] else -Inf
    }
  }
  count
}

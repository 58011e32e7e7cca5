# Criteria, combinations of interest and base information: what design(),
# verify() and efficiency() hand to the engine.
#
# A criterion set-up is a list with
#   label  "D", "A", "I", "c" or "phi_<p>"
#   order  the engine's integer order p (0 = D, 1 = A; I and c use 1)
#   wb     the h x m matrix of combinations of interest
#   base   the m x m base information per observation of this stage
#   prior, n_prior, n  the stage arguments as given

criterion_setup <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL) {
  crit <- parse_criterion(criterion)
  pars <- x$parameters
  m <- length(pars)
  if (crit$label == "I") {
    if (!is.null(interest)) {
      stop("'interest' is not used with criterion \"I\": it averages the prediction variance over the candidates.",
           call. = FALSE)
    }
    wb <- root_of(x$engine$mean_information)
    rownames(wb) <- paste0("I", seq_len(nrow(wb)))
  } else if (crit$label == "c") {
    if (is.null(interest)) {
      stop("criterion \"c\" needs 'interest': one parameter name or a numeric vector of coefficients.",
           call. = FALSE)
    }
    wb <- interest_matrix(interest, pars)
    if (nrow(wb) != 1L) {
      stop("criterion \"c\" takes one combination of interest; for several, use \"A\" or \"D\".", call. = FALSE)
    }
  } else {
    wb <- interest_matrix(interest, pars)
  }
  colnames(wb) <- pars
  check_interest_rank(wb, crit$order)
  base <- base_information(x, prior, n_prior, n)
  check_estimable(x, wb, base)
  check_order_range(x, crit, wb, base)
  list(label = crit$label, order = crit$order, wb = wb, base = base, prior = prior, n_prior = n_prior, n = n)
}

parse_criterion <- function(criterion) {
  if (length(criterion) != 1L || is.na(criterion)) {
    stop("'criterion' must be one of \"D\", \"A\", \"I\", \"c\" or an integer order p >= -1.", call. = FALSE)
  }
  if (is.character(criterion)) {
    key <- toupper(criterion)
    if (key %in% c("D", "A", "I")) return(list(label = key, order = if (key == "D") 0L else 1L))
    if (key == "C") return(list(label = "c", order = 1L))
    stop(sprintf("unknown 'criterion' \"%s\": use \"D\", \"A\", \"I\", \"c\" or an integer order p >= -1.",
                 criterion), call. = FALSE)
  }
  if (!is.numeric(criterion) || !is.finite(criterion) || criterion != round(criterion)) {
    stop("'criterion' as a number must be a whole-number order p of the phi_p family (0 is D, 1 is A).",
         call. = FALSE)
  }
  if (criterion < -1) {
    stop(sprintf(paste("'criterion' = %d is refused: below order -1 the criterion is not concave, so no design",
                       "could be certified optimal (the low-level appro_opt_cpp() still accepts it)."), criterion),
         call. = FALSE)
  }
  if (criterion > 1e6) stop("'criterion' order is too large.", call. = FALSE)
  p <- as.integer(criterion)
  if (p == 0L) return(list(label = "D", order = 0L))
  if (p == 1L) return(list(label = "A", order = 1L))
  list(label = paste0("phi_", p), order = p)
}

# Rows of the combinations of interest, columns in the order of `pars`.
interest_matrix <- function(interest, pars) {
  m <- length(pars)
  if (is.null(interest)) return(matrix(diag(1, m), m, m, dimnames = list(pars, NULL)))
  if (is.character(interest)) {
    if (!length(interest)) stop("'interest' names no parameter: give at least one, or leave it out for all.",
                                call. = FALSE)
    if (anyNA(interest) || anyDuplicated(interest)) {
      stop("'interest' must name each parameter at most once.", call. = FALSE)
    }
    unknown <- setdiff(interest, pars)
    if (length(unknown)) {
      stop(sprintf("'interest' names %s, not a parameter of the model (parameters: %s).",
                   quote_names(unknown), quote_names(pars)), call. = FALSE)
    }
    wb <- diag(1, m, m)[match(interest, pars), , drop = FALSE]
    rownames(wb) <- interest
    return(wb)
  }
  if (!is.numeric(interest)) {
    stop("'interest' must be parameter names or a numeric matrix of linear combinations.", call. = FALSE)
  }
  if (!is.matrix(interest)) {
    nm <- names(interest)
    interest <- matrix(interest, nrow = 1L, dimnames = list(NULL, nm))
  }
  if (nrow(interest) == 0L) stop("'interest' has no rows.", call. = FALSE)
  if (nrow(interest) > m) {
    stop(sprintf(paste("'interest' has %d rows but the model has %d parameters: there can be at most %d",
                       "linearly independent combinations of interest."), nrow(interest), m, m), call. = FALSE)
  }
  if (!is.null(colnames(interest))) {
    unknown <- setdiff(colnames(interest), pars)
    if (length(unknown)) {
      stop(sprintf("'interest' has column(s) %s, not a parameter of the model (parameters: %s).",
                   quote_names(unknown), quote_names(pars)), call. = FALSE)
    }
    full <- matrix(0, nrow(interest), m, dimnames = list(rownames(interest), pars))
    full[, colnames(interest)] <- interest
    interest <- full
  } else if (ncol(interest) != m) {
    stop(sprintf("'interest' has %d column(s) but the model has %d parameters (%s).", ncol(interest), m,
                 quote_names(pars)), call. = FALSE)
  }
  if (any(!is.finite(interest))) stop("'interest' must be finite.", call. = FALSE)
  zero <- rowSums(interest != 0) == 0
  if (any(zero)) {
    stop(sprintf("'interest' row %s is all zeros: each row must be a combination of the parameters.",
                 paste(which(zero), collapse = ", ")), call. = FALSE)
  }
  size <- abs(interest[interest != 0])
  if (max(size) > 1e100 || min(size) < 1e-100) {
    stop(paste("'interest' has entries beyond 1e-100 to 1e100 in size, where the variances of the combinations",
               "cannot be held in double precision; rescale its rows."), call. = FALSE)
  }
  if (is.null(rownames(interest))) rownames(interest) <- combination_names(interest, pars)
  storage.mode(interest) <- "double"
  interest
}

# For D and the orders below 1 the covariance of the combinations must be
# nonsingular wherever they are estimable: their rows linearly independent.
check_interest_rank <- function(wb, order) {
  if (order > 0L || nrow(wb) == 1L) return(invisible(TRUE))
  u <- wb / sqrt(rowSums(wb^2))
  s <- svd(u, nu = 0L, nv = 0L)$d
  if (nrow(wb) > ncol(wb) || min(s) <= 1e-8 * max(s)) {
    stop(sprintf(paste("the rows of 'interest' are linearly dependent (%d rows of rank %d): under this criterion",
                       "the covariance of the combinations is singular for every design; drop the redundant rows."),
                 nrow(wb), sum(s > 1e-8 * max(s))), call. = FALSE)
  }
  invisible(TRUE)
}

# Orders of the phi_p family whose criterion cannot be held in double
# precision: the variances raised to the power p overflow (or vanish). The
# design spreading its weight over all candidates bounds the variances that
# matter (the optimum's largest is at most h^(1/p) times its largest), and the
# order is refused when that largest variance to the power p leaves fewer
# than 1e150 of room either way.
check_order_range <- function(x, crit, wb, base) {
  p <- crit$order
  if (abs(p) <= 1L) return(invisible(TRUE))
  est <- estimability(x$engine$mean_information + base, wb)
  V <- estimable_covariance(est)
  top <- max(eigen((V + t(V)) / 2, symmetric = TRUE, only.values = TRUE)$values) * nrow(wb)
  room <- abs(log10(top))
  if (!is.finite(room) || abs(p) * room > 150) {
    limit <- if (is.finite(room) && room > 0) floor(150 / room) else 1L
    stop(sprintf(paste("'criterion' = %d is too high an order for these candidates: the variances of the",
                       "combinations (about %s) to the power %d cannot be held in double precision. Use an",
                       "order of at most %d, or rescale the design variables."),
                 p, format(top / nrow(wb), digits = 3), p, max(limit, 1L)), call. = FALSE)
  }
  invisible(TRUE)
}

# Readable names of linear combinations: "x", "x - 2 * z", ...
combination_names <- function(wb, pars) {
  apply(wb, 1L, function(r) {
    nz <- which(r != 0)
    if (length(nz) == 0L) return("0")
    terms <- ifelse(r[nz] == 1, pars[nz], paste(format(r[nz], digits = 4, trim = TRUE), "*", pars[nz]))
    gsub("+ -", "- ", paste(terms, collapse = " + "), fixed = TRUE)
  })
}

# A square root R (h x m, h = rank) of a PSD matrix: R'R = A. The rank is
# decided as estimability decides it, on the matrix scaled to a unit
# diagonal (R/estimability.R), so that it does not depend on the units of the
# parameters.
root_of <- function(A) {
  if (!any(diag(A) > 0)) stop("the candidates carry no information: every point information is zero.", call. = FALSE)
  e <- scaled_spectrum(A)
  keep <- e$keep
  sweep(t(e$vectors[, keep, drop = FALSE] %*% diag(sqrt(e$values[keep]), sum(keep))), 2L, e$scale, "*")
}

# Base information per observation of this stage (the stage arguments as
# space_prior() gives them, R/design-space.R).
base_information <- function(x, prior, n_prior, n) {
  m <- length(x$parameters)
  zero <- matrix(0, m, m, dimnames = list(x$parameters, x$parameters))
  if (is.null(prior)) {
    given <- c("n_prior", "n")[c(!is.null(n_prior), !is.null(n))]
    if (length(given)) {
      one <- length(given) == 1L
      stop(sprintf(paste("%s describe%s a stage planned after earlier runs and need%s 'prior', the earlier design",
                         "or its information; without 'prior' leave %s out."),
                   paste0("'", given, "'", collapse = " and "),
                   if (one) "s" else "", if (one) "s" else "", if (one) "it" else "them"), call. = FALSE)
    }
    return(zero)
  }
  if (is.null(n)) stop("'n', the number of observations of the stage being planned, is needed with 'prior'.",
                       call. = FALSE)
  n <- check_count(n, "n")
  if (inherits(prior, "quillon_design")) {
    validate_design(prior, "prior")
    if (is.null(n_prior)) stop("'n_prior', the number of observations of the earlier design, is needed with 'prior'.",
                               call. = FALSE)
    n_prior <- check_count(n_prior, "n_prior", zero_ok = TRUE)
    if (!same_candidates(prior$candidates, x)) {
      stop("'prior' is a design on another candidate set: its points or point information differ from those of 'x'.",
           call. = FALSE)
    }
    info <- prior$information
  } else if (is.numeric(prior) && is.matrix(prior)) {
    if (!is.null(n_prior)) {
      stop("'n_prior' is only used when 'prior' is a design; a 'prior' matrix already holds the total information.",
           call. = FALSE)
    }
    if (!all(dim(prior) == c(m, m))) {
      stop(sprintf("'prior' as a matrix must be %d x %d, one row and column per parameter.", m, m), call. = FALSE)
    }
    if (any(!is.finite(prior))) stop("'prior' must be finite.", call. = FALSE)
    if (max(abs(prior - t(prior))) > 1e-8 * max(1, max(abs(prior)))) {
      stop("'prior' must be a symmetric information matrix.", call. = FALSE)
    }
    if (min(eigen((prior + t(prior)) / 2, symmetric = TRUE, only.values = TRUE)$values) <
        -1e-8 * max(1, max(abs(prior)))) {
      stop("'prior' must be positive semi-definite: an information matrix has no negative eigenvalues.",
           call. = FALSE)
    }
    info <- (prior + t(prior)) / 2
    n_prior <- 1
  } else {
    stop("'prior' must be an earlier design (from design() or as_design()) or its total information matrix.",
         call. = FALSE)
  }
  base <- info * (n_prior / n)
  dimnames(base) <- dimnames(zero)
  base
}

same_candidates <- function(a, b) {
  if (!inherits(a, "quillon_candidates") || !inherits(b, "quillon_candidates")) return(FALSE)
  if (nrow(a$points) != nrow(b$points) || !identical(a$parameters, b$parameters)) return(FALSE)
  if (!identical(dim(a$engine$matrix), dim(b$engine$matrix))) return(FALSE)
  if (a$engine$matrix_mode != b$engine$matrix_mode) return(FALSE)
  isTRUE(all.equal(a$points, b$points, check.attributes = FALSE, tolerance = 1e-10)) &&
    isTRUE(all.equal(a$engine$matrix, b$engine$matrix, check.attributes = FALSE, tolerance = 1e-10))
}

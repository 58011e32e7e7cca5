# Maximin-efficiency designs: the design whose smallest objective efficiency
# is largest.
#
# With e_k(xi) the efficiencies (concave in the design) and
# g(lambda) = max_xi sum_k lambda_k e_k(xi), the maximin value is
#   V* = max_xi min_k e_k(xi) = min_lambda g(lambda)
# (minimax theorem: the compound value is concave in xi and linear in lambda).
# g is convex, and every compound design xi_i gives a cut
# g(lambda) >= lambda' e(xi_i). The search is Kelley's cutting-plane method
# on the weights:
#   * solve the compound design xi_i for the current weights lambda_i;
#   * upper bound: g(lambda_i) <= Phi_i + max d_i (the compound bound), so
#     U = min_i (Phi_i + max d_i) >= V*;
#   * the matrix game with payoff e_k(xi_i) (rows: designs, columns:
#     objectives) has value L = min_lambda max_i lambda' e(xi_i) <= V*, its
#     column strategy is the next weights, and its row strategy mu mixes the
#     designs: by concavity the mixture sum_i mu_i xi_i has every efficiency
#     at least L.
# The run stops when the best smallest efficiency reached is within the
# target of U. Nothing relies on equalising the efficiencies, which can jump
# as the weights move: the least favourable weights may sit on a subset of
# the objectives, and the maximin design may be a mixture of compound optima.

maximin_solve <- function(objs, control, max_rounds = 60L) {
  k <- length(objs)
  labels <- names(objs)
  inner <- control
  inner$efficiency <- 1 - (1 - control$efficiency) / 4
  inner$trace <- FALSE
  lambda <- rep(1 / k, k)
  designs <- list()
  effs <- matrix(0, 0, k)
  upper <- Inf
  upper_lambda <- lambda
  best <- NULL
  iterations <- 0L
  converged <- FALSE
  init <- NULL
  for (round in seq_len(max_rounds)) {
    run <- compound_run(objs, lambda, inner, init)
    iterations <- iterations + run$iterations
    e <- component_efficiencies(objs, run$index, run$weight)
    # the engine's compound value and largest sensitivity for these weights
    # bound g(lambda) (R/bounds.R)
    u <- run$certificate$value + max(run$certificate$max_d, 0)
    if (is.finite(u) && u < upper) {
      upper <- u
      upper_lambda <- lambda
    }
    designs[[length(designs) + 1L]] <- run
    effs <- rbind(effs, e)
    game <- solve_matrix_game(effs)
    mixed <- mix_designs(designs, game$mu)
    mixed$efficiency <- component_efficiencies(objs, mixed$index, mixed$weight)
    for (cand in list(c(run, list(efficiency = e)), mixed)) {
      if (is.null(best) || min(cand$efficiency) > min(best$efficiency)) best <- cand
    }
    if (control$trace) {
      cat(sprintf("  round %d   smallest efficiency %.8f   upper bound %.8f\n", round, min(best$efficiency),
                  upper))
    }
    if (min(best$efficiency) >= control$efficiency * upper) {
      converged <- TRUE
      break
    }
    if (iterations >= control$max_iter) break
    next_lambda <- game$lambda
    if (max(abs(next_lambda - lambda)) < 1e-12) break
    lambda <- next_lambda
    init <- best$index
  }
  # The weights reported are the least favourable ones found: those of the
  # cut that gave the upper bound.
  lambda <- stats::setNames(upper_lambda, labels)
  sens <- compound_sensitivities(objs, lambda, best$index, best$weight)
  certificate <- list(value = sens$value, max_d = max(sens$d, na.rm = TRUE))
  result <- compound_result(objs, lambda, best$index, best$weight, iterations, control, certificate)
  min_eff <- min(result$components$efficiency)
  upper <- min(upper, certificate$value + max(certificate$max_d, 0))
  gap <- max(upper - min_eff, 0)
  result$criterion <- "maximin"
  result$value <- min_eff
  result$efficiency <- if (upper > 0) min(1, min_eff / upper) else 0
  result$converged <- converged || result$efficiency >= control$efficiency
  result$status <- trimws(paste(maximin_status(result$converged, control, round, min_eff, upper, gap),
                                uncertified_optima(objs)))
  result$maximin <- list(min_efficiency = min_eff, lambda = lambda, gap = gap)
  class(result) <- c("quillon_maximin_design", class(result))
  result
}

# The design that puts share mu_i on design i (supports merged).
mix_designs <- function(designs, mu) {
  index <- unlist(lapply(designs, `[[`, "index"))
  weight <- unlist(Map(function(d, m) d$weight * m, designs, mu))
  weight <- tapply(weight, index, sum)
  keep <- weight > 0
  list(index = as.integer(names(weight))[keep], weight = as.numeric(weight)[keep] / sum(weight[keep]))
}

# The value and optimal strategies of the zero-sum game with payoff A (the
# row player maximises min_k (mu' A)_k, the column player minimises
# max_i (A lambda)_i), by the simplex method on
#   max 1'z  subject to  B z <= 1, z >= 0,  B = A - min(A) + 1 > 0,
# whose optimum is 1/v' (v' the value of the shifted game), with
# lambda = z / sum(z) and mu the dual prices / their sum. Bland's rule
# prevents cycling.
solve_matrix_game <- function(A) {
  n <- nrow(A)
  k <- ncol(A)
  shift <- 1 - min(A)
  B <- A + shift
  tab <- cbind(B, diag(n), rep(1, n))
  obj <- c(rep(-1, k), rep(0, n), 0)
  basis <- k + seq_len(n)
  rhs <- k + n + 1L
  for (step in seq_len(50L * (n + k) + 100L)) {
    entering <- which(obj[seq_len(k + n)] < -1e-12)
    if (!length(entering)) break
    j <- entering[1L]
    col <- tab[, j]
    pos <- col > 1e-12
    ratio <- rep(Inf, n)
    ratio[pos] <- tab[pos, rhs] / col[pos]
    ties <- which(pos & ratio <= min(ratio) + 1e-14)
    i <- ties[which.min(basis[ties])]
    tab[i, ] <- tab[i, ] / tab[i, j]
    others <- setdiff(seq_len(n), i)
    if (length(others)) tab[others, ] <- tab[others, , drop = FALSE] - outer(tab[others, j], tab[i, ])
    obj <- obj - obj[j] * tab[i, ]
    basis[i] <- j
  }
  z <- numeric(k + n)
  z[basis] <- tab[, rhs]
  z <- pmax(z[seq_len(k)], 0)
  y <- pmax(obj[k + seq_len(n)], 0)
  list(value = 1 / sum(z) - shift, lambda = z / sum(z), mu = y / sum(y))
}

# Rival models of a discrimination design: reading `rivals`, the rival's
# mean and its derivatives at candidate points, and the fit of a rival to
# the true mean on a design (weighted least squares in closed form for a
# rival linear in its parameters; Levenberg-Marquardt (Fisher scoring for
# the Kullback-Leibler divergences) from `start` otherwise).

# The rivals as a list of rival objects, each with its name, expression,
# parameters, link and start. `vars` are the design variables (columns of
# the candidates), `points` the candidates.
read_rivals <- function(rivals, points) {
  if (is.null(rivals)) {
    stop("'rivals' is missing: a discrimination design needs at least one rival model, such as ",
         "rivals = list(linear = ~ b0 + b1 * x).", call. = FALSE)
  }
  if (inherits(rivals, "formula")) rivals <- list(rivals)
  if (!is.list(rivals) || !length(rivals)) {
    stop("'rivals' must be a named list of rival models: formulas, or list(model = , start = ).", call. = FALSE)
  }
  labels <- names(rivals) %||% rep("", length(rivals))
  labels[!nzchar(labels)] <- paste0("rival ", which(!nzchar(labels)))
  labels <- make.unique(labels)
  out <- Map(function(given, label) read_rival(given, label, points), rivals, labels)
  names(out) <- labels
  out
}

read_rival <- function(given, label, points) {
  where <- sprintf("'rivals' (%s)", label)
  if (inherits(given, "formula")) given <- list(model = given)
  if (!is.list(given) || !inherits(given$model, "formula")) {
    stop(sprintf("%s must be a one-sided formula such as ~ b0 + b1 * x, or list(model = <formula>, start = ).",
                 where), call. = FALSE)
  }
  unknown_fields <- setdiff(names(given), c("model", "start", "link"))
  if (length(unknown_fields)) {
    stop(sprintf("%s has unknown field(s) %s: it may hold 'model', 'start' and 'link'.", where,
                 quote_names(unknown_fields)), call. = FALSE)
  }
  model <- given$model
  if (length(model) != 2L) stop(sprintf("%s must be a one-sided formula (nothing left of '~').", where), call. = FALSE)
  rhs <- model[[2L]]
  env <- environment(model) %||% globalenv()
  used <- all.vars(rhs)
  vars <- intersect(used, names(points))
  start <- given$start
  if (!is.null(start)) {
    if (!is.numeric(start) || is.null(names(start)) || any(!nzchar(names(start))) || any(!is.finite(start))) {
      stop(sprintf("%s: 'start' must be a named numeric vector of finite starting values.", where), call. = FALSE)
    }
    pars <- names(start)
    unknown <- Filter(function(v) !exists(v, envir = baseenv(), mode = "numeric"), setdiff(used, c(vars, pars)))
    if (length(unknown)) {
      stop(sprintf(paste("%s uses %s, neither a design variable (a column of the candidates: %s) nor a parameter",
                         "named in its 'start'."), where, quote_names(unknown), quote_names(names(points))),
           call. = FALSE)
    }
    shadowed <- intersect(pars, names(points))
    if (length(shadowed)) {
      stop(sprintf("%s: %s is both a parameter in 'start' and a design variable.", where, quote_names(shadowed)),
           call. = FALSE)
    }
    unused <- setdiff(pars, used)
    if (length(unused)) {
      stop(sprintf("%s does not use parameter(s) %s of its 'start'.", where, quote_names(unused)), call. = FALSE)
    }
  } else {
    # numeric constants of base R (pi) are not parameters
    constants <- Filter(function(v) exists(v, envir = baseenv(), mode = "numeric"), used)
    pars <- setdiff(used, c(vars, constants))
  }
  if (!length(pars)) stop(sprintf("%s has no parameters: every name in it is a design variable.", where), call. = FALSE)
  link <- given$link
  if (!is.null(link)) {
    if (is.character(link)) link <- tryCatch(stats::make.link(link), error = function(e) {
      stop(sprintf("%s: 'link' \"%s\" is not a link such as \"logit\", \"probit\" or \"log\".", where, link),
           call. = FALSE)
    })
    if (!is.list(link) || !is.function(link$linkinv) || !is.function(link$mu.eta)) {
      stop(sprintf("%s: 'link' must be a link name such as \"probit\" or a link from make.link().", where),
           call. = FALSE)
    }
  }
  rival <- list(label = label, where = where, rhs = rhs, env = env, parameters = pars, variables = vars,
                link = link, start = start)
  rival$gradient <- tryCatch(stats::deriv(rhs, pars), error = function(e) NULL)
  # linear in its parameters when the Jacobian is the same at two parameter values (on up to 500 candidates)
  some <- points[unique(round(seq(1, nrow(points), length.out = min(nrow(points), 500L)))), , drop = FALSE]
  probe <- rival_predictor(rival, some, stats::setNames(rep(0.5, length(pars)), pars))
  probe2 <- rival_predictor(rival, some, stats::setNames(seq(1.3, 2.1, length.out = length(pars)), pars))
  rival$linear <- all(is.finite(probe$J)) && all(is.finite(probe2$J)) &&
    max(abs(probe$J - probe2$J)) <= 1e-8 * max(1, abs(probe$J))
  if (!rival$linear && is.null(start)) {
    stop(sprintf(paste("%s is not linear in %s (the names that are not columns of the candidates, taken as its",
                       "parameters): give it as list(model = , start = c(...)) with starting values of its",
                       "parameters, or check the names of the design variables."), where, quote_names(pars)),
         call. = FALSE)
  }
  rival
}

# The rival's predictor (its formula) and its Jacobian in the parameters at
# the rows of `points`, at parameters `beta`.
rival_predictor <- function(rival, points, beta) {
  n <- NROW(points[[1L]])
  scope <- c(as.list(points)[rival$variables], as.list(beta))
  if (!is.null(rival$gradient)) {
    value <- suppressWarnings(eval(rival$gradient, scope, rival$env))
    J <- attr(value, "gradient")
    J <- matrix(as.numeric(J), ncol = length(beta))
    if (nrow(J) != n) J <- J[rep_len(seq_len(nrow(J)), n), , drop = FALSE]
    eta <- rep_len(as.numeric(value), n)
  } else {
    f <- function(b) {
      rep_len(as.numeric(suppressWarnings(eval(rival$rhs, c(as.list(points)[rival$variables], as.list(b)),
                                               rival$env))), n)
    }
    eta <- f(beta)
    J <- numeric_gradient(function(b) f(stats::setNames(b, names(beta))), beta)
  }
  list(eta = eta, J = J)
}

# The rival's mean and its Jacobian at the rows of `points`.
rival_mean <- function(rival, points, beta) {
  p <- rival_predictor(rival, points, beta)
  if (is.null(rival$link)) return(list(mu = p$eta, J = p$J))
  list(mu = rival$link$linkinv(p$eta), J = p$J * rival$link$mu.eta(p$eta))
}

# The fit of a rival to the true means `mu_t` at the rows `points` with
# weights `w`, minimising sum w * divergence: returns beta, the rival's mean
# and the value. `beta` is the starting point (NULL: the rival's own).
fit_rival <- function(rival, points, mu_t, w, divergence, beta = NULL) {
  pars <- rival$parameters
  if (rival$linear && divergence$name == "T" && is.null(rival$link)) {
    p <- rival_predictor(rival, points, stats::setNames(numeric(length(pars)), pars))
    b <- weighted_least_squares(p$J, mu_t - p$eta, w)
    names(b) <- pars
    mu <- p$eta + drop(p$J %*% b)
    return(list(beta = b, mu = mu, value = sum(w * divergence$d(mu_t, mu))))
  }
  if (is.null(beta)) beta <- rival$start %||% linear_start(rival, points, mu_t, w)
  beta <- beta[pars]
  levenberg_marquardt(rival, points, mu_t, w, divergence, beta)
}

# Weighted least squares by QR; coefficients the design cannot determine are 0.
weighted_least_squares <- function(J, y, w) {
  s <- sqrt(w)
  q <- qr(J * s)
  b <- qr.coef(q, y * s)
  b[is.na(b)] <- 0
  b
}

# A start for a linked rival linear in its parameters: least squares of the
# linked true mean on the predictor's Jacobian.
linear_start <- function(rival, points, mu_t, w) {
  pars <- rival$parameters
  p <- rival_predictor(rival, points, stats::setNames(numeric(length(pars)), pars))
  target <- mu_t
  if (!is.null(rival$link)) {
    lo <- min(mu_t[mu_t > 0], 1)
    target <- rival$link$linkfun(pmin(pmax(mu_t, lo * 1e-3), 1 - 1e-6 * (max(mu_t) <= 1)))
  }
  b <- weighted_least_squares(p$J, target - p$eta, pmax(w, 1e-12))
  stats::setNames(b, pars)
}

# Levenberg-Marquardt on sum w * divergence(mu_t, mu(beta)), with the
# Fisher (Gauss-Newton) matrix sum w J J' / V(mu).
levenberg_marquardt <- function(rival, points, mu_t, w, divergence, beta, max_iter = 200L) {
  state <- function(b) {
    m <- rival_mean(rival, points, b)
    val <- if (all(is.finite(m$mu)) && divergence$valid(m$mu)) sum(w * divergence$d(mu_t, m$mu)) else Inf
    c(m, list(value = val))
  }
  cur <- state(beta)
  if (!is.finite(cur$value)) {
    stop(sprintf(paste("%s cannot be fitted: its mean at the starting values is not finite%s; give other values in",
                       "'start'."), rival$where, if (divergence$name != "T") " or not a valid mean of the family" else ""),
         call. = FALSE)
  }
  lambda <- 1e-3
  for (iter in seq_len(max_iter)) {
    v <- divergence$variance(cur$mu)
    a <- w / v
    g <- crossprod(cur$J, a * (mu_t - cur$mu))
    A <- crossprod(cur$J * a, cur$J)
    scale <- pmax(diag(A), 1e-300)
    improved <- FALSE
    while (lambda < 1e16) {
      step <- tryCatch(solve(A + lambda * diag(scale, nrow(A)), g), error = function(e) NULL)
      if (!is.null(step) && all(is.finite(step))) {
        nb <- beta + drop(step)
        nxt <- state(nb)
        if (nxt$value <= cur$value) {
          improved <- TRUE
          break
        }
      }
      lambda <- lambda * 10
    }
    if (!improved) break
    change <- cur$value - nxt$value
    beta <- nb
    cur <- nxt
    lambda <- max(lambda / 10, 1e-12)
    if (change <= 1e-15 * max(cur$value, 1e-300) || sum(g * step) <= 1e-13 * cur$value ||
        max(abs(step)) <= 1e-12 * max(1, abs(beta))) break
  }
  if (!all(is.finite(beta))) {
    stop(sprintf("%s cannot be fitted: its parameters diverged from 'start'.", rival$where), call. = FALSE)
  }
  list(beta = beta, mu = cur$mu, value = cur$value)
}

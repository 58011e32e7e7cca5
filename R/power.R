# The power of the tests of a design's model terms: the coefficients that an
# effect size stands for, the strata and denominator degrees of freedom of
# the run structure, and the noncentral F distribution.

# Power of a test with noncentrality `ncp` on (df1, df2) degrees of freedom.
f_power <- function(ncp, df1, df2, alpha) {
  stats::pf(stats::qf(1 - alpha, df1, df2), df1, df2, ncp = ncp, lower.tail = FALSE)
}

# The coefficients of each column of the model matrix for an effect size:
# effect / 2 on the coded scale, alternating in sign over the contrast
# columns of a term that involves a categorical variable.
anticipated_coefficients <- function(X, effect) {
  assign <- attr(X, "assign")
  factors <- names(attr(X, "contrasts"))
  labels <- term_labels(X)
  beta <- rep(effect / 2, ncol(X))
  for (t in unique(assign[assign > 0L])) {
    cols <- which(assign == t)
    vars <- all.vars(stats::reformulate(labels[t]))
    if (any(vars %in% factors)) beta[cols] <- effect / 2 * rep_len(c(1, -1), length(cols))
  }
  beta
}

term_labels <- function(X) attr(X, "term_labels") %||% character()

# Which parameters vary only between groups (whole plots, random blocks),
# and the denominator degrees of freedom of every parameter: n - p for
# independent runs and fixed blocks (p counting the block effects), the
# containment approximation otherwise.
parameter_strata <- function(X, structure, p_total) {
  n <- nrow(X)
  p <- ncol(X)
  if (structure$kind != "random") {
    return(list(stratum = rep(if (structure$kind == "fixed") "within blocks" else "runs", p),
                df = rep(n - p_total, p)))
  }
  if (!is.null(structure$sub_group)) return(nested_parameter_strata(X, structure))
  g <- structure$group
  groups <- max(g)
  between <- vapply(seq_len(p), function(j) {
    ranges <- vapply(split(X[, j], g), function(v) diff(range(v)), numeric(1L))
    all(ranges <= 1e-12 * max(1, abs(X[, j])))
  }, logical(1L))
  p_between <- sum(between)
  df_between <- groups - p_between
  df_within <- n - groups - (p - p_between)
  label <- structure$label
  if (df_between < 1L && any(between[colnames(X) != "(Intercept)"])) {
    stop(sprintf(paste("the %d %ss leave no degrees of freedom to test the %s parameters %s: they need more",
                       "%ss than the %d parameters that vary only between them."), groups, label, label,
                 quote_names(colnames(X)[between & colnames(X) != "(Intercept)"]), label, p_between),
         call. = FALSE)
  }
  if (df_within < 1L) {
    stop(sprintf("the %d runs in %d %ss leave no degrees of freedom within %ss for the %d other parameters.", n,
                 groups, label, label, p - p_between), call. = FALSE)
  }
  list(stratum = ifelse(between, paste("between", paste0(label, "s")), paste("within", paste0(label, "s"))),
       df = ifelse(between, df_between, df_within))
}

# The parameters constant within each group of `g`.
constant_within <- function(X, g) {
  vapply(seq_len(ncol(X)), function(j) {
    ranges <- vapply(split(X[, j], g), function(v) diff(range(v)), numeric(1L))
    all(ranges <= 1e-12 * max(1, abs(X[, j])))
  }, logical(1L))
}

# The containment approximation over three strata: parameters constant
# within whole plots are tested on (whole plots - their number) degrees of
# freedom, those constant within sub-plots on (sub-plots - whole plots -
# their number), the others on (runs - sub-plots - their number).
nested_parameter_strata <- function(X, structure) {
  n <- nrow(X)
  whole <- constant_within(X, structure$group)
  sub <- constant_within(X, structure$sub_group) & !whole
  run <- !whole & !sub
  k_w <- max(structure$group)
  k_s <- max(structure$sub_group)
  df <- c(whole = k_w - sum(whole), sub = k_s - k_w - sum(sub), run = n - k_s - sum(run))
  names_of <- c(whole = "whole plots", sub = "sub-plots", run = "runs")
  stratum <- ifelse(whole, "whole", ifelse(sub, "sub", "run"))
  for (st in names(df)) {
    tested <- stratum == st & colnames(X) != "(Intercept)"
    if (any(tested) && df[[st]] < 1L) {
      stop(sprintf(paste("the %d runs in %d whole plots and %d sub-plots leave no degrees of freedom to test %s,",
                         "which vary only between %s: they need more %s."), n, k_w, k_s,
                   quote_names(colnames(X)[tested]), names_of[[st]], names_of[[st]]), call. = FALSE)
    }
  }
  list(stratum = ifelse(stratum == "run", "within sub-plots", paste("between", names_of[stratum])),
       df = unname(df[stratum]))
}

# Power of every parameter (t test) and of every model term (F test of its
# parameters together), the intercept left out.
term_power <- function(X, inv, structure, effect, alpha) {
  p_total <- ncol(inv)
  beta <- anticipated_coefficients(X, effect)
  strata <- parameter_strata(X, structure, p_total)
  assign <- attr(X, "assign")
  labels <- term_labels(X)
  tested <- which(assign > 0L)
  v <- diag(inv)[tested]
  ncp <- beta[tested]^2 / v
  parameters <- data.frame(term = labels[assign[tested]], parameter = colnames(X)[tested],
                           stratum = strata$stratum[tested], coefficient = beta[tested],
                           std_error = sqrt(v), noncentrality = ncp, df1 = 1L, df2 = strata$df[tested],
                           power = f_power(ncp, 1, strata$df[tested], alpha), stringsAsFactors = FALSE)
  rownames(parameters) <- NULL
  effects <- do.call(rbind, lapply(unique(assign[tested]), function(t) {
    cols <- which(assign == t)
    b <- beta[cols]
    ncp <- as.numeric(crossprod(b, solve(inv[cols, cols, drop = FALSE], b)))
    df2 <- min(strata$df[cols])
    data.frame(term = labels[t], stratum = strata$stratum[cols[which.min(strata$df[cols])]],
               noncentrality = ncp, df1 = length(cols), df2 = df2, power = f_power(ncp, length(cols), df2, alpha),
               stringsAsFactors = FALSE)
  }))
  rownames(effects) <- NULL
  list(parameters = parameters, effects = effects)
}

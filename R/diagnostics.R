# What an evaluation shows besides power: variance inflation factors, the
# correlations of the model columns and of the two-factor interactions left
# out of the model, their alias matrix, and the prediction variance over the
# design space (the fraction-of-design-space curve).

# VIF_j = [R^-1]_jj, R the correlation matrix of the model columns without
# the intercept; Inf where the columns are linearly dependent or constant.
variance_inflation <- function(X) {
  cols <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  if (!ncol(cols)) return(stats::setNames(numeric(), character()))
  out <- stats::setNames(rep(Inf, ncol(cols)), colnames(cols))
  varying <- apply(cols, 2L, function(v) diff(range(v)) > 0)
  if (!any(varying)) return(out)
  R <- stats::cor(cols[, varying, drop = FALSE])
  inv <- tryCatch(solve(R), error = function(e) NULL)
  if (!is.null(inv) && rcond(R) > 1e-12) out[varying] <- diag(inv)
  out
}

# The columns of the two-factor interactions of the model's variables that
# the model leaves out.
omitted_interactions <- function(model, data, coding) {
  vars <- all.vars(model)
  if (length(vars) < 2L) return(NULL)
  full <- coded_model_matrix(stats::reformulate(sprintf("(%s)^2", paste(vars, collapse = " + "))), data, coding)
  X <- coded_model_matrix(model, data, coding)
  full[, setdiff(colnames(full), c(colnames(X), "(Intercept)")), drop = FALSE]
}

# Absolute correlations between the model columns (without the intercept)
# and the two-factor interactions left out; NA for a constant column.
term_correlation <- function(model, runs, coding) {
  X <- coded_model_matrix(model, runs, coding)
  cols <- cbind(X[, colnames(X) != "(Intercept)", drop = FALSE], omitted_interactions(model, runs, coding))
  if (!ncol(cols)) return(matrix(numeric(), 0L, 0L))
  abs(suppressWarnings(stats::cor(cols)))
}

# A = (X1'V^-1X1)^-1 X1'V^-1X2 for the interactions X2 left out (rows: the
# model's parameters), NULL when none are left out.
alias_matrix <- function(model, runs, coding, info, structure) {
  X2 <- omitted_interactions(model, runs, coding)
  if (is.null(X2) || !ncol(X2)) return(NULL)
  X1 <- info$matrix
  cross <- if (structure$kind == "random") crossprod(X1, covariance_solve(X2, structure)) else crossprod(X1, X2)
  A <- solve(info$information, cross)[info$model_columns, , drop = FALSE]
  A[abs(A) < 1e-12] <- 0
  A
}

# v(x) = f(x)' M^-1 f(x) at the points of the space (the mean over blocks
# with fixed blocks): the sorted values against the fraction of the space,
# and their mean, median, 90% quantile and maximum.
prediction_variance <- function(model, space, coding, inv, model_columns) {
  F <- coded_model_matrix(model, space, coding)
  Minv <- inv[model_columns, model_columns, drop = FALSE]
  v <- sort(pmax(rowSums((F %*% Minv) * F), 0))
  list(curve = data.frame(fraction = seq_along(v) / length(v), variance = v),
       summary = c(mean = mean(v), median = stats::median(v), q90 = unname(stats::quantile(v, 0.9)),
                   max = max(v)))
}

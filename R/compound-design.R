# The methods of compound designs (class quillon_compound_design: several
# objectives weighed by their efficiencies) and of maximin designs (class
# quillon_maximin_design, a compound design that maximises the smallest
# efficiency). How they are computed: R/compound.R and R/maximin.R.

#' @rdname verify
#' @export
verify.quillon_compound_design <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL,
                                           n = NULL, tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  if (!is.null(criterion) || !is.null(interest) || !is.null(prior) || !is.null(n_prior) || !is.null(n)) {
    stop("a compound design is checked against its own objectives: give no 'criterion', 'interest' or stage.",
         call. = FALSE)
  }
  value <- compound_sensitivities(d$objectives, d$components$lambda, d$index, d$weight)$value
  found <- space_search(d$candidates, sensitivity_function(d), support_at(d))
  out <- verify_result(d, found, efficiency_bound(d$value, found$max_d, value), tol)
  out$search <- found$sentence
  out
}

# A maximin design is checked under its weights 'lambda' like a compound
# design; its bound is its smallest efficiency over the upper bound on the
# maximin value: the smaller of Phi + max d found here and the bound its
# search recorded (valid for every design on these objectives).
#' @rdname verify
#' @export
verify.quillon_maximin_design <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL,
                                          n = NULL, tol = 1e-4, ...) {
  out <- NextMethod()
  recorded <- d$maximin$min_efficiency + d$maximin$gap
  if (length(recorded) == 1L && is.finite(recorded)) {
    out$efficiency <- max(out$efficiency, efficiency_bound(d$value, 0, recorded))
  }
  out
}

# The compound sensitivity at locations of the space: at every candidate of
# a finite set (`at = NULL`) as the engine computes it for the design, and
# elsewhere with the support's columns in front of those of `at`.
#' @exportS3Method
sensitivity_function.quillon_compound_design <- function(d) {
  objs <- d$objectives
  lambda <- d$components$lambda
  elsewhere <- compound_dfun(objs, lambda, support_at(d), d$weight)
  function(at) {
    if (is.null(at)) return(compound_sensitivities(objs, lambda, d$index, d$weight)$d)
    elsewhere(at)
  }
}

# The compound sensitivity, under the objectives' weights `lambda`, of the
# design with support `support` (locations of the objectives' space) and
# weights `w`, as a function of locations `at`: the same engine function as
# on a finite set, with the support's regressors in front of those of `at`.
compound_dfun <- function(objs, lambda, support, w) {
  keep <- which(lambda > 0)
  comps <- engine_components(objs, lambda, keep, ridge = TRUE)
  Fs <- lapply(objs[keep], function(o) space_regressors(o$candidates, support))
  s <- seq_along(w)
  w <- as.numeric(w)
  function(at) {
    comps$candidates <- Map(function(o, F) cbind(F, space_regressors(o$candidates, at)), objs[keep], Fs)
    d <- do.call(compound_dirderiv_cpp, c(comps, list(s, w)))
    d[-s]
  }
}

#' @export
efficiency.quillon_compound_design <- function(d, reference) {
  stop("'reference' is a compound design; compare its components' efficiencies instead.", call. = FALSE)
}

#' @exportS3Method
design_title.quillon_compound_design <- function(x) "Compound"

#' @exportS3Method
design_title.quillon_maximin_design <- function(x) "Maximin"

#' @exportS3Method
print_value.quillon_compound_design <- function(x) {
  cat(sprintf("Compound value %s: the lambda-weighted mean of the objectives' efficiencies\n",
              format(x$value, digits = 8)))
  print_components(x)
}

#' @exportS3Method
print_value.quillon_maximin_design <- function(x) {
  cat(sprintf("Maximin value %s: the smallest of the objectives' efficiencies\n", format(x$value, digits = 8)))
  print_components(x)
  cat(sprintf("Smallest efficiency %s (at most %s; least favourable weights in 'lambda').\n",
              format(x$maximin$min_efficiency, digits = 6),
              format(x$maximin$min_efficiency + x$maximin$gap, digits = 6)))
}

# The certificate of a maximin design: how far its smallest efficiency can
# be from the best possible.
#' @exportS3Method
print_certificate.quillon_maximin_design <- function(x) {
  cat(sprintf(paste("Efficiency >= %s: the smallest efficiency over the best possible (at most %s);",
                    "largest sensitivity %s under the weights 'lambda'\n"), format_bound(x$efficiency),
              format(x$maximin$min_efficiency + x$maximin$gap, digits = 8), format(x$max_sensitivity, digits = 3)))
}

# The table of a compound design's objectives: criterion, weight and
# efficiency against its own optimum.
print_components <- function(x, digits = 6) {
  shown <- x$components
  shown$lambda <- format(signif(shown$lambda, digits), digits = digits)
  shown$efficiency <- format(signif(shown$efficiency, digits), digits = digits)
  print(shown, row.names = FALSE, right = FALSE)
}

#' @exportS3Method
bound_quantity.quillon_compound_design <- function(x) " in compound value"

#' @exportS3Method
bound_quantity.quillon_maximin_design <- function(x) " in smallest efficiency"

# A compound design has no single information matrix to summarise.
#' @exportS3Method
summary_details.quillon_compound_design <- function(object) list()

# The package's help page and its native library.

#' Approximate optimal designs on a finite candidate set
#'
#' Quillon computes approximate optimal experimental designs on a finite set of
#' candidate points. A design is a support (1-based candidate numbers) with one
#' weight per support point. Its information matrix is the weighted sum of the
#' candidates' point information plus a base information `infor0`; the
#' criteria work on \eqn{V = W S^{-1} W'}{V = wb inv(S) t(wb)}, the covariance of
#' the linear combinations of interest selected by the coefficient matrix
#' `wb`.
#'
#' Single criteria ([criterion_cpp()] and friends) are losses of any
#' integer order `p`: 0 is the D-criterion, 1 the A-criterion. Compound
#' criteria ([compound_criterion_cpp()] and friends) add up the
#' `lambda`-weighted D- or A-efficiencies of several models on one design.
#'
#' Candidates come in two layouts: in vector mode (`matrix_mode = 0`) each
#' column of the candidate matrix is a regressor vector \eqn{f}{f} with point
#' information \eqn{f f'}{f t(f)}; in matrix mode each column holds an
#' \eqn{m \times m}{m x m} information matrix stored column by column.
#'
#' @keywords package
#' @useDynLib Quillon, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

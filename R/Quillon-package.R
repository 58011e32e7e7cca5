# The package's help page (?Quillon: where to start) and its native library.

#' Optimal experimental designs on candidate sets and continuous regions
#'
#' Quillon computes optimal experimental designs, each with a certified lower
#' bound on its efficiency. A design problem starts from three functions:
#' * [candidates()] states the model (linear, nonlinear at a guess of its
#'   parameters, a generalised linear model, or point information given
#'   directly) and where the points may go: the rows of a data frame, or a
#'   continuous [region()] of intervals, categorical levels, linear
#'   constraints and mixtures.
#' * [design()] computes the design: an approximate design (a weight per
#'   support point) for the D-, A-, I-, c- or any \eqn{\phi_p}-criterion,
#'   possibly as the next stage after earlier runs; an exact design of `runs`
#'   whole runs; or, given a list of [objective()]s or of parameter guesses, a
#'   compound, robust or maximin design.
#' * [verify()], [sensitivity()], [efficiency()], [round_design()],
#'   [tradeoff()] and the `print()`, `summary()`, `plot()` and
#'   `as.data.frame()` methods check, compare and show the designs, the same
#'   way on a data frame of points and on a region.
#'
#' Every design reports `$efficiency`, a lower bound on its efficiency from
#' the equivalence theorem, and `$status`, why the computation stopped. On a
#' data frame the bound checks every candidate point; on a region it rests on
#' a search of the region, as the status says.
#'
#' The engine underneath works on the candidates' regressor vectors or
#' point information matrices (`matrix_mode`) and the matrix `wb` of the
#' combinations of interest; its routines ([criterion_cpp()],
#' [compound_criterion_cpp()] and friends) are exported for direct use.
#'
#' @keywords package
#' @useDynLib Quillon, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

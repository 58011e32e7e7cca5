\name{criterion_cpp}
\alias{criterion_cpp}
\alias{directional_deriv_cpp}
\alias{verify_equiv_cpp}
\alias{optimize_weights_cpp}
\alias{appro_opt_cpp}
\title{Single-criterion optimal designs}
\description{
Criterion values, sensitivities (the equivalence-theorem check), optimal
weights over the whole candidate set, and optimal designs computed by an
exchange algorithm, for the D-criterion (\code{p = 0}), the A-criterion
(\code{p = 1}) or the order-\code{p} criterion of any other integer order.
The criterion is a loss: smaller values are better designs.
}
\usage{
criterion_cpp(p, idx, w, matrix_mode, candidates, wb, infor0)
directional_deriv_cpp(p, wb, matrix_mode, candidates, info, infor0)
verify_equiv_cpp(p, wb, matrix_mode, candidates, info, infor0)
optimize_weights_cpp(p, wb, matrix_mode, candidates, infor0, min_support)
appro_opt_cpp(p, wb, matrix_mode, candidates, infor0, init_idx, min_support,
              max_iter, tol, verbose, weight_method, max_add)
}
\arguments{
  \item{p}{criterion order, an integer: 0 D-criterion, 1 A-criterion.}
  \item{idx}{support of the design: 1-based candidate numbers (repeats allowed).}
  \item{w}{weights aligned with \code{idx}, used as given (not normalised).}
  \item{matrix_mode}{0 for vector mode, any other value for matrix mode.}
  \item{candidates}{candidate matrix, one column per candidate.}
  \item{wb}{\eqn{h \times m}{h x m} coefficient matrix of the linear
    combinations of interest.}
  \item{infor0}{\eqn{m \times m}{m x m} base information added to the
    design's information.}
  \item{info}{\eqn{m \times m}{m x m} information of the current design,
    without \code{infor0}.}
  \item{min_support}{no support point is removed while the support has this
    many points or fewer.}
  \item{init_idx}{initial support (1-based candidate numbers); empty to start
    from the extremes of every regressor row but the first (vector mode only).}
  \item{max_iter}{exchange steps continue only while the iteration count is
    below it.}
  \item{tol}{tolerance on the largest sensitivity.}
  \item{verbose}{print one trace line per exchange step.}
  \item{weight_method}{0: damped Newton weights; any other value: Newton with
    line search; 1 also allows several additions per step.}
  \item{max_add}{largest number of candidates added in one exchange step.}
}
\value{
\code{criterion_cpp}: the criterion value.
\code{directional_deriv_cpp}: the sensitivity of every candidate, as a
one-column matrix; a design is optimal when none is positive.
\code{verify_equiv_cpp}: list \code{index}, \code{max_d} (the first largest
sensitivity and where it lies).
\code{optimize_weights_cpp}: list \code{index}, \code{weight}, \code{value}.
\code{appro_opt_cpp}: list \code{index}, \code{weight}, \code{sensitivity},
\code{iter}, \code{value}.
}
\examples{
x <- seq(-1, 1, by = 0.1)
X <- rbind(1, x, x^2)
d <- appro_opt_cpp(0L, diag(3), 0L, X, matrix(0, 3, 3), integer(), 1L, 100L,
                   1e-6, FALSE, 0L, 1L)
x[d$index]   # -1, 0, 1
d$weight     # 1/3 each
}

\name{compound_criterion_cpp}
\alias{compound_criterion_cpp}
\alias{compound_psi_cpp}
\alias{compound_dirderiv_cpp}
\alias{compound_verify_cpp}
\alias{compound_grad_hess_cpp}
\alias{compound_weights_cpp}
\alias{compound_appro_opt_cpp}
\title{Compound-criterion optimal designs}
\description{
A compound criterion weighs the D- or A-efficiencies \eqn{\psi_k}{psi_k} of
several components (models) on one design: \eqn{\Phi = \sum_k \lambda_k
\psi_k}{Phi = sum lambda_k psi_k}, larger is better. Every component has its
own candidate matrix (all with the same candidates, one per column), layout,
coefficient matrix, base information, kind and weight; they are passed as six
parallel arguments with one entry per component.
}
\usage{
compound_criterion_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
compound_psi_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
compound_dirderiv_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
compound_verify_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
compound_grad_hess_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w)
compound_weights_cpp(candidates, matrix_mode, wb, infor0, p, lambda, idx, w,
                     min_support)
compound_appro_opt_cpp(candidates, matrix_mode, wb, infor0, p, lambda,
                       init_idx, min_support, max_iter, tol, verbose)
}
\arguments{
  \item{candidates}{list of candidate matrices, one per component.}
  \item{matrix_mode}{integer vector: 0 vector mode, otherwise matrix mode, per
    component.}
  \item{wb}{list of coefficient matrices, one per component.}
  \item{infor0}{list of base information matrices, one per component.}
  \item{p}{integer vector: 0 (D) or 1 (A) per component.}
  \item{lambda}{weight of each component in the compound criterion.}
  \item{idx}{support of the design: 1-based candidate numbers.}
  \item{w}{weights aligned with \code{idx} (the starting weights in
    \code{compound_weights_cpp}).}
  \item{min_support}{no support point is removed while the support has this
    many points or fewer.}
  \item{init_idx}{initial support of the exchange loop (not empty).}
  \item{max_iter}{exchange steps continue only while the iteration count is
    below it.}
  \item{tol}{tolerance on the largest sensitivity.}
  \item{verbose}{print one trace line per exchange step.}
}
\value{
\code{compound_criterion_cpp}: \eqn{\Phi}{Phi}.
\code{compound_psi_cpp}: the value of every component.
\code{compound_dirderiv_cpp}: the compound sensitivity of every candidate.
\code{compound_verify_cpp}: list \code{index}, \code{max_d}, \code{value},
\code{euler}.
\code{compound_grad_hess_cpp}: list \code{gradient}, \code{hessian} with
respect to the weights, the last weight being the dependent one.
\code{compound_weights_cpp}: list \code{index}, \code{weight}, \code{value}.
\code{compound_appro_opt_cpp}: list \code{index}, \code{weight},
\code{sensitivity}, \code{iter}, \code{value}, \code{psi}.
}
\examples{
x <- seq(-1, 1, by = 0.1)
X <- rbind(1, x, x^2)
d <- compound_appro_opt_cpp(list(X, X), c(0L, 0L),
                            list(diag(3), matrix(c(0, 1, 0), 1)),
                            list(matrix(0, 3, 3), matrix(0, 3, 3)),
                            c(0L, 1L), c(0.5, 0.5), c(1L, 11L, 21L),
                            1L, 100L, 1e-6, FALSE)
x[d$index]
d$psi
}

// Components of a compound criterion and how they are read and validated.
#ifndef QUILLON_COMPOUND_COMPOUND_COMPONENTS_H
#define QUILLON_COMPOUND_COMPOUND_COMPONENTS_H

#include <cstddef>
#include <vector>

#include "arma.h"
#include "criteria/problem.h"

// One component: its problem (candidate layout, coefficient matrix, base
// information, criterion kind p: 0 = D, 1 = A) and its weight in the compound
// sum.  The host hands the components over as list elements, so a component
// holds the matrices its problem reads; it is therefore never copied.
struct CmpComp : Problem {
  double lambda;
  arma::mat candidate_matrix;  // may view the host's memory (read only, never resized)
  arma::mat wb_matrix;
  arma::mat infor0_matrix;

  CmpComp() = default;
  CmpComp(const CmpComp&) = delete;
  CmpComp& operator=(const CmpComp&) = delete;
};

// The six parallel component arguments as the host holds them.  The matrix
// accessors convert one list element each (and may fail with the host's own
// conversion message, e.g. "Not a matrix."), so validation can interleave
// conversion and checks component by component.  candidates() may return a
// strict view of memory the source keeps alive; the records take it over by
// move, so they must not outlive the source.
class CmpComponentSource {
 public:
  virtual ~CmpComponentSource() = default;
  virtual std::size_t n_candidates() const = 0;
  virtual std::size_t n_matrix_mode() const = 0;
  virtual std::size_t n_wb() const = 0;
  virtual std::size_t n_infor0() const = 0;
  virtual std::size_t n_p() const = 0;
  virtual std::size_t n_lambda() const = 0;
  virtual int p(std::size_t k) const = 0;
  virtual int matrix_mode(std::size_t k) const = 0;
  virtual double lambda(std::size_t k) const = 0;
  virtual arma::mat candidates(std::size_t k) const = 0;
  virtual arma::mat wb(std::size_t k) const = 0;
  virtual arma::mat infor0(std::size_t k) const = 0;
};

// Reads and validates all components, failing with the "compound: " messages.
std::vector<CmpComp> cmp_read_components(const CmpComponentSource& source);

#endif

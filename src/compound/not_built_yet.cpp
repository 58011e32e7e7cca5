// Placeholder definitions until the compound engine lands.
#include <stdexcept>

#include "compound/compound_routines.h"

namespace {
// [[noreturn]] lets the value-returning functions below end in this call without a return
// statement.
[[noreturn]] void unavailable() { throw std::runtime_error("compound: not available yet."); }
}  // namespace

// Each definition has to keep the parameter types its header declares: with other types it would
// be a separate overload and the declared function would stay undefined at link time.
std::vector<CmpComp> cmp_read_components(const CmpComponentSource&) { unavailable(); }
double compound_criterion(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&) { unavailable(); }
arma::vec compound_psi(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&) { unavailable(); }
arma::vec compound_dirderiv(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&) { unavailable(); }
CmpVerification compound_verify(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&) {
  unavailable();
}
CmpGradientHessian compound_grad_hess(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&) {
  unavailable();
}
// The parameters are unnamed because none is read, so the call throws whatever the arguments,
// empty vectors included.
CmpWeights compound_weights(const std::vector<CmpComp>&, const std::vector<int>&, const arma::vec&, int) {
  unavailable();
}
CmpDesign compound_appro_opt(const std::vector<CmpComp>&, const std::vector<int>&, int, int, double, bool) {
  unavailable();
}

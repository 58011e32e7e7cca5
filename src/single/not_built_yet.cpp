// Placeholder definitions until the optimisers land.
#include <stdexcept>

#include "single/exchange.h"
#include "single/optimize_weights.h"

// Throws before any argument is looked at, so the parameters stay unnamed and a caller gets a
// runtime_error whatever it passes.
WeightedDesign optimize_weights(int, const arma::mat&, int, const arma::mat&, const arma::mat&, int) {
  throw std::runtime_error("not available yet");
}
OptimalDesign appro_opt(int, const arma::mat&, int, const arma::mat&, const arma::mat&, const std::vector<int>&,
                        const ExchangeSettings&) {
  throw std::runtime_error("not available yet");
}

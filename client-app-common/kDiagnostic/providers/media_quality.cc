#include "providers/media_quality.h"

#include <cmath>

namespace diagnostic {
namespace {

double OneDecimal(double value) { return std::round(value * 10) / 10; }
double TwoDecimals(double value) { return std::round(value * 100) / 100; }

}  // namespace

CallQuality EstimateCallQuality(double rtt_ms, double jitter_ms, double loss_percent) {
  const double effective_latency = rtt_ms + 2 * jitter_ms + 10;
  double r = effective_latency < 160 ? 93.2 - effective_latency / 40
                                     : 93.2 - (effective_latency - 120) / 10;
  r -= 2.5 * loss_percent;
  double mos = 1 + 0.035 * r + 7e-6 * r * (r - 60) * (100 - r);
  if (r < 0) mos = 1;
  if (r > 100) mos = 4.5;
  CallQuality quality;
  quality.r = OneDecimal(r);
  quality.mos = TwoDecimals(mos);
  quality.band = r >= 80 ? "good" : r >= 70 ? "fair" : r >= 60 ? "poor" : "bad";
  return quality;
}

}  // namespace diagnostic
